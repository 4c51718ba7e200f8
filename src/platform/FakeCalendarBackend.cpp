/*
 * Answers calendar reads from preset values, recording each requested range.
 */
#include "FakeCalendarBackend.h"

#include <QCoroTimer>

namespace kolvi {

QCoro::Task<bool> FakeCalendarBackend::reachable()
{
    ++m_probes;
    co_return m_reachable;
}

QCoro::Task<CalendarReading> FakeCalendarBackend::events(Timestamp from, Timestamp to)
{
    ++m_reads;
    m_lastFrom = from;
    m_lastTo = to;
    CalendarReading reading;
    reading.reachable = m_reachable;
    if (m_reachable) {
        reading.items = m_items;
        reading.failure = m_partialFailure;
    } else
        reading.failure = QStringLiteral("The fake calendar service is switched off.");
    // With no delay the read finishes without suspending, so it needs no event loop; otherwise the
    // reading built above is kept across the wait.
    if (m_delay.count() > 0)
        co_await QCoro::sleepFor(m_delay);
    co_return reading;
}

} // namespace kolvi
