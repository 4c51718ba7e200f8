#include "audio/AudioRecorder.h"

#include "AppInfo.h"
#include "audio/AudioFailure.h"
#include "audio/AudioFileDecoder.h"
#include "audio/CallAudioMonitor.h"
#include "audio/DurableWAV.h"
#include "audio/SampleConverter.h"
#include "PulseAudioCapture.h"
#include "SoundServerFailure.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

namespace kolvi {
namespace {

// Sound server errors that mean the microphone may not be recorded.
bool refusesMicrophone(const SoundServerFailure &error)
{
    return error.kind() == SoundServerFailure::Kind::AccessDenied;
}

} // namespace

AudioRecorder::AudioRecorder()
    : AudioRecorder(std::make_unique<PulseAudioCapture>(QString(), AppInfo::name()))
{
}

AudioRecorder::AudioRecorder(std::unique_ptr<AudioCapture> capture, Clock clock)
    : m_capture(std::move(capture))
    , m_clock(std::move(clock))
{
}

AudioRecorder::~AudioRecorder()
{
    endCapture();
    m_queue.sync([this] { static_cast<void>(finishFile()); });
}

int AudioRecorder::outputCapacity(std::int64_t frames, int inputRate)
{
    return SampleConverter::outputCapacity(frames, inputRate, capacitySlack);
}

void AudioRecorder::start(const QString &url, PcmHandler onPCM, ErrorHandler onError, LevelsHandler onLevels)
{
    if (m_tapped)
        throw std::logic_error("AudioRecorder::start while recording");

    // 1. May the microphone be recorded? (Linux asks no permission: the
    // sound server must answer and offer an input that is not a monitor.)
    CaptureDevices devices;
    try {
        devices = m_capture->probe();
    } catch (const SoundServerFailure &) {
        throw AudioFailure(AudioFailure::Kind::Permission);
    }
    if (!devices.microphone)
        throw AudioFailure(AudioFailure::Kind::Permission);

    // 2. The input format, and a converter from it.
    const CaptureFormat format = *devices.microphone;
    if (!format.isUsable())
        throw AudioFailure(AudioFailure::Kind::Format);
    std::unique_ptr<SampleConverter> converter = SampleConverter::forCapture(format);
    if (!converter)
        throw AudioFailure(AudioFailure::Kind::Format);

    // 3. The file, on the queue.
    m_queue.sync([&] {
        m_file = std::make_unique<DurableWAV>(url);
        m_writeFailure = nullptr;
        m_seen = {};
        m_onPCM = std::move(onPCM);
        m_onError = std::move(onError);
    });

    // 4. The tap: what the capture thread will use, then the stream.
    {
        const std::lock_guard lock(m_tailMutex);
        m_lastArrival.reset();
        m_deliveredUntil = 0;
    }
    m_converter = std::move(converter);
    m_inputFormat = format;
    m_onLevels = std::move(onLevels);
    std::exception_ptr failure;
    try {
        m_capture->open({CaptureRequest{CaptureSource::Microphone, format, bufferFrames, hindsightSeconds}},
                        [this](const CaptureBuffer &buffer) { tap(buffer); },
                        [this](const SoundServerFailure &error) { fail(std::make_exception_ptr(error)); });
        m_tapped = true;
        // 5. Start the capture.
        m_capture->start();
        // 6. A failure may already have been stored.
        failure = m_queue.sync([this] { return m_writeFailure; });
    } catch (const SoundServerFailure &error) {
        failure = refusesMicrophone(error) ? std::make_exception_ptr(AudioFailure(AudioFailure::Kind::Permission))
                                           : std::current_exception();
    } catch (...) {
        failure = currentFailure();
    }
    if (!failure)
        return;
    // 7. Undo what was begun; the file stays, closed, as a valid WAV file.
    endCapture();
    m_queue.sync([this] { static_cast<void>(finishFile()); });
    std::rethrow_exception(failure);
}

void AudioRecorder::stop()
{
    if (m_tapped)
        waitForTail();
    endCapture();
    const std::exception_ptr failure = m_queue.sync([this] { return finishFile(); });
    if (failure)
        std::rethrow_exception(failure);
}

CaptureReport AudioRecorder::report()
{
    CaptureReport report;
    report.sources.push_back(m_queue.sync([this] { return m_seen; }));
    report.streams = m_capture->report();
    return report;
}

// Until the microphone has delivered up to the stop's instant, unless it has
// been silent for 2 s; never longer than 2 s, on the clock or in fact.
void AudioRecorder::waitForTail()
{
    using namespace std::chrono;
    const double stopInstant = m_clock();
    const auto limit = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(tailWaitSeconds));
    std::unique_lock lock(m_tailMutex);
    if (!m_lastArrival || stopInstant - *m_lastArrival >= tailWaitSeconds)
        return;
    // Up to the stop's instant, to within a frame of the recording.
    const double until = stopInstant - 1.0 / outputRate;
    while (m_deliveredUntil < until && m_clock() - stopInstant < tailWaitSeconds
           && steady_clock::now() < limit)
        m_tailChanged.wait_for(lock, milliseconds(5));
}

