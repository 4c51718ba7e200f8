#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>

namespace kolvi {

// A repeatable wake-up for one coroutine at a time, on the object's thread:
// `co_await wakeup.wait(limit)` suspends until notify() is called (true) or
// the limit passes (false). A notification that comes while nobody waits is
// kept for the next wait, which then returns at once; several notifications
// before a wait count as one. The waiter is always resumed from the event
// loop, never from inside notify(), so whoever notifies is not re-entered.
//
// Waiters use it in a loop that re-checks their condition after every wake,
// which makes a spurious or merged wake harmless. It must not be destroyed
// while a coroutine waits on it.
class Wakeup : public QObject {
    Q_OBJECT

public:
    explicit Wakeup(QObject *parent = nullptr);
    ~Wakeup() override;

    void notify();
    bool isWaiting() const noexcept { return static_cast<bool>(m_waiter); }

    class Awaiter {
    public:
        bool await_ready() noexcept;
        void await_suspend(std::coroutine_handle<> waiter);
        bool await_resume() const noexcept { return m_wakeup->m_notified; }

    private:
        friend class Wakeup;
        Awaiter(Wakeup *wakeup, std::chrono::milliseconds limit)
            : m_wakeup(wakeup)
            , m_limit(limit)
        {
        }
        Wakeup *m_wakeup;
        std::chrono::milliseconds m_limit;
    };

    [[nodiscard]] Awaiter wait(std::chrono::milliseconds limit) { return Awaiter(this, limit); }

private:
    void resume(bool notified);

    std::coroutine_handle<> m_waiter;
    bool m_pending = false;      // notified with nobody waiting yet
    bool m_resumeQueued = false; // a resume is on its way through the event loop
    bool m_notified = false;     // what the last wait gives back
    QTimer m_limitTimer;
};

} // namespace kolvi
