/*
 * Keeps a list of calls in step with a calendar backend. Backend changes, the regular timer and
 * the retry timer all lead to refresh(), which checks the consent, reads the window, converts and
 * sorts the items, publishes them through setUpcoming() and passes them to the reminders. upNext()
 * is worked out from that list and the clock on demand, so it has a timer of its own. The store
 * may be destroyed while a coroutine waits, so each one checks a QPointer before touching members
 * again.
 */
#include "calendar/DesktopCalendarStore.h"

#include "AppSettings.h"
#include "CalendarBackend.h"
#include "EdsCalendarBackend.h"
#include "PlatformTexts.h"
#include "calendar/CalendarCalls.h"
#include "calendar/MeetingReminders.h"

#include <QDateTime>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kolvi {
namespace {

using namespace std::chrono_literals;

// The user's consent to reading the calendars, and its one value.
const QString consentKey = QStringLiteral("CalendarAccess");
const QString consentGiven = QStringLiteral("granted");

constexpr double windowSeconds = 691'200;  // eight days from the start of today
constexpr double upNextSeconds = 172'800;  // to the end of tomorrow
constexpr double defaultLength = 3'600;    // a call without an end
constexpr double daySeconds = 86'400;

// Infinity sorts a call without a start behind all dated ones.
double startOrLast(const CalendarEvent &event)
{
    return event.start ? event.start->secondsSinceReference() : std::numeric_limits<double>::infinity();
}

// An event without an end must have a start, which is dereferenced here; upNext() checks for it
// first.
Timestamp endOf(const CalendarEvent &event)
{
    return event.end ? *event.end : event.start->addingSeconds(defaultLength);
}

} // namespace

DesktopCalendarStore::DesktopCalendarStore(bool enabled, std::shared_ptr<CalendarBackend> backend,
                                   std::shared_ptr<MeetingReminders> reminders, QObject *parent)
    : QObject(parent)
    , m_enabled(enabled)
    , m_reminders(reminders ? std::move(reminders) : std::make_shared<MeetingReminders>())
    , m_clock(&Timestamp::now)
{
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(1s);
    connect(&m_debounce, &QTimer::timeout, this, &DesktopCalendarStore::startRefresh);
    m_ticker.setInterval(300s);
    connect(&m_ticker, &QTimer::timeout, this, &DesktopCalendarStore::startRefresh);
    // The calendar service may still be starting (as at login): a read that
    // failed is tried again well before the regular read.
    m_retry.setSingleShot(true);
    setRetryInterval(15s);
    connect(&m_retry, &QTimer::timeout, this, &DesktopCalendarStore::startRefresh);
    m_upNextTimer.setSingleShot(true);
    // The list itself has not changed here, only the time, so the signal is sent directly and the
    // timer set for the next such moment.
    connect(&m_upNextTimer, &QTimer::timeout, this, [this] {
        Q_EMIT upNextChanged();
        armUpNextTimer();
    });
    // A disabled store keeps a null m_backend and starts no timer here; refresh() and
    // requestAccess() test m_enabled before using the backend.
    if (!m_enabled)
        return;
    m_backend = backend ? std::move(backend) : std::make_shared<EdsCalendarBackend>();
    // Until the first read says whether the calendar service answers, a
    // given consent counts as access.
    m_access = consentedAccess();
    connect(m_backend.get(), &CalendarBackend::changed, this, &DesktopCalendarStore::scheduleRefresh);
    m_ticker.start();
    startRefresh();
}

DesktopCalendarStore::~DesktopCalendarStore() = default;

// No stored value means NotAsked, while a stored value other than the granted one means Denied.
// The settings are read on each call, so a changed consent takes effect at the next refresh.
DesktopCalendarStore::Access DesktopCalendarStore::consentedAccess() const
{
    const QVariant consent = AppSettings::open()->value(consentKey);
    if (!consent.isValid())
        return Access::NotAsked;
    return consent.toString() == consentGiven ? Access::Granted : Access::Denied;
}

