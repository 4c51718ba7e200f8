#include "audio/SystemAudioRecorder.h"

#include "AppInfo.h"
#include "audio/AudioFailure.h"
#include "audio/CallAudioMonitor.h"
#include "audio/CaptureDiagnostics.h"
#include "audio/DurableWAV.h"
#include "audio/SampleConverter.h"
#include "audio/TimelineFailure.h"
#include "files/FileSystem.h"
#include "json/JsonWriter.h"
#include "PlatformTexts.h"
#include "PulseAudioCapture.h"
#include "SoundServerFailure.h"
#include "speech/SpeechFailure.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace kolvi {
namespace {

std::size_t indexOf(CaptureSource source)
{
    return source == CaptureSource::Microphone ? 0 : 1;
}

SpeechFailure failedWhileStarting()
{
    return SpeechFailure(
        QStringLiteral("Audio capture failed while starting. Check recording permissions and audio devices."));
}

SpeechFailure streamStopped()
{
    return SpeechFailure(QStringLiteral("One of the audio streams stopped unexpectedly."));
}

SpeechFailure noMicrophoneBuffers()
{
    return SpeechFailure(QStringLiteral(
        "No microphone buffers were received. Check microphone access and the selected device."));
}

} // namespace

SystemAudioRecorder::SystemAudioRecorder()
    : SystemAudioRecorder(std::make_unique<PulseAudioCapture>(QString(), AppInfo::name()))
{
}

SystemAudioRecorder::SystemAudioRecorder(std::unique_ptr<AudioCapture> capture, Clock clock, bool flushTimer)
    : m_capture(std::move(capture))
    , m_clock(std::move(clock))
    , m_flushTimer(flushTimer)
{
}

SystemAudioRecorder::~SystemAudioRecorder()
{
    try {
        stop();
    } catch (...) {
        // Nothing can be reported from here; the files are closed either way.
    }
    m_capture->stop();
}

std::int64_t SystemAudioRecorder::flushTarget(double elapsed)
{
    const double frames = std::trunc((elapsed - playoutDelaySeconds) * outputRate);
    if (!(frames > 0))
        return 0;
    const auto target = static_cast<std::int64_t>(std::min(frames, 9.0e15));
    return target / blockFrames * blockFrames;
}

int SystemAudioRecorder::outputCapacity(std::int64_t frames, int inputRate)
{
    return SampleConverter::outputCapacity(frames, inputRate, capacitySlack);
}

void SystemAudioRecorder::start(const QString &url, PcmHandler onPCM, ErrorHandler onError, LevelsHandler onLevels)
{
    if (m_streamOpen)
        throw std::logic_error("SystemAudioRecorder::start while recording");

    // 1. The call is the default output's monitor: without one (or without a
    // sound server) there is no meeting audio to record.
    CaptureDevices devices;
    try {
        devices = m_capture->probe();
    } catch (const SoundServerFailure &) {
        throw SpeechFailure(platformText(PlatformText::MeetingAudioUnsupported));
    }
    if (!devices.system || !devices.system->isUsable())
        throw SpeechFailure(platformText(PlatformText::MeetingAudioUnsupported));

    // 2. The microphone.
    if (!devices.microphone || !devices.microphone->isUsable())
        throw AudioFailure(AudioFailure::Kind::Permission);

    // 3 to 5. The two record streams, paused until the files exist.
    for (auto &handed : m_handed)
        handed = 0;
    std::vector<CaptureRequest> requests;
    for (const auto &[source, format] : {std::pair{CaptureSource::Microphone, *devices.microphone},
                                         std::pair{CaptureSource::System, *devices.system}})
        requests.push_back(
            CaptureRequest{source, format, std::max(1, format.sampleRate / buffersPerSecond), hindsightSeconds});
    try {
        m_capture->open(
            requests,
            [this](const CaptureBuffer &buffer) {
                ++m_handed[indexOf(buffer.source)];
                Buffer copy{buffer.source, buffer.format, {buffer.samples.begin(), buffer.samples.end()}, buffer.time,
                            m_clock()};
                m_queue.async([this, copy = std::move(copy)] { place(copy); });
            },
            [this](const SoundServerFailure &error) {
                m_queue.async([this, failure = std::make_exception_ptr(error)] {
                    if (!m_stopping && !m_failed)
                        fail(failure);
                });
            });
    } catch (const SoundServerFailure &error) {
        if (error.source() == CaptureSource::System)
            throw SpeechFailure(platformText(PlatformText::MeetingAudioUnavailable));
        if (error.kind() == SoundServerFailure::Kind::AccessDenied)
            throw AudioFailure(AudioFailure::Kind::Permission);
        throw;
    }
    m_streamOpen = true;

    std::exception_ptr failure;
    try {
        // 6. The files, the clock's origin, the timeline and the beat.
        m_queue.sync([&] { startOnQueue(url, std::move(onPCM), std::move(onError), std::move(onLevels)); });
        // 7. Capture.
        m_capture->start();
        // 8. Did it fail meanwhile?
        if (m_queue.sync([this] { return m_failed; }))
            failure = std::make_exception_ptr(failedWhileStarting());
    } catch (...) {
        failure = currentFailure();
    }
    if (!failure)
        return;
    // 9. Undo what was begun (the files that exist are finished).
    try {
        stop();
    } catch (...) {
        // The start's own failure is the one to report.
    }
    std::rethrow_exception(failure);
}

