/*
 * Turns reminder responses, quit requests and the export argument into calls on the stores, the
 * router and the injected actions. A record response goes from respond() to startFromReminder(),
 * which waits as a pending key while a needed reference is absent. A quit runs through
 * requestQuit(), shouldTerminate() and canClose(), so a recording is stopped before unsaved edits
 * are dealt with. These steps suspend, so objects are held through QPointer and checked again
 * after a wait.
 */
#include "MeetingAppDelegate.h"

#include "AppIdentity.h"
#include "AppRouter.h"
#include "ShellCalendar.h"
#include "calendar/MeetingReminders.h"
#include "engines/EngineSupervisor.h"
#include "store/MeetingStore.h"

#include <QUuid>

namespace kolvi {

MeetingAppDelegate::MeetingAppDelegate(LaunchArguments arguments, std::unique_ptr<QuitPrompt> prompt,
                                       Actions actions, QObject *parent)
    : QObject(parent), m_arguments(std::move(arguments)), m_prompt(std::move(prompt)), m_actions(std::move(actions))
{
}

MeetingAppDelegate::~MeetingAppDelegate() = default;

void MeetingAppDelegate::setStore(MeetingStore *store) { m_store = store; }
void MeetingAppDelegate::setEngines(EngineSupervisor *engines) { m_engines = engines; }
void MeetingAppDelegate::setRouter(AppRouter *router) { m_router = router; }
void MeetingAppDelegate::setCalendar(ShellCalendar *calendar) { m_calendar = calendar; }
MeetingStore *MeetingAppDelegate::store() const { return m_store; }

void MeetingAppDelegate::willFinishLaunching(MeetingReminders *reminders)
{
    if (!reminders || AppIdentity::applicationId().isEmpty() || !EngineSupervisor::shouldRun())
        return;
    // The handler may outlive the delegate, so it holds a weak pointer and does nothing once the
    // delegate is gone.
    const QPointer<MeetingAppDelegate> self(this);
    reminders->setResponseHandler([self](const ReminderResponse &response) {
        if (self)
            self->respond(response);
    });
}

void MeetingAppDelegate::respond(const ReminderResponse &response)
{
    // The key stays empty unless the payload holds a real string; a missing or differently typed
    // value is not converted.
    std::optional<QString> key;
    const QVariant info = response.userInfo.value(sourceKeyInfo);
    if (info.typeId() == QMetaType::QString)
        key = info.toString();
    const bool isRecord = response.actionIdentifier == recordAction;

    if (m_actions.bringForward)
        m_actions.bringForward();
    if (key && isRecord) {
        startFromReminder(*key);
        return;
    }
    if ((m_store && m_store->recording()) || !key || !m_calendar)
        return;
    const QList<CalendarEvent> upcoming = m_calendar->upcoming();
    const auto event = std::find_if(upcoming.begin(), upcoming.end(),
                                    [&](const CalendarEvent &candidate) { return candidate.id() == *key; });
    if (event == upcoming.end())
        return;
    if (m_store)
        m_store->useCalendarEvent(*event);
    if (m_router)
        m_router->setPage(AppRouter::Page::Meeting);
}

void MeetingAppDelegate::startFromReminder(const QString &sourceKey)
{
    // Only the latest key is kept: a second response before the wiring is complete replaces the
    // first.
    if (!m_store || !m_engines || !m_router) {
        m_pendingReminder = sourceKey;
        return;
    }
    if (m_store->recording())
        return;
    if (m_store->busy()) {
        m_store->setError(busyText);
        return;
    }
    if (m_calendar) {
        const QList<CalendarEvent> upcoming = m_calendar->upcoming();
        const auto event = std::find_if(upcoming.begin(), upcoming.end(),
                                        [&](const CalendarEvent &candidate) { return candidate.id() == sourceKey; });
        // An event no longer in the upcoming list does not stop the recording, which then starts
        // without it; an event the store refuses does.
        if (event != upcoming.end() && !m_store->useCalendarEvent(*event))
            return;
    }
    if (m_actions.record)
        m_actions.record();
}

void MeetingAppDelegate::quit()
{
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
    // being awaited.
    requestQuit();
}

QCoro::Task<> MeetingAppDelegate::requestQuit()
{
    if (m_quitting)
        co_return;
    // Set before the first suspension, so that a second request arriving during the stop or the
    // prompt returns early.
    m_quitting = true;
    const QPointer<MeetingAppDelegate> self(this);
    bool terminate = false;
    try {
        terminate = co_await shouldTerminate();
    } catch (...) {
        // Nothing is known to be safe: stay open.
        terminate = false;
    }
    // The delegate may have been destroyed during the wait; no member may be touched before this
    // check.
    if (!self)
        co_return;
    m_quitting = false;
    // A kept restart must survive a successful quit, because it is read after the event loop has
    // returned.
    if (!terminate)
        m_pendingRelaunch.reset();
    if (terminate && m_actions.quit)
        m_actions.quit();
}

void MeetingAppDelegate::quitAndRelaunch(Relaunch relaunch)
{
    m_pendingRelaunch = std::move(relaunch);
    quit();
}

QCoro::Task<bool> MeetingAppDelegate::shouldTerminate()
{
    // A local weak pointer, because the store can be destroyed or replaced while this coroutine
    // waits. With no store there is nothing to save, and the quit may go on.
    const QPointer<MeetingStore> store = m_store;
    if (!store)
        co_return true;
    if (store->recording()) {
        // The normal stop path: recorders finalized, the live transcript
        // finished within the wait, the final status saved.
        co_await store->stopRecording(std::nullopt, m_liveWait);
        if (!store)
            co_return true;
    } else if (store->stopping()) {
        // A stop already under way ends first, bounded the same way, so that
        // the live transcript's last results and the final status are saved.
        co_await store->finishStop(m_liveWait);
        if (!store)
            co_return true;
    }
    co_return co_await canClose(store);
}

QCoro::Task<bool> MeetingAppDelegate::canClose(MeetingStore *store)
{
    const QPointer<MeetingStore> guarded(store);
    // Saving is retried first, so the user is asked only when a failure remains.
    if (!guarded || guarded->retrySaving())
        co_return true;
    if (m_arguments.value(QStringLiteral("--export-ui"))) {
        if (m_actions.warn)
            m_actions.warn(unsavedReport(*guarded));
        co_return true;
    }
    // Without a prompt the answer is KeepOpen, so unsaved edits are not dropped silently.
    const QuitPrompt::Choice choice = m_prompt ? co_await m_prompt->ask() : QuitPrompt::Choice::KeepOpen;
    if (choice != QuitPrompt::Choice::RetryAndQuit)
        co_return false;
    // The second retry decides: if saving fails again, the result is false and the application
    // stays open.
    co_return !guarded || guarded->retrySaving();
}

QString MeetingAppDelegate::unsavedReport(const MeetingStore &store)
{
    QStringList lines;
    for (auto failure = store.saveFailures().cbegin(); failure != store.saveFailures().cend(); ++failure) {
        const Meeting *meeting = store.meeting(failure.key());
        lines.append((meeting ? meeting->title : QStringLiteral("A meeting")) + QStringLiteral(": ") + failure.value());
    }
    // Sorting makes the report independent of the container's order. Failures "disk full" for Demo
    // and Budget give "Budget: disk full; Demo: disk full" after the message.
    lines.sort();
    return QuitPrompt::message + QStringLiteral(". ") + lines.join(QStringLiteral("; "));
}

void MeetingAppDelegate::willTerminate()
{
    if (m_engines)
        m_engines->shutdown();
}

void MeetingAppDelegate::exportWindowIfRequested()
{
    if (m_exportScheduled)
        return;
    const std::optional<QString> destination = m_arguments.value(QStringLiteral("--export-ui"));
    if (!destination)
        return;
    // Set only once a destination is known, so a call without the argument leaves a later one free
    // to export.
    m_exportScheduled = true;
    if (const std::optional<QString> wanted = m_arguments.value(QStringLiteral("--select-meeting")); wanted && m_store) {
        const QUuid id = QUuid::fromString(*wanted);
        // Text that is no UUID parses to a null id. The selection then stays as it is, and the
        // export still starts.
        if (!id.isNull() && m_store->meeting(id))
            m_store->setSelectedID(id);
    }
    if (m_actions.startExport)
        m_actions.startExport(*destination);
}

} // namespace kolvi
