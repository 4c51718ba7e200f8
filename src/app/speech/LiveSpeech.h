#pragma once

#include "PortListeners.h"
#include "speech/SpeechEvent.h"
#include "speech/SpeechSocket.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

class QTimer;

namespace kolvi {

class ThreadWake;
class Wakeup;

// One realtime transcription session with the local speech engine, used for
// one recording and never reconnected.
//
// connect() opens and configures the session; from then on every engine
// event goes to the event handler, one at a time and in arrival order (the
// next message is read only once the handler's task has finished). append()
// queues PCM blocks from any thread; finish() sends the end of the audio and
// returns once the engine acknowledged it; cancel() ends the session quietly.
// The first failure closes the session for good: it is what every later call
// reports, and when it comes after connect() returned it goes to the failure
// handler, exactly once and never for a cancellation.
//
// Threads: everything but append() (and the failure handler, see connect())
// runs on the thread the session lives on, which owns the socket and runs
// the sender, the receiver and the watchdogs as coroutines. append() only
// takes the lock, adds the block to a queue of at most 128 waiting blocks
// and wakes that thread. Time limits run on a clock that keeps counting
// while the computer sleeps.
//
// Sessions are shared: the recorder's PCM handler holds one while it
// appends, and the session's own coroutines hold it while they run. The last
// release deletes it on its own thread.
class LiveSpeech : public QObject, public std::enable_shared_from_this<LiveSpeech> {
    Q_OBJECT

public:
    enum class Phase { Idle, Connecting, Connected, Finishing, Closed };

    struct Limits {
        // For opening and configuring the session.
        std::chrono::milliseconds handshakeTimeout{std::chrono::seconds(10)};
        // The longest silence allowed while finishing: no audio sent and no
        // event received for this long fails the finish.
        std::chrono::milliseconds finishTimeout{std::chrono::seconds(30)};
        // Finishing fails after this long however busy the engine is.
        std::chrono::milliseconds finishCap{std::chrono::seconds(600)};
        // Once the engine has acknowledged the audio, how long it is given to
        // close the connection itself before the session closes it. Nothing
        // waits for this: finish() has returned by then.
        std::chrono::milliseconds engineCloseWait{std::chrono::seconds(1)};
    };

    // Blocks that may wait to be sent; one more ends live transcription.
    static constexpr std::size_t queueCapacity = 128;

    using EventHandler = std::function<QCoro::Task<void>(SpeechEvent)>;
    using FailureHandler = std::function<void(std::exception_ptr)>;

    // A session on the engine's realtime path of `baseURL` (see realtimeURL).
    // `listeners` tells whose socket listens on the engine's port: connect()
    // fails without sending anything when it is another user's.
    static std::shared_ptr<LiveSpeech> create(const QUrl &baseURL,
                                              std::shared_ptr<const PortListeners> listeners = systemPortListeners());
    static std::shared_ptr<LiveSpeech> create(std::unique_ptr<SpeechSocket> socket, Limits limits);

    // The realtime address of an engine: the scheme becomes "wss" when the
    // base's is exactly "https", else "ws"; the path is replaced; the rest
    // is kept.
    static QUrl realtimeURL(const QUrl &baseURL);

    // The texts the session sends.
    static const QByteArray &sessionUpdateText();
    static const QByteArray &commitText();

    ~LiveSpeech() override;

    // Opens and configures the session; returns when audio can be appended.
    // Throws the session's failure. `onError` may be called on any thread
    // (the one whose action closed the session first), never while the
    // session's lock is held.
    QCoro::Task<void> connect(EventHandler onEvent, FailureHandler onError);

    // Queues one block of 16 kHz mono 16-bit little-endian PCM. Any thread;
    // never blocks, never fails. Blocks are dropped silently unless the
    // session is connected; a block that finds 128 blocks waiting ends the
    // session ("fell behind"), and is lost while the waiting ones are kept.
    void append(QByteArray block);

    // Ends the audio, waits for the engine's acknowledgement and closes the
    // session. Returns only when the engine acknowledged the audio; throws
    // the session's failure otherwise. The connection of an acknowledged
    // session ends by itself, the engine closing it first (see
    // Limits::engineCloseWait); every other end closes it at once.
    QCoro::Task<void> finish();

    // Closes the session quietly: OperationCancelled becomes its failure and
    // the failure handler is not called.
    void cancel();

    Phase phase() const;

private:
    LiveSpeech(std::unique_ptr<SpeechSocket> socket, Limits limits);
    static void release(LiveSpeech *session);

    QCoro::Task<SpeechEvent> event();
    enum class Worker { Sender, Receiver };
    static QCoro::Task<void> run(std::shared_ptr<LiveSpeech> self, Worker worker);
    QCoro::Task<void> sendAudio();
    QCoro::Task<void> receiveEvents();

    // How the connection ends when the session closes.
    enum class Hangup { Now, EngineFirst };
    void close(std::exception_ptr error, bool notify, Hangup hangup = Hangup::Now);
    void shutDown();
    void threadWoken();
    [[noreturn]] void throwTerminalOr(std::exception_ptr fallback) const;
    void throwIfClosed() const;
    void markProgress();

    enum class Watch { None, Handshake, Stall };
    void startWatch(Watch watch);
    void checkWatch();

    const std::unique_ptr<SpeechSocket> m_socket;
    const Limits m_limits;

    // Guards the fields below it up to the next comment.
    mutable std::mutex m_lock;
    Phase m_phase = Phase::Idle;
    std::exception_ptr m_terminalError;
    bool m_queueOpen = false;  // append() may add blocks
    bool m_queueEnded = false; // no more blocks will come: the sender commits once it is empty
    std::deque<QByteArray> m_queue;
    FailureHandler m_reportFailure; // present while connected or finishing
    bool m_running = false;         // the sender and the receiver were started
    bool m_committed = false;
    Hangup m_hangup = Hangup::Now;
    double m_lastProgress;

    // The session's own thread only.
    EventHandler m_onEvent;
    Wakeup *m_queueWake;
    Wakeup *m_taskWake;
    ThreadWake *m_threadWake;
    QTimer *m_watchdog;
    Watch m_watch = Watch::None;
    double m_watchStart = 0;
    bool m_shutDown = false;
    struct TaskEnd {
        bool done = false;
        std::exception_ptr error;
    };
    TaskEnd m_senderEnd;
    TaskEnd m_receiverEnd;
    void taskEnded(TaskEnd &end, std::exception_ptr failure);
};

} // namespace kolvi