// On the queue: step 6 of the start.
void SystemAudioRecorder::startOnQueue(const QString &url, PcmHandler onPCM, ErrorHandler onError,
                                       LevelsHandler onLevels)
{
    m_folder = QFileInfo(url).absolutePath();
    m_onPCM = std::move(onPCM);
    m_onError = std::move(onError);
    m_onLevels = std::move(onLevels);
    m_sources = {};
    m_files.open(url);
    m_origin = m_clock();
    m_timeline = AudioTimeline(timelineCapacity);
    m_stopping = false;
    m_failed = false;
    m_beatsAhead = 0;
    m_furthestAhead = 0;
    m_lastReport = {};
    if (m_flushTimer)
        m_timer = m_queue.startTimer(firstFlush, flushInterval, [this] { tick(); });
}

void SystemAudioRecorder::stop()
{
    // 1. Nothing to do when idle.
    const bool capturing = m_queue.sync([this] { return m_files.isOpen(); });
    if (!capturing) {
        std::exception_ptr ignored;
        stopCapture(&ignored);
        return;
    }
    // 2. No more beats; the end of the recording is now.
    const auto [end, stopInstant] = m_queue.sync([this] {
        m_stopping = true;
        if (m_timer)
            m_queue.cancelTimer(*std::exchange(m_timer, std::nullopt));
        m_stopInstant = m_clock();
        const double frames = std::trunc((m_stopInstant - m_origin) * outputRate);
        m_end = frames > 0 ? static_cast<std::int64_t>(frames) : std::int64_t{0};
        {
            const std::lock_guard lock(m_tailMutex);
            m_tailDone = false;
        }
        noteTail();
        return std::pair(m_end, m_stopInstant);
    });
    // What the sound server captured before the stop but has not handed
    // over yet is the meeting's last words: waited for, as long as the beat
    // would have waited.
    waitForTail(stopInstant);
    // 3. Stop capturing; buffers already handed over are still placed.
    std::exception_ptr stopError;
    stopCapture(&stopError);
    // 4. The last blocks, the files, the diagnostics.
    const std::exception_ptr failure = m_queue.sync([this, end] { return finish(end); });
    // 5.
    if (failure)
        std::rethrow_exception(failure);
    if (stopError)
        std::rethrow_exception(stopError);
}

// On the queue: whether every source heard from in the last 2 s before the
// stop has delivered up to the stop's frame (a failed capture waits for
// nothing).
bool SystemAudioRecorder::tailDelivered() const
{
    if (m_failed)
        return true;
    for (const Source &source : m_sources) {
        if (!source.lastArrival || m_stopInstant - *source.lastArrival >= lateHoldSeconds)
            continue;
        if (source.nextFrame.value_or(0) < m_end)
            return false;
    }
    return true;
}

