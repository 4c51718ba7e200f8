#pragma once

#include "AudioCapture.h"

#include <exception>
#include <mutex>

namespace kolvi {

// A capture that a test drives by hand: it offers the devices it is told to,
// fails where it is told to, and hands out the buffers the test delivers, on
// the test's thread (or whichever thread calls deliver()).
class FakeAudioCapture final : public AudioCapture {
public:
    // A server with a 48 kHz mono microphone and a 48 kHz stereo output.
    FakeAudioCapture();

    // What probe() returns, and the errors the calls throw (none by default).
    CaptureDevices devices;
    std::exception_ptr probeError;
    std::exception_ptr openError;
    std::exception_ptr startError;
    // Runs at the end of a successful start(), as if the server acted then.
    std::function<void()> whenStarted;

    CaptureDevices probe() override;
    void open(const std::vector<CaptureRequest> &requests, BufferHandler onBuffer,
              StoppedHandler onStopped) override;
    void start() override;
    void stop() override;
    // What the test put in `streams`.
    std::vector<CaptureStreamReport> report() const override;
    std::vector<CaptureStreamReport> streams;
    // What the test said with hold(), until stop().
    std::optional<double> heldSince(CaptureSource source) const override;
    // From now on, the stream of `source` holds its audio from capture time
    // `since` on (none: holds nothing), as a capture tells until it stops.
    void hold(CaptureSource source, std::optional<double> since);

    // Hands one buffer to the capture's owner while the capture is open.
    // Returns false (and hands out nothing) when it is not.
    bool deliver(CaptureSource source, CaptureFormat format, std::span<const float> samples, double time);
    // The capture ends by itself with this error.
    bool lose(const SoundServerFailure &error);

    // What happened so far.
    std::vector<CaptureRequest> requests() const;
    bool isOpen() const;
    bool isStarted() const;
    int probes() const;
    int stops() const;

private:
    mutable std::mutex m_mutex;
    std::vector<CaptureRequest> m_requests;
    BufferHandler m_onBuffer;
    StoppedHandler m_onStopped;
    bool m_open = false;
    bool m_started = false;
    int m_probes = 0;
    int m_stops = 0;
    std::optional<double> m_held[2];
};

} // namespace kolvi
