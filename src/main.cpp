// The program: reads the launch arguments from the raw argv, prepares the
// export mode's environment, keeps one process per library, builds the shell
// and joins it to the main window.

#include "AppIdentity.h"
#include "AppInfo.h"
#include "AppPaths.h"
#include "DesktopShellCalendar.h"
#include "DialogQuitPrompt.h"
#include "ExportEnvironment.h"
#include "FixedAppearanceSource.h"
#include "FreedesktopNotifications.h"
#include "LaunchArguments.h"
#include "MainWindowHost.h"
#include "PortalAppearanceSource.h"
#include "PulseAudioAccess.h"
#include "Shell.h"
#include "ShellCalendar.h"
#include "SingleInstance.h"
#include "Updater.h"
#include "WindowExport.h"
#include "calendar/DesktopCalendarStore.h"
#include "calendar/MeetingReminders.h"
#include "commands/UpdaterLink.h"
#include "tray/TrayHost.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QProcess>
#include <QQuickWindow>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

using namespace kolvi;

namespace {

void printLine(std::FILE *stream, const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stream);
    std::fflush(stream);
}

// Writes the main window, or its attached sheet, to the file.
void render(MainWindowHost &host, const QString &destination, bool sheet)
{
    using WindowExport::ExportError;
    QQuickWindow *window = host.window();
    if (!window || !window->isVisible())
        throw ExportError(ExportError::Kind::windowUnavailable);
    QQuickWindow *target = window;
    if (sheet) {
        target = host.attachedSheet(window);
        if (!target)
            throw ExportError(ExportError::Kind::windowUnavailable);
    }
    WindowExport::write(target, destination, host.attachedSheet(target));
    if (sheet)
        target->close();
}

} // namespace

