#pragma once

#include "async/SerialQueue.h"
#include "audio/CaptureRecorder.h"
#include "audio/CaptureReport.h"
#include "AudioCapture.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kolvi {

class DurableWAV;
class SampleConverter;

// Records the default microphone alone into a 16 kHz mono 16-bit WAV file
// ("microphone.wav"): the recorder of microphone-only recordings, and the
// fallback when the call cannot be recorded.
//
// Each buffer of the sound server is converted on the capture's thread,
// which also reports its level; the PCM is then written on the serial queue
// "vellora.audio" and handed on to the PCM handler after it was written. The
// first failure of a conversion, of a write or of the capture itself is
// stored, reported once (on the queue) and thrown by stop(); after it no
// more audio reaches the file or the PCM handler, while levels go on.
//
// stop() ends the recording at its own instant: what the sound server
// captured before then reaches the recorder a little later (more on a busy
// computer), so a microphone heard from in the last 2 s is waited for until
// it has delivered up to that instant, at most 2 s.
//
// start() and stop() are called from one thread at a time.
class AudioRecorder final : public CaptureRecorder {
public:
    static constexpr int outputRate = 16000;
    // Frames of the input per buffer of the sound server.
    static constexpr int bufferFrames = 4096;
    // How long the stop waits for the audio captured before it.
    static constexpr double tailWaitSeconds = 2.0;
    // How long after its capture the stream may hold the microphone's audio
    // back while it tells a busy computer's delay from a loss (see
    // CaptureRequest): within the stop's wait, with half a second to spare
    // for the decision on a busy computer.
    static constexpr double hindsightSeconds = tailWaitSeconds - 0.5;

    // Seconds of a monotonic clock; the capture's buffers are stamped with it.
    using Clock = std::function<double()>;
    // Output frames added to each conversion's room for what the resampler
    // held back before.
    static constexpr int capacitySlack = 32;

    // Records from the user's sound server.
    AudioRecorder();
    explicit AudioRecorder(std::unique_ptr<AudioCapture> capture, Clock clock = captureClockSeconds);
    ~AudioRecorder() override;

    // Starts recording into the file at `url`. `onPCM` receives each chunk
    // after it was written, `onError` the first failure (both on the
    // queue), `onLevels` (optional) the microphone level of each buffer and
    // no call level (on the capture's thread). Throws AudioFailure
    // (Permission: no sound server, access refused or no microphone;
    // Format: no usable input format), the file's error, or the sound
    // server's; a file created by then is closed.
    void start(const QString &url, PcmHandler onPCM, ErrorHandler onError, LevelsHandler onLevels = {}) override;

    // Stops the capture, writes what was enqueued, closes the file and
    // throws the stored failure, if any (it stays stored until the next
    // start).
    void stop() override;

    // What the recorder saw of the capture so far; after stop(), of the
    // whole recording, until the next start().
    CaptureReport report();

    // Converts the first audio stream of the file at `source` into a 16 kHz
    // mono 16-bit WAV file at `destination`, in constant memory. Throws
    // FileFailure when the source cannot be read (and creates nothing),
    // AudioFailure (Conversion) when it is not an audio file this accepts
    // (see AudioFileDecoder) or cannot be decoded, and the destination's
    // write errors; a destination written in part is left in place.
    static void convertFile(const QString &source, const QString &destination);

    // Room for the output of one input buffer of `frames` frames at
    // `inputRate`.
    static int outputCapacity(std::int64_t frames, int inputRate);

private:
    void tap(const CaptureBuffer &buffer);
    void fail(std::exception_ptr error);
    void write(const QByteArray &chunk, double handedOver);
    std::exception_ptr finishFile();
    void endCapture();
    void waitForTail();

    std::unique_ptr<AudioCapture> m_capture;
    Clock m_clock;
    bool m_tapped = false;

    // How far the capture has delivered (the end of its latest buffer) and
    // when it last did, on the clock; the stop waits on them.
    std::mutex m_tailMutex;
    std::condition_variable m_tailChanged;
    std::optional<double> m_lastArrival;
    double m_deliveredUntil = 0;

    // Used on the capture's thread while tapped.
    std::unique_ptr<SampleConverter> m_converter;
    CaptureFormat m_inputFormat;
    LevelsHandler m_onLevels;
    std::vector<float> m_samples;

    // Used on the queue only.
    std::unique_ptr<DurableWAV> m_file;
    std::exception_ptr m_writeFailure;
    PcmHandler m_onPCM;
    ErrorHandler m_onError;
    CaptureReport::Source m_seen;

    // Last, so that it ends (running what is queued) before the rest goes.
    SerialQueue m_queue{QStringLiteral("vellora.audio")};
};

} // namespace kolvi
