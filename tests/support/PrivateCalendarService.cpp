/*
 * Starts a private session bus and drives the desktop's calendar service over it with blocking
 * calls. start() must come first, because it sets the bus address in this process's environment,
 * where the later calls look for it. createCalendar() leaves its open client in m_calendar, and
 * addEvent() and modifyEvent() write through that client, so they need a calendar made before.
 * start() reports trouble by its result, the other calls by throwing std::runtime_error.
 */
#include "PrivateCalendarService.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <libecal/libecal.h>

#include <stdexcept>

#include <signal.h>
#include <sys/prctl.h>

namespace kolvi::testing {
namespace {

// Takes over `error`, which may be null. Its text is copied into the message before it is freed.
[[noreturn]] void fail(const char *what, GError *error)
{
    std::string message = std::string(what) + ": " + (error ? error->message : "no reason given");
    if (error)
        g_error_free(error);
    throw std::runtime_error(message);
}

// The caller owns the result and must release it with g_object_unref().
ICalComponent *component(const QString &vevent)
{
    ICalComponent *parsed = i_cal_component_new_from_string(vevent.toUtf8().constData());
    if (!parsed)
        throw std::runtime_error("the test's iCalendar text does not parse");
    return parsed;
}

} // namespace

PrivateCalendarService::PrivateCalendarService() = default;

// The calendar client and the registry are released while their bus still runs. The members follow
// after this body in reverse order of declaration, so the folder with the bus's socket is removed
// last.
PrivateCalendarService::~PrivateCalendarService()
{
    if (m_calendar)
        g_object_unref(m_calendar);
    if (m_registry)
        g_object_unref(m_registry);
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.terminate();
        m_bus.waitForFinished(5000);
    }
}

// `why` must not be null and is written only when the result is false. This process's environment
// changes only after the last check has passed.
bool PrivateCalendarService::start(QString *why)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        *why = QStringLiteral("dbus-daemon is not installed");
        return false;
    }
    // The bus starts the source registry from this file, so its presence stands for the service
    // being installed. The name includes the number 5: a service file with another number does not
    // count.
    if (!QFile::exists(QStringLiteral("/usr/share/dbus-1/services/org.gnome.evolution.dataserver.Sources5.service"))) {
        *why = QStringLiteral("evolution-data-server is not installed");
        return false;
    }
    if (!m_folder.isValid()) {
        *why = QStringLiteral("no temporary folder");
        return false;
    }
    const QString runtime = m_folder.filePath(QStringLiteral("runtime"));
    // Only the owner may enter the folder, which holds the bus's socket and the runtime folder.
    QFile::setPermissions(m_folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(runtime);
    const QString config = m_folder.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        *why = QStringLiteral("cannot write the bus configuration");
        return false;
    }
    // The system's session service files, so that activation starts the
    // calendar service; everything allowed, as on a session bus.
    file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1/bus</listen>
  <auth>EXTERNAL</auth>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                   .arg(m_folder.path())
                   .toUtf8());
    // Writes out what is still buffered, so that the daemon started below reads the whole
    // configuration.
    file.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The daemon passes its environment on to the services it starts, so the address of the user's
    // own bus must not be in it.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // The services keep their settings in memory, not in the user's dconf.
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    m_bus.setProcessEnvironment(environment);
    m_bus.setProgram(daemon);
    m_bus.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
    // The address is read from standard output, so messages on standard error must not mix with
    // it; they go into the reason below.
    m_bus.setProcessChannelMode(QProcess::SeparateChannels);
    // The bus ends with the test, however the test ends; the services end
    // with the bus.
    m_bus.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_bus.start();
    // A running process is not enough: the bus can be used once it has printed its address.
    if (!m_bus.waitForStarted(5000) || !m_bus.waitForReadyRead(10000)) {
        *why = QStringLiteral("the private bus did not start: ") + QString::fromUtf8(m_bus.readAllStandardError());
        return false;
    }
    // The line ends with a newline that is not part of the address.
    const QByteArray address = m_bus.readLine().trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    // The environment prepared above was for the daemon only; this sets the same for the test
    // process.
    qputenv("GSETTINGS_BACKEND", "memory");
    return true;
}

