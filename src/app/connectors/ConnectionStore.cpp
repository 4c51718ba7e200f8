/*
 * Keeps the connector settings and the last calendar listing as files in one folder, and runs the
 * connector actions as coroutines on top of a ComposioClient. All actions but save() pass through
 * begin(), then their steps, then fail() if something was thrown, then finish(), so that one of
 * them runs at a time. The step functions carry a QPointer to the store and test it after their
 * own waits, since the store may be destroyed while they are suspended. Outcomes are published
 * through setMessage() and setError(), and the files are written before the results that depend on
 * them are announced.
 */
#include "connectors/ConnectionStore.h"

#include "AppPaths.h"
#include "KeychainSecretStore.h"
#include "PlatformTexts.h"
#include "connectors/CalendarSnapshot.h"
#include "connectors/ComposioClient.h"
#include "connectors/ConnectorFailure.h"
#include "connectors/ConnectorKeychain.h"
#include "files/FileSystem.h"
#include "json/JsonReader.h"
#include "records/MeetingSource.h"
#include "records/MeetingStatus.h"

#include <QDateTime>
#include <QLocale>
#include <QProcess>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kolvi {
namespace {

// The reason is appended as it stands, hence the space at the end. The promise about the files
// holds because load() only reads them; the first write comes with persistSettings().
const QString loadFailurePrefix =
    QStringLiteral("Could not load connection settings/cache. Existing files are unchanged: ");

// The store was destroyed while an operation waited: the operation ends
// without touching it.
struct StoreGone {};

// Belongs directly after a co_await, before the next use of a member. A QPointer turns null when
// its object is destroyed, and the throw leaves the steps for a handler that returns without
// calling fail() or finish(), both of which would touch the dead store.
void ensureAlive(const QPointer<ConnectionStore> &self)
{
    if (!self)
        throw StoreGone();
}

// True means only that the opener process was started, not that a page was shown. The address is
// passed percent-encoded, so spaces and non-ASCII letters arrive in URL form.
bool openWithDesktop(const QUrl &url)
{
    // No shell: the address is one argument of the desktop's opener.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

QDateTime localDateTime(Timestamp moment, const QTimeZone &zone)
{
    // Rounds down rather than toward zero, so moments before 1970 behave like later ones: -0.0005
    // s is -0.5 ms and becomes -1 ms, where a bare cast would give 0.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(moment.unixSeconds() * 1000)), zone);
}

Timestamp fromDateTime(const QDateTime &moment)
{
    // Dividing by 1000.0 keeps the milliseconds as a fraction: 1500 ms becomes 1.5 s.
    return Timestamp::fromUnixSeconds(static_cast<double>(moment.toMSecsSinceEpoch()) / 1000.0);
}

QString connectionName(bool granola)
{
    return granola ? QStringLiteral("Granola") : QStringLiteral("Google Calendar");
}

QString savedScope(const QString &calendarID, Timestamp refreshedAt)
{
    // The time comes from displayTime() and so is in the system's zone, even when the services
    // name another zone for the calendar days.
    return calendarID + QStringLiteral(" \u00B7 saved ") + ConnectionStore::displayTime(refreshedAt);
}

} // namespace

// Fills in the missing services first, because the default range needs the time zone. load() runs
// last, so that a saved snapshot can replace that range. Signals emitted in here come before a
// caller can connect to them; whoever creates the store must read error() and the other state once
// afterwards.
ConnectionStore::ConnectionStore(std::optional<QString> root, Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_calendarScope(QStringLiteral("No saved calendar yet"))
{
    if (!m_services.keyring)
        m_services.keyring = std::make_shared<KeychainSecretStore>();
    if (m_services.endpoint.isEmpty())
        m_services.endpoint = ComposioClient::defaultEndpoint();
    if (!m_services.openInBrowser)
        m_services.openInBrowser = openWithDesktop;
    if (m_services.timeZone.isEmpty())
        m_services.timeZone = QString::fromUtf8(QTimeZone::systemTimeZoneId());

    // The default range runs from the start of the day a week ago to the start of the day 30 days
    // ahead, counted in the configured zone: on 10 March it goes from 3 March to 9 April.
    // startOfDay() gives the first moment that exists on that day, which is not 00:00 where a
    // clock change skips midnight.
    const QTimeZone zone(m_services.timeZone.toUtf8());
    const QDate today = QDateTime::currentDateTime().toTimeZone(zone).date();
    m_from = fromDateTime(today.addDays(-7).startOfDay(zone));
    m_to = fromDateTime(today.addDays(30).startOfDay(zone));

    const std::optional<QString> folder = root ? root : AppPaths::applicationFolder();
    // Without a folder the store still works in memory: m_folder stays empty, and
    // persistSettings() refuses to write as long as it is.
    if (!folder) {
        setError(loadFailurePrefix + QStringLiteral("The user's data folder is unavailable."));
        return;
    }
    m_folder = *folder;
    load();
}

ConnectionStore::~ConnectionStore() = default;

// The settings are read first, and a failure there also skips the calendar file. A file that does
// not exist is no failure and leaves the defaults. Only Failure is turned into the error text
// here; another exception would leave the constructor.
void ConnectionStore::load()
{
    try {
        FileSystem::createDirectories(m_folder, FileSystem::Access::OwnerOnly);
        const QString settingsPath = path(settingsFileName);
        if (FileSystem::exists(settingsPath)) {
            try {
                m_settings = ConnectorSettings::decode(FileSystem::readFile(settingsPath));
            } catch (const Failure &) {
                // Remembers that the file on disk holds something unread, so that
                // persistSettings() moves it aside instead of overwriting it. The rethrow lets the
                // outer handler report the failure; m_settings keeps its defaults, as the
                // assignment never took place.
                m_settingsUnreadable = true;
                throw;
            }
        }
        const QString calendarPath = path(calendarFileName);
        if (FileSystem::exists(calendarPath)) {
            // The whole snapshot is decoded before a member is assigned, so a file that fails to
            // decode leaves the default range and scope in place.
            const CalendarSnapshot snapshot = CalendarSnapshot::decode(FileSystem::readFile(calendarPath));
            m_events = snapshot.events;
            m_from = snapshot.from;
            m_to = snapshot.to;
            m_calendarScope = savedScope(snapshot.calendarID, snapshot.refreshedAt);
        }
    } catch (const Failure &failure) {
        setError(loadFailurePrefix + failure.message());
    }
}

// --- published state -----------------------------------------------------

void ConnectionStore::setSettings(ConnectorSettings settings)
{
    // Equal settings emit nothing, so a settingsChanged handler that writes the same values back
    // does not loop. The change is in memory only until persistSettings() runs.
    if (settings == m_settings)
        return;
    m_settings = std::move(settings);
    Q_EMIT settingsChanged();
}

void ConnectionStore::setFrom(Timestamp from)
{
    // The moment is kept as given and signalled even when it is unchanged; refreshSteps() cuts it
    // to the start of its day when it asks for the calendar.
    m_from = from;
    Q_EMIT rangeChanged();
}

void ConnectionStore::setTo(Timestamp to)
{
    m_to = to;
    Q_EMIT rangeChanged();
}

void ConnectionStore::setError(std::optional<QString> error)
{
    if (error == m_error)
        return;
    m_error = std::move(error);
    Q_EMIT errorChanged();
}

void ConnectionStore::setMessage(QString message)
{
    // Unlike setError(), this signals even when the text is the same, so a repeated success is
    // announced again.
    m_message = std::move(message);
    Q_EMIT messageChanged();
}

void ConnectionStore::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

QString ConnectionStore::displayTime(Timestamp moment)
{
    return QLocale::system().toString(localDateTime(moment, QTimeZone::systemTimeZone()), QLocale::ShortFormat);
}

Timestamp ConnectionStore::startOfDay(Timestamp moment, const QString &timeZone)
{
    // The day is the one in the given zone: 23:30 UTC on 3 May is 01:30 on 4 May in Berlin, so the
    // result is the start of 4 May there, which is 22:00 UTC on 3 May.
    const QTimeZone zone(timeZone.toUtf8());
    return fromDateTime(localDateTime(moment, zone).date().startOfDay(zone));
}

// --- files and client ----------------------------------------------------

void ConnectionStore::persistSettings()
{
    // With an empty folder, path() would give "/connections.json", a file at the root of the file
    // system.
    if (m_folder.isEmpty())
        throw ConnectorFailure(QStringLiteral("The user's data folder is unavailable."));
    if (m_settingsUnreadable) {
        // The file that could not be read still holds the user's identity
        // and accounts as they were: it is kept, under a name of its own
        // that no earlier copy has, before new settings take its place.
        QString aside = path(unreadableSettingsFileName);
        // Finds the first free name: "connections.json.unreadable", then the same with "-2", "-3"
        // and so on. The count starts at 2 because the plain name is the first copy.
        for (int n = 2; FileSystem::exists(aside); ++n)
            aside = path(unreadableSettingsFileName) + u'-' + QString::number(n);
        // The file may have disappeared since load(); then there is nothing to keep.
        if (FileSystem::exists(path(settingsFileName)))
            FileSystem::move(path(settingsFileName), aside);
        // Cleared only once the move has succeeded. If the move throws, the flag stays set and the
        // next attempt tries to move the file again before writing.
        m_settingsUnreadable = false;
    }
    FileSystem::writePrivately(path(settingsFileName), m_settings.encoded());
}

QCoro::Task<std::shared_ptr<ComposioClient>> ConnectionStore::client()
{
    // A provider takes the place of both the keyring and the endpoint. Otherwise the key is read
    // anew for each operation, so one stored by save() counts from the next operation on.
    if (m_services.clientProvider)
        co_return m_services.clientProvider();
    const std::shared_ptr<SecretStore> keyring = m_services.keyring;
    const std::optional<QString> key = co_await ConnectorKeychain::read(keyring);
    // A key that was never saved, one whose bytes are not UTF-8 and an empty one end in the same
    // message; read() returns nothing for the first two.
    if (!key || key->isEmpty())
        throw ConnectorFailure(platformText(PlatformText::ConnectorKeyMissing));
    co_return std::make_shared<ComposioClient>(*key, m_services.endpoint);
}

// --- the frame of the asynchronous operations ----------------------------

bool ConnectionStore::begin()
{
    // Nothing is awaited between this test and setBusy(true), so two operations on the main thread
    // cannot both pass. A caller that gets true must reach finish() while the store lives, or
    // later operations would be dropped for good.
    if (m_busy)
        return false;
    setBusy(true);
    setError(std::nullopt);
    return true;
}

void ConnectionStore::fail(const std::exception &failure)
{
    // A Failure brings its text as a QString; other exceptions have only what(), read here as
    // UTF-8. Busy is left alone, since the frame calls finish() after this.
    if (const auto *known = dynamic_cast<const Failure *>(&failure))
        setError(known->message());
    else
        setError(QString::fromUtf8(failure.what()));
}

void ConnectionStore::finish()
{
    setBusy(false);
}

// Each operation: the guard, then its steps; a failure becomes the error.
// The steps check after every wait that the store still exists.
#define KOLVI_CONNECTION_OPERATION(steps)                                                                            \
    if (!begin())                                                                                                    \
        co_return;                                                                                                   \
    QPointer<ConnectionStore> self(this);                                                                            \
    try {                                                                                                            \
        co_await steps;                                                                                              \
    } catch (const StoreGone &) {                                                                                    \
        co_return;                                                                                                   \
    } catch (const std::exception &failure) {                                                                        \
        if (!self)                                                                                                   \
            co_return;                                                                                               \
        fail(failure);                                                                                               \
    }                                                                                                                \
    if (self)                                                                                                        \
        finish();

QCoro::Task<void> ConnectionStore::connect(bool granola)
{
    // The macro supplies the whole body and declares `self` itself, ahead of the place where its
    // argument is evaluated. The call runs inside the macro's try block.
    KOLVI_CONNECTION_OPERATION(connectSteps(granola, self))
}

QCoro::Task<void> ConnectionStore::check(bool granola)
{
    KOLVI_CONNECTION_OPERATION(checkSteps(granola, self))
}

QCoro::Task<void> ConnectionStore::refresh()
{
    KOLVI_CONNECTION_OPERATION(refreshSteps(self))
}

QCoro::Task<void> ConnectionStore::listGranola()
{
    KOLVI_CONNECTION_OPERATION(listGranolaSteps(self))
}

#undef KOLVI_CONNECTION_OPERATION

QCoro::Task<std::optional<Meeting>> ConnectionStore::importGranola(QString id, bool includeTranscript)
{
    // The same frame as in the macro, written out because the macro returns no value. `preview` is
    // filled only when the steps return normally, so a failure ends with an empty result and the
    // error set.
    if (!begin())
        co_return std::nullopt;
    QPointer<ConnectionStore> self(this);
    std::optional<Meeting> preview;
    try {
        preview = co_await importGranolaSteps(id, includeTranscript, self);
    } catch (const StoreGone &) {
        co_return std::nullopt;
    } catch (const std::exception &failure) {
        if (!self)
            co_return std::nullopt;
        fail(failure);
    }
    if (self)
        finish();
    co_return preview;
}

// --- the operations ------------------------------------------------------

QCoro::Task<void> ConnectionStore::save(QString key)
{
    // Runs whether or not another operation is busy and leaves the busy flag alone. The key goes
    // first: if the keyring refuses it, the settings file is not written and no success is
    // announced. With an empty key there is no wait, hence no liveness check.
    QPointer<ConnectionStore> self(this);
    try {
        if (!key.isEmpty()) {
            const std::shared_ptr<SecretStore> keyring = m_services.keyring;
            co_await ConnectorKeychain::save(keyring, key.trimmed());
            ensureAlive(self);
        }
        persistSettings();
        setMessage(QStringLiteral("Settings saved. Complete authorization, then check the connection."));
        setError(std::nullopt);
    } catch (const StoreGone &) {
    } catch (const std::exception &failure) {
        if (self)
            fail(failure);
    }
}

QCoro::Task<void> ConnectionStore::connectSteps(bool granola, QPointer<ConnectionStore> self)
{
    // Writing the settings first means that a file that cannot be written stops the operation
    // before the service is asked for a new link.
    persistSettings();
    const std::shared_ptr<ComposioClient> composio = co_await client();
    ensureAlive(self);
    const QString authConfig = granola ? m_settings.granolaAuthConfig : m_settings.calendarAuthConfig;
    const ComposioLink link = co_await composio->link(authConfig, m_settings.userID);
    ensureAlive(self);

    // The copy is taken after the wait, so edits made while the link was pending are kept and only
    // the account ID changes. It is saved before the browser opens, so a later check finds the
    // account even if the application was closed during authorization.
    ConnectorSettings settings = m_settings;
    (granola ? settings.granolaAccountID : settings.calendarAccountID) = link.connected_account_id;
    setSettings(std::move(settings));
    persistSettings();
    // If the browser does not open, the new account ID stays saved; another Connect asks for a
    // fresh link and replaces it.
    if (!m_services.openInBrowser(link.redirect_url))
        throw ConnectorFailure(QStringLiteral("The browser could not open authorization. Try Connect again."));
    setMessage(QStringLiteral("Finish authorization in your browser, then click Check connection."));
}

QCoro::Task<void> ConnectionStore::checkSteps(bool granola, QPointer<ConnectionStore> self)
{
    persistSettings();
    const std::shared_ptr<ComposioClient> composio = co_await client();
    ensureAlive(self);
    // The awaited result is not used: a return without an exception counts as success, and a throw
    // skips the message below.
    co_await composio->account(granola ? m_settings.granolaAccountID : m_settings.calendarAccountID,
                               granola ? ComposioClient::granolaToolkit : ComposioClient::calendarToolkit,
                               m_settings.userID);
    ensureAlive(self);
    setMessage(connectionName(granola) + QStringLiteral(" connection is active."));
}

QCoro::Task<void> ConnectionStore::refreshSteps(QPointer<ConnectionStore> self)
{
    persistSettings();
    const std::shared_ptr<ComposioClient> composio = co_await client();
    ensureAlive(self);
    // "primary" is Google Calendar's own name for the main calendar of the signed-in user.
    const QString calendarID = m_settings.calendarID.isEmpty() ? QStringLiteral("primary") : m_settings.calendarID;
    // Both ends are cut to the start of their day in the configured zone: a range from 3 March
    // 15:00 to 9 April 15:00 is asked for as the start of 3 March to the start of 9 April. m_from
    // and m_to themselves are not changed.
    const QList<CalendarEvent> events =
        co_await composio->calendar(m_settings.calendarAccountID, m_settings.userID, calendarID,
                                    startOfDay(m_from, m_services.timeZone), startOfDay(m_to, m_services.timeZone),
                                    m_services.timeZone);
    ensureAlive(self);

    // One moment serves the snapshot, the scope line and the message, so the three agree. The file
    // is written before the members change; if that throws, the window keeps the previous listing
    // and scope.
    const Timestamp now = Timestamp::now();
    const CalendarSnapshot snapshot{events, m_from, m_to, now, m_settings.calendarID};
    FileSystem::writePrivately(path(calendarFileName), snapshot.encoded());

    m_events = events;
    Q_EMIT eventsChanged();
    m_calendarScope = savedScope(m_settings.calendarID, now);
    Q_EMIT calendarChanged();
    // Cancelled events stay in the list and in the file and are left out of the count only: 12
    // events with 2 cancelled are reported as 10.
    const auto active = std::count_if(events.cbegin(), events.cend(),
                                      [](const CalendarEvent &event) { return !event.source.cancelled; });
    setMessage(QStringLiteral("Updated ") + displayTime(now) + QStringLiteral(": ") + QString::number(active)
               + QStringLiteral(" events."));
}

QCoro::Task<void> ConnectionStore::listGranolaSteps(QPointer<ConnectionStore> self)
{
    persistSettings();
    // Copies to compare with later: busy does not block setSettings(), so the account or user may
    // change during the waits below.
    const QString accountID = m_settings.granolaAccountID;
    const QString userID = m_settings.userID;
    const std::shared_ptr<ComposioClient> composio = co_await client();
    ensureAlive(self);
    const QString listing = co_await composio->granola(accountID, userID, std::nullopt, false);
    ensureAlive(self);
    // Tested before anything is assigned, so an answer for the former account is dropped and the
    // earlier listing stays with the account and user it belongs to.
    if (m_settings.granolaAccountID != accountID || m_settings.userID != userID)
        throw ConnectorFailure(QStringLiteral("The connection changed. Refresh the meeting list again."));

    // The four members are set before the one signal, so a handler sees them consistent. The raw
    // response is kept even when it cannot be parsed. A response that does not parse and one with
    // no meetings both give an empty list, and so the same message.
    m_granolaListing = listing;
    m_granolaListingAccountID = accountID;
    m_granolaListingUserID = userID;
    m_granolaMeetings = GranolaMeetingList::parse(listing).value_or(QList<GranolaMeetingSummary>());
    Q_EMIT granolaListingChanged();
    if (m_granolaMeetings.isEmpty())
        setMessage(QStringLiteral("The response could not be shown as a meeting list. You can inspect the source "
                                  "response and enter a meeting ID."));
    else
        setMessage(QStringLiteral("Loaded ") + QString::number(m_granolaMeetings.size())
                   + QStringLiteral(" meetings returned by Granola. Select one to preview its content."));
}

QCoro::Task<Meeting> ConnectionStore::importGranolaSteps(QString id, bool includeTranscript,
                                                         QPointer<ConnectionStore> self)
{
    // Trimming and lower-casing here give the requests, the title and the source record the same
    // form of the ID, however it was typed.
    const QString meetingID = id.trimmed().toLower();
    const QString accountID = m_settings.granolaAccountID;
    const QString userID = m_settings.userID;
    const std::shared_ptr<ComposioClient> composio = co_await client();
    ensureAlive(self);
    const QString details = co_await composio->granola(accountID, userID, meetingID, false);
    ensureAlive(self);
    QString content = QStringLiteral("## Granola meeting details\n\n") + details;
    // The transcript is a second request. If it fails, the details already fetched are dropped
    // with it, so a preview never lacks a transcript that was asked for.
    if (includeTranscript) {
        const QString transcript = co_await composio->granola(accountID, userID, meetingID, true);
        ensureAlive(self);
        content += QStringLiteral("\n\n## Granola transcript\n\n") + transcript;
    }
    // The title takes the first eight characters: "3F2A9C1B-77D0" gives "Granola · 3f2a9c1b", and
    // a shorter ID is used whole.
    Meeting meeting(QStringLiteral("Granola \u00B7 ") + meetingID.left(8));
    // Placed after the last wait, so it covers both requests; nothing below suspends, and the
    // settings cannot change before the meeting is returned.
    if (m_settings.granolaAccountID != accountID || m_settings.userID != userID)
        throw ConnectorFailure(QStringLiteral("The connection changed. Preview the meeting again before importing."));
    meeting.source = MeetingSource(ComposioClient::granolaToolkit, accountID, QStringLiteral("meetings"), meetingID,
                                   std::nullopt, std::nullopt, std::nullopt, false);
    meeting.importedContent = content;
    meeting.status = MeetingStatus::importedGranola;
    setMessage(QStringLiteral("Preview ready. Review the source content before saving it to your library."));
    co_return meeting;
}

} // namespace kolvi
