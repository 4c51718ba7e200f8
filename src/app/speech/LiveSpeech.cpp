#include "speech/LiveSpeech.h"

#include "async/OperationCancelled.h"
#include "base/ThreadWake.h"
#include "async/Wakeup.h"
#include "base/BootClock.h"
#include "speech/SpeechFailure.h"
#include "speech/URLSpeechSocket.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace kolvi {
namespace {

using namespace std::chrono_literals;

// How long one wait of the session's coroutines lasts before it looks at the
// session again; wake-ups end the waits sooner.
constexpr auto recheck = 1s;

const QString alreadyUsed = QStringLiteral("Speech session has already been used");
const QString setupTimedOut = QStringLiteral("Speech engine setup timed out. Audio can still be recorded locally.");
const QString didNotStart = QStringLiteral("Speech session did not start");
const QString settingsRejected = QStringLiteral("Speech settings were rejected");
const QString requestRejected = QStringLiteral("Speech engine rejected the request");
const QString fellBehind = QStringLiteral("The speech engine fell behind the recording. Live transcription "
                                          "stopped; retry from saved audio after the meeting.");
const QString nothingToFinish = QStringLiteral("No active speech session to finish");
const QString finishTimedOut = QStringLiteral("Speech engine did not finish in time. Retry transcription from "
                                              "saved audio.");
const QString notAcknowledged = QStringLiteral("Speech engine did not acknowledge the saved audio");

std::exception_ptr speechFailure(const QString &message)
{
    return std::make_exception_ptr(SpeechFailure(message));
}

double seconds(std::chrono::milliseconds duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Keeps a session alive while one of its coroutines runs. The reference is
// let go from the event loop, not from inside the coroutine's last
// resumption, so a session whose owner has already dropped it is deleted at
// a point where nothing of it is still on the stack.
struct Hold {
    std::shared_ptr<LiveSpeech> session;

    ~Hold()
    {
        if (QCoreApplication *application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, [last = std::move(session)] {}, Qt::QueuedConnection);
    }
};

} // namespace

std::shared_ptr<LiveSpeech> LiveSpeech::create(const QUrl &baseURL, std::shared_ptr<const PortListeners> listeners)
{
    return create(std::make_unique<URLSpeechSocket>(realtimeURL(baseURL), std::move(listeners)), Limits{});
}

std::shared_ptr<LiveSpeech> LiveSpeech::create(std::unique_ptr<SpeechSocket> socket, Limits limits)
{
    return std::shared_ptr<LiveSpeech>(new LiveSpeech(std::move(socket), limits), &LiveSpeech::release);
}

void LiveSpeech::release(LiveSpeech *session)
{
    // The capture thread may hold the last reference.
    if (QThread::currentThread() == session->thread())
        delete session;
    else
        session->deleteLater();
}

QUrl LiveSpeech::realtimeURL(const QUrl &baseURL)
{
    QUrl url = baseURL;
    url.setScheme(baseURL.scheme() == QStringLiteral("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setPath(QStringLiteral("/v1/audio/transcriptions/realtime"));
    return url;
}

const QByteArray &LiveSpeech::sessionUpdateText()
{
    static const QByteArray text = QByteArrayLiteral(
        R"({"type":"session.update","session":{"sample_rate":16000,"word_timestamps":true,)"
        R"("speaker_diarization":true,"endpointing_ms":800}})");
    return text;
}

const QByteArray &LiveSpeech::commitText()
{
    static const QByteArray text = QByteArrayLiteral(R"({"type":"input_audio_buffer.commit"})");
    return text;
}

LiveSpeech::LiveSpeech(std::unique_ptr<SpeechSocket> socket, Limits limits)
    : m_socket(std::move(socket))
    , m_limits(limits)
    , m_lastProgress(bootSeconds())
    , m_queueWake(new Wakeup(this))
    , m_taskWake(new Wakeup(this))
    , m_threadWake(new ThreadWake(this))
    , m_watchdog(new QTimer(this))
{
    m_watchdog->setSingleShot(true);
    m_watchdog->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_watchdog, &QTimer::timeout, this, &LiveSpeech::checkWatch);
    QObject::connect(m_threadWake, &ThreadWake::woken, this, &LiveSpeech::threadWoken);
}

LiveSpeech::~LiveSpeech() = default;

LiveSpeech::Phase LiveSpeech::phase() const
{
    std::lock_guard lock(m_lock);
    return m_phase;
}

void LiveSpeech::throwTerminalOr(std::exception_ptr fallback) const
{
    std::exception_ptr error;
    {
        std::lock_guard lock(m_lock);
        error = m_terminalError ? m_terminalError : std::move(fallback);
    }
    std::rethrow_exception(error);
}

QCoro::Task<SpeechEvent> LiveSpeech::event()
{
    const SpeechMessage message = co_await m_socket->receive();
    SpeechEvent event = SpeechEvent::decode(message.data);
    if (event.type == QStringLiteral("error"))
        throw SpeechFailure(event.error ? event.error->message : requestRejected);
    co_return event;
}

QCoro::Task<void> LiveSpeech::connect(EventHandler onEvent, FailureHandler onError)
{
    Hold hold{shared_from_this()};
    {
        std::unique_lock lock(m_lock);
        if (m_phase != Phase::Idle) {
            lock.unlock();
            throwTerminalOr(speechFailure(alreadyUsed));
        }
        m_phase = Phase::Connecting;
    }
    startWatch(Watch::Handshake);

    std::exception_ptr failure;
    try {
        throwIfClosed();
        m_socket->resume();
        const SpeechEvent created = co_await event();
        if (created.type != QStringLiteral("session.created"))
            throw SpeechFailure(didNotStart);
        co_await m_socket->send(SpeechMessage::text(sessionUpdateText()));
        const SpeechEvent updated = co_await event();
        if (updated.type != QStringLiteral("session.updated"))
            throw SpeechFailure(settingsRejected);
        {
            std::unique_lock lock(m_lock);
            if (m_phase != Phase::Connecting) {
                lock.unlock();
                throwTerminalOr(std::make_exception_ptr(OperationCancelled()));
            }
            m_queueOpen = true;
            m_reportFailure = std::move(onError);
            m_phase = Phase::Connected;
            m_running = true;
        }
        m_onEvent = std::move(onEvent);
        // Both run on by themselves and end when the session closes. They
        // start from the event loop, after connect() has returned: an event
        // (or an error) the engine sent right behind "session.updated" then
        // reaches the caller only once it knows the session is open, and a
        // failure is either thrown here or reported later, never both.
        QMetaObject::invokeMethod(
            this,
            [session = hold.session] {
                run(session, Worker::Sender);
                run(session, Worker::Receiver);
            },
            Qt::QueuedConnection);
    } catch (...) {
        failure = std::current_exception();
    }
    startWatch(Watch::None);
    if (failure) {
        // A close that came first (the watchdog, cancel()) wins over the
        // error it caused here.
        close(failure, false);
        throwTerminalOr(failure);
    }
}

// Runs the sender or the receiver to its end, keeping the session alive,
// and records how it ended.
QCoro::Task<void> LiveSpeech::run(std::shared_ptr<LiveSpeech> self, Worker worker)
{
    Hold hold{std::move(self)};
    LiveSpeech *session = hold.session.get();
    std::exception_ptr failure;
    try {
        if (worker == Worker::Sender)
            co_await session->sendAudio();
        else
            co_await session->receiveEvents();
    } catch (...) {
        failure = std::current_exception();
    }
    session->taskEnded(worker == Worker::Sender ? session->m_senderEnd : session->m_receiverEnd, failure);
}

// Sends the blocks in order, each once the previous one has gone out, and
// the commit once the audio has ended and every block is sent.
QCoro::Task<void> LiveSpeech::sendAudio()
{
    for (;;) {
        throwIfClosed();
        std::optional<QByteArray> block;
        bool ended = false;
        {
            std::lock_guard lock(m_lock);
            if (!m_queue.empty()) {
                block = std::move(m_queue.front());
                m_queue.pop_front();
            } else {
                ended = m_queueEnded;
            }
        }
        if (block) {
            co_await m_socket->send(SpeechMessage::binary(std::move(*block)));
            markProgress();
        } else if (ended) {
            co_await m_socket->send(SpeechMessage::text(commitText()));
            co_return;
        } else {
            co_await m_queueWake->wait(recheck);
        }
    }
}

// Hands every event to the handler and reads the next only once the
// handler has finished, up to the acknowledgement of the commit.
QCoro::Task<void> LiveSpeech::receiveEvents()
{
    for (;;) {
        throwIfClosed();
        const SpeechEvent event = co_await this->event();
        markProgress();
        if (m_onEvent)
            co_await m_onEvent(event);
        if (event.type == QStringLiteral("input_audio_buffer.committed")) {
            std::lock_guard lock(m_lock);
            m_committed = true;
            co_return;
        }
    }
}

// A task that fails closes the session with its error (which does nothing
// when the session closed first, as when the close made the task fail).
void LiveSpeech::taskEnded(TaskEnd &end, std::exception_ptr failure)
{
    if (failure)
        close(failure, true);
    end = {true, std::move(failure)};
    m_taskWake->notify();
}

void LiveSpeech::markProgress()
{
    std::lock_guard lock(m_lock);
    m_lastProgress = bootSeconds();
}

void LiveSpeech::throwIfClosed() const
{
    if (phase() == Phase::Closed)
        throwTerminalOr(std::make_exception_ptr(OperationCancelled()));
}

void LiveSpeech::append(QByteArray block)
{
    bool wake = false;
    bool full = false;
    {
        std::lock_guard lock(m_lock);
        if (m_phase != Phase::Connected || !m_queueOpen)
            return;
        if (m_queue.size() >= queueCapacity) {
            full = true;
        } else {
            wake = m_queue.empty();
            m_queue.push_back(std::move(block));
        }
    }
    if (full)
        close(speechFailure(fellBehind), true);
    else if (wake)
        m_threadWake->wake(); // the sender may be waiting for this first block
}

QCoro::Task<void> LiveSpeech::finish()
{
    Hold hold{shared_from_this()};
    {
        std::unique_lock lock(m_lock);
        if (m_phase != Phase::Connected || !m_running) {
            lock.unlock();
            throwTerminalOr(speechFailure(nothingToFinish));
        }
        m_phase = Phase::Finishing;
        m_queueOpen = false;
        m_queueEnded = true;
        m_lastProgress = bootSeconds();
    }
    m_queueWake->notify();
    startWatch(Watch::Stall);

    while (!m_senderEnd.done || !m_receiverEnd.done)
        co_await m_taskWake->wait(recheck);

    startWatch(Watch::None);
    std::exception_ptr outcome;
    {
        std::lock_guard lock(m_lock);
        if (m_senderEnd.error || m_receiverEnd.error)
            outcome = m_terminalError ? m_terminalError : (m_senderEnd.error ? m_senderEnd.error : m_receiverEnd.error);
        else if (m_terminalError)
            outcome = m_terminalError;
        else if (!m_committed)
            outcome = speechFailure(notAcknowledged);
    }
    close(std::make_exception_ptr(OperationCancelled()), false, outcome ? Hangup::Now : Hangup::EngineFirst);
    if (outcome)
        std::rethrow_exception(outcome);
}

void LiveSpeech::cancel()
{
    close(std::make_exception_ptr(OperationCancelled()), false);
}

void LiveSpeech::close(std::exception_ptr error, bool notify, Hangup hangup)
{
    FailureHandler report;
    {
        std::lock_guard lock(m_lock);
        if (m_phase == Phase::Closed)
            return;
        m_phase = Phase::Closed;
        m_terminalError = error;
        m_hangup = hangup;
        m_queueOpen = false;
        m_queueEnded = true;
        m_queue.clear();
        if (notify)
            report = std::move(m_reportFailure);
        m_reportFailure = nullptr;
    }
    if (report)
        report(error);
    if (QThread::currentThread() == thread())
        shutDown();
    else
        m_threadWake->wake();
}

void LiveSpeech::threadWoken()
{
    m_queueWake->notify();
    if (phase() == Phase::Closed)
        shutDown();
}

void LiveSpeech::shutDown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    startWatch(Watch::None);
    m_queueWake->notify();
    Hangup hangup = Hangup::Now;
    {
        std::lock_guard lock(m_lock);
        hangup = m_hangup;
    }
    if (hangup == Hangup::EngineFirst)
        m_socket->end(m_limits.engineCloseWait);
    else
        m_socket->cancel();
}

void LiveSpeech::startWatch(Watch watch)
{
    m_watch = watch;
    m_watchStart = bootSeconds();
    m_watchdog->stop();
    switch (watch) {
    case Watch::None:
        break;
    case Watch::Handshake:
        m_watchdog->start(std::min(m_limits.handshakeTimeout, std::chrono::milliseconds(recheck)));
        break;
    case Watch::Stall:
        m_watchdog->start(std::min(m_limits.finishTimeout, std::chrono::milliseconds(recheck)));
        break;
    }
}

// Time limits are measured on the boot clock, which goes on counting while
// the computer sleeps; the timer only says when to look again.
void LiveSpeech::checkWatch()
{
    const double now = bootSeconds();
    switch (m_watch) {
    case Watch::None:
        return;
    case Watch::Handshake: {
        const double remaining = seconds(m_limits.handshakeTimeout) - (now - m_watchStart);
        if (remaining <= 0) {
            m_watch = Watch::None;
            close(speechFailure(setupTimedOut), true);
            return;
        }
        m_watchdog->start(std::min(std::chrono::milliseconds(static_cast<qint64>(std::ceil(remaining * 1000))),
                                   std::chrono::milliseconds(recheck)));
        return;
    }
    case Watch::Stall: {
        double lastProgress = 0;
        {
            std::lock_guard lock(m_lock);
            lastProgress = m_lastProgress;
        }
        if (now - lastProgress >= seconds(m_limits.finishTimeout) || now - m_watchStart >= seconds(m_limits.finishCap)) {
            m_watch = Watch::None;
            close(speechFailure(finishTimedOut), true);
            return;
        }
        m_watchdog->start(std::min(m_limits.finishTimeout, std::chrono::milliseconds(recheck)));
        return;
    }
    }
}

} // namespace kolvi
