#include "async/Latch.h"

#include "base/SignalWait.h"

#include <QPointer>

namespace kolvi {

void Latch::open()
{
    if (m_open)
        return;
    m_open = true;
    Q_EMIT opened();
}

QCoro::Task<bool> Latch::wait(std::chrono::milliseconds timeout)
{
    if (m_open)
        co_return true;
    // A latch destroyed unopened ends the wait at the limit.
    const QPointer<Latch> self(this);
    const bool opened = co_await SignalWait(this, &Latch::opened, timeout);
    co_return opened || (self && self->m_open);
}

} // namespace kolvi
