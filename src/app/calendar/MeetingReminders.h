#pragma once

#include "calendar/PendingReminders.h"
#include "calendar/ReminderPlan.h"
#include "records/CalendarEvent.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace kolvi {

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
// registers the handler that answers the user's responses. Main thread.
class MeetingReminders : public QObject, public PendingReminders {
    Q_OBJECT

public:
    using ResponseHandler = std::function<void(const ReminderResponse &)>;

    explicit MeetingReminders(QObject *parent = nullptr);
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
    QList<ReminderPlan::Reminder> m_lastScheduled;
    ResponseHandler m_responseHandler;
};

} // namespace kolvi
