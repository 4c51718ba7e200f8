#include "playback/SinkPlaybackBackend.h"

#include "audio/WavReader.h"
#include "base/Failure.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>
#include <cmath>

namespace kolvi {
namespace {

// The samples of a WAV file as a random-access device, for the sink to pull
// from. Reads whole frames only.
class WavSamples final : public QIODevice {
public:
    WavSamples(WavReader reader, qint64 frameBytes)
        : m_reader(std::move(reader))
        , m_frameBytes(frameBytes)
        , m_size(static_cast<qint64>(m_reader.storedBytes()) / frameBytes * frameBytes)
    {
    }

    qint64 size() const override { return m_size; }
    bool isSequential() const override { return false; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 wanted = std::min(maxSize, m_size - pos()) / m_frameBytes * m_frameBytes;
        if (wanted <= 0)
            return 0;
        const qint64 read = m_reader.read(static_cast<quint64>(pos()), data, wanted);
        return read < 0 ? -1 : read / m_frameBytes * m_frameBytes;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    WavReader m_reader;
    qint64 m_frameBytes;
    qint64 m_size;
};

std::optional<QAudioFormat::SampleFormat> sampleFormat(const WavReader::Format &format)
{
    constexpr quint16 integerPCM = 1;
    constexpr quint16 floatingPoint = 3;
    if (format.encoding == integerPCM) {
        switch (format.bitsPerSample) {
        case 8: return QAudioFormat::UInt8;
        case 16: return QAudioFormat::Int16;
        case 32: return QAudioFormat::Int32;
        default: return std::nullopt;
        }
    }
    if (format.encoding == floatingPoint && format.bitsPerSample == 32)
        return QAudioFormat::Float;
    return std::nullopt;
}

class SinkPlayer final : public AudioFilePlayer {
public:
    SinkPlayer(WavReader reader, const QAudioFormat &format)
        : m_format(format)
        , m_samples(std::move(reader), format.bytesPerFrame())
    {
        m_samples.open(QIODevice::ReadOnly);
        m_duration = static_cast<double>(m_samples.size() / format.bytesPerFrame()) / format.sampleRate();
    }

    ~SinkPlayer() override
    {
        if (m_sink)
            m_sink->stop();
    }

    double duration() const override { return m_duration; }

    double currentTime() const override
    {
        if (!m_sink || !m_started)
            return m_offset;
        const double played = static_cast<double>(m_sink->processedUSecs()) / 1e6;
        return std::min(m_offset + played, m_duration);
    }

    void setCurrentTime(double seconds) override
    {
        const bool wasPlaying = isPlaying();
        halt();
        m_offset = std::clamp(seconds, 0.0, m_duration);
        if (wasPlaying)
            play();
    }

    bool isPlaying() const override
    {
        if (!m_sink || !m_started)
            return false;
        switch (m_sink->state()) {
        case QAudio::ActiveState: return true;
        // Idle is a pause in the stream; it is the end once the file is read.
        case QAudio::IdleState: return !m_samples.atEnd();
        default: return false;
        }
    }

    // The file's header was read at open and the samples are read as they
    // play; the output is opened by play(), so that loading a file never
    // touches the sound server.
    void prepareToPlay() override {}

    bool play() override
    {
        if (!m_sink) {
            m_sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), m_format);
            // A short buffer keeps the position shown close to what is heard.
            m_sink->setBufferSize(m_format.bytesForDuration(200'000));
        }
        if (m_started)
            return isPlaying();
        const qint64 frame = static_cast<qint64>(std::floor(m_offset * m_format.sampleRate()));
        if (frame * m_format.bytesPerFrame() >= m_samples.size()) {
            m_offset = m_duration;
            return false;
        }
        m_samples.seek(frame * m_format.bytesPerFrame());
        m_offset = static_cast<double>(frame) / m_format.sampleRate();
        m_sink->start(&m_samples);
        m_started = m_sink->error() == QAudio::NoError && m_sink->state() != QAudio::StoppedState;
        if (!m_started)
            m_sink->stop();
        return m_started;
    }

    void pause() override { halt(); }

private:
    // Stops the stream, keeping where it was; the next play() starts a new
    // stream from there, so nothing buffered is heard after a pause.
    void halt()
    {
        if (!m_started)
            return;
        const bool ended = !isPlaying();
        m_offset = ended ? m_duration : currentTime();
        m_started = false;
        m_sink->stop();
    }

    QAudioFormat m_format;
    WavSamples m_samples;
    std::unique_ptr<QAudioSink> m_sink;
    double m_duration = 0;
    double m_offset = 0;
    bool m_started = false;
};

} // namespace

std::unique_ptr<AudioFilePlayer> SinkPlaybackBackend::open(const QString &path)
{
    std::optional<WavReader> reader = WavReader::openChecked(path);
    if (!reader || !reader->format())
        throw Failure(QStringLiteral("The file is not a WAV audio file."));
    const WavReader::Format &wav = *reader->format();
    const auto samples = sampleFormat(wav);
    if (!samples || wav.channels == 0 || wav.sampleRate == 0
        || wav.blockAlign != wav.channels * (wav.bitsPerSample / 8))
        throw Failure(QStringLiteral("The WAV file's sample format is not supported."));
    QAudioFormat format;
    format.setSampleRate(static_cast<int>(std::min<quint32>(wav.sampleRate, 1'000'000)));
    format.setChannelCount(wav.channels);
    format.setSampleFormat(*samples);
    if (format.sampleRate() != static_cast<int>(wav.sampleRate))
        throw Failure(QStringLiteral("The WAV file's sample format is not supported."));
    return std::make_unique<SinkPlayer>(std::move(*reader), format);
}

} // namespace kolvi
