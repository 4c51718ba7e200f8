#include "async/Latch.h"

#include "base/SignalWait.h"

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
    co_await SignalWait(this, &Latch::opened, timeout);
    co_return m_open;
}

} // namespace kolvi