// On the queue, while stopping: tells the waiting stop when the last audio
// is in.
void SystemAudioRecorder::noteTail()
{
    if (!tailDelivered())
        return;
    {
        const std::lock_guard lock(m_tailMutex);
        m_tailDone = true;
    }
    m_tailChanged.notify_all();
}

// Waits until the last audio before the stop is in, at most until the
// capture clock is 2 s past the stop (3 s while a stream holds audio captured
// before it), and never longer: a clock that does not move (or a stream that
// went quiet) holds no stop for good.
void SystemAudioRecorder::waitForTail(double stopInstant)
{
    using namespace std::chrono;
    const auto began = steady_clock::now();
    std::unique_lock lock(m_tailMutex);
    while (!m_tailDone) {
        const double limit = holdsAudioBefore(stopInstant) ? heldHoldSeconds : lateHoldSeconds;
        if (m_clock() - stopInstant >= limit || steady_clock::now() - began >= duration<double>(limit))
            return;
        m_tailChanged.wait_for(lock, milliseconds(5));
    }
}

// Whether a stream holds back audio captured before `instant`.
bool SystemAudioRecorder::holdsAudioBefore(double instant) const
{
    for (const CaptureSource kind : {CaptureSource::Microphone, CaptureSource::System}) {
        if (const std::optional<double> since = m_capture->heldSince(kind); since && *since < instant)
            return true;
    }
    return false;
}

void SystemAudioRecorder::stopCapture(std::exception_ptr *error)
{
    if (!m_streamOpen)
        return;
    m_streamOpen = false;
    try {
        m_capture->stop();
    } catch (...) {
        *error = currentFailure();
    }
}

void SystemAudioRecorder::beat()
{
    m_queue.sync([this] {
        tick();
        m_files.waitForWrites();
        if (!m_stopping)
            takeWriteFailure();
    });
}

CaptureReport SystemAudioRecorder::report()
{
    CaptureReport report = m_queue.sync([this] { return m_files.isOpen() ? reportOnQueue() : m_lastReport; });
    report.streams = m_capture->report();
    return report;
}

// On the queue: what the recording saw so far (the capture's streams aside).
CaptureReport SystemAudioRecorder::reportOnQueue() const
{
    CaptureReport report;
    report.lateFramesDropped = m_timeline.lateFrames();
    report.beatsAheadOfASource = m_beatsAhead;
    report.furthestAheadSeconds = m_furthestAhead;
    for (const CaptureSource kind : {CaptureSource::Microphone, CaptureSource::System}) {
        const Source &source = m_sources[indexOf(kind)];
        CaptureReport::Source seen;
        seen.source = kind;
        seen.buffers = source.received;
        seen.overlapFrames = source.overlapFrames;
        seen.cutFrames = source.cutFrames;
        seen.longestQueueSeconds = source.longestQueueSeconds;
        seen.retimedBuffers = source.retimedBuffers;
        seen.furthestRetimedSeconds = source.furthestRetimedSeconds;
        report.sources.push_back(seen);
    }
    return report;
}

// On the queue, for each buffer of either source.
void SystemAudioRecorder::place(const Buffer &buffer)
{
    Source &source = m_sources[indexOf(buffer.source)];
    if (!m_failed && m_files.isOpen()) {
        placeOnTimeline(source, buffer);
        if (m_stopping)
            noteTail();
    }
    // Counted once dealt with: a beat before then waits for it.
    ++source.placed;
}

