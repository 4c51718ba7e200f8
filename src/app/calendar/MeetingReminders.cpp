#include "calendar/MeetingReminders.h"

#include "AppIdentity.h"
#include "AppInfo.h"
#include "AppSettings.h"
#include "DesktopNotifications.h"
#include "SystemWallClock.h"
#include "calendar/ReminderScheduler.h"
#include "engines/EngineSupervisor.h"

#include <QCoreApplication>
#include <QPointer>

#include <utility>

namespace kolvi {

namespace {

// A reminder fires this long before its call...
constexpr double lead = 60;
// ...for calls in the next seven days, at most this many at a time.
constexpr double horizon = 604'800;
constexpr qsizetype cap = 60;
// A reminder due this soon or sooner is not scheduled at all.
constexpr double shortestWait = 1.0;

const QString recordAction = QStringLiteral("kolvi.record");
const QString defaultAction = QStringLiteral("default");

} // namespace

MeetingReminders::MeetingReminders(QObject *parent)
    : QObject(parent)
{
}

MeetingReminders::MeetingReminders(std::shared_ptr<DesktopNotifications> notifications, QObject *parent)
    : MeetingReminders(notifications, notifications ? std::make_shared<SystemWallClock>() : nullptr, parent)
{
}

MeetingReminders::MeetingReminders(std::shared_ptr<DesktopNotifications> notifications,
                                   std::shared_ptr<WallClock> clock, QObject *parent)
    : QObject(parent)
    , m_notifications(std::move(notifications))
{
    if (!m_notifications || !clock)
        return;
    m_scheduler = new ReminderScheduler(std::move(clock), this);
    connect(m_scheduler, &ReminderScheduler::fired, this,
            [this](const ReminderPlan::Reminder &reminder) { show(reminder); });
    connect(m_notifications.get(), &DesktopNotifications::actionInvoked, this, &MeetingReminders::onActionInvoked);
    connect(m_notifications.get(), &DesktopNotifications::closed, this, [this](quint32 id) { m_shown.remove(id); });
}

MeetingReminders::~MeetingReminders() = default;

bool MeetingReminders::available() const
{
    // A program without an identity (a test program) shows no notifications.
    return m_scheduler && !AppIdentity::applicationId().isEmpty() && EngineSupervisor::shouldRun();
}

void MeetingReminders::schedule(const QList<CalendarEvent> &events)
{
    if (!available())
        return;
    const Timestamp now = m_scheduler->now();
    QList<ReminderPlan::Reminder> plan;
    if (userEnabled())
        plan = ReminderPlan::reminders(events, now, lead, horizon, cap);
    // The common case, the periodic refresh: nothing to do.
    if (plan == m_lastScheduled)
        return;
    m_lastScheduled = plan;
    // Showing notifications needs no permission here, so nothing is asked.

    // The earlier reminders are all replaced at once, so two plans made in
    // quick succession never mix.
    QList<ReminderScheduler::Entry> entries;
    for (const ReminderPlan::Reminder &reminder : std::as_const(plan)) {
        if (reminder.fireDate.secondsSinceReference() - now.secondsSinceReference() > shortestWait)
            entries.append({reminder, reminder.fireDate.addingSeconds(lead)});
    }
    m_scheduler->replace(std::move(entries));
}

void MeetingReminders::clearAll()
{
    m_lastScheduled.clear();
    if (!available())
        return;
    // Reminders already on screen stay.
    m_scheduler->replace({});
}

QCoro::Task<bool> MeetingReminders::notificationsBlocked()
{
    if (!available() || !userEnabled())
        co_return false;
    // No permission to deny here: notifications are off for the user when the
    // desktop's settings switch ours off (GNOME's switch for each
    // application), or when no notification service answers.
    const std::shared_ptr<DesktopNotifications> notifications = m_notifications;
    if (notifications->switchedOff(AppIdentity::applicationId()))
        co_return true;
    co_return !co_await notifications->reachable();
}

// Showing notifications needs no permission on the desktop, so there is
// nothing to ask.
QCoro::Task<> MeetingReminders::requestPermissionIfNeeded()
{
    co_return;
}

bool MeetingReminders::userEnabled()
{
    // The settings file keeps a switch as the text "true" or "false"; any
    // other value is no switch the settings wrote, and counts as on.
    const QVariant value = AppSettings::open()->value(QStringLiteral("MeetingReminders"));
    if (value.metaType() == QMetaType::fromType<bool>())
        return value.toBool();
    return value.toString() != u"false";
}

void MeetingReminders::remove(const QString &identifier)
{
    if (!available())
        return;
    // Only the pending reminder: one on screen stays, and so does the plan,
    // so the next refresh of an unchanged calendar does not bring it back.
    m_scheduler->remove(identifier);
}

QCoro::Task<> MeetingReminders::show(ReminderPlan::Reminder reminder)
{
    QPointer<MeetingReminders> self(this);
    const std::shared_ptr<DesktopNotifications> notifications = m_notifications;
    DesktopNotification notification;
    notification.appName = AppInfo::name();
    // The application's desktop entry (QGuiApplication's desktopFileName, set
    // at start-up) lets the desktop tie the notification to the application.
    const QString desktopEntry =
        QCoreApplication::instance() ? QCoreApplication::instance()->property("desktopFileName").toString() : QString();
    notification.icon = desktopEntry;
    notification.title = reminder.title;
    notification.body = reminder.body;
    notification.actions = {{defaultAction, QStringLiteral("Open")}, {recordAction, QStringLiteral("Start recording")}};
    notification.hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    notification.hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    if (!desktopEntry.isEmpty())
        notification.hints.insert(QStringLiteral("desktop-entry"), desktopEntry);

    const std::optional<quint32> id = co_await notifications->notify(std::move(notification));
    // A notification the service did not take is dropped.
    if (self && id)
        m_shown.insert(*id, reminder.sourceKey);
}

void MeetingReminders::onActionInvoked(quint32 id, const QString &actionKey)
{
    if (actionKey != recordAction && actionKey != defaultAction)
        return;
    const auto shown = m_shown.constFind(id);
    if (shown == m_shown.cend() || !m_responseHandler)
        return;
    m_responseHandler(ReminderResponse{actionKey, QVariantMap{{QStringLiteral("sourceKey"), *shown}}});
}

} // namespace kolvi
