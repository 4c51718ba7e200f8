// The connections window as a whole and its calendar tab.

#include "ConnectionsModel.h"

#include "PlatformTexts.h"
#include "connectors/ConnectionStore.h"
#include "store/MeetingStore.h"

#include <QDate>
#include <QDateTime>

namespace kolvi {

ConnectionsModel::ConnectionsModel(ConnectionStore *connections, MeetingStore *store, QObject *parent)
    : QObject(parent)
    , m_connections(connections)
    , m_store(store)
    , m_events(new CalendarEventRows(this))
    , m_granolaRows(new GranolaMeetingRows(this))
{
    connect(connections, &ConnectionStore::busyChanged, this, &ConnectionsModel::busyUpdated);
    connect(connections, &ConnectionStore::errorChanged, this, &ConnectionsModel::messageChanged);
    connect(connections, &ConnectionStore::messageChanged, this, &ConnectionsModel::messageChanged);
    connect(connections, &ConnectionStore::calendarChanged, this, &ConnectionsModel::scopeLineChanged);
    connect(connections, &ConnectionStore::rangeChanged, this, &ConnectionsModel::rangeChanged);
    // The rows are replaced before the signal goes out, so whoever handles eventsChanged already
    // finds the new listing in them.
    connect(connections, &ConnectionStore::eventsChanged, this, [this] {
        m_events->setEvents(m_connections->events());
        Q_EMIT eventsChanged();
    });
    connect(connections, &ConnectionStore::granolaListingChanged, this, &ConnectionsModel::updateGranolaRows);
    connect(connections, &ConnectionStore::settingsChanged, this, &ConnectionsModel::settingsEdited);
    connect(store, &MeetingStore::meetingsChanged, this, &ConnectionsModel::granolaChanged);
    connect(store, &MeetingStore::meetingChanged, this, &ConnectionsModel::granolaChanged);

    // The connections above report only later changes, so what the store already holds is fetched
    // once here.
    m_events->setEvents(connections->events());
    m_granolaAccountSeen = connections->settings().granolaAccountID;
    m_userSeen = connections->settings().userID;
    updateGranolaRows();
    // Without a connected calendar the window opens where it is set up. Only
    // now: later edits of the id do not switch tabs.
    if (connections->settings().calendarAccountID.isEmpty())
        m_tab = QStringLiteral("settings");
}

void ConnectionsModel::setTab(const QString &tab)
{
    // Setting the current tab again emits nothing, which keeps a two-way binding from looping.
    if (tab == m_tab)
        return;
    m_tab = tab;
    Q_EMIT tabChanged();
}

// A busy change is announced as a granola change too, so bindings that listen to either signal are
// read again.
void ConnectionsModel::busyUpdated()
{
    Q_EMIT busyChanged();
    Q_EMIT granolaChanged();
}

bool ConnectionsModel::busy() const
{
    // A save counted in m_saving makes the window busy even while the connection store is idle.
    return m_saving > 0 || (m_connections && m_connections->busy());
}

ConnectionsModel::MessageKind ConnectionsModel::messageKind() const
{
    if (!m_connections)
        return MessageKind::None;
    // An error hides a message: with both set, the kind is Error and messageText() returns the
    // error's text.
    if (m_connections->error())
        return MessageKind::Error;
    return m_connections->message().isEmpty() ? MessageKind::None : MessageKind::Message;
}

QString ConnectionsModel::messageText() const
{
    switch (messageKind()) {
    case MessageKind::Error:
        // The dereference relies on messageKind(), which returns Error only when the store exists
        // and its error holds a value.
        return *m_connections->error();
    case MessageKind::Message:
        return m_connections->message();
    case MessageKind::None:
        break;
    }
    return {};
}

// --- calendar tab -------------------------------------------------------

QString ConnectionsModel::scopeLine() const
{
    return (m_connections ? m_connections->calendarScope() : QString()) + platformText(PlatformText::CalendarScopeNote);
}

bool ConnectionsModel::showsCalendarHint() const
{
    return m_connections && m_connections->events().isEmpty();
}

namespace {

QString dayOf(Timestamp moment)
{
    // The day is taken in the user's time zone: 23:30 UTC on 4 March reads as 5 March where clocks
    // are two hours ahead. It matches dayStart(), so a day that was set reads back as the same
    // day.
    const auto msecs = qint64(moment.unixSeconds() * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(msecs).date().toString(Qt::ISODate);
}

// The start of the day the text names, in the user's time zone.
std::optional<Timestamp> dayStart(const QString &day)
{
    // Blanks around the text are ignored. Text that is no ISO date, the empty string included,
    // gives no value, and the setters then leave the range alone.
    const QDate date = QDate::fromString(day.trimmed(), Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    // startOfDay() is used instead of a fixed 00:00 because a clock change can skip midnight in
    // some time zones.
    return Timestamp::fromUnixSeconds(double(date.startOfDay().toSecsSinceEpoch()));
}

} // namespace

QString ConnectionsModel::fromDay() const
{
    return m_connections ? dayOf(m_connections->from()) : QString();
}

void ConnectionsModel::setFromDay(const QString &day)
{
    // Bad text and edits made while busy are dropped. Nothing is emitted here; the fields follow
    // the store's rangeChanged.
    if (const std::optional<Timestamp> start = dayStart(day); start && m_connections && !busy())
        m_connections->setFrom(*start);
}

QString ConnectionsModel::toDay() const
{
    return m_connections ? dayOf(m_connections->to()) : QString();
}

void ConnectionsModel::setToDay(const QString &day)
{
    // The end goes through dayStart() as well, so the store is handed the first moment of the
    // named day.
    if (const std::optional<Timestamp> start = dayStart(day); start && m_connections && !busy())
        m_connections->setTo(*start);
}

void ConnectionsModel::refreshCalendar()
{
    // While busy the store would drop the refresh, and the library would be
    // reconciled with the old listing.
    if (!busy())
        refreshSteps(m_connections, m_store);
}

// The guarded pointers are taken by value, so the coroutine holds its own copies while it is
// suspended. It uses no member of this model, and should stay that way, as the window may be
// closed before the refresh ends.
QCoro::Task<> ConnectionsModel::refreshSteps(QPointer<ConnectionStore> connections, QPointer<MeetingStore> store)
{
    if (!connections)
        co_return;
    co_await connections->refresh();
    // A failed refresh leaves the library as it is.
    if (!connections || !store || connections->error())
        co_return;
    store->reconcileCalendar(connections->events());
}

void ConnectionsModel::useMeeting(const QString &eventID)
{
    if (!m_connections || !m_store || m_connections->busy())
        return;
    const QList<CalendarEvent> &all = m_connections->events();
    const auto found = std::find_if(all.begin(), all.end(), [&](const CalendarEvent &e) { return e.id() == eventID; });
    // The listing may have changed since the row was drawn; an id that is no longer in it is
    // ignored.
    if (found == all.end())
        return;
    // Copied, so the event stays valid even if using it changes the list that found points into.
    const CalendarEvent event = *found;
    if (m_store->useCalendarEvent(event)) {
        Q_EMIT closeRequested();
        return;
    }
    // On failure the window stays open, and the meeting store's error is handed to the connection
    // store, where messageText() picks it up.
    m_connections->setError(m_store->error());
}

} // namespace kolvi
