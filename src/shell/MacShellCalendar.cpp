/*
 * Adapts the Mac calendar store to the shell's calendar interface by forwarding to the one store
 * it owns.
 */
#include "MacShellCalendar.h"

#include "calendar/MacCalendarPreview.h"
#include "calendar/MacCalendarStore.h"

namespace kolvi {

MacShellCalendar::MacShellCalendar(std::unique_ptr<MacCalendarStore> store, QObject *parent)
    : ShellCalendar(parent), m_store(std::move(store))
{
}

// Defined here because the header only forward-declares the store, and unique_ptr needs the
// complete type to delete it.
MacShellCalendar::~MacShellCalendar() = default;

QObject *MacShellCalendar::store() { return m_store.get(); }

QList<CalendarEvent> MacShellCalendar::upcoming() const { return m_store->upcoming(); }

MeetingReminders *MacShellCalendar::reminders() { return &m_store->reminders(); }

void MacShellCalendar::showPreview(Timestamp now)
{
    m_store->setAccess(MacCalendarStore::Access::Granted);
    m_store->setUpcoming(MacCalendarPreview::events(now));
}

} // namespace kolvi
