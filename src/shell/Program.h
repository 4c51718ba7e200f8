#pragma once

#include "FileChooser.h"
#include "LaunchArguments.h"
#include "QuitPrompt.h"
#include "Shell.h"
#include "ShellCalendar.h"
#include "engines/EngineSupervisor.h"
#include "store/MeetingStore.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QQuickWindow;

namespace kolvi {

class AppearanceSource;
class AudioAccess;
class FixedAppearanceSource;
class MainWindowHost;
class PlaybackBackend;
class TrayHost;
class UpdaterLink;

// The application as the program runs it: the shell with its state objects,
// the main window joined to them, and the tray item. main() makes one from
// the launch arguments; tests make one the same way, with the pieces they
// must replace given in the options. Main thread; needs a QApplication.
class Program : public QObject {
    Q_OBJECT

public:
    struct Options {
        LaunchArguments arguments;
        // The engines: their ports, the engine folder, the notes server's key
        // and the time limits; `enabled` is EngineSupervisor::shouldRun() at
        // creation. The store reaches the engines on these ports, with this
        // key and these port listeners.
        EngineSupervisor::Options engines;
        // The library and the recorders; the storage root comes from the
        // arguments when none is given here.
        MeetingStore::Options store;
        // What asks about unsaved changes at quit: a dialog by default.
        std::unique_ptr<QuitPrompt> quitPrompt;
        // The audio import's file chooser: the desktop's by default.
        std::shared_ptr<FileChooser> fileChooser;
        // What the first run, the settings and the capture mode ask of the
        // sound server: PulseAudio by default. The export asks nothing: the
        // call is taken as recordable, so that pictures stay the same on
        // every machine.
        std::shared_ptr<AudioAccess> audioAccess;
        // The calendar; by default the desktop's calendars, with reminders
        // through the desktop's notification service.
        std::function<std::unique_ptr<ShellCalendar>(bool enabled)> makeCalendar;
        // The session bus: the appearance, the reminders and the file
        // chooser portal.
        std::optional<QDBusConnection> bus;
        // Where the window's player plays: the sound server by default.
        std::shared_ptr<PlaybackBackend> playback;
        // How the export reports and how the application ends.
        Shell::Output output;
        // The first run's "Restart app": starts `program` with `arguments`
        // once this process has ended (it quits through the usual path, and
        // ended() hands the restart over if the quit happened).
        std::function<void(QString program, QStringList arguments)> relaunch;
        // SIGTERM, SIGINT and SIGHUP quit through the usual path.
        bool quitSignals = true;
        // The tray item, where the desktop has a tray (never in the export).
        bool tray = true;
    };

    explicit Program(Options options, QObject *parent = nullptr);
    ~Program() override;

    // Loads the main window and shows it (in the export mode shown only,
    // never raised), and puts the tray item up. Throws std::runtime_error
    // when the window cannot be loaded.
    void start();

    // The application has ended (its event loop returned): a restart the
    // quit kept goes to the options' `relaunch`.
    void ended();

    // Shows, raises and activates the main window (a second launch asks for
    // it).
    void showWindow();

    Shell &shell() const { return *m_shell; }
    MainWindowHost &host() const { return *m_host; }
    QQuickWindow *window() const;
    bool exporting() const noexcept { return m_exporting; }

private:
    void render(const QString &destination, bool sheet);
    void relaunch();
    // Lets the search index make its entries once the window has drawn its
    // first frame.
    void releaseSearchIndexAfterFirstFrame();

    LaunchArguments m_arguments;
    bool m_exporting = false;
    bool m_wantsTray = true;
    std::function<void(QString, QStringList)> m_relaunch;
    QDBusConnection m_bus;
    std::unique_ptr<AppearanceSource> m_appearance;
    FixedAppearanceSource *m_fixedAppearance = nullptr;
    std::unique_ptr<Shell> m_shell;
    std::unique_ptr<MainWindowHost> m_host;
    std::unique_ptr<UpdaterLink> m_updaterLink;
    std::unique_ptr<TrayHost> m_tray;
};

} // namespace kolvi
