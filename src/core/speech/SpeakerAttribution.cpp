#include "speech/SpeakerAttribution.h"

#include "audio/WavReader.h"

#include <QHash>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kolvi::SpeakerAttribution {
namespace {

constexpr double sampleRate = 16000;
// Turns are read in pieces of this many samples.
constexpr qsizetype pieceSamples = 128 * 1024;

quint64 sumOfSquares(std::vector<qint16> &samples, qsizetype count)
{
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
        for (qsizetype i = 0; i < count; ++i)
            samples[static_cast<std::size_t>(i)] = qFromLittleEndian(samples[static_cast<std::size_t>(i)]);
    }
    // Each square fits 32 bits unsigned (at most 2^30); the sum is exact.
    quint64 total = 0;
    const qint16 *data = samples.data();
    for (qsizetype i = 0; i < count; ++i) {
        const qint32 value = data[i];
        total += static_cast<quint32>(value * value);
    }
    return total;
}

// The level of the samples from `from` to `to` seconds: byte positions are
// whole samples, the end is clamped to the data, and the mean is taken over
// the whole samples the file actually holds there. Reading failures and
// spans without a whole sample give 0. The clamping is done in floating
// point, so no time converts to an integer it does not fit.
float level(const WavReader &file, double from, double to, std::vector<qint16> &buffer)
{
    const double firstByte = std::floor(std::max(from, 0.0) * sampleRate) * 2;
    const double endByte = std::min(std::floor(std::max(to, 0.0) * sampleRate) * 2,
                                    static_cast<double>(file.dataBytes()));
    if (!(endByte > firstByte))
        return 0;
    quint64 position = static_cast<quint64>(firstByte);
    quint64 remaining = static_cast<quint64>(endByte) - position;
    quint64 sum = 0;
    qint64 samples = 0;
    char *bytes = reinterpret_cast<char *>(buffer.data());
    const quint64 pieceBytes = static_cast<quint64>(buffer.size()) * 2;
    while (remaining > 0) {
        const qint64 wanted = static_cast<qint64>(std::min(remaining, pieceBytes));
        const qint64 got = file.read(position, bytes, wanted);
        if (got < 0)
            return 0;
        sum += sumOfSquares(buffer, got / 2);
        samples += got / 2;
        if (got < wanted)
            break; // the file ends before the data length its header gives
        position += static_cast<quint64>(got);
        remaining -= static_cast<quint64>(got);
    }
    if (samples == 0)
        return 0;
    return static_cast<float>(std::sqrt(static_cast<double>(sum) / static_cast<double>(samples)) / 32768.0);
}

} // namespace

std::optional<QList<TurnLevels>> turnLevels(const QList<TranscriptTurn> &turns, const QString &folder)
{
    const std::optional<WavReader> microphone = WavReader::open(folder + QStringLiteral("/microphone.wav"));
    if (!microphone)
        return std::nullopt;
    const std::optional<WavReader> call = WavReader::open(folder + QStringLiteral("/system.wav"));
    if (!call)
        return std::nullopt;

    std::vector<qint16> buffer(static_cast<std::size_t>(pieceSamples));
    QList<TurnLevels> levels;
    for (const TranscriptTurn &turn : turns) {
        if (!std::isfinite(turn.start) || !std::isfinite(turn.end) || turn.end - turn.start < shortestTurn)
            continue;
        levels.append({turn.speaker, level(*microphone, turn.start, turn.end, buffer),
                       level(*call, turn.start, turn.end, buffer)});
    }
    return levels;
}

std::optional<QString> localSpeaker(const QList<TurnLevels> &levels)
{
    struct Count {
        int judged = 0;
        int microphone = 0;
    };
    QHash<QString, Count> counts;
    for (const TurnLevels &turn : levels) {
        if (std::max(turn.microphone, turn.call) < quiet)
            continue;
        Count &count = counts[turn.speaker];
        ++count.judged;
        if (turn.call * dominance < turn.microphone)
            ++count.microphone;
    }
    std::optional<QString> found;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const Count &count = it.value();
        if (count.judged < minimumTurns
            || static_cast<double>(count.microphone) / static_cast<double>(count.judged) < agreement)
            continue;
        if (found)
            return std::nullopt; // never guess between two labels
        found = it.key();
    }
    return found;
}

QMap<QString, QString> names(const QList<TurnLevels> &turns, const QMap<QString, QString> &existing,
                             const QString &youName, const QList<QString> &otherAttendees)
{
    const std::optional<QString> local = localSpeaker(turns);
    if (!local)
        return existing;
    QMap<QString, QString> named = existing;
    auto nameTaken = [&named](const QString &name) {
        return std::any_of(named.cbegin(), named.cend(), [&name](const QString &value) { return value == name; });
    };
    if (!named.contains(*local) && !nameTaken(youName))
        named.insert(*local, youName);

    QSet<QString> remaining;
    for (const TurnLevels &turn : turns) {
        if (turn.speaker != *local)
            remaining.insert(turn.speaker);
    }
    if (otherAttendees.size() == 1 && remaining.size() == 1) {
        const QString &label = *remaining.cbegin();
        const QString &attendee = otherAttendees.first();
        if (!named.contains(label) && !nameTaken(attendee))
            named.insert(label, attendee);
    }
    return named;
}

} // namespace kolvi::SpeakerAttribution
