#pragma once

#include "base/Timestamp.h"
#include "records/CalendarEvent.h"

#include <QList>
#include <QObject>

namespace kolvi {

class MeetingReminders;

// What the shell uses of the calendar store: its upcoming calls, its
// reminders (whose responses the delegate answers) and the sample calls of
// a rendered screen. The application's implementation wraps the calendar
// store (DesktopCalendarStore); tests use a fake. Main thread.
class ShellCalendar : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The calendar store itself, as the window's views see it.
    virtual QObject *store() = 0;
    // The upcoming calls, in the store's order.
    virtual QList<CalendarEvent> upcoming() const = 0;
    // The reminders of the calls; none when the store has none.
    virtual MeetingReminders *reminders() = 0;
    // Shows calendar access as granted with the sample calls for `now`.
    virtual void showPreview(Timestamp now) = 0;
};

} // namespace kolvi