// On the queue: steps 2 to 7 for one buffer.
void SystemAudioRecorder::placeOnTimeline(Source &source, const Buffer &buffer)
{
    source.longestQueueSeconds = std::max(source.longestQueueSeconds, m_clock() - buffer.handedOver);
    try {
        // 2. The time, from the start of the capture. One that no stream's
        // clock gives (the sound server did something the clock could not
        // follow) is taken from the buffer's arrival: it was captured before.
        double t = buffer.time - m_origin;
        if (!std::isfinite(t))
            throw TimelineFailure(TimelineFailure::Kind::InvalidTimestamp);
        // 3. The format.
        const CaptureFormat format = buffer.format;
        if (!format.isUsable() || buffer.samples.size() % static_cast<std::size_t>(format.channels) != 0)
            throw AudioFailure(AudioFailure::Kind::Format);
        if (t < -1.0 || t > m_clock() - m_origin + 2.0) {
            const double retimed = buffer.handedOver - m_origin
                - static_cast<double>(buffer.samples.size() / static_cast<std::size_t>(format.channels))
                    / format.sampleRate;
            ++source.retimedBuffers;
            source.furthestRetimedSeconds = std::max(source.furthestRetimedSeconds, std::abs(t - retimed));
            t = retimed;
        }
        // 4. The source's converter, made afresh when its format changed.
        if (!source.converter || source.format != format) {
            source.converter = SampleConverter::forCapture(format);
            if (!source.converter)
                throw AudioFailure(AudioFailure::Kind::Conversion);
            source.format = format;
            source.nextFrame.reset();
        }
        // 5. Convert. The output starts where the converter's held-back
        // input began.
        const double held = source.converter->delaySeconds();
        const auto frames = static_cast<std::int64_t>(buffer.samples.size()) / format.channels;
        if (!source.converter->convert(buffer.samples, format.channels, outputCapacity(frames, format.sampleRate),
                                       m_converted))
            throw AudioFailure(AudioFailure::Kind::Conversion);
        // 6. Onto the timeline, where its time puts it (halves away from 0).
        std::int64_t frame = std::llround((t - held) * outputRate);
        if (source.nextFrame && std::abs(frame - *source.nextFrame) <= joinFrames) {
            const std::int64_t drift = std::clamp<std::int64_t>(frame - *source.nextFrame, -driftCorrectionLimit,
                                                                driftCorrectionLimit);
            frame = *source.nextFrame;
            source.converter->compensate(static_cast<int>(drift), driftCorrectionFrames);
        } else if (source.nextFrame && frame < *source.nextFrame
                   && moveBack(source, buffer.source, *source.nextFrame - frame)) {
            frame = *source.nextFrame;
        }
        const bool followsOn = source.nextFrame == frame;
        const auto converted = static_cast<std::int64_t>(m_converted.size());
        source.nextFrame = frame + converted;
        source.lastArrival = m_clock();
        // Once stopping, nothing goes past the end of the recording.
        if (m_stopping && *source.nextFrame > m_end) {
            const std::int64_t kept = std::clamp<std::int64_t>(m_end - frame, 0, converted);
            source.cutFrames += converted - kept;
            m_converted.resize(static_cast<std::size_t>(kept));
        }
        // Frames of the source placed before where this buffer goes, and
        // not written yet, are lost under it.
        const auto placing = static_cast<std::int64_t>(m_converted.size());
        if (source.placedUntil) {
            source.overlapFrames += std::clamp<std::int64_t>(
                std::min(*source.placedUntil, frame + placing) - std::max(frame, m_timeline.renderedFrames()), 0,
                placing);
        }
        source.placedUntil = std::max(source.placedUntil.value_or(frame + placing), frame + placing);
        m_timeline.append(m_converted, buffer.source, frame);
        keepSettling(source, followsOn, frame);
        // 7.
        ++source.received;
    } catch (...) {
        fail(currentFailure());
    }
}

