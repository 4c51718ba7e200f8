/*
 * Plays a sound capture from values and errors set in advance. open() stores the handlers,
 * deliver() and lose() call them on the caller's thread, and stop() drops them. One mutex guards
 * the private state, and the handlers run under it.
 */
#include "FakeAudioCapture.h"

#include "SoundServerFailure.h"

#include <utility>

namespace kolvi {

FakeAudioCapture::FakeAudioCapture()
{
    devices.microphone = CaptureFormat{48000, 1};
    devices.system = CaptureFormat{48000, 2};
    devices.microphoneName = QStringLiteral("Fake microphone");
    devices.systemName = QStringLiteral("Fake speakers");
}

CaptureDevices FakeAudioCapture::probe()
{
    const std::lock_guard lock(m_mutex);
    ++m_probes;
    if (probeError)
        std::rethrow_exception(probeError);
    return devices;
}

void FakeAudioCapture::open(const std::vector<CaptureRequest> &requests, BufferHandler onBuffer,
                            StoppedHandler onStopped)
{
    const std::lock_guard lock(m_mutex);
    // Recorded before the error is thrown, so requests() also shows an attempt that failed.
    m_requests = requests;
    if (openError)
        std::rethrow_exception(openError);
    m_onBuffer = std::move(onBuffer);
    m_onStopped = std::move(onStopped);
    m_open = true;
}

void FakeAudioCapture::start()
{
    {
        // The lock ends with this block because whenStarted may call deliver() or stop(), which
        // take the same non-recursive mutex and would deadlock.
        const std::lock_guard lock(m_mutex);
        if (startError)
            std::rethrow_exception(startError);
        // Without a successful open() before it, start() throws nothing but isStarted() stays
        // false.
        m_started = m_open;
    }
    if (whenStarted)
        whenStarted();
}

void FakeAudioCapture::stop()
{
    const std::lock_guard lock(m_mutex);
    ++m_stops;
    m_open = false;
    m_started = false;
    m_onBuffer = {};
    m_onStopped = {};
    // Held times end with the capture, while the requests and counters stay readable after stop().
    m_held[0] = m_held[1] = std::nullopt;
}

std::vector<CaptureStreamReport> FakeAudioCapture::report() const
{
    const std::lock_guard lock(m_mutex);
    return streams;
}

std::optional<double> FakeAudioCapture::heldSince(CaptureSource source) const
{
    const std::lock_guard lock(m_mutex);
    return m_held[source == CaptureSource::Microphone ? 0 : 1];
}

void FakeAudioCapture::hold(CaptureSource source, std::optional<double> since)
{
    const std::lock_guard lock(m_mutex);
    m_held[source == CaptureSource::Microphone ? 0 : 1] = since;
}

// The handlers run with the lock held, as a real capture runs them on its
// own thread: once stop() returned, none is running or will run.
bool FakeAudioCapture::deliver(CaptureSource source, CaptureFormat format, std::span<const float> samples,
                               double time)
{
    const std::lock_guard lock(m_mutex);
    if (!m_open || !m_onBuffer)
        return false;
    CaptureBuffer buffer;
    buffer.source = source;
    buffer.format = format;
    // A view of the caller's samples, not a copy: a handler that needs them after it returns must
    // copy them.
    buffer.samples = samples;
    buffer.time = time;
    // The handler must not call back into a method that locks m_mutex, such as stop() or isOpen(),
    // since this thread already holds it.
    m_onBuffer(buffer);
    return true;
}

bool FakeAudioCapture::lose(const SoundServerFailure &error)
{
    const std::lock_guard lock(m_mutex);
    if (!m_open || !m_onStopped)
        return false;
    // Leaves m_open set and the handlers in place; the owner still has to call stop() to close the
    // capture.
    m_onStopped(error);
    return true;
}

std::vector<CaptureRequest> FakeAudioCapture::requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

bool FakeAudioCapture::isOpen() const
{
    const std::lock_guard lock(m_mutex);
    return m_open;
}

bool FakeAudioCapture::isStarted() const
{
    const std::lock_guard lock(m_mutex);
    return m_started;
}

int FakeAudioCapture::probes() const
{
    const std::lock_guard lock(m_mutex);
    return m_probes;
}

int FakeAudioCapture::stops() const
{
    const std::lock_guard lock(m_mutex);
    return m_stops;
}

} // namespace kolvi
