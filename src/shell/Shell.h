#pragma once

#include "FileChooser.h"
#include "LaunchArguments.h"
#include "MeetingAppDelegate.h"
#include "QuitPrompt.h"
#include "ShellCalendar.h"
#include "UpdateDriver.h"
#include "audio/MeetingAudioCheck.h"
#include "engines/EngineSupervisor.h"
#include "store/MeetingStore.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kolvi {

class AppRouter;
class AudioImport;
class AudioPlayback;
class CancelToken;
class Latch;
class QuitSignals;
class RecordingCoordinator;
class RecordingEngines;
class PlaybackBackend;
class SelectedMeetingAudio;
class Updater;

// The application object: the delegate and the five long-lived state objects
// - store, engines, router, calendar, updater - built once, in that order,
// and the work that runs each time the main window's content appears (the
// on-appear wiring, the start-up task that starts the speech engine, the
// preview task), the window export and the quit signals. Main thread.
class Shell : public QObject {
    Q_OBJECT

public:
    // What the shell asks of the main window; set once the window exists.
    struct Window {
        // Shows, raises and activates the main window.
        std::function<void()> bringForward;
        // Opens the version-history sheet of a meeting.
        std::function<void(QUuid meeting)> openHistory;
        // Forces the dark (true) or light appearance.
        std::function<void(bool dark)> forceAppearance;
        // Writes the main window (with `sheet`, its attached sheet) to a PNG
        // file; throws with the description for the user when it cannot.
        std::function<void(QString destination, bool sheet)> render;
        // The main window, which the audio import's file chooser belongs to.
        std::function<QWindow *()> mainWindow;
    };

    // How the export reports and ends; the defaults write to the standard
    // streams and end the process.
    struct Output {
        std::function<void(const QString &line)> out;
        std::function<void(const QString &line)> err;
        // Ends the process at once with the status, the streams flushed.
        std::function<void(int status)> exitNow;
        // Ends the event loop normally once the quit request allows it.
        std::function<void()> quit;
    };

    struct Options {
        LaunchArguments arguments;
        // The store's options; the storage root is taken from the arguments
        // when these name none.
        MeetingStore::Options store;
        // The engines' options; `enabled` is replaced by
        // EngineSupervisor::shouldRun() at creation.
        EngineSupervisor::Options engines;
        // Makes the calendar store; `enabled` is shouldRun() at that moment.
        // None leaves the application without a calendar.
        std::function<std::unique_ptr<ShellCalendar>(bool enabled)> makeCalendar;
        // Where the window's player plays; none plays through the sound
        // server.
        std::shared_ptr<PlaybackBackend> playback;
        // The update framework; none in the product (updates unavailable).
        std::unique_ptr<UpdateDriver> updateDriver;
        // What asks the user about unsaved changes at quit.
        std::unique_ptr<QuitPrompt> quitPrompt;
        // The file chooser of the audio import; none leaves the import
        // without one (its request is lowered at once).
        std::shared_ptr<FileChooser> fileChooser;
        // What the sound server lets the application record: whether it
        // offers a monitor of the default output decides whether the next
        // recording can take the call. Asked (off the main thread) each time
        // the main window's content appears and whenever the sidebar's
        // capture menu is built, since an output can come (the sound server
        // started after the application) or go. None: the call is taken as
        // recordable and nobody is asked (the export).
        std::shared_ptr<AudioAccess> audioAccess;
        Output output;
        // The export's least wait, and how long it waits at most for the
        // preview to be applied on top of that.
        std::chrono::milliseconds exportWait{std::chrono::seconds(3)};
        std::chrono::milliseconds previewLimit{std::chrono::seconds(30)};
    };

    explicit Shell(Options options, QObject *parent = nullptr);
    ~Shell() override;

    MeetingAppDelegate &delegate() const { return *m_delegate; }
    MeetingStore &store() const { return *m_store; }
    EngineSupervisor &engines() const { return *m_engines; }
    AppRouter &router() const { return *m_router; }
    ShellCalendar *calendar() const { return m_calendar.get(); }
    Updater &updater() const { return *m_updater; }
    RecordingCoordinator &recorder() const { return *m_coordinator; }
    // The window's one player, kept on the selected meeting's saved audio.
    AudioPlayback &player() const { return *m_player; }
    // The audio import that answers the router's request.
    AudioImport &audioImport() const { return *m_import; }
    // Whether the call can be recorded now, as the sound server last said.
    MeetingAudioCheck &meetingAudio() const { return *m_meetingAudio; }
    const LaunchArguments &arguments() const noexcept { return m_arguments; }

    void setWindow(Window window) { m_window = std::move(window); }

    // Routes SIGTERM, SIGINT and SIGHUP into the one quit request.
    void listenForQuitSignals();

    // The main window's content was shown anew: the on-appear wiring, then
    // the start-up task and the preview task. Safe to repeat.
    void contentAppeared();
    // The content went away: its tasks are cancelled and the player stops.
    void contentDisappeared();

    // The on-appear wiring alone, in its order.
    void wire();

    // Whether the preview of the current appearance has been applied.
    bool previewApplied() const;

private:
    QCoro::Task<> startup(std::shared_ptr<CancelToken> token);
    QCoro::Task<> preview(std::shared_ptr<CancelToken> token, QPointer<Latch> applied);
    void applyPreview();
    void startExport(QString destination);
    QCoro::Task<> runExport(QString destination);
    void notesGenerationChanged();
    void followMeetingAudio();

    LaunchArguments m_arguments;
    Options m_options;
    Window m_window;
    std::unique_ptr<MeetingAppDelegate> m_delegate;
    std::unique_ptr<MeetingStore> m_store;
    std::unique_ptr<EngineSupervisor> m_engines;
    std::unique_ptr<AppRouter> m_router;
    std::unique_ptr<ShellCalendar> m_calendar;
    std::unique_ptr<Updater> m_updater;
    std::unique_ptr<RecordingEngines> m_recordingEngines;
    std::unique_ptr<RecordingCoordinator> m_coordinator;
    std::unique_ptr<AudioPlayback> m_player;
    std::unique_ptr<SelectedMeetingAudio> m_selectedAudio;
    std::unique_ptr<AudioImport> m_import;
    std::unique_ptr<MeetingAudioCheck> m_meetingAudio;
    // The capture mode was moved to the microphone's because the call could
    // not be recorded; it goes back once it can, unless chosen meanwhile.
    bool m_meetingAudioWithdrawn = false;
    bool m_followingMeetingAudio = false;
    QuitSignals *m_signals = nullptr;
    std::shared_ptr<CancelToken> m_contentTasks;
    // Opened once the preview of the latest appearance has been applied.
    QPointer<Latch> m_previewApplied;
    bool m_notesRunning = false;
};

} // namespace kolvi