void AudioRecorder::endCapture()
{
    m_capture->stop();
    m_tapped = false;
    m_converter.reset();
    m_onLevels = {};
}

// On the capture's thread, for each buffer.
void AudioRecorder::tap(const CaptureBuffer &buffer)
{
    {
        const std::lock_guard lock(m_tailMutex);
        m_lastArrival = m_clock();
        m_deliveredUntil = std::max(m_deliveredUntil, buffer.time + static_cast<double>(buffer.frames())
                                                                       / std::max(buffer.format.sampleRate, 1));
    }
    m_tailChanged.notify_all();
    if (buffer.format != m_inputFormat || buffer.samples.size() % static_cast<std::size_t>(buffer.format.channels) != 0) {
        fail(std::make_exception_ptr(AudioFailure(AudioFailure::Kind::Conversion)));
        return;
    }
    const int capacity = outputCapacity(buffer.frames(), buffer.format.sampleRate);
    if (!m_converter->convert(buffer.samples, buffer.format.channels, capacity, m_samples)) {
        fail(std::make_exception_ptr(AudioFailure(AudioFailure::Kind::Conversion)));
        return;
    }
    if (m_samples.empty())
        return;
    if (m_onLevels)
        m_onLevels(rmsLevel(m_samples), std::nullopt);
    m_queue.async([this, chunk = DurableWAV::pcm(m_samples), handedOver = m_clock()] { write(chunk, handedOver); });
}

// Stores and reports the first failure, on the queue.
void AudioRecorder::fail(std::exception_ptr error)
{
    m_queue.async([this, error = std::move(error)] {
        if (m_writeFailure)
            return;
        m_writeFailure = error;
        reportFailure(m_onError, error);
    });
}

// On the queue, for each chunk, in the order of the buffers.
void AudioRecorder::write(const QByteArray &chunk, double handedOver)
{
    if (m_writeFailure || !m_file)
        return;
    ++m_seen.buffers;
    m_seen.longestQueueSeconds = std::max(m_seen.longestQueueSeconds, m_clock() - handedOver);
    try {
        m_file->append(chunk);
    } catch (...) {
        m_writeFailure = currentFailure();
        reportFailure(m_onError, m_writeFailure);
        return;
    }
    if (m_onPCM)
        m_onPCM(chunk);
}

// On the queue: closes and releases the file; the stored failure, if any.
std::exception_ptr AudioRecorder::finishFile()
{
    if (m_file) {
        try {
            m_file->close();
        } catch (...) {
            if (!m_writeFailure)
                m_writeFailure = currentFailure();
        }
        m_file.reset();
    }
    m_onPCM = {};
    m_onError = {};
    return m_writeFailure;
}

void AudioRecorder::convertFile(const QString &source, const QString &destination)
{
    AudioFileDecoder decoder(source);
    DurableWAV file(destination);
    // Written in stretches of about 30 seconds: the writer then brings its
    // header up to date (and flushes) once per stretch, not every second.
    constexpr std::size_t stretch = 30 * outputRate;
    std::vector<float> samples;
    std::vector<float> pending;
    pending.reserve(stretch + 8192);
    while (decoder.read(samples)) {
        pending.insert(pending.end(), samples.begin(), samples.end());
        if (pending.size() >= stretch) {
            file.append(DurableWAV::pcm(pending));
            pending.clear();
        }
    }
    file.append(DurableWAV::pcm(pending));
    file.close();
}

} // namespace kolvi
