#pragma once

#include "async/SerialQueue.h"
#include "audio/AudioTimeline.h"
#include "audio/CaptureFiles.h"
#include "audio/CaptureRecorder.h"
#include "audio/CaptureReport.h"
#include "AudioCapture.h"

#include <array>
#include <atomic>
#include <chrono>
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

// Records a call: the microphone and the call audio (the monitor of the
// default output: everything the computer plays) as two aligned tracks
// and their mix.
//
// Both sources are put on one 16 kHz frame clock by an AudioTimeline (frame 0
// is the start of the capture; each buffer goes where its capture time puts
// it) and, on a beat every 80 ms, handed out 0.4 s behind real time in whole
// blocks of 2,560 frames to three crash-safe WAV files: the mix at the path
// given, "microphone.wav" and "system.wav" beside it, always equally long.
// The sound server hands audio over late when the computer is busy; the beat
// then waits for the late source, up to 2 s behind real time, rather than
// write silence where its audio is about to go. A source that has delivered
// nothing yet, or nothing for 2 s, is not waited for; one whose buffers wait
// in the recorder's own queue is waited for however long that was held up,
// and one whose stream holds its audio back while it tells such a delay from
// a loss (up to 2 s after its capture) up to 3 s behind real time.
// The files are written by a thread of their own (CaptureFiles): a disk that
// takes seconds to write or to sync holds up only the files, never the
// placing of audio, so nothing comes too late for a beat because of it.
// Each block's mixed PCM goes to the PCM handler and its two levels to the
// level handler. stop() ends the recording at its own instant: the sound
// server hands over what it captured before then a little later (more on a
// busy computer), so the stop waits for every source heard from in the last
// 2 s to deliver up to that instant, at most 2 s (3 s while a stream holds
// audio captured before it), before it writes the last blocks; then it
// writes "capture-diagnostics.json" beside the files and throws when the
// capture was not sound.
//
// A buffer whose time no stream clock can give (over a second before the
// start, or over 2 s ahead of the clock) is timed anew from its arrival,
// and counted: whatever a sound server does when it moves a stream, the
// recording goes on.
//
// Everything else happens on the serial queue "vellora.system-capture", and
// all the caller's handlers are called there; a block's PCM and levels are
// handed on as its writing starts. The first failure (a time that is not a
// number, an unusable format, a failed conversion, timeline or write, the
// capture ending by itself) is reported once through the error handler (a
// write's at the next beat) and freezes the capture: the files keep what was
// written until stop().
//
// start() and stop() are called from one thread at a time.
class SystemAudioRecorder final : public CaptureRecorder {
public:
    static constexpr int outputRate = 16000;
    // Room for audio stamped up to 2 s ahead of the clock while the beat
    // holds back up to 3 s behind it.
    static constexpr std::int64_t timelineCapacity = 96000; // 6 s
    static constexpr std::int64_t blockFrames = 2560;       // 160 ms
    static constexpr double playoutDelaySeconds = 0.4;
    // How far behind real time the beat waits for a source whose audio is
    // late, and how long a silent source is waited for.
    static constexpr double lateHoldSeconds = 2.0;
    // How long after its capture a stream may hold its audio back while it
    // tells a busy computer's delay from a loss (CaptureRequest): as long
    // as the beat waits for late audio. The beat waits up to heldHoldSeconds
    // behind real time for a stream that holds some: its hindsight, and a
    // second more for the decision to be taken on a busy computer.
    static constexpr double hindsightSeconds = lateHoldSeconds;
    static constexpr double heldHoldSeconds = hindsightSeconds + 1.0;
    static constexpr std::chrono::milliseconds firstFlush{400};
    static constexpr std::chrono::milliseconds flushInterval{80};
    // Output frames added to each conversion's room.
    static constexpr int capacitySlack = 64;
    // Buffers asked of the sound server per second of each source.
    static constexpr int buffersPerSecond = 100;
    // A buffer whose position is at most this far from where the source's
    // previous buffer ended is joined to it, and the difference is made up
    // by resampling slightly faster or slower (by at most 16 frames a
    // second, 0.1 %, which no one hears): a slow drift between the sound
    // card's clock and the computer's then leaves neither gaps nor overlaps.
    // Buffers farther away go where their time puts them.
    static constexpr std::int64_t joinFrames = 160; // 10 ms
    // A stream's first times still settle: for this long after a source's
    // place was found (its first buffer, or the first after a gap), a buffer
    // whose time puts it back over frames already placed moves those frames
    // back with it, where they were not written yet, instead of being
    // written over them.
    static constexpr std::int64_t settlingFrames = outputRate; // 1 s
    static constexpr int driftCorrectionFrames = outputRate;
    static constexpr int driftCorrectionLimit = 16;

    // Seconds of a monotonic clock; the capture's buffers are stamped with it.
    using Clock = std::function<double()>;

