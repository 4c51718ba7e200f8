#pragma once

#include "LaunchArguments.h"
#include "QuitPrompt.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kolvi {

class AppRouter;
class EngineSupervisor;
class MeetingReminders;
class MeetingStore;
class ShellCalendar;
struct ReminderResponse;

// The application's delegate: it answers what does not come from a view -
// the launch, the user's responses to reminder notifications, the request to
// quit (which must lose neither a recording nor an unsaved edit), the
// termination - and starts the window export when one was asked for.
//
// It exists before any window and holds the stores only weakly: the shell
// hands them over each time the main window's content appears, and every
// operation copes with any of them being absent. Main thread.
class MeetingAppDelegate : public QObject {
    Q_OBJECT

public:
    // What the delegate asks of the rest of the application.
    struct Actions {
        // The record/stop action (the shell's RecordingCoordinator::toggle).
        std::function<void()> record;
        // Shows, raises and activates the main window.
        std::function<void()> bringForward;
        // Ends the event loop normally (QCoreApplication::quit).
        std::function<void()> quit;
        // Starts the window export to this file (once per process).
        std::function<void(QString destination)> startExport;
        // Writes a line on the standard error (the export mode's report).
        std::function<void(const QString &line)> warn;
    };

    static inline const QString busyText =
        QStringLiteral("Kolvi is finishing the last task. Press New recording in a moment.");
    static inline const QString recordAction = QStringLiteral("kolvi.record");
    static inline const QString sourceKeyInfo = QStringLiteral("sourceKey");

    MeetingAppDelegate(LaunchArguments arguments, std::unique_ptr<QuitPrompt> prompt, Actions actions,
                       QObject *parent = nullptr);
    ~MeetingAppDelegate() override;

    // --- the weak references of the on-appear wiring ----------------------
    void setStore(MeetingStore *store);
    void setEngines(EngineSupervisor *engines);
    void setRouter(AppRouter *router);
    void setCalendar(ShellCalendar *calendar);
    MeetingStore *store() const;

    // The source key of a record action that came before the store, engines
    // and router were all known; clears it.
    std::optional<QString> takePendingReminder() { return std::exchange(m_pendingReminder, std::nullopt); }
    const std::optional<QString> &pendingReminder() const noexcept { return m_pendingReminder; }

    // --- launch -----------------------------------------------------------
    // Answers reminder responses from now on when the application has an
    // identity and engines may run; otherwise responses never reach it.
    void willFinishLaunching(MeetingReminders *reminders);

    // --- reminder responses -----------------------------------------------
    // A response to one of our reminders: "kolvi.record" with a source key
    // records the call; any other response selects (or creates) the call's
    // meeting and opens its page, except while recording or without a key,
    // when it only brings the application forward.
    void respond(const ReminderResponse &response);
    // Records the call with this source key, or holds the key until the
    // references are in place.
    void startFromReminder(const QString &sourceKey);

    // --- quitting ---------------------------------------------------------
    // The one quit request of every quit source (window, menu, tray, QML,
    // signals, the export). Stops a running recording, or waits for a stop
    // already under way (the live transcript gets a bounded wait either way),
    // then quits unless edits are left unsaved and the user keeps the
    // application open. A request while one is under way is ignored. Never
    // throws.
    QCoro::Task<> requestQuit();
    Q_INVOKABLE void quit();
    bool quitting() const noexcept { return m_quitting; }
    // The first run's "Restart app": a quit after which the application is
    // started again with `program` and `arguments` (pendingRelaunch(), which
    // the program runs once it has ended). A quit that does not happen (the
    // user keeps the application open) drops the restart, so that a later
    // quit never restarts the application.
    struct Relaunch {
        QString program;
        QStringList arguments;
    };
    void quitAndRelaunch(Relaunch relaunch);
    const std::optional<Relaunch> &pendingRelaunch() const noexcept { return m_pendingRelaunch; }
    // Whether the application may quit now that nothing records: true when
    // every save succeeds at once, else what the user chose in the prompt.
    // The export mode asks nobody (no one is there to answer): it says on the
    // standard error which changes could not be saved, and quits.
    QCoro::Task<bool> canClose(MeetingStore *store);
    // The application is about to end: the engines are shut down.
    void willTerminate();
    // How long the live transcript may take to finish when a recording is
    // stopped to quit (the audio is safe once the recorders stopped).
    void setLiveWait(std::chrono::milliseconds wait) { m_liveWait = wait; }

    // --- window export ------------------------------------------------------
    // With "--export-ui <file>": selects "--select-meeting" when it names a
    // meeting of the store, and starts the export, once per process.
    void exportWindowIfRequested();
    bool exportScheduled() const noexcept { return m_exportScheduled; }

    const LaunchArguments &arguments() const noexcept { return m_arguments; }

    // The export mode's line about changes that could not be saved: the
    // prompt's message, then each meeting's title and save failure.
    static QString unsavedReport(const MeetingStore &store);

private:
    QCoro::Task<bool> shouldTerminate();

    LaunchArguments m_arguments;
    std::unique_ptr<QuitPrompt> m_prompt;
    Actions m_actions;
    QPointer<MeetingStore> m_store;
    QPointer<EngineSupervisor> m_engines;
    QPointer<AppRouter> m_router;
    QPointer<ShellCalendar> m_calendar;
    std::optional<QString> m_pendingReminder;
    bool m_exportScheduled = false;
    bool m_quitting = false;
    std::optional<Relaunch> m_pendingRelaunch;
    std::chrono::milliseconds m_liveWait{std::chrono::seconds(10)};
};

} // namespace kolvi
