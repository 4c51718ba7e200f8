#pragma once

#include "AppRouter.h"
#include "AppearanceSource.h"
#include "engines/EngineSupervisor.h"
#include "store/MeetingStore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlApplicationEngine;
class QQuickWindow;

namespace kolvi {

class RecordingCoordinator;

// The main window and the QML engine behind it. load() makes the engine with
// the long-lived state objects available to the views and loads the window
// (hidden until showWindow()). The window's root content is shown while the
// window is visible: each time it appears anew contentAppeared() is emitted
// (the on-appear wiring runs on it), and contentDisappeared() when it goes.
//
// QML's quit (Qt.quit()) and the window's quit command emit quitRequested();
// the application decides whether to quit, so the engine never quits it.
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
    // Whether the main window is visible, and so its root content shown.
    Q_PROPERTY(bool windowShown READ windowShown NOTIFY windowShownChanged)

public:
    // `calendar` is the calendar store (MacCalendarStore); the window only
    // hands it on. None of the objects is owned; all must outlive the host.
    MainWindowHost(MeetingStore *store, EngineSupervisor *engines, AppRouter *router, QObject *calendar,
                   AppearanceSource *appearance, QObject *parent = nullptr);
    // The program's form: the record toggle and the updater are not used yet.
    MainWindowHost(MeetingStore *store, EngineSupervisor *engines, AppRouter *router, QObject *calendar,
                   AppearanceSource *appearance, RecordingCoordinator *recorder, QObject *updater,
                   QObject *parent = nullptr)
        : MainWindowHost(store, engines, router, calendar, appearance, parent)
    {
        Q_UNUSED(recorder);
        Q_UNUSED(updater);
    }
    ~MainWindowHost() override;

    // Makes the engine and loads the main window; a second call does nothing.
    // Throws std::runtime_error when the window cannot be loaded (a fault of
    // the build).
    void load();
    // The main window, once loaded.
    QQuickWindow *window() const;
    QQmlApplicationEngine *engine() const { return m_engine.get(); }
    // Shows the main window, brings it to the front and asks for the focus.
    void showWindow();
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
    bool windowShown() const { return m_windowShown; }

    // Called by the window's root content.
    Q_INVOKABLE void reportContentShown();
    Q_INVOKABLE void reportContentHidden();

Q_SIGNALS:
    void contentAppeared();
    void contentDisappeared();
    void quitRequested();
    void windowShownChanged();

private:
    QPointer<MeetingStore> m_store;
    QPointer<EngineSupervisor> m_engines;
    QPointer<AppRouter> m_router;
    QPointer<QObject> m_calendar;
    QPointer<AppearanceSource> m_appearance;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QPointer<QQuickWindow> m_window;
    bool m_windowShown = false;
};

} // namespace kolvi