int main(int argc, char **argv)
{
    const LaunchArguments arguments = LaunchArguments::fromArgv(argc, argv);
    AppIdentity::setApplicationId(QStringLiteral(KOLVI_APP_ID));
    const bool exporting = arguments.value(QStringLiteral("--export-ui")).has_value();
    if (exporting)
        prepareExportEnvironment(arguments);

    QApplication app(argc, argv);
    QApplication::setApplicationName(AppInfo::name());
    QApplication::setApplicationDisplayName(AppInfo::name());
    QGuiApplication::setDesktopFileName(QStringLiteral(KOLVI_APP_ID));
    // Closing the main window leaves the application running (in the tray).
    QApplication::setQuitOnLastWindowClosed(false);

    // The first run's "Restart app" starts the new instance only once this
    // one has let go of its library (after `instance` below has gone), so
    // that the new one does not just hand over to this one and end.
    struct RelaunchAtExit {
        std::optional<std::pair<QString, QStringList>> command;
        ~RelaunchAtExit()
        {
            if (command)
                QProcess::startDetached(command->first, command->second);
        }
    } relaunch;

    // One process per library: a second launch shows the first one's window.
    const QString library = arguments.storageRoot().value_or(AppPaths::defaultLibraryFolder().value_or(QString()));
    SingleInstance instance(library, AppIdentity::applicationId());
    if (!library.isEmpty() && !instance.lock()) {
        if (exporting) {
            printLine(stderr, QStringLiteral("Window export failed: ") + instance.lockFailure());
            return 1;
        }
        if (SingleInstance::activateOther(library, AppIdentity::applicationId(), QDBusConnection::sessionBus()))
            return 0;
        printLine(stderr, instance.lockFailure());
        return 1;
    }
    if (!exporting)
        instance.listen(QDBusConnection::sessionBus());

    // The export's appearance is fixed by "--appearance"; otherwise the
    // desktop's is followed.
    std::unique_ptr<AppearanceSource> appearance;
    FixedAppearanceSource *fixedAppearance = nullptr;
    if (arguments.forcedDarkAppearance()) {
        auto fixed = std::make_unique<FixedAppearanceSource>(false);
        fixedAppearance = fixed.get();
        appearance = std::move(fixed);
    } else {
        appearance = std::make_unique<PortalAppearanceSource>();
    }

    // The one set of reminders: the calendar store schedules them, the
    // meeting store removes the one of the call it starts recording, the
    // delegate answers the user's responses.
    const auto reminders =
        std::make_shared<MeetingReminders>(std::make_shared<FreedesktopNotifications>(QDBusConnection::sessionBus()));

    Shell::Options options;
    options.arguments = arguments;
    options.quitPrompt = std::make_unique<DialogQuitPrompt>();
    // Whether the sound server offers a monitor of the default output, so
    // that meeting audio can be recorded (the probe answers within its own
    // time limit). The export pictures stay the same on every machine.
    const auto meetingAudioNow = [exporting] { return exporting || PulseAudioAccess::probe({}).meetingAudioSupported; };
    const bool meetingAudio = meetingAudioNow();
    options.meetingAudioAvailable = meetingAudioNow;
    options.store.meetingAudioAvailable = meetingAudio;
    options.store.reminders = reminders;
    options.makeCalendar = [reminders](bool enabled) -> std::unique_ptr<ShellCalendar> {
        return std::make_unique<DesktopShellCalendar>(std::make_unique<DesktopCalendarStore>(enabled, nullptr, reminders));
    };
    Shell shell(std::move(options));
    shell.listenForQuitSignals();
    shell.delegate().willFinishLaunching(shell.calendar() ? shell.calendar()->reminders() : nullptr);

    QObject *calendarStore = shell.calendar() ? shell.calendar()->store() : nullptr;
    MainWindowHost host(&shell.store(), &shell.engines(), &shell.router(), calendarStore, appearance.get(),
                        &shell.recorder(), &shell.updater());
    // The sidebar's capture-mode menu offers the call as the shell decided.
    SidebarModel::Options sidebar;
    sidebar.meetingAudioAvailable = [meetingAudio] { return meetingAudio; };
    host.setSidebarOptions(std::move(sidebar));
    host.setPlayback(&shell.player());
    // The export shows the first-run flow only when asked to.
    host.setOnboardingAllowed(arguments.onboardingAllowed());
    Shell::Window window;
    window.bringForward = [&host] { host.showWindow(); };
    window.openHistory = [&host](QUuid meeting) { host.openHistory(meeting); };
    window.forceAppearance = [fixedAppearance](bool dark) {
        if (fixedAppearance)
            fixedAppearance->setDark(dark);
    };
    window.render = [&host](QString destination, bool sheet) { render(host, destination, sheet); };
    shell.setWindow(std::move(window));

    QObject::connect(&host, &MainWindowHost::contentAppeared, &shell, &Shell::contentAppeared);
    QObject::connect(&host, &MainWindowHost::contentDisappeared, &shell, &Shell::contentDisappeared);
    QObject::connect(&host, &MainWindowHost::quitRequested, &shell.delegate(), &MeetingAppDelegate::quit);
    QObject::connect(&host, &MainWindowHost::relaunchRequested, &shell, [&relaunch, &shell, &arguments] {
        const QString program = QCoreApplication::applicationFilePath();
        // A program that cannot be started again is said, and this one stays.
        if (!QFileInfo(program).isExecutable()) {
            shell.store().setError(QStringLiteral("Could not restart %1. Quit and open it again.").arg(AppInfo::name()));
            return;
        }
        shell.delegate().quitAndRelaunch({program, arguments.list().mid(1)});
    });
    QObject::connect(&instance, &SingleInstance::activationRequested, &host, &MainWindowHost::showWindow);

    try {
        host.load();
    } catch (const std::exception &error) {
        printLine(stderr, QString::fromUtf8(error.what()));
        return 1;
    }
    // A window the export renders is shown, never raised: the offscreen
    // platform has no stacking to change.
    if (exporting && host.window())
        host.window()->show();
    else
        host.showWindow();

    // The tray item, where the desktop has a tray; the export shows only the
    // window.
    UpdaterLink updaterLink(&shell.updater());
    std::unique_ptr<TrayHost> tray;
    if (!exporting) {
        TrayItem::Actions trayActions;
        trayActions.showWindow = [&host] { host.showWindow(); };
        trayActions.openSettings = [&host] { host.openSettings(); };
        trayActions.quit = [&shell] { shell.delegate().quit(); };
        // Made now or when the desktop's tray starts later.
        tray = std::make_unique<TrayHost>([&shell, &updaterLink, trayActions] {
            return std::make_unique<TrayItem>(shell.store(), shell.engines(), shell.recorder(), updaterLink,
                                              trayActions);
        });
    }
    const int status = app.exec();
    // The restart a quit kept, started once the library is let go.
    if (const std::optional<MeetingAppDelegate::Relaunch> &pending = shell.delegate().pendingRelaunch())
        relaunch.command = std::pair(pending->program, pending->arguments);
    return status;
}
