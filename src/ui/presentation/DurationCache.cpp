#include "presentation/DurationCache.h"

#include "audio/WavReader.h"
#include "base/ParallelFor.h"
#include "store/MeetingStore.h"

#include <QFile>

#include <algorithm>
#include <charconv>
#include <cstring>

#include <sys/stat.h>

namespace kolvi {

namespace {

// The shortest decimal text that reads back as the same double, with a
// decimal point even for whole numbers ("0.0", "1734220800.5").
QString shortestDecimal(double value)
{
    // Fixed notation (never an exponent) with as few digits as read back to
    // the same value; the largest double needs 309 digits before the point.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".n") == std::string::npos) // no point, not inf or nan
        text += ".0";
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// The audio's length in seconds: the frames the file holds (never more than
// its header claims) over its frame rate. Nothing when it cannot be read
// as WAV audio or names no frame rate.
std::optional<double> audioLength(const QString &path)
{
    const std::optional<WavReader> reader = WavReader::open(path);
    if (!reader || !reader->format() || reader->format()->sampleRate == 0 || reader->format()->blockAlign == 0)
        return std::nullopt;
    const WavReader::Format &format = *reader->format();
    return double(reader->storedBytes() / format.blockAlign) / double(format.sampleRate);
}

} // namespace

DurationCache &DurationCache::shared()
{
    static DurationCache cache;
    return cache;
}

QString DurationCache::key(const QString &path)
{
    qint64 size = 0;
    double modified = 0;
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        size = qint64(info.st_size);
        modified = double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
    }
    return path + u'|' + QString::number(size) + u'|' + shortestDecimal(modified);
}

std::optional<double> DurationCache::duration(const Meeting &meeting, const MeetingStore &store)
{
    const bool beingRecorded = store.recording() && store.recordingID() == meeting.id;
    return duration(meeting, beingRecorded, beingRecorded ? std::nullopt : store.audioPath(meeting));
}

std::vector<std::optional<double>> DurationCache::durations(const std::vector<const Meeting *> &meetings,
                                                            const MeetingStore &store)
{
    struct Found {
        QString key;                 // of the file, when there is one
        std::optional<double> length;
        bool measured = false;       // read from the file here, to be kept
    };
    std::vector<Found> found(meetings.size());
    const std::optional<QUuid> recordingID = store.recording() ? store.recordingID() : std::nullopt;
    // The store's audio paths and this cache are only read while the calling
    // thread waits here.
    parallelFor(qsizetype(meetings.size()), usableProcessorCount(), [&](int, qsizetype i) {
        const Meeting &meeting = *meetings[std::size_t(i)];
        Found &result = found[std::size_t(i)];
        if (recordingID == meeting.id)
            return;
        const std::optional<QString> path = store.audioPath(meeting);
        if (!path) {
            const qsizetype turns = meeting.turns.size();
            if (turns > 0 && meeting.turns.turnEnd(turns - 1) > 0)
                result.length = meeting.turns.turnEnd(turns - 1);
            return;
        }
        result.key = key(*path);
        if (const auto cached = m_values.constFind(result.key); cached != m_values.cend()) {
            result.length = *cached;
            return;
        }
        result.length = audioLength(*path);
        result.measured = result.length.has_value();
    });
    std::vector<std::optional<double>> lengths;
    lengths.reserve(found.size());
    for (Found &result : found) {
        if (result.measured)
            m_values.insert(result.key, *result.length);
        lengths.push_back(result.length);
    }
    return lengths;
}

std::optional<double> DurationCache::duration(const Meeting &meeting, bool beingRecorded,
                                              const std::optional<QString> &audioPath)
{
    if (beingRecorded)
        return std::nullopt;
    if (!audioPath) {
        const qsizetype turns = meeting.turns.size();
        if (turns > 0 && meeting.turns.turnEnd(turns - 1) > 0)
            return meeting.turns.turnEnd(turns - 1);
        return std::nullopt;
    }
    const QString fileKey = key(*audioPath);
    if (const auto found = m_values.constFind(fileKey); found != m_values.cend())
        return *found;
    const std::optional<double> length = audioLength(*audioPath);
    if (length)
        m_values.insert(fileKey, *length);
    return length;
}

} // namespace kolvi