// Connects at the first use, which must come after start(), and keeps that one registry until the
// destructor. The result is never null, as a failure throws.
ESourceRegistry *PrivateCalendarService::registry()
{
    if (!m_registry) {
        GError *error = nullptr;
        m_registry = e_source_registry_new_sync(nullptr, &error);
        if (!m_registry)
            fail("the source registry did not start", error);
    }
    return m_registry;
}

QString PrivateCalendarService::createCalendar(const QString &name)
{
    GError *error = nullptr;
    // Called for its effect: it fills m_registry, which the lines below use directly.
    registry();
    ESource *source = e_source_new(nullptr, nullptr, &error);
    if (!source)
        fail("no new source", error);
    e_source_set_display_name(source, name.toUtf8().constData());
    e_source_set_parent(source, "local-stub");
    e_source_backend_set_backend_name(E_SOURCE_BACKEND(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR)),
                                      "local");
    // A list of one element on the stack, so there is no list to free.
    GList sources{source, nullptr, nullptr};
    if (!e_source_registry_create_sources_sync(m_registry, &sources, nullptr, &error)) {
        g_object_unref(source);
        fail("the calendar was not created", error);
    }
    // Copied, as `source` is released before the UID is returned.
    const QString uid = QString::fromUtf8(e_source_get_uid(source));
    // The registry's own copy, once it announced the new source.
    ESource *registered = nullptr;
    // The new source is announced through the main context, so each round that does not find it
    // lets the context run once. TRUE makes that wait for something to happen: the limit is 100
    // rounds, not a length of time.
    for (int attempt = 0; attempt < 100 && !registered; ++attempt) {
        registered = e_source_registry_ref_source(m_registry, uid.toUtf8().constData());
        if (!registered)
            g_main_context_iteration(nullptr, TRUE);
    }
    g_object_unref(source);
    if (!registered)
        throw std::runtime_error("the registry did not announce the new calendar");
    if (m_calendar)
        g_object_unref(m_calendar);
    EClient *client = e_cal_client_connect_sync(registered, E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                                                  static_cast<guint32>(-1), nullptr, &error);
    // Released before the check, so that a throw does not leak it.
    g_object_unref(registered);
    if (!client)
        fail("the new calendar did not open", error);
    m_calendar = E_CAL_CLIENT(client);
    return uid;
}

// Works like the first half of createCalendar(), but does not wait until the registry has
// announced the source.
void PrivateCalendarService::addIdentity(const QString &address)
{
    GError *error = nullptr;
    ESource *source = e_source_new(nullptr, nullptr, &error);
    if (!source)
        fail("no new source", error);
    e_source_set_display_name(source, "Me");
    e_source_mail_identity_set_address(
        E_SOURCE_MAIL_IDENTITY(e_source_get_extension(source, E_SOURCE_EXTENSION_MAIL_IDENTITY)),
        address.toUtf8().constData());
    GList sources{source, nullptr, nullptr};
    const bool created = e_source_registry_create_sources_sync(registry(), &sources, nullptr, &error);
    g_object_unref(source);
    if (!created)
        fail("the identity was not created", error);
}

void PrivateCalendarService::addEvent(const QString &vevent)
{
    GError *error = nullptr;
    ICalComponent *event = component(vevent);
    gchar *uid = nullptr;
    const bool created =
        e_cal_client_create_object_sync(m_calendar, event, E_CAL_OPERATION_FLAG_NONE, &uid, nullptr, &error);
    // Both are released before the result is looked at, so a throw leaks neither; g_free() accepts
    // null when no UID was given.
    g_object_unref(event);
    g_free(uid);
    if (!created)
        fail("the event was not created", error);
}

void PrivateCalendarService::modifyEvent(const QString &vevent)
{
    GError *error = nullptr;
    ICalComponent *event = component(vevent);
    // For a recurring event this changes the whole series, not a single occurrence.
    const bool modified = e_cal_client_modify_object_sync(m_calendar, event, E_CAL_OBJ_MOD_ALL,
                                                          E_CAL_OPERATION_FLAG_NONE, nullptr, &error);
    g_object_unref(event);
    if (!modified)
        fail("the event was not changed", error);
}

} // namespace kolvi::testing
