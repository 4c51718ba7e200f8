/*
 * Adapts the calendar store it owns to the shell's interface: the getters forward to the store,
 * and the preview writes its sample events into that same store, so whoever reads it sees them.
 */
#include "DesktopShellCalendar.h"

#include "calendar/CalendarPreview.h"
#include "calendar/DesktopCalendarStore.h"

namespace kolvi {

DesktopShellCalendar::DesktopShellCalendar(std::unique_ptr<DesktopCalendarStore> store, QObject *parent)
    : ShellCalendar(parent), m_store(std::move(store))
{
}

DesktopShellCalendar::~DesktopShellCalendar() = default;

QObject *DesktopShellCalendar::store() { return m_store.get(); }

QList<CalendarEvent> DesktopShellCalendar::upcoming() const { return m_store->upcoming(); }

// Still owned by the store; callers must not delete it.
MeetingReminders *DesktopShellCalendar::reminders() { return &m_store->reminders(); }

void DesktopShellCalendar::showPreview(Timestamp now)
{
    m_store->setAccess(DesktopCalendarStore::Access::Granted);
    m_store->setUpcoming(CalendarPreview::events(now));
}

} // namespace kolvi
