#pragma once

#include "speech/SpeakerNumbering.h"

#include <QtGlobal>
#include <QFloat16>

#include <vector>

namespace kolvi {

// A compact history of the levels of both tracks of a recording, kept while
// it runs so that the track that carried a stretch of it can be told
// afterwards without its audio: one entry per stretch of equal length, each
// level a half-precision number (4 bytes an entry).
class LevelHistory {
public:
    // Each entry covers this many seconds of the recording, the first from
    // its start.
    explicit LevelHistory(double entrySeconds);

    void clear() { m_entries.clear(); }
    // The levels (root mean square, full scale 1.0) of the next stretch.
    void append(float microphone, float call);

    // The levels over a span of the recording (seconds from its start): the
    // root of the mean squared level of the entries the span covers, each
    // weighted by how much of it lies in the span. The span is cut to the
    // stretch the history covers; one of no length (also one wholly past
    // the end) takes the entry it falls in (the last). Zero when the history
    // holds nothing or a time is not a number.
    SpeakerNumbering::TrackLevels over(double from, double to) const;

    qsizetype size() const { return static_cast<qsizetype>(m_entries.size()); }
    double entrySeconds() const { return m_entrySeconds; }

private:
    struct Entry {
        qfloat16 microphone;
        qfloat16 call;
    };

    double m_entrySeconds;
    std::vector<Entry> m_entries;
};

} // namespace kolvi
