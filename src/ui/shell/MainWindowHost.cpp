#include "MainWindowHost.h"

#include "AppInfo.h"
#include "AppRouter.h"
#include "AppearanceSource.h"
#include "PulseAudioAccess.h"
#include "QmlModules.h"
#include "UserDefaults.h"
#include "calendar/DesktopCalendarStore.h"
#include "connections/ConnectionsModel.h"
#include "onboarding/OnboardingModel.h"
#include "settings/SettingsModel.h"
#include "Theme.h"
#include "commands/CommandModel.h"
#include "commands/UpdaterLink.h"
#include "engines/EngineSupervisor.h"
#include "sidebar/SaveFailureBannerModel.h"
#include "sidebar/SidebarModel.h"
#include "store/MeetingStore.h"
#include "store/RecordingCoordinator.h"
#include "store/UndoManager.h"
#include "playback/AudioPlayback.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <stdexcept>

namespace kolvi {

MainWindowHost::MainWindowHost(MeetingStore *store, EngineSupervisor *engines, AppRouter *router, QObject *calendar,
                               AppearanceSource *appearance, RecordingCoordinator *recorder, QObject *updater,
                               QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_engines(engines)
    , m_router(router)
    , m_calendar(calendar)
    , m_appearance(appearance)
    , m_recorder(recorder)
    , m_undoManager(std::make_unique<UndoManager>())
    , m_updater(std::make_unique<UpdaterLink>(updater))
    , m_updaterObject(updater)
{
    if (!store || !engines || !router || !recorder)
        throw std::invalid_argument("The main window needs the store, the engines, the router and the recorder.");
    connect(&UserDefaults::shared(), &UserDefaults::onboardingDoneChanged, this,
            &MainWindowHost::showsOnboardingChanged);
}

// The engine, and with it the windows and the views bound to the view
// models, goes before the view models.
MainWindowHost::~MainWindowHost()
{
    // The windows of their own go first, each with its scene, while the
    // engine still runs.
    if (m_window) {
        QMetaObject::invokeMethod(m_window, "closeWindows");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    m_engine.reset();
}

namespace {

const QUrl mainWindowURL(QStringLiteral("qrc:/Kolvi/Shell/Main.qml"));

} // namespace

MainWindowHost::CompiledWindow::~CompiledWindow()
{
    // The component before its engine.
    component.reset();
    engine.reset();
}

std::unique_ptr<MainWindowHost::CompiledWindow> MainWindowHost::compile(AppearanceSource *appearance)
{
    auto compiled = std::make_unique<CompiledWindow>();
    compiled->engine = std::make_unique<QQmlApplicationEngine>();
    useQmlModules(*compiled->engine);
    // Controls that set no font of their own use the theme's pinned one.
    QGuiApplication::setFont(Theme::bodyFont());
    Theme::useAppearance(*compiled->engine, appearance);
    // Kept until the window is made, so that the engine makes it from this
    // compilation.
    compiled->component =
        std::make_unique<QQmlComponent>(compiled->engine.get(), mainWindowURL, QQmlComponent::PreferSynchronous);
    return compiled;
}

void MainWindowHost::setCompiled(std::unique_ptr<CompiledWindow> compiled)
{
    if (!m_engine)
        m_compiled = std::move(compiled);
}

void MainWindowHost::load()
{
    if (m_engine)
        return;
    if (!m_compiled)
        m_compiled = compile(m_appearance);
    m_engine = std::move(m_compiled->engine);
    connect(m_engine.get(), &QQmlEngine::quit, this, &MainWindowHost::quitRequested);
    connect(m_engine.get(), &QQmlEngine::exit, this, [this](int) { Q_EMIT quitRequested(); });

    m_sidebar = std::make_unique<SidebarModel>(*m_store, *m_engines, *m_router, *m_recorder, m_sidebarOptions);
    connect(m_sidebar.get(), &SidebarModel::connectionsRequested, this, &MainWindowHost::connectionsRequested);
    m_saveFailures = std::make_unique<SaveFailureBannerModel>(*m_store);
    m_commands = std::make_unique<CommandModel>(*m_store, *m_router, *m_recorder, *m_updater, m_undoManager.get());

    m_engine->setInitialProperties({{QStringLiteral("host"), QVariant::fromValue(this)}});
    m_engine->load(mainWindowURL);
    m_compiled.reset();
    // The engine connects its quit and exit to the application's when it
    // loads its first file; here the application decides, so QML only asks.
    QObject::disconnect(m_engine.get(), &QQmlEngine::quit, QCoreApplication::instance(), nullptr);
    QObject::disconnect(m_engine.get(), &QQmlEngine::exit, QCoreApplication::instance(), nullptr);
    const QList<QObject *> roots = m_engine->rootObjects();
    m_window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    if (!m_window)
        throw std::runtime_error("The main window could not be loaded.");
    // Followed here rather than through the window's QML property, whose
    // change reaches bindings late (or not at all) when the window is hidden
    // or shown from C++.
    connect(m_window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (m_windowShown == visible)
            return;
        m_windowShown = visible;
        Q_EMIT windowShownChanged();
    });
}

QQuickWindow *MainWindowHost::window() const
{
    return m_window;
}

void MainWindowHost::showWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void MainWindowHost::openSettings()
{
    if (m_window)
        QMetaObject::invokeMethod(m_window, "openSettings");
}

void MainWindowHost::openHistory(const QUuid &meeting)
{
    if (!m_window)
        return;
    QMetaObject::invokeMethod(m_window, "openHistory",
                              Q_ARG(QVariant, QVariant(meeting.toString(QUuid::WithoutBraces))));
}

QQuickWindow *MainWindowHost::attachedSheet(QQuickWindow *window) const
{
    if (!window)
        return nullptr;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *candidate : windows) {
        if (candidate != window && candidate->transientParent() == window && candidate->isVisible()
            && candidate->modality() != Qt::NonModal)
            return qobject_cast<QQuickWindow *>(candidate);
    }
    return nullptr;
}

QObject *MainWindowHost::sidebar() const
{
    return m_sidebar.get();
}

QObject *MainWindowHost::saveFailures() const
{
    return m_saveFailures.get();
}

QObject *MainWindowHost::commands() const
{
    return m_commands.get();
}

void MainWindowHost::setOnboardingAllowed(bool allowed)
{
    if (allowed == m_onboardingAllowed)
        return;
    m_onboardingAllowed = allowed;
    Q_EMIT showsOnboardingChanged();
}

bool MainWindowHost::showsOnboarding() const
{
    return m_onboardingAllowed && !UserDefaults::shared().onboardingDone();
}

void MainWindowHost::setAudioAccess(std::shared_ptr<AudioAccess> access)
{
    m_access = std::move(access);
}

namespace {

// The view model belongs to the view that asked for it; QML never collects it.
QObject *ownedBy(QObject *model, QObject *owner)
{
    model->setParent(owner);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

} // namespace

QObject *MainWindowHost::makeOnboarding(QObject *owner)
{
    if (!m_access)
        m_access = std::make_shared<PulseAudioAccess>();
    auto *model = new OnboardingModel(m_store, m_engines, m_access, &UserDefaults::shared());
    // Each showing of the access step has a model of its own.
    const auto followRelaunch = [this, model] {
        if (AccessStepModel *step = model->accessStep())
            connect(step, &AccessStepModel::relaunchRequested, this, &MainWindowHost::relaunchRequested,
                    Qt::UniqueConnection);
    };
    connect(model, &OnboardingModel::stepChanged, this, followRelaunch);
    followRelaunch();
    // Each time the user comes back to the application (the main window
    // becomes the active window again, or the application active), the
    // access step asks the sound server again: an input plugged in or chosen
    // meanwhile shows at once.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, model, [this, model](QWindow *focused) {
        if (focused && focused == static_cast<QWindow *>(m_window.data()))
            model->applicationActivated();
    });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, model, [model](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            model->applicationActivated();
    });
    return ownedBy(model, owner);
}

QObject *MainWindowHost::makeSettings(QObject *owner)
{
    if (!m_access)
        m_access = std::make_shared<PulseAudioAccess>();
    SettingsModel::Services services;
    services.access = m_access;
    services.defaults = &UserDefaults::shared();
    auto *model = new SettingsModel(m_store, m_engines, std::move(services));
    model->setCalendar(qobject_cast<DesktopCalendarStore *>(m_calendar));
    model->setUpdatesAvailable(m_updater->isAvailable());
    return ownedBy(model, owner);
}

QObject *MainWindowHost::makeConnections(QObject *owner)
{
    return ownedBy(new ConnectionsModel(&m_store->connections(), m_store), owner);
}

void MainWindowHost::setSidebarOptions(SidebarModel::Options options)
{
    m_sidebarOptions = std::move(options);
}

QString MainWindowHost::title() const
{
    return AppInfo::name();
}

void MainWindowHost::reportContentShown()
{
    Q_EMIT contentAppeared();
}

void MainWindowHost::reportContentHidden()
{
    Q_EMIT contentDisappeared();
}

} // namespace kolvi
