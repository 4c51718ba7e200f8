#pragma once

#include "AppRouter.h"
#include "AppearanceSource.h"
#include "engines/EngineSupervisor.h"
#include "sidebar/SidebarModel.h"
#include "store/MeetingStore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

Q_MOC_INCLUDE("playback/AudioPlayback.h")
Q_MOC_INCLUDE("store/RecordingCoordinator.h")
Q_MOC_INCLUDE("store/UndoManager.h")

#include <memory>

class QQmlApplicationEngine;
class QQmlComponent;
class QQuickWindow;

namespace kolvi {

class AudioAccess;
class AudioPlayback;
class CommandModel;
class RecordingCoordinator;
class UndoManager;
class SaveFailureBannerModel;
class UpdaterLink;

// The main window and the QML engine behind it. load() makes the engine with
// the long-lived state objects available to the views and loads the window
// (hidden until showWindow()). The window's root content is shown while the
// window is visible: each time it appears anew contentAppeared() is emitted
// (the on-appear wiring runs on it), and contentDisappeared() when it goes.
//
// QML's quit (Qt.quit()) and the window's quit command emit quitRequested();
// the application decides whether to quit, so the engine never quits it.
//
// The window's sidebar, its save-failure banner and its menu bar show the
// view models the host makes over the state objects when it loads (sidebar,
// saveFailures, commands); the sidebar's "Calendar & connections" button reaches the
// application as connectionsRequested().
//
// Modal sheets (the version-history sheet) are windows of their own, with the
// main window as their transient parent and window-modal: attachedSheet()
// finds the one attached to a window.
class MainWindowHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main window's host is made by the application")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(kolvi::AppRouter *router READ router CONSTANT)
    Q_PROPERTY(QObject *calendar READ calendar CONSTANT)
    Q_PROPERTY(kolvi::AppearanceSource *appearance READ appearance CONSTANT)
    // The state objects the views hand on to their view models: the store,
    // the engines, the one record toggle, the window's one player (null when
    // the application gives none) and the window's undo history.
    Q_PROPERTY(kolvi::MeetingStore *store READ store CONSTANT)
    Q_PROPERTY(kolvi::EngineSupervisor *engines READ engines CONSTANT)
    Q_PROPERTY(kolvi::RecordingCoordinator *recorder READ recorder CONSTANT)
    Q_PROPERTY(kolvi::AudioPlayback *playback READ playback CONSTANT)
    Q_PROPERTY(kolvi::UndoManager *undoManager READ undoManager CONSTANT)
    // The view models of the sidebar (SidebarModel), the save-failure banner
    // (SaveFailureBannerModel) and the menu bar (CommandModel); null until
    // load().
    Q_PROPERTY(QObject *sidebar READ sidebar CONSTANT)
    Q_PROPERTY(QObject *saveFailures READ saveFailures CONSTANT)
    Q_PROPERTY(QObject *commands READ commands CONSTANT)
    // Whether the main window is visible, and so its root content shown.
    Q_PROPERTY(bool windowShown READ windowShown NOTIFY windowShownChanged)
    // The first-run flow takes the window's place while it is not done (and
    // the program allows it, see setOnboardingAllowed()).
    Q_PROPERTY(bool showsOnboarding READ showsOnboarding NOTIFY showsOnboardingChanged)
    // The application's updater as given (null when there is none), for the
    // settings window's updates tab.
    Q_PROPERTY(QObject *updater READ updater CONSTANT)

public:
    // `calendar` is the calendar store (DesktopCalendarStore); the window only
    // hands it on. `recorder` is the application's one record toggle, and
    // `updater` the application's updater, or null when there is none (see
    // UpdaterLink for what the menus read of it). Store, engines, router and
    // recorder must be given. None of the objects is owned; all must outlive
    // the host.
    MainWindowHost(MeetingStore *store, EngineSupervisor *engines, AppRouter *router, QObject *calendar,
                   AppearanceSource *appearance, RecordingCoordinator *recorder, QObject *updater,
                   QObject *parent = nullptr);
    ~MainWindowHost() override;

    // The main window's QML engine with the window compiled but not made.
    // Compiling (the views' modules and types) is a good part of making the
    // window and needs none of the state objects, so the program compiles
    // before it opens the library, while the records load on other threads.
    struct CompiledWindow {
        std::unique_ptr<QQmlApplicationEngine> engine;
        std::unique_ptr<QQmlComponent> component;
        ~CompiledWindow();
    };
    // Makes the engine the window will use, with the views' modules and the
    // theme following `appearance` (not owned; the host's own, outliving
    // it), and compiles the window.
    static std::unique_ptr<CompiledWindow> compile(AppearanceSource *appearance);
    // The window compile() made for this host, used by load(); without one,
    // load() compiles.
    void setCompiled(std::unique_ptr<CompiledWindow> compiled);

