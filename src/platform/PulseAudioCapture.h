#pragma once

#include "AudioCapture.h"

#include <memory>

namespace kolvi {

// Capture from PulseAudio, or from PipeWire through its PulseAudio service,
// with libpulse's threaded main loop.
//
// The microphone is the default input: its stream follows the server's
// default input when that changes. The call is the monitor of the default
// output: when the default output changes during a capture, the stream is
// moved to the new output's monitor, so a call that switches from speakers to
// a headset stays recorded. Each stream has an application id of its own, so
// what the server remembers of one (the device it was moved to) never sends
// the other anywhere. The server never gets started on our behalf.
//
// Each stream's audio is timed on its way out by a TimedStream: after a late
// arrival it is held back, for up to the hindsight the request asks for,
// until the stream's clock can tell a busy server's delay from a loss; a
// timer on the main loop hands it out when that time comes even if the
// stream has gone quiet.
//
// A monitor carries everything the output plays, this application's own
// sound included.
class PulseAudioCapture final : public AudioCapture {
public:
    // `server`: the server's address in the form PULSE_SERVER takes (for
    // example "unix:/run/user/1000/pulse/native"); empty: libpulse's own
    // choice. `clientName` is the name the server shows for this client.
    explicit PulseAudioCapture(QString server = {}, QString clientName = QStringLiteral("Kolvi"));
    ~PulseAudioCapture() override;

    CaptureDevices probe() override;
    void open(const std::vector<CaptureRequest> &requests, BufferHandler onBuffer,
              StoppedHandler onStopped) override;
    void start() override;
    void stop() override;
    std::vector<CaptureStreamReport> report() const override;
    std::optional<double> heldSince(CaptureSource source) const override;

    // How long a request to the server may take.
    static constexpr double answerSeconds = 5.0;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace kolvi