void DesktopCalendarStore::setClock(std::function<Timestamp()> clock)
{
    m_clock = std::move(clock);
    armUpNextTimer();
}

Timestamp DesktopCalendarStore::startOfToday() const
{
    const qint64 now = static_cast<qint64>(std::floor(m_clock().unixSeconds() * 1000));
    // The day is the local one, and startOfDay() gives its first valid moment, which is later than
    // 00:00 where a clock change skips midnight.
    const QDateTime midnight = QDateTime::fromMSecsSinceEpoch(now).date().startOfDay();
    return Timestamp::fromUnixSeconds(static_cast<double>(midnight.toMSecsSinceEpoch()) / 1000);
}

QList<CalendarEvent> DesktopCalendarStore::upNext() const
{
    const Timestamp now = m_clock();
    const Timestamp limit = startOfToday().addingSeconds(upNextSeconds);
    QList<CalendarEvent> calls;
    for (const CalendarEvent &event : m_upcoming) {
        // Both bounds are strict: a call ending exactly now is over, and one starting exactly at
        // the limit is left out. A call already under way stays listed until its end.
        if (event.start && !event.source.cancelled && endOf(event) > now && *event.start < limit)
            calls.append(event);
    }
    return calls;
}

// Wakes the readers of upNext when it next changes by itself: when a listed
// call ends, or when tomorrow's calls come within reach at midnight.
void DesktopCalendarStore::armUpNextTimer()
{
    m_upNextTimer.stop();
    if (m_upcoming.isEmpty())
        return;
    const Timestamp now = m_clock();
    // Midnight is the latest wake-up, and an earlier end comes first: at 14:00, with calls ending
    // at 14:30 and 16:00, the wait is 1,800 s.
    Timestamp next = startOfToday().addingSeconds(daySeconds);
    for (const CalendarEvent &event : upNext())
        next = std::min(next, endOf(event));
    const double wait = std::max(0.0, next.secondsSinceReference() - now.secondsSinceReference());
    // The regular read publishes again anyway; a wait beyond a day is not needed.
    m_upNextTimer.start(std::chrono::milliseconds(static_cast<qint64>(std::ceil(std::min(wait, daySeconds) * 1000))));
}

void DesktopCalendarStore::setAccess(Access access)
{
    if (m_access == access)
        return;
    m_access = access;
    Q_EMIT accessChanged();
}

void DesktopCalendarStore::setUpcoming(QList<CalendarEvent> upcoming)
{
    // An unchanged list sends no signals and leaves the up-next timer running, as its target still
    // holds.
    if (m_upcoming == upcoming)
        return;
    m_upcoming = std::move(upcoming);
    Q_EMIT upcomingChanged();
    Q_EMIT upNextChanged();
    armUpNextTimer();
}

// Clearing the reminders also forgets their last plan, so the same calls are scheduled afresh if
// they come back.
void DesktopCalendarStore::clearCalls()
{
    setUpcoming({});
    m_reminders->clearAll();
}

// Starting a running timer restarts it, so a burst gives one read: with the 1 s wait, changes at
// 0, 0.4 and 0.8 s lead to a read at 1.8 s.
void DesktopCalendarStore::scheduleRefresh() { m_debounce.start(); }

void DesktopCalendarStore::setRetryInterval(std::chrono::milliseconds interval)
{
    m_firstRetry = interval;
    stopRetrying();
}

void DesktopCalendarStore::stopRetrying()
{
    m_retry.stop();
    m_nextRetry = m_firstRetry;
}

void DesktopCalendarStore::retryLater()
{
    m_retry.start(m_nextRetry);
    // With the default intervals the waits are 15, 30, 60, 120, 240 and then 300 s. The outer max
    // keeps the first wait as the minimum when the regular period is shorter than it.
    m_nextRetry = std::max(m_firstRetry, std::min(m_nextRetry * 2, m_ticker.intervalAsDuration()));
}

void DesktopCalendarStore::startRefresh() { refresh(); }

