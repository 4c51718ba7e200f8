#include "Program.h"

#include "AppInfo.h"
#include "DesktopFileChooser.h"
#include "DesktopShellCalendar.h"
#include "DialogQuitPrompt.h"
#include "FixedAppearanceSource.h"
#include "FreedesktopNotifications.h"
#include "MainWindowHost.h"
#include "PortalAppearanceSource.h"
#include "PulseAudioAccess.h"
#include "Updater.h"
#include "WindowExport.h"
#include "calendar/DesktopCalendarStore.h"
#include "calendar/MeetingReminders.h"
#include "commands/UpdaterLink.h"
#include "presentation/SearchIndex.h"
#include "tray/TrayHost.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QQuickWindow>
#include <QTimer>

#include <chrono>

#include <stdexcept>

namespace kolvi {

namespace {

QUrl engineAddress(quint16 port, const QString &path = {})
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port) + path);
}

} // namespace

Program::Program(Options options, QObject *parent)
    : QObject(parent)
    , m_arguments(options.arguments)
    , m_exporting(options.arguments.value(QStringLiteral("--export-ui")).has_value())
    , m_wantsTray(options.tray && !m_exporting)
    , m_relaunch(std::move(options.relaunch))
    , m_bus(options.bus.value_or(QDBusConnection::sessionBus()))
{
    const QDBusConnection bus = m_bus;
    // The export's appearance is fixed by "--appearance"; otherwise the
    // desktop's is followed.
    if (m_arguments.forcedDarkAppearance()) {
        auto fixed = std::make_unique<FixedAppearanceSource>(false);
        m_fixedAppearance = fixed.get();
        m_appearance = std::move(fixed);
    } else {
        m_appearance = std::make_unique<PortalAppearanceSource>(bus);
    }

    // The window compiles while the library's records load (main() started
    // reading them); the store then takes them.
    std::unique_ptr<MainWindowHost::CompiledWindow> compiled = MainWindowHost::compile(m_appearance.get());

    Shell::Options shell;
    shell.arguments = m_arguments;
    shell.quitPrompt = options.quitPrompt ? std::move(options.quitPrompt) : std::make_unique<DialogQuitPrompt>();
    shell.fileChooser = options.fileChooser ? std::move(options.fileChooser) : std::make_shared<DesktopFileChooser>(bus);
    shell.playback = std::move(options.playback);
    shell.output = std::move(options.output);

    // One way of asking the sound server for the first run, the settings
    // and the capture mode: whether it offers a monitor of the default
    // output, so that the call can be recorded, is asked off the main thread
    // when the window's content appears and each time the capture menu is
    // built (an output can come or go meanwhile). Nothing waits for it: the
    // call counts as recordable until the answer says otherwise.
    const std::shared_ptr<AudioAccess> audioAccess =
        options.audioAccess ? std::move(options.audioAccess) : std::make_shared<PulseAudioAccess>();
    if (!m_exporting)
        shell.audioAccess = audioAccess;

    // The store reaches the engines where the supervisor runs them.
    shell.engines = std::move(options.engines);
    shell.store = std::move(options.store);
    shell.store.speechBaseURL = engineAddress(shell.engines.host.speechPort);
    shell.store.notesBaseURL = engineAddress(shell.engines.host.notesPort);
    shell.store.notesHealthURL = engineAddress(shell.engines.host.notesPort, QStringLiteral("/health"));
    shell.store.portListeners = shell.engines.listeners;
    if (shell.engines.keyFile)
        shell.store.notesKeyFile = shell.engines.keyFile;

    if (options.makeCalendar) {
        shell.makeCalendar = std::move(options.makeCalendar);
    } else {
        // The one set of reminders: the calendar store schedules them, the
        // meeting store removes the one of the call it starts recording, the
        // delegate answers the user's responses.
        const auto reminders = std::make_shared<MeetingReminders>(std::make_shared<FreedesktopNotifications>(bus));
        shell.store.reminders = reminders;
        shell.makeCalendar = [reminders](bool enabled) -> std::unique_ptr<ShellCalendar> {
            return std::make_unique<DesktopShellCalendar>(
                std::make_unique<DesktopCalendarStore>(enabled, nullptr, reminders));
        };
    }

    // The search field's entries for the library are made on worker threads
    // once the window has drawn its first frame (start()): made meanwhile,
    // they would take the processors the window needs.
    SearchIndex::shared().holdBuilds();
    m_shell = std::make_unique<Shell>(std::move(shell));
    if (options.quitSignals)
        m_shell->listenForQuitSignals();
    m_shell->delegate().willFinishLaunching(m_shell->calendar() ? m_shell->calendar()->reminders() : nullptr);

    QObject *calendarStore = m_shell->calendar() ? m_shell->calendar()->store() : nullptr;
    m_host = std::make_unique<MainWindowHost>(&m_shell->store(), &m_shell->engines(), &m_shell->router(),
                                              calendarStore, m_appearance.get(), &m_shell->recorder(),
                                              &m_shell->updater());
    // The sidebar's capture-mode menu offers the call as the sound server
    // last said, and asks it again as the menu opens.
    SidebarModel::Options sidebar;
    sidebar.meetingAudio = &m_shell->meetingAudio();
    m_host->setSidebarOptions(std::move(sidebar));
    m_host->setCompiled(std::move(compiled));
    m_host->setPlayback(&m_shell->player());
    m_host->setAudioAccess(audioAccess);
    // The export shows the first-run flow only when asked to.
    m_host->setOnboardingAllowed(m_arguments.onboardingAllowed());

    Shell::Window window;
    window.bringForward = [this] { m_host->showWindow(); };
    window.openHistory = [this](QUuid meeting) { m_host->openHistory(meeting); };
    window.forceAppearance = [this](bool dark) {
        if (m_fixedAppearance)
            m_fixedAppearance->setDark(dark);
    };
    window.render = [this](QString destination, bool sheet) { render(destination, sheet); };
    window.mainWindow = [this]() -> QWindow * { return m_host->window(); };
    m_shell->setWindow(std::move(window));

    connect(m_host.get(), &MainWindowHost::contentAppeared, m_shell.get(), &Shell::contentAppeared);
    connect(m_host.get(), &MainWindowHost::contentDisappeared, m_shell.get(), &Shell::contentDisappeared);
    connect(m_host.get(), &MainWindowHost::quitRequested, &m_shell->delegate(), &MeetingAppDelegate::quit);
    connect(m_host.get(), &MainWindowHost::relaunchRequested, this, &Program::relaunch);
}