    // Makes the engine and loads the main window; a second call does nothing.
    // Throws std::runtime_error when the window cannot be loaded (a fault of
    // the build).
    void load();
    // The main window, once loaded.
    QQuickWindow *window() const;
    QQmlApplicationEngine *engine() const { return m_engine.get(); }
    // Shows the main window, brings it to the front and asks for the focus.
    void showWindow();
    // Opens the settings window, or brings it forward when it is open.
    void openSettings();
    // Opens the version-history sheet of the meeting over the main window (a
    // placeholder until the history view exists). Nothing happens while the
    // window's content is not shown.
    void openHistory(const QUuid &meeting);
    // The visible, window-modal window whose transient parent is `window`;
    // none when no sheet is attached.
    QQuickWindow *attachedSheet(QQuickWindow *window) const;

    QString title() const;
    MeetingStore *store() const { return m_store; }
    EngineSupervisor *engines() const { return m_engines; }
    AppRouter *router() const { return m_router; }
    QObject *calendar() const { return m_calendar; }
    AppearanceSource *appearance() const { return m_appearance; }
    RecordingCoordinator *recorder() const { return m_recorder; }
    AudioPlayback *playback() const { return m_playback; }
    UndoManager *undoManager() const { return m_undoManager.get(); }
    bool windowShown() const { return m_windowShown; }
    QObject *sidebar() const;
    QObject *saveFailures() const;
    QObject *commands() const;

    // How the sidebar asks whether the call can be recorded now
    // (meetingAudio, asked again each time its capture-mode menu is built) and
    // its recording clock; used by load(), so set before it. By default
    // meeting audio is offered and the clock is the system's.
    void setSidebarOptions(SidebarModel::Options options);
    // The window's one player (the selected meeting's audio); set before
    // load(). Not owned; must outlive the host.
    void setPlayback(AudioPlayback *playback) { m_playback = playback; }

    // Whether the window may show the first-run flow at all: the program
    // allows it except in the export mode without "--show-onboarding"; off
    // by default, so that pictures and tests of the frame show its content.
    void setOnboardingAllowed(bool allowed);
    bool showsOnboarding() const;
    // What the first-run access step and the settings window ask of the
    // sound server; by default PulseAudio. Set before load().
    void setAudioAccess(std::shared_ptr<AudioAccess> access);
    QObject *updater() const { return m_updaterObject; }

    // The view models of the first-run flow (OnboardingModel), the settings
    // window (SettingsModel) and the connections window (ConnectionsModel),
    // made for one showing: each belongs to `owner` (the view) and goes with
    // it.
    Q_INVOKABLE QObject *makeOnboarding(QObject *owner);
    Q_INVOKABLE QObject *makeSettings(QObject *owner);
    Q_INVOKABLE QObject *makeConnections(QObject *owner);

    // Called by the window's root content.
    Q_INVOKABLE void reportContentShown();
    Q_INVOKABLE void reportContentHidden();

Q_SIGNALS:
    void contentAppeared();
    void contentDisappeared();
    void quitRequested();
    void windowShownChanged();
    // The sidebar's "Calendar & connections" button was pressed: the
    // application opens the connections sheet.
    void connectionsRequested();
    void showsOnboardingChanged();
    // The first run's "Restart app": the program starts a new instance and
    // quits through its normal path.
    void relaunchRequested();

private:
    QPointer<MeetingStore> m_store;
    QPointer<EngineSupervisor> m_engines;
    QPointer<AppRouter> m_router;
    QPointer<QObject> m_calendar;
    QPointer<AppearanceSource> m_appearance;
    RecordingCoordinator *m_recorder;
    AudioPlayback *m_playback = nullptr;
    std::unique_ptr<UndoManager> m_undoManager;
    SidebarModel::Options m_sidebarOptions;
    std::unique_ptr<UpdaterLink> m_updater;
    QPointer<QObject> m_updaterObject;
    std::shared_ptr<AudioAccess> m_access;
    bool m_onboardingAllowed = false;
    std::unique_ptr<SidebarModel> m_sidebar;
    std::unique_ptr<SaveFailureBannerModel> m_saveFailures;
    std::unique_ptr<CommandModel> m_commands;
    std::unique_ptr<CompiledWindow> m_compiled;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QPointer<QQuickWindow> m_window;
    bool m_windowShown = false;
};

} // namespace kolvi