QCoro::Task<> DesktopCalendarStore::refresh()
{
    if (!m_enabled)
        co_return;
    // Counted before the consent check, so a refresh that finds no consent also overtakes a read
    // still waiting, which would otherwise fill the list again.
    const quint64 reading = ++m_readings;
    const Access consented = consentedAccess();
    if (consented != Access::Granted) {
        setAccess(consented);
        clearCalls();
        co_return;
    }
    const Timestamp from = startOfToday();
    const Timestamp to = from.addingSeconds(windowSeconds);
    QPointer<DesktopCalendarStore> self(this);
    // This copy keeps the backend alive during the wait even if the store goes away.
    std::shared_ptr<CalendarBackend> backend = m_backend;
    const CalendarReading read = co_await backend->events(from, to);
    // self is tested first because m_readings belongs to the store. If read 5 starts while read 4
    // waits, read 4 finds 5 here and stops.
    if (!self || reading != m_readings)
        co_return; // a newer read publishes instead
    setAccess(read.reachable ? Access::Granted : Access::Denied);
    // A service that answers but reports a failure is tried again too, while the items it did
    // return are still published below.
    if (read.reachable && read.failure.isEmpty())
        stopRetrying();
    else
        retryLater();
    if (!read.reachable) {
        clearCalls();
        co_return;
    }
    QList<CalendarEvent> calls;
    for (const CalendarItem &item : read.items) {
        if (std::optional<CalendarEvent> call = CalendarCalls::event(item))
            calls.append(std::move(*call));
    }
    std::stable_sort(calls.begin(), calls.end(), [](const CalendarEvent &a, const CalendarEvent &b) {
        return startOrLast(a) < startOrLast(b);
    });
    setUpcoming(std::move(calls));
    // Runs even when the list is unchanged, because the reminders look ahead from the current time
    // and later calls come within their reach.
    m_reminders->schedule(m_upcoming);
    updateNotificationsOff();
}

QCoro::Task<> DesktopCalendarStore::updateNotificationsOff()
{
    QPointer<DesktopCalendarStore> self(this);
    std::shared_ptr<MeetingReminders> reminders = m_reminders;
    const bool blocked = co_await reminders->notificationsBlocked();
    // The reminders are held by a local copy during the wait, and only a changed answer is
    // signalled.
    if (!self || blocked == m_notificationsOff)
        co_return;
    m_notificationsOff = blocked;
    Q_EMIT notificationsOffChanged();
}

QCoro::Task<> DesktopCalendarStore::requestAccess()
{
    if (!m_enabled)
        co_return;
    // Connecting the calendar is the consent; nothing else asks.
    AppSettings::open()->setValue(consentKey, consentGiven);
    QPointer<DesktopCalendarStore> self(this);
    std::shared_ptr<CalendarBackend> backend = m_backend;
    // The consent is already stored, so it stands even if the service does not answer, and a later
    // read can still turn access to Granted.
    const bool answered = co_await backend->reachable();
    if (!self)
        co_return;
    if (answered) {
        setAccess(Access::Granted);
        std::shared_ptr<MeetingReminders> reminders = m_reminders;
        co_await reminders->requestPermissionIfNeeded();
        if (!self)
            co_return;
    } else {
        setAccess(Access::Denied);
    }
    // Also runs when the service did not answer: the refresh reads again and, if that fails,
    // starts the retries.
    co_await refresh();
}

void DesktopCalendarStore::refreshReminders()
{
    // schedule() reads the reminders setting itself, so passing the same list again is enough.
    // Without access an empty list leaves nothing planned.
    m_reminders->schedule(m_access == Access::Granted ? m_upcoming : QList<CalendarEvent>());
}

void DesktopCalendarStore::openPrivacySettings()
{
    const DesktopSettingsCommand command = desktopSettingsCommand(DesktopSettingsPage::OnlineAccounts);
    const QString program = QStandardPaths::findExecutable(command.program);
    // A program that is missing or fails to start falls through to requestAccess(), which records
    // the consent.
    if (!program.isEmpty() && QProcess::startDetached(program, command.arguments))
        return;
    requestAccess();
}

} // namespace kolvi
