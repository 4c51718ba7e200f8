#include "speech/CallTracks.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kolvi {
namespace {

// Spans are read in pieces of this many samples.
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

} // namespace

std::optional<CallTracks> CallTracks::open(const QString &folder)
{
    std::optional<WavReader> microphone = WavReader::open(folder + QStringLiteral("/microphone.wav"));
    if (!microphone)
        return std::nullopt;
    std::optional<WavReader> call = WavReader::open(folder + QStringLiteral("/system.wav"));
    if (!call)
        return std::nullopt;
    return CallTracks(std::move(*microphone), std::move(*call));
}

CallTracks::CallTracks(WavReader microphone, WavReader call)
    : m_microphone(std::move(microphone))
    , m_call(std::move(call))
    , m_buffer(static_cast<std::size_t>(pieceSamples))
{
}

// Byte positions are whole samples, the end is clamped to the data, and the
// mean is taken over the whole samples the file actually holds there. The
// clamping is done in floating point, so no time converts to an integer it
// does not fit.
float CallTracks::level(const WavReader &file, double from, double to)
{
    if (!std::isfinite(from) || !std::isfinite(to))
        return 0;
    const double firstByte = std::floor(std::max(from, 0.0) * sampleRate) * 2;
    const double endByte =
        std::min(std::floor(std::max(to, 0.0) * sampleRate) * 2, static_cast<double>(file.dataBytes()));
    if (!(endByte > firstByte))
        return 0;
    quint64 position = static_cast<quint64>(firstByte);
    quint64 remaining = static_cast<quint64>(endByte) - position;
    quint64 sum = 0;
    qint64 samples = 0;
    char *bytes = reinterpret_cast<char *>(m_buffer.data());
    const quint64 pieceBytes = static_cast<quint64>(m_buffer.size()) * 2;
    while (remaining > 0) {
        const qint64 wanted = static_cast<qint64>(std::min(remaining, pieceBytes));
        const qint64 got = file.read(position, bytes, wanted);
        if (got < 0)
            return 0;
        sum += sumOfSquares(m_buffer, got / 2);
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

} // namespace kolvi
