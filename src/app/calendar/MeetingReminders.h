#pragma once

#include "calendar/PendingReminders.h"
#include "calendar/ReminderPlan.h"
#include "records/CalendarEvent.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace kolvi {

class DesktopNotifications;
class ReminderScheduler;
class WallClock;

// What the user did with a delivered reminder: the "Start recording" action
// ("kolvi.record") or a click on the notification itself ("default"), with the
// notification's user info ("sourceKey" → the call's source key).
struct ReminderResponse {
    QString actionIdentifier;
    QVariantMap userInfo;
};

// One notification a minute before each upcoming call, with a "Start
// recording" action. The calendar store owns the one instance and hands it the
// upcoming calls after every refresh; the meeting store removes the pending
// reminder of the call it starts recording; the application's delegate
// registers the handler that answers the user's responses. The desktop's
// notification service shows notifications but cannot schedule them, so the
// reminders wait in this process, on the wall clock, and fire while the
// application runs. Main thread.
class MeetingReminders : public QObject, public PendingReminders {
    Q_OBJECT

public:
    using ResponseHandler = std::function<void(const ReminderResponse &)>;

    // No notification service: nothing is ever scheduled or shown.
    explicit MeetingReminders(QObject *parent = nullptr);
    // Reminders shown through this service, on the system's wall clock.
    explicit MeetingReminders(std::shared_ptr<DesktopNotifications> notifications, QObject *parent = nullptr);
    // The same on a clock of the caller's choice.
    MeetingReminders(std::shared_ptr<DesktopNotifications> notifications, std::shared_ptr<WallClock> clock,
                     QObject *parent = nullptr);
    ~MeetingReminders() override;

    // Brings the pending reminders in step with the plan for `events`.
    void schedule(const QList<CalendarEvent> &events);
    // Forgets the last plan and removes every pending reminder.
    void clearAll();
    // Whether the user has blocked the application's notifications.
    QCoro::Task<bool> notificationsBlocked();
    // Asks for notification permission when it was never asked.
    QCoro::Task<> requestPermissionIfNeeded();
    // The user's reminders setting ("MeetingReminders", default on).
    static bool userEnabled();

    // The plan last handed to the notification service.
    const QList<ReminderPlan::Reminder> &lastScheduled() const noexcept { return m_lastScheduled; }

    // The delegate's hook: called for every response to one of our own
    // notifications. Replaces any earlier handler.
    void setResponseHandler(ResponseHandler handler) { m_responseHandler = std::move(handler); }

    void remove(const QString &identifier) override;

private:
    // Notifications are used only with a notification service and while
    // the engines, the calendar and the reminders may run at all.
    bool available() const;
    QCoro::Task<> show(ReminderPlan::Reminder reminder);
    void onActionInvoked(quint32 id, const QString &actionKey);

    QList<ReminderPlan::Reminder> m_lastScheduled;
    ResponseHandler m_responseHandler;
    std::shared_ptr<DesktopNotifications> m_notifications;
    ReminderScheduler *m_scheduler = nullptr;
    // The source key of each reminder on screen, by notification id.
    QHash<quint32, QString> m_shown;
};

} // namespace kolvi
