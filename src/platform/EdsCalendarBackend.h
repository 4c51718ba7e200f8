#pragma once

#include "CalendarBackend.h"

#include <memory>

struct _ESource;

namespace kolvi {

// The desktop's calendars through Evolution Data Server (what GNOME Calendar
// and GNOME Online Accounts fill): every enabled calendar source of the
// source registry, one calendar client each, kept open. A read asks every
// calendar for the instances in the range, repeating events expanded. Changes
// of sources, calendars and events come back as one changed() each (views
// over the range read last, the registry's source signals, a calendar
// backend's end).
//
// Main thread only, in a Qt event loop that runs GLib's main context (Qt's
// default on Linux); otherwise the service counts as unreachable. Every GLib
// callback arrives on the main thread. Failures are never thrown: a missing
// or silent service makes the calendars unreachable, a calendar that cannot
// be opened is left out of the read.
class EdsCalendarBackend : public CalendarBackend {
    Q_OBJECT

public:
    explicit EdsCalendarBackend(QObject *parent = nullptr);
    ~EdsCalendarBackend() override;

    QCoro::Task<bool> reachable() override;
    QCoro::Task<CalendarReading> events(Timestamp from, Timestamp to) override;

    struct Private;

private:
    // Opens the calendar of a source; an empty text when it opened, else why not.
    QCoro::Task<QString> openCalendar(_ESource *source);
    // Watches an open calendar for changes in [from, to).
    QCoro::Task<> watchCalendar(QString uid, Timestamp from, Timestamp to);

    std::unique_ptr<Private> d;
};

} // namespace kolvi
