#pragma once

#include "sidebar/ElapsedTime.h"
#include "tray/TrayMenu.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace kolvi {

class EngineSupervisor;
class MeetingStore;
class RecordingCoordinator;
class UpdaterLink;

// The application's item in the desktop's tray (a StatusNotifierItem where
// the desktop offers one): an icon that shows whether a recording runs and
// whether the call is heard, a tooltip with the running clock, and a menu
// to start and stop recording, open the window, see the engines and quit.
//
// It follows only what it shows (recording, busy, the selected meeting's
// title, the call warning, the engine states, the updater) and ticks once a
// second while recording; level meter updates never reach it. The icon and
// the tooltip are handed to the tray only when they change, since each
// change travels to the desktop.
class TrayItem : public QObject {
    Q_OBJECT

public:
    // What the menu's entries do beyond the record toggle and the updater.
    struct Actions {
        std::function<void()> showWindow;   // open and raise the main window
        std::function<void()> openSettings; // show the settings window
        std::function<void()> quit;         // the application's one quit request
    };

    struct Options {
        ElapsedTime::Options clock;
    };

    // The item is shown at once: TrayHost makes it when the desktop has a
    // tray to put it in.

    TrayItem(MeetingStore &store, EngineSupervisor &engines, RecordingCoordinator &recording, UpdaterLink &updater,
             Actions actions, Options options = {}, QObject *parent = nullptr);
    ~TrayItem() override;

    // The state shown now.
    TrayState state() const;
    // The running clock, for tests that tick it by hand.
    ElapsedTime &clock() { return m_clock; }
    QSystemTrayIcon &systemTrayIcon() { return *m_tray; }

private:
    void build();
    void update();
    void followRecording();
    void run(TrayEntry::Id id);
    QString shownAsWritten(QString text) const;

    MeetingStore &m_store;
    EngineSupervisor &m_engines;
    RecordingCoordinator &m_recording;
    UpdaterLink &m_updater;
    Actions m_actions;
    ElapsedTime m_clock;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    QHash<TrayEntry::Id, QAction *> m_entries;
    bool m_statusNotifier;
    std::optional<TrayIconState> m_icon;
    QString m_toolTip;
};

} // namespace kolvi
