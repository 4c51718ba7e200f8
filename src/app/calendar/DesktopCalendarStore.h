#pragma once

#include "base/Timestamp.h"
#include "records/CalendarEvent.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace kolvi {

class CalendarBackend;
class MeetingReminders;

// The one store of the desktop's own calendars: the calls of the eight days
// from the start of today, read through the calendar service, in start
// order; the reminders a minute before each; whether the desktop shows the
// application's notifications.
//
// Linux has no calendar permission. Access is the user's consent, kept in
// the settings ("CalendarAccess", written when the user connects the
// calendar), together with whether the calendar service answers: no consent
// yet reads as NotAsked; consent and an answering service as Granted; a
// service that does not answer (or consent taken back) as Denied.
//
// A store made disabled (the export mode, tests) touches no calendar, keeps
// access NotAsked and schedules nothing, unless setAccess/setUpcoming are
// called. Main thread.
class DesktopCalendarStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(Access access READ access WRITE setAccess NOTIFY accessChanged)
    Q_PROPERTY(QList<kolvi::CalendarEvent> upcoming READ upcoming WRITE setUpcoming NOTIFY upcomingChanged)
    Q_PROPERTY(bool notificationsOff READ notificationsOff NOTIFY notificationsOffChanged)
    Q_PROPERTY(QList<kolvi::CalendarEvent> upNext READ upNext NOTIFY upNextChanged)

public:
    enum class Access { NotAsked, Granted, Denied };
    Q_ENUM(Access)

    // A null backend means the desktop's calendar service (Evolution Data
    // Server) when enabled; null reminders a new MeetingReminders.
    explicit DesktopCalendarStore(bool enabled, std::shared_ptr<CalendarBackend> backend = {},
                              std::shared_ptr<MeetingReminders> reminders = {}, QObject *parent = nullptr);
    ~DesktopCalendarStore() override;

    Access access() const noexcept { return m_access; }
    // The calls of the eight-day window, in start order.
    const QList<CalendarEvent> &upcoming() const noexcept { return m_upcoming; }
    // Reminders are on but the desktop shows none of our notifications.
    bool notificationsOff() const noexcept { return m_notificationsOff; }
    // The calls the up-next card shows: not cancelled, not over (a call
    // without an end lasts an hour), starting before the end of tomorrow.
    QList<CalendarEvent> upNext() const;

    // Reads access and the calendars again and publishes what changed; then
    // brings the reminders in step. Does nothing when disabled. A read that
    // a newer one overtook publishes nothing.
    QCoro::Task<> refresh();
    // The user connects the calendar: records the consent, checks that the
    // calendar service answers, asks for notification permission when it
    // does, and refreshes.
    QCoro::Task<> requestAccess();
    // Brings the reminders in step after the reminders setting changed.
    void refreshReminders();
    // Opens the desktop's Online Accounts settings, where calendars are
    // added; without them, connects the calendar again.
    void openPrivacySettings();

    MeetingReminders &reminders() const noexcept { return *m_reminders; }

    // For the export mode's calendar preview.
    void setAccess(Access access);
    void setUpcoming(QList<CalendarEvent> upcoming);

    // For tests: the clock, the wait after the last change before the
    // calendar is read again (1 s), the period of the regular read (300 s).
    void setClock(std::function<Timestamp()> clock);
    void setDebounceInterval(std::chrono::milliseconds interval) { m_debounce.setInterval(interval); }
    void setTickInterval(std::chrono::milliseconds interval) { m_ticker.setInterval(interval); }
    // The first wait before a read that failed, or left calendars out, is
    // tried again (15 s); each further failure doubles it, up to the period
    // of the regular read.
    void setRetryInterval(std::chrono::milliseconds interval);

Q_SIGNALS:
    void accessChanged();
    void upcomingChanged();
    void notificationsOffChanged();
    void upNextChanged();

private:
    Access consentedAccess() const;
    void clearCalls();
    void scheduleRefresh();
    void startRefresh();
    void armUpNextTimer();
    void retryLater();
    void stopRetrying();
    QCoro::Task<> updateNotificationsOff();
    Timestamp startOfToday() const;

    bool m_enabled;
    std::shared_ptr<CalendarBackend> m_backend;
    std::shared_ptr<MeetingReminders> m_reminders;
    Access m_access = Access::NotAsked;
    QList<CalendarEvent> m_upcoming;
    bool m_notificationsOff = false;
    std::function<Timestamp()> m_clock;
    quint64 m_readings = 0; // reads started; a read publishes only while it is the last one
    QTimer m_debounce;
    QTimer m_ticker;
    QTimer m_upNextTimer;
    QTimer m_retry;
    std::chrono::milliseconds m_firstRetry{0};
    std::chrono::milliseconds m_nextRetry{0};
};

} // namespace kolvi