    // Records from the user's sound server.
    SystemAudioRecorder();
    // `flushTimer` false leaves the beat to beat() (tests, benchmarks).
    explicit SystemAudioRecorder(std::unique_ptr<AudioCapture> capture, Clock clock = captureClockSeconds,
                                 bool flushTimer = true);
    ~SystemAudioRecorder() override;

    // Starts the capture with the mix written to `url`. Throws SpeechFailure
    // when the sound server offers no monitor of the default output (or does
    // not answer) or that monitor cannot be recorded, AudioFailure
    // (Permission) when there is no microphone to record, the files' or the
    // sound server's error, or SpeechFailure when the capture failed while
    // starting; what was begun is then stopped.
    void start(const QString &url, PcmHandler onPCM, ErrorHandler onError, LevelsHandler onLevels = {}) override;

    // Ends the capture, writes the last blocks, closes the files, writes the
    // diagnostics and throws when the capture was not sound. Does nothing
    // when not started, or again.
    void stop() override;

    // One firing of the flush timer, waited for, with the writing of what
    // it handed out.
    void beat();

    // What the recorder saw of the capture so far; after stop(), of the
    // whole recording, until the next start().
    CaptureReport report();

    // The frame the beat writes up to, `elapsed` seconds after the start,
    // when no source is late.
    static std::int64_t flushTarget(double elapsed);
    // Room for the output of one input buffer of `frames` frames at `rate`.
    static int outputCapacity(std::int64_t frames, int inputRate);

private:
    struct Buffer {
        CaptureSource source;
        CaptureFormat format;
        std::vector<float> samples;
        double time;
        double handedOver; // the clock when the capture handed it over
    };
    struct Source {
        std::unique_ptr<SampleConverter> converter;
        CaptureFormat format;
        std::optional<std::int64_t> nextFrame;
        std::optional<std::int64_t> placedUntil; // the end of its frames placed furthest on
        std::int64_t received = 0;
        std::int64_t placed = 0; // buffers taken off the queue, placed or not
        std::optional<double> lastArrival; // the clock when its last buffer was placed
        // The frames placed since the source's place was found, while they
        // settle; empty once they have.
        std::vector<float> settling;
        std::int64_t settlingStart = 0;
        // For report().
        std::int64_t overlapFrames = 0;
        std::int64_t cutFrames = 0;
        double longestQueueSeconds = 0;
        std::int64_t retimedBuffers = 0;
        double furthestRetimedSeconds = 0;
    };

    void place(const Buffer &buffer);
    void placeOnTimeline(Source &source, const Buffer &buffer);
    bool moveBack(Source &source, CaptureSource kind, std::int64_t frames);
    void keepSettling(Source &source, bool followsOn, std::int64_t frame);
    bool tailDelivered() const;
    void noteTail();
    void waitForTail(double stopInstant);
    bool holdsAudioBefore(double instant) const;
    void tick();
    std::int64_t beatTarget(double now) const;
    void flush(std::int64_t until);
    void takeWriteFailure();
    void fail(std::exception_ptr error);
    void noteBeat(std::int64_t until);
    CaptureReport reportOnQueue() const;
    std::exception_ptr finish(std::int64_t end);
    void startOnQueue(const QString &url, PcmHandler onPCM, ErrorHandler onError, LevelsHandler onLevels);
    void stopCapture(std::exception_ptr *error);

    std::unique_ptr<AudioCapture> m_capture;
    Clock m_clock;
    bool m_flushTimer;
    bool m_streamOpen = false;

    // Used on the queue only.
    std::optional<SerialQueue::TimerId> m_timer;
    AudioTimeline m_timeline{timelineCapacity};
    CaptureFiles m_files;
    std::array<Source, 2> m_sources;                    // microphone, system
    double m_origin = 0;
    bool m_stopping = false;
    bool m_failed = false;
    PcmHandler m_onPCM;
    ErrorHandler m_onError;
    LevelsHandler m_onLevels;
    QString m_folder;
    std::vector<float> m_converted;
    // The stop's instant, on the capture clock, and its frame: nothing at or
    // after it is placed any more.
    double m_stopInstant = 0;
    std::int64_t m_end = 0;
    // For report(): the beats that wrote past a source's audio, and what
    // the last recording saw, kept once it stopped.
    std::int64_t m_beatsAhead = 0;
    double m_furthestAhead = 0;
    CaptureReport m_lastReport;

    // How many buffers of each source the capture has handed over, from its
    // thread: those not placed yet wait in the queue.
    std::array<std::atomic<std::int64_t>, 2> m_handed{};

    // Whether the last audio before the stop has been delivered, told by
    // the queue to the stop that waits for it.
    std::mutex m_tailMutex;
    std::condition_variable m_tailChanged;
    bool m_tailDone = false;

    // Last, so that it ends (running what is queued) before the rest goes.
    SerialQueue m_queue{QStringLiteral("vellora.system-capture")};
};

} // namespace kolvi