// The tray and the window go before the shell whose objects they show.
Program::~Program()
{
    m_tray.reset();
    m_updaterLink.reset();
    m_host.reset();
}

void Program::start()
{
    m_host->load();
    // A window the export renders is shown, never raised: the offscreen
    // platform has no stacking to change.
    if (m_exporting && m_host->window())
        m_host->window()->show();
    else
        m_host->showWindow();
    releaseSearchIndexAfterFirstFrame();

    // The tray item, where the desktop has a tray; the export shows only the
    // window.
    if (!m_wantsTray)
        return;
    m_updaterLink = std::make_unique<UpdaterLink>(&m_shell->updater());
    TrayItem::Actions actions;
    actions.showWindow = [this] { m_host->showWindow(); };
    actions.openSettings = [this] { m_host->openSettings(); };
    actions.quit = [this] { m_shell->delegate().quit(); };
    // Made now, or when the desktop's tray starts later.
    m_tray = std::make_unique<TrayHost>(
        [this, actions] {
            return std::make_unique<TrayItem>(m_shell->store(), m_shell->engines(), m_shell->recorder(),
                                              *m_updaterLink, actions);
        },
        m_bus);
}

void Program::releaseSearchIndexAfterFirstFrame()
{
    const auto release = [] { SearchIndex::shared().releaseBuilds(); };
    QQuickWindow *window = m_host->window();
    if (!window) {
        release();
        return;
    }
    connect(window, &QQuickWindow::frameSwapped, this, release,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    // A window the desktop does not let draw (kept hidden, on no screen)
    // holds the entries back no longer than this.
    QTimer::singleShot(std::chrono::seconds(2), this, release);
}

void Program::showWindow()
{
    m_host->showWindow();
}

QQuickWindow *Program::window() const
{
    return m_host->window();
}

// Writes the main window, or its attached sheet, to the file.
void Program::render(const QString &destination, bool sheet)
{
    using WindowExport::ExportError;
    QQuickWindow *window = m_host->window();
    if (!window || !window->isVisible())
        throw ExportError(ExportError::Kind::windowUnavailable);
    QQuickWindow *target = window;
    if (sheet) {
        target = m_host->attachedSheet(window);
        if (!target)
            throw ExportError(ExportError::Kind::windowUnavailable);
    }
    WindowExport::write(target, destination, m_host->attachedSheet(target));
    if (sheet)
        target->close();
}

void Program::relaunch()
{
    const QString program = QCoreApplication::applicationFilePath();
    // A program that cannot be started again is said, and this one stays.
    if (!QFileInfo(program).isExecutable() || !m_relaunch) {
        m_shell->store().setError(QStringLiteral("Could not restart %1. Quit and open it again.").arg(AppInfo::name()));
        return;
    }
    // The restart is kept until the quit has happened: a quit the user
    // cancels drops it.
    m_shell->delegate().quitAndRelaunch({program, m_arguments.list().mid(1)});
}

void Program::ended()
{
    if (const std::optional<MeetingAppDelegate::Relaunch> &pending = m_shell->delegate().pendingRelaunch();
        pending && m_relaunch)
        m_relaunch(pending->program, pending->arguments);
}

} // namespace kolvi
