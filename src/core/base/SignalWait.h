#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>

namespace kolvi {

// Awaits one emission of a signal, or the end of a time limit, whichever
// comes first: `co_await SignalWait(sender, &Sender::signal, limit)` is true
// when the signal came, false when the limit passed first or the sender was
// already gone. A sender destroyed while it waits ends the wait at the
// limit, so the coroutine guards what it touches afterwards. The coroutine
// resumes from the event loop, never inside the sender's emission, so what
// it releases then is no longer emitting.
//
// Resumed exactly once. Both ways back (the signal's queued call and the
// time limit) are delivered to a receiver the wait owns, so a signal that
// comes in the same turn of the event loop as the limit is dropped with the
// receiver instead of resuming a coroutine that has moved on. (QCoro 0.8's
// qCoro(sender, signal, timeout) queues the signal's call on the sender
// itself and resumes a finished coroutine then.)
//
// The wait is a temporary of the co_await expression; it lives on the main
// thread, as does its sender.
template <typename Sender, typename Signal>
class [[nodiscard]] SignalWait {
public:
    SignalWait(Sender *sender, Signal signal, std::chrono::milliseconds limit)
        : m_sender(sender)
        , m_signal(signal)
        , m_limit(limit)
    {
    }
    // Moved only before it waits (the coroutine's promise takes the
    // awaitable by value); its ways back are made once it waits, where it
    // then stays.
    SignalWait(SignalWait &&other) noexcept
        : m_sender(std::move(other.m_sender))
        , m_signal(other.m_signal)
        , m_limit(other.m_limit)
    {
        Q_ASSERT(!other.m_receiver);
    }
    SignalWait(const SignalWait &) = delete;
    SignalWait &operator=(const SignalWait &) = delete;
    SignalWait &operator=(SignalWait &&) = delete;
    ~SignalWait() = default;

    bool await_ready() const noexcept { return m_sender.isNull(); }

    void await_suspend(std::coroutine_handle<> awaiting)
    {
        m_awaiting = awaiting;
        m_receiver = std::make_unique<QObject>();
        m_connection = QObject::connect(
            m_sender.data(), m_signal, m_receiver.get(), [this] { finish(true); }, Qt::QueuedConnection);
        auto *timer = new QTimer(m_receiver.get());
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, m_receiver.get(), [this] { finish(false); });
        timer->start(m_limit);
    }

    bool await_resume() const noexcept { return m_signalled; }

private:
    void finish(bool signalled)
    {
        if (m_done)
            return;
        m_done = true;
        m_signalled = signalled;
        QObject::disconnect(m_connection);
        // The coroutine may end in this call and take the wait, and with it
        // the receiver whose event is being delivered; Qt allows that, and
        // what it still had queued goes with it.
        m_awaiting.resume();
    }

    QPointer<Sender> m_sender;
    Signal m_signal;
    std::chrono::milliseconds m_limit;
    std::coroutine_handle<> m_awaiting;
    std::unique_ptr<QObject> m_receiver;
    QMetaObject::Connection m_connection;
    bool m_done = false;
    bool m_signalled = false;
};

template <typename Sender, typename Signal>
SignalWait(Sender *, Signal, std::chrono::milliseconds) -> SignalWait<Sender, Signal>;

} // namespace kolvi