// On the queue: a buffer's time puts it `frames` frames back over the
// source's frames placed last. While those are still settling and none was
// written yet, the time they were placed by was the one that was off: they
// move back with it, and the buffer follows on. Any that move back before
// what was written are dropped as late: before the first block, they were
// captured before the recording began. Whether they moved.
bool SystemAudioRecorder::moveBack(Source &source, CaptureSource kind, std::int64_t frames)
{
    const auto settled = static_cast<std::int64_t>(source.settling.size());
    const std::int64_t end = *source.nextFrame;
    if (settled == 0 || source.settlingStart + settled != end || source.settlingStart < m_timeline.renderedFrames()
        || source.settlingStart - frames < -timelineCapacity)
        return false;
    m_timeline.append(source.settling, kind, source.settlingStart - frames);
    // Where they ended before, nothing of them.
    const std::int64_t vacated = std::max(source.settlingStart, end - frames);
    m_timeline.append(std::vector<float>(static_cast<std::size_t>(end - vacated), 0.0f), kind, vacated);
    source.settlingStart -= frames;
    source.nextFrame = end - frames;
    source.placedUntil = source.nextFrame;
    return true;
}

// On the queue, after a buffer was placed at `frame`: keeps the source's
// frames while they settle, from where its place was found on (`followsOn`:
// the buffer followed the ones before it). Frames placed where blocks were
// written already were dropped, and are not kept.
void SystemAudioRecorder::keepSettling(Source &source, bool followsOn, std::int64_t frame)
{
    if (!followsOn) {
        const auto dropped = static_cast<std::size_t>(
            std::clamp<std::int64_t>(m_timeline.renderedFrames() - frame, 0, static_cast<std::int64_t>(m_converted.size())));
        source.settling.assign(m_converted.begin() + static_cast<std::ptrdiff_t>(dropped), m_converted.end());
        source.settlingStart = frame + static_cast<std::int64_t>(dropped);
        return;
    }
    if (source.settling.empty())
        return;
    if (static_cast<std::int64_t>(source.settling.size()) >= settlingFrames) {
        source.settling = {};
        return;
    }
    source.settling.insert(source.settling.end(), m_converted.begin(), m_converted.end());
}

// On the queue: one firing of the flush timer.
void SystemAudioRecorder::tick()
{
    if (m_failed || m_stopping || !m_files.isOpen())
        return;
    takeWriteFailure();
    if (m_failed)
        return;
    try {
        const std::int64_t until = beatTarget(m_clock());
        flush(until);
        noteBeat(until);
    } catch (...) {
        fail(currentFailure());
    }
}

// On the queue, after a beat wrote up to `until`: whether it wrote past
// audio a source had yet to deliver, for report().
void SystemAudioRecorder::noteBeat(std::int64_t until)
{
    std::int64_t ahead = 0;
    for (const Source &source : m_sources) {
        if (source.lastArrival)
            ahead = std::max(ahead, until - source.nextFrame.value_or(0));
    }
    if (ahead <= 0)
        return;
    ++m_beatsAhead;
    m_furthestAhead = std::max(m_furthestAhead, static_cast<double>(ahead) / outputRate);
}

// On the queue: the frame the beat at clock `now` writes up to. Audio that
// a busy computer handed over late would otherwise come for frames already
// written, and be lost.
std::int64_t SystemAudioRecorder::beatTarget(double now) const
{
    const double elapsed = now - m_origin;
    std::int64_t until = flushTarget(elapsed);
    const std::int64_t latest = flushTarget(elapsed - (lateHoldSeconds - playoutDelaySeconds));
    const std::int64_t latestHeld = flushTarget(elapsed - (heldHoldSeconds - playoutDelaySeconds));
    for (const CaptureSource kind : {CaptureSource::Microphone, CaptureSource::System}) {
        const std::size_t i = indexOf(kind);
        const Source &source = m_sources[i];
        // Asked before the buffers are counted: what a stream hands out as
        // it stops holding is counted by then.
        const bool held = m_capture->heldSince(kind).has_value();
        const std::int64_t delivered = source.nextFrame.value_or(0) / blockFrames * blockFrames;
        // Buffers handed over and waiting in this queue (held up by a busy
        // computer): however long ago, they are on their way.
        if (m_handed[i] > source.placed) {
            until = std::min(until, delivered);
            continue;
        }
        // Audio the stream holds back until it can time it.
        if (held) {
            until = std::min(until, std::max(delivered, latestHeld));
            continue;
        }
        if (!source.lastArrival || now - *source.lastArrival >= lateHoldSeconds)
            continue; // silent so far, or for long: not waited for
        until = std::min(until, std::max(delivered, latest));
    }
    return until;
}

