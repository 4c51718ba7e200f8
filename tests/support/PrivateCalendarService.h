#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

typedef struct _ECalClient ECalClient;
typedef struct _ESourceRegistry ESourceRegistry;

namespace kolvi::testing {

// The desktop's calendar service (Evolution Data Server) on a private D-Bus
// session bus of the test's own: D-Bus activation starts the source registry
// and the calendar factory from the system's service files, in the test's
// HOME and XDG folders (made by the test main), so nothing meets the user's
// own calendars. Starting it points this process's session bus at it: start
// it before anything connects to a session bus. Stopping the bus ends the
// services with it.
class PrivateCalendarService {
public:
    PrivateCalendarService();
    ~PrivateCalendarService();

    // Starts the bus. False, with the reason, when dbus-daemon or the
    // calendar service is not installed or the bus does not start.
    bool start(QString *why);

    // Makes a local calendar (an iCalendar file of the service's own) and
    // opens it for writing; returns its source's UID. Fails the test (throws)
    // when the service refuses.
    QString createCalendar(const QString &name);
    // Adds a mail identity, the user's own address.
    void addIdentity(const QString &address);
    // Adds one VEVENT (iCalendar text) to the calendar made last.
    void addEvent(const QString &vevent);
    // Replaces the event with the same UID in the calendar made last.
    void modifyEvent(const QString &vevent);

private:
    ESourceRegistry *registry();

    QTemporaryDir m_folder;
    QProcess m_bus;
    ESourceRegistry *m_registry = nullptr;
    ECalClient *m_calendar = nullptr;
};

} // namespace kolvi::testing
