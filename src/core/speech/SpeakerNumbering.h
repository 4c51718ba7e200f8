#pragma once

#include "records/TranscriptWord.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// Speaker numbers for the words of an engine that tells no voices apart.
//
// Kolvi records the user's microphone and the call as two tracks, and in the
// common case (the user at the microphone, everyone else in the call) the
// track that carries an utterance tells who spoke it: the words of one
// utterance get the microphone's number when the microphone's track is the
// louder over the utterance's span, the call's number when the call's track
// is. Several people in the call share the call's number, and people in the
// room with the user share the microphone's. Words that carry a number of
// the engine's are left as they are.
namespace kolvi::SpeakerNumbering {

inline constexpr qint64 microphoneNumber = 1;
inline constexpr qint64 callNumber = 2;

// In a transcript of a whole recording, a pause of at least this many
// seconds between two words ends an utterance. The engine ends an utterance
// after 0.8 s without speech, and its word times put a little less than that
// between the last word of one utterance and the first of the next.
inline constexpr double pause = 0.6;

// The levels of both tracks over one span (root mean square, full scale
// 1.0); no call level when the call was not recorded.
struct TrackLevels {
    float microphone = 0;
    std::optional<float> call;

    friend bool operator==(const TrackLevels &, const TrackLevels &) = default;
};

// The levels of both tracks from `from` to `to` seconds of the recording.
using Measure = std::function<TrackLevels(double from, double to)>;

// The number of an utterance with these levels: the call's when the call's
// track is the louder, else (also without a call track, and when both are
// silent) the microphone's.
qint64 numberFor(const TrackLevels &levels);

// One utterance (a final result of the live session): every word without a
// number gets the number of the span from the first such word's start to the
// last one's end. True when a word was numbered.
bool numberUtterance(QList<TranscriptWord> &words, const Measure &measure);

// A whole recording: the words without a number fall into utterances at
// every pause, and each utterance is numbered as above. True when a word was
// numbered.
bool numberUtterances(QList<TranscriptWord> &words, const Measure &measure);

// The same from the tracks a recording of a call left in `folder`
// ("microphone.wav" and "system.wav"); where they are missing (a recording
// of the microphone alone, an imported file) every word gets the
// microphone's number.
bool numberFromTracks(QList<TranscriptWord> &words, const QString &folder);

// The user's label among the labels of a transcript numbered from the
// tracks (grouped under the source word `source`): the microphone's, when
// the call's is there too. The microphone's number alone tells no one apart
// (a call track that never carried an utterance, a room around one
// microphone), so then no label is the user's.
std::optional<QString> userLabel(const QSet<QString> &labels, const QString &source);

} // namespace kolvi::SpeakerNumbering
