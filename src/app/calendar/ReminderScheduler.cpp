#include "calendar/ReminderScheduler.h"

#include "WallClock.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kolvi {

ReminderScheduler::ReminderScheduler(std::shared_ptr<WallClock> clock, QObject *parent)
    : QObject(parent)
    , m_clock(std::move(clock))
{
    // A coarse timer may be late by a twentieth of its interval: hours for
    // a reminder days ahead.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ReminderScheduler::check);
    // The timer counts on the monotonic clock; after a sleep or a change of
    // the time it is off, so look again at once.
    connect(m_clock.get(), &WallClock::jumped, this, &ReminderScheduler::check);
}

ReminderScheduler::~ReminderScheduler() = default;

Timestamp ReminderScheduler::now() const
{
    return m_clock->now();
}

void ReminderScheduler::replace(QList<Entry> entries)
{
    m_pending = std::move(entries);
    check();
}

void ReminderScheduler::remove(const QString &identifier)
{
    m_pending.removeIf([&](const Entry &entry) { return entry.reminder.id == identifier; });
    check();
}

void ReminderScheduler::check()
{
    const Timestamp now = m_clock->now();
    QList<ReminderPlan::Reminder> due;
    m_pending.removeIf([&](const Entry &entry) {
        if (entry.reminder.fireDate > now)
            return false;
        if (now < entry.deadline)
            due.append(entry.reminder);
        return true;
    });

    if (m_pending.isEmpty()) {
        m_timer.stop();
    } else {
        const auto next = std::min_element(m_pending.cbegin(), m_pending.cend(), [](const Entry &a, const Entry &b) {
            return a.reminder.fireDate < b.reminder.fireDate;
        });
        const double seconds = next->reminder.fireDate.secondsSinceReference() - now.secondsSinceReference();
        // Whole milliseconds, rounded up so the timer never ends before the
        // fire date; a QTimer holds at most 2^31 - 1 of them (24 days).
        const double milliseconds = std::min(std::ceil(seconds * 1000.0), 2147483647.0);
        m_timer.start(std::max(1, int(milliseconds)));
    }

    // Fired last: a receiver may change the pending reminders.
    for (const ReminderPlan::Reminder &reminder : std::as_const(due))
        Q_EMIT fired(reminder);
}

} // namespace kolvi
