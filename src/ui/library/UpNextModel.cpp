/*
 * Works out what the up-next card shows from the calendar's access and calls, the store's clock
 * and recording state, and the saved dismissal. Nearly everything is computed on reading, and one
 * signal, changed, tells the card to read all of it again. The exception is the list of calls last
 * read, which is kept so that a later record request finds the call the user saw. Recording first
 * hands that call to the store and then uses the recorder's toggle.
 */
#include "library/UpNextModel.h"

#include "PlatformTexts.h"
#include "UserDefaults.h"
#include "calendar/DesktopCalendarStore.h"
#include "library/LibraryRules.h"
#include "store/MeetingStore.h"
#include "store/RecordingCoordinator.h"

#include <QVariantMap>

#include <algorithm>

namespace kolvi {

namespace {

// An upper bound: with fewer calls ahead, all of them show.
constexpr qsizetype shownCallCount = 3;

QString timingName(LibraryRules::Timing timing)
{
    switch (timing) {
    case LibraryRules::Timing::Now:
        return QStringLiteral("now");
    case LibraryRules::Timing::Soon:
        return QStringLiteral("soon");
    case LibraryRules::Timing::Later:
        break;
    }
    return QStringLiteral("later");
}

} // namespace

UpNextModel::UpNextModel(QObject *parent)
    : QObject(parent)
{
    // Connected once and kept out of m_connections, so refollow does not drop it when the calendar
    // or the store is replaced.
    connect(&UserDefaults::shared(), &UserDefaults::calendarCardDismissedChanged, this, &UpNextModel::changed);
}

QObject *UpNextModel::calendar() const
{
    return m_calendar.data();
}

void UpNextModel::setCalendar(QObject *calendar)
{
    m_calendar = qobject_cast<DesktopCalendarStore *>(calendar);
    refollow();
}

QObject *UpNextModel::store() const
{
    return m_store.data();
}

void UpNextModel::setStore(QObject *store)
{
    m_store = qobject_cast<MeetingStore *>(store);
    refollow();
}

QObject *UpNextModel::recorder() const
{
    return m_recorder.data();
}

void UpNextModel::setRecorder(QObject *recorder)
{
    // No signal of the recorder is followed, so there is nothing to reconnect.
    m_recorder = qobject_cast<RecordingCoordinator *>(recorder);
    Q_EMIT changed();
}

void UpNextModel::refollow()
{
    // Both sources are reconnected whichever one was set. Without dropping the old connections
    // first, setting the store would connect the calendar a second time and emit changed twice for
    // each of its signals.
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    if (m_calendar) {
        m_connections.append(connect(m_calendar, &DesktopCalendarStore::accessChanged, this, &UpNextModel::changed));
        m_connections.append(connect(m_calendar, &DesktopCalendarStore::upNextChanged, this, &UpNextModel::changed));
        m_connections.append(connect(m_calendar, &DesktopCalendarStore::upcomingChanged, this, &UpNextModel::changed));
    }
    if (m_store) {
        m_connections.append(connect(m_store, &MeetingStore::recordingChanged, this, &UpNextModel::changed));
        m_connections.append(connect(m_store, &MeetingStore::busyChanged, this, &UpNextModel::changed));
    }
    Q_EMIT changed();
}

QString UpNextModel::face() const
{
    if (!m_calendar)
        return {};
    // The dismissal hides only the prompt and the access notice; once access is granted, the calls
    // show regardless.
    const bool dismissed = UserDefaults::shared().calendarCardDismissed();
    switch (m_calendar->access()) {
    case DesktopCalendarStore::Access::NotAsked:
        return dismissed ? QString() : QStringLiteral("connect");
    case DesktopCalendarStore::Access::Denied:
        return dismissed ? QString() : QStringLiteral("denied");
    case DesktopCalendarStore::Access::Granted:
        break;
    }
    // Granted access without calls ahead shows no card at all.
    return m_calendar->upNext().isEmpty() ? QString() : QStringLiteral("list");
}

QString UpNextModel::connectText()
{
    return platformText(PlatformText::CalendarConnectCard);
}

QList<CalendarEvent> UpNextModel::shownCalls() const
{
    if (!m_calendar || m_calendar->access() != DesktopCalendarStore::Access::Granted)
        return {};
    return m_calendar->upNext().mid(0, shownCallCount);
}

QVariantList UpNextModel::calls() const
{
    QVariantList list;
    // One moment for all rows, so tag, timing and subtitle agree with each other. The store's
    // clock is preferred, the system's serves when no store is set.
    const Timestamp now = m_store ? m_store->now() : Timestamp::now();
    // Reading the property also updates what record searches, which is why m_shown is mutable.
    // Rows and m_shown must come from the same read.
    m_shown = shownCalls();
    for (const CalendarEvent &event : std::as_const(m_shown)) {
        const LibraryRules::Timing timing = LibraryRules::timing(event, now);
        list.append(QVariantMap{
            {QStringLiteral("key"), event.id()},
            {QStringLiteral("title"), event.title},
            {QStringLiteral("tag"), LibraryRules::upNextTag(event, timing, now).value_or(QString())},
            {QStringLiteral("timing"), timingName(timing)},
            {QStringLiteral("subtitle"), LibraryRules::upNextSubtitle(event, now)},
        });
    }
    return list;
}

bool UpNextModel::canRecord() const
{
    return m_store && !m_store->recording() && !m_store->busy();
}

void UpNextModel::connectCalendar()
{
    if (m_calendar)
        m_calendar->requestAccess();
}

void UpNextModel::openSettings()
{
    if (m_calendar)
        m_calendar->openPrivacySettings();
}

void UpNextModel::dismiss()
{
    // No signal is emitted here: the card follows the setting through the connection made in the
    // constructor.
    UserDefaults::shared().setCalendarCardDismissed(true);
}

void UpNextModel::record(const QString &key)
{
    const auto shown = std::find_if(m_shown.cbegin(), m_shown.cend(),
                                    [&key](const CalendarEvent &event) { return event.id() == key; });
    // A key that is not among the calls last read does nothing, and neither does a request before
    // the first read, when m_shown is still empty.
    if (!m_store || shown == m_shown.cend())
        return;
    // A copy, not a reference: the store may emit a signal during the next call, the card then
    // reads calls again, and that replaces m_shown and the element found in it.
    const CalendarEvent event = *shown;
    // When the store does not take the call, the toggle is left alone, so no recording starts into
    // another meeting.
    if (!m_store->useCalendarEvent(event))
        return;
    if (m_recorder)
        m_recorder->toggle();
}

} // namespace kolvi
