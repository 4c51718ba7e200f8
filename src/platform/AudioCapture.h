#pragma once

#include "audio/CaptureSource.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace kolvi {

class SoundServerFailure;

// The sample layout of captured audio: interleaved 32-bit float frames.
struct CaptureFormat {
    int sampleRate = 0;
    int channels = 0;

    // A rate above 0 and between 1 and 32 channels.
    bool isUsable() const noexcept { return sampleRate > 0 && channels > 0 && channels <= 32; }

    friend bool operator==(const CaptureFormat &, const CaptureFormat &) = default;
};

// One buffer of captured audio, valid only during the call that hands it out.
struct CaptureBuffer {
    CaptureSource source = CaptureSource::Microphone;
    CaptureFormat format;
    std::span<const float> samples; // frames × channels, interleaved
    // When the first frame was captured, in seconds of captureClockSeconds().
    double time = 0;

    std::int64_t frames() const noexcept
    {
        return format.channels > 0 ? static_cast<std::int64_t>(samples.size()) / format.channels : 0;
    }
};

// What the sound server offers right now. A source is present only when it
// can be recorded: the microphone is the default input, unless that is
// itself the monitor of an output (which would record the computer's sound,
// not the user); the call is the monitor of the default output.
struct CaptureDevices {
    std::optional<CaptureFormat> microphone;
    std::optional<CaptureFormat> system;
    QString microphoneName;
    QString systemName;
};

// What a recorder asks for: one record stream of a source, delivered in the
// given format in buffers of about `framesPerBuffer` frames.
//
// A busy computer hands a stream's audio over late, which looks like a loss
// until it catches up: `hindsightSeconds` is how long after its capture a
// frame may be held back while the stream's times wait for that to show (a
// recorder that places the audio by time waits at least that long for it).
// 0: every buffer is timed as it arrives.
struct CaptureRequest {
    CaptureSource source = CaptureSource::Microphone;
    CaptureFormat format;
    int framesPerBuffer = 1024;
    double hindsightSeconds = 0;
};

// What one record stream went through, for a look into a recording that
// lost audio.
struct CaptureStreamReport {
    CaptureSource source = CaptureSource::Microphone;
    // Frames read, the ones the server marked as missing (holes) included.
    std::int64_t frames = 0;
    std::int64_t holeFrames = 0;
    // How often the stream's times were set: once at its first data, and
    // again after each loss its arrivals showed; how far those losses moved
    // its times on, in all.
    int anchors = 0;
    double jumpedSeconds = 0;
    // How often its arrivals were late and came back down (a busy computer's
    // delay, which moved nothing), and the longest a frame was held back
    // while they were late, from its capture.
    int delays = 0;
    double longestHoldSeconds = 0;
    // How often its times were found too late (a delay taken for a loss
    // that then caught up, or a gap the server reported longer than it
    // was) and came back at once, and by how much in all: audio handed out
    // before then overlaps as much of what followed.
    int returns = 0;
    double returnedSeconds = 0;
    // How often the server moved it to another device.
    int moves = 0;
    // How long its first data took, from the start of the capture (or how
    // long it has waited so far), and the longest wait between its data
    // since (or the one still going on).
    double firstDataSeconds = 0;
    double longestStallSeconds = 0;
};

// The seconds of the monotonic clock that stamps captured buffers
// (CLOCK_MONOTONIC: it never jumps with the wall clock).
double captureClockSeconds();

// Capture of the microphone and of the call audio from the sound server.
//
// A session goes probe() → open() → start() → stop(). Buffers and the
// stopped handler are called on a thread of the capture; the handlers must
// not call back into it. Buffer times come from the monotonic clock, anchored
// per stream and advanced by the number of frames, so scheduling jitter of
// the deliveries does not move them; a stream may hold its audio back for a
// while to time it right (see CaptureRequest and heldSince()).
//
// probe(), open(), start() and stop() are called from one thread at a time.
class AudioCapture {
public:
    using BufferHandler = std::function<void(const CaptureBuffer &buffer)>;
    // The capture stopped by itself (a stream or the server went away).
    using StoppedHandler = std::function<void(const SoundServerFailure &error)>;

    virtual ~AudioCapture() = default;

    // Asks the sound server what it offers. Throws SoundServerFailure when
    // it cannot be reached.
    virtual CaptureDevices probe() = 0;

    // Opens one record stream per request, paused. Throws SoundServerFailure
    // (naming the source whose stream failed); nothing stays open then.
    virtual void open(const std::vector<CaptureRequest> &requests, BufferHandler onBuffer,
                      StoppedHandler onStopped) = 0;

    // Starts every opened stream. Throws SoundServerFailure.
    virtual void start() = 0;

    // Closes the streams and the connection. Once it returns, no handler is
    // called any more. Doing it twice, or without open(), does nothing.
    virtual void stop() = 0;

    // What each stream of the capture went through so far; after stop(),
    // what the last capture's streams went through, until the next open().
    virtual std::vector<CaptureStreamReport> report() const = 0;

    // Whether the stream of `source` holds its audio back while it tells a
    // delay from a loss (see CaptureRequest): the capture time of the first
    // frame held. Buffers handed out once it no longer does are handed out
    // before it says so.
    virtual std::optional<double> heldSince(CaptureSource source) const = 0;
};

} // namespace kolvi
