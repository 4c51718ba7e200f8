#pragma once

#include "base/Timestamp.h"
#include "calendar/CalendarItem.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

namespace kolvi {

// What one read of the desktop calendars gave.
struct CalendarReading {
    // The calendar service answered. When it did not, `items` is empty and
    // `failure` says why (for logs of developers).
    bool reachable = false;
    QString failure;
    // The events of every enabled calendar that overlap the range asked for,
    // each occurrence of a repeating event on its own, in the service's order.
    QList<CalendarItem> items;
};

// The calendars already set up on this computer, read through the desktop's
// calendar service. Main thread: every call, every signal and every callback
// of the service happens there.
class CalendarBackend : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~CalendarBackend() override;

    // Whether the calendar service answers. The first call connects to it.
    virtual QCoro::Task<bool> reachable() = 0;

    // The events of all enabled calendars that overlap [from, to).
    virtual QCoro::Task<CalendarReading> events(Timestamp from, Timestamp to) = 0;

Q_SIGNALS:
    // An event or a calendar was added, changed or removed. Comes in bursts
    // when an account syncs; readers debounce it.
    void changed();
};

} // namespace kolvi
