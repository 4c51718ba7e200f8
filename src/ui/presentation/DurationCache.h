#pragma once

#include "records/Meeting.h"

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace kolvi {

class MeetingStore;

// The length of each meeting's saved audio, so that rows and the library's
// total never open a WAV file while redrawing. Lengths are kept under the
// file's path, size and modification time: a rewritten file gets a new key
// and the old value is never consulted again. Nothing is removed, nothing is
// written to disk, and filling the cache announces nothing.
//
// Main thread only: it holds no lock.
class DurationCache {
public:
    // The process's one cache, made on first use.
    static DurationCache &shared();

    // Seconds of the meeting's saved audio. Nothing for the meeting being
    // recorded (not measured, nothing cached). Without an audio file: the
    // last turn's end when it is greater than 0 (not cached), else nothing.
    // A file that cannot be read as audio gives nothing and is tried again
    // on the next call.
    std::optional<double> duration(const Meeting &meeting, const MeetingStore &store);

    // What duration() gives for each of many meetings, their files looked
    // at and read on several threads (the cache itself is written here, on
    // the calling thread).
    std::vector<std::optional<double>> durations(const std::vector<const Meeting *> &meetings,
                                                 const MeetingStore &store);

    // The same with what the store says spelled out: whether this meeting is
    // the one being recorded, and its audio file when one exists.
    std::optional<double> duration(const Meeting &meeting, bool beingRecorded,
                                   const std::optional<QString> &audioPath);

    // The cache key of a file: its path, size and modification time
    // ("<path>|<bytes>|<seconds since 1970>", the time in the shortest form
    // that reads back to the same number, always with a decimal point).
    static QString key(const QString &path);

private:
    QHash<QString, double> m_values;
};

} // namespace kolvi
