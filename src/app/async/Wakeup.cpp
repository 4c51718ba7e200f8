/*
 * Parks one coroutine handle and resumes it through the event loop, by a queued call after a
 * notification or by the single-shot limit timer, whichever comes first.
 */
#include "async/Wakeup.h"

#include <utility>

namespace kolvi {

Wakeup::Wakeup(QObject *parent)
    : QObject(parent)
{
    m_limitTimer.setSingleShot(true);
    m_limitTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_limitTimer, &QTimer::timeout, this, [this] {
        if (m_waiter)
            resume(false);
    });
}

Wakeup::~Wakeup()
{
    Q_ASSERT_X(!m_waiter, "Wakeup", "destroyed while a coroutine waits on it");
}

void Wakeup::notify()
{
    m_pending = true;
    // With a resume already queued, another call only sets the flag again, so three quick
    // notifications queue one resume.
    if (!m_waiter || m_resumeQueued)
        return;
    m_resumeQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_resumeQueued = false;
            // Both are checked again because the limit may have resumed the waiter before this
            // call ran; the notification then stays pending for the next wait.
            if (m_waiter && m_pending)
                resume(true);
        },
        Qt::QueuedConnection);
}

bool Wakeup::Awaiter::await_ready() noexcept
{
    if (!m_wakeup->m_pending)
        return false;
    m_wakeup->m_pending = false;
    m_wakeup->m_notified = true;
    return true;
}

void Wakeup::Awaiter::await_suspend(std::coroutine_handle<> waiter)
{
    Q_ASSERT_X(!m_wakeup->m_waiter, "Wakeup", "a second coroutine waits on it");
    m_wakeup->m_waiter = waiter;
    m_wakeup->m_limitTimer.start(m_limit);
}

void Wakeup::resume(bool notified)
{
    m_limitTimer.stop();
    if (notified)
        m_pending = false;
    m_notified = notified;
    // The coroutine may end and release whatever owns this object, so
    // nothing here touches it after the resumption.
    std::exchange(m_waiter, {}).resume();
}

} // namespace kolvi
