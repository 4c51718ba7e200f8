#pragma once

#include "records/TranscriptTurn.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

// Works out which speaker label of a transcript is the user, and which is the
// one other attendee of a call, from loudness rather than voices: a recording
// of a call leaves the user's microphone ("microphone.wav") and the call
// audio ("system.wav") as two sample-aligned files, and a label whose turns
// are clearly louder in the microphone than in the call is the local speaker.
namespace kolvi::SpeakerAttribution {

// A turn counts for the microphone when its microphone level is more than
// this many times its call level.
inline constexpr float dominance = 3.0f;
// A turn whose louder level is below this is not judged at all.
inline constexpr float quiet = 0.003f;
// The share of a label's judged turns that must count for the microphone.
inline constexpr double agreement = 0.7;
// A label needs at least this many judged turns.
inline constexpr int minimumTurns = 3;
// Turns shorter than this (seconds) are not measured.
inline constexpr double shortestTurn = 0.5;

// One measured turn: root-mean-square levels over the turn, full scale 1.0.
struct TurnLevels {
    QString speaker;
    float microphone = 0;
    float call = 0;

    friend bool operator==(const TurnLevels &, const TurnLevels &) = default;
};

// Measures every turn of at least half a second against "microphone.wav" and
// "system.wav" in `folder`, reading only the bytes of each turn. Nothing when
// either file cannot be opened or has no data chunk. Times before the start
// count from 0; audio past the end of a file is silence; a turn whose start or
// end is not a finite number is not measured.
std::optional<QList<TurnLevels>> turnLevels(const QList<TranscriptTurn> &turns, const QString &folder);

// The label of the local speaker: the one label with at least minimumTurns
// judged turns of which at least `agreement` count for the microphone.
// Nothing when no label, or more than one, qualifies.
std::optional<QString> localSpeaker(const QList<TurnLevels> &levels);

// `existing` with at most two names added and none changed: the local
// speaker's label gets `youName` unless it is named already or some label
// already has that name; with exactly one other attendee and exactly one
// other measured label, that label gets the attendee's name unless it is
// named already or the name is taken. Comparisons are exact.
QMap<QString, QString> names(const QList<TurnLevels> &turns, const QMap<QString, QString> &existing,
                             const QString &youName, const QList<QString> &otherAttendees);

// The same rule where the local speaker's label is known already (or known
// to be none): `speakers` are the labels of the transcript.
QMap<QString, QString> names(const QSet<QString> &speakers, const std::optional<QString> &local,
                             const QMap<QString, QString> &existing, const QString &youName,
                             const QList<QString> &otherAttendees);

} // namespace kolvi::SpeakerAttribution