// On the queue: hands every frame before `until` out, in whole blocks: to
// the files' writer, and to the PCM and level handlers.
void SystemAudioRecorder::flush(std::int64_t until)
{
    std::vector<CaptureFiles::Block> blocks;
    for (const AudioBlock &block : m_timeline.drain(until, blockFrames)) {
        CaptureFiles::Block pcm{DurableWAV::pcm(block.mixed()), DurableWAV::pcm(block.microphone),
                                DurableWAV::pcm(block.system)};
        if (m_onPCM)
            m_onPCM(pcm.mixed);
        if (m_onLevels)
            m_onLevels(rmsLevel(block.microphone), rmsLevel(block.system));
        blocks.push_back(std::move(pcm));
    }
    m_files.write(std::move(blocks));
}

// On the queue: a failure to write what a beat handed out freezes the
// capture, as at that beat.
void SystemAudioRecorder::takeWriteFailure()
{
    if (const std::exception_ptr failure = m_files.takeFailure(); failure && !m_failed)
        fail(failure);
}

// On the queue: the first failure freezes the capture and is reported.
void SystemAudioRecorder::fail(std::exception_ptr error)
{
    if (m_failed)
        return;
    m_failed = true;
    if (m_timer)
        m_queue.cancelTimer(*std::exchange(m_timer, std::nullopt));
    reportFailure(m_onError, error);
}

// On the queue: the final step of stop(); the first error met, if any.
std::exception_ptr SystemAudioRecorder::finish(std::int64_t end)
{
    std::exception_ptr kept;
    m_files.waitForWrites();
    takeWriteFailure();
    // 1. The last blocks, unless the capture failed; a failure to write them
    // is the stop's.
    if (!m_failed) {
        try {
            flush(end);
        } catch (...) {
            kept = currentFailure();
        }
        m_files.waitForWrites();
        if (const std::exception_ptr failure = m_files.takeFailure(); failure && !kept)
            kept = failure;
    }
    // 2. Close every file.
    if (const std::exception_ptr failure = m_files.close(); failure && !kept)
        kept = failure;
    // 3. The diagnostics.
    if (!m_folder.isEmpty()) {
        CaptureDiagnostics diagnostics;
        diagnostics.frames = m_timeline.renderedFrames();
        diagnostics.lateFramesDropped = m_timeline.lateFrames();
        for (const Source &source : m_sources) {
            diagnostics.framesWrittenOver += source.overlapFrames;
            diagnostics.retimedBuffers += source.retimedBuffers;
        }
        diagnostics.microphoneBuffers = m_sources[indexOf(CaptureSource::Microphone)].received;
        diagnostics.systemBuffers = m_sources[indexOf(CaptureSource::System)].received;
        diagnostics.captureFailed = m_failed;
        diagnostics.playoutDelaySeconds = playoutDelaySeconds;
        try {
            FileSystem::writePrivately(QDir(m_folder).filePath(CaptureDiagnostics::fileName),
                                       JsonWriter::encode(diagnostics, JsonWriter::Style::Pretty));
        } catch (...) {
            if (!kept)
                kept = currentFailure();
        }
    }
    // 4 and 5. A capture that failed, or heard no microphone, was not sound.
    if (!kept && m_failed)
        kept = std::make_exception_ptr(streamStopped());
    if (!kept && m_sources[indexOf(CaptureSource::Microphone)].received == 0)
        kept = std::make_exception_ptr(noMicrophoneBuffers());
    // 6. Nothing is delivered after stop().
    m_lastReport = reportOnQueue();
    m_onPCM = {};
    m_onError = {};
    m_onLevels = {};
    m_folder.clear();
    m_sources = {};
    return kept;
}

} // namespace kolvi
