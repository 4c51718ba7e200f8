/*
 * Keeps one tray icon, its tooltip and its menu in step with the store, the engines, the updater
 * and the clock. Their signals lead to update(), which takes a fresh TrayState, lets the functions
 * of TrayMenu turn it into entries, icon and tooltip, and writes these to the actions that build()
 * made once. Clicks go the other way, through run() with the entry's id. The store, engines,
 * recording and updater are held by reference and must outlive the item.
 */
#include "tray/TrayItem.h"

#include "AppInfo.h"
#include "audio/CaptureLevels.h"
#include "commands/UpdaterLink.h"
#include "engines/EngineSupervisor.h"
#include "store/MeetingStore.h"
#include "store/RecordingCoordinator.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace kolvi {
namespace {

// Whether the tray item goes to a StatusNotifierItem host over D-Bus (as Qt
// decides it: a watcher with a registered host on the session bus) rather
// than an X11 system tray.
bool statusNotifierHostPresent()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(watcher))
        return false;
    QDBusInterface item(watcher, QStringLiteral("/StatusNotifierWatcher"), watcher, bus);
    return item.property("IsStatusNotifierHostRegistered").toBool();
}

} // namespace

TrayItem::TrayItem(MeetingStore &store, EngineSupervisor &engines, RecordingCoordinator &recording,
                   UpdaterLink &updater, Actions actions, Options options, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_engines(engines)
    , m_recording(recording)
    , m_updater(updater)
    , m_actions(std::move(actions))
    , m_clock(std::move(options.clock))
    , m_menu(std::make_unique<QMenu>())
    , m_tray(std::make_unique<QSystemTrayIcon>())
    , m_statusNotifier(statusNotifierHostPresent())
{
    // Must come before the first update(), which looks up the actions in m_entries without a check
    // for null.
    build();

    connect(&m_store, &MeetingStore::recordingChanged, this, &TrayItem::followRecording);
    connect(&m_store, &MeetingStore::recordingStartedAtChanged, this, &TrayItem::followRecording);
    connect(&m_store, &MeetingStore::busyChanged, this, &TrayItem::update);
    connect(&m_store, &MeetingStore::selectedIDChanged, this, &TrayItem::update);
    connect(&m_store, &MeetingStore::meetingsChanged, this, &TrayItem::update);
    connect(&m_store, &MeetingStore::meetingChanged, this, [this](const QUuid &id) {
        // Only the selected meeting's title is shown, so changes to other meetings need no update.
        if (m_store.selectedID() == id)
            update();
    });
    connect(&m_store.levels(), &CaptureLevels::callMissingChanged, this, &TrayItem::update);
    connect(&m_engines, &EngineSupervisor::speechChanged, this, &TrayItem::update);
    connect(&m_engines, &EngineSupervisor::notesChanged, this, &TrayItem::update);
    connect(&m_updater, &UpdaterLink::changed, this, &TrayItem::update);
    connect(&m_clock, &ElapsedTime::textChanged, this, &TrayItem::update);

    m_tray->setContextMenu(m_menu.get());
    // Sets the clock, texts, icon and tooltip before show(), so that the item appears complete.
    followRecording();
    m_tray->show();
}

TrayItem::~TrayItem()
{
    // The tray icon does not own its context menu; m_tray is declared after m_menu and so is
    // destroyed before it.
    m_tray->hide();
}

void TrayItem::build()
{
    // Ids, kinds and shortcuts are fixed here, while the raw texts are replaced by the first
    // update(). This works because trayMenuFor() returns the same ids for every state.
    for (const TrayEntry &entry : trayMenuFor(state(), AppInfo::name())) {
        QAction *action = entry.kind == TrayEntry::Kind::Separator ? m_menu->addSeparator()
                                                                   : m_menu->addAction(entry.text);
        if (!entry.shortcut.isEmpty())
            action->setShortcut(QKeySequence(entry.shortcut));
        const TrayEntry::Id id = entry.id;
        if (entry.kind == TrayEntry::Kind::Action)
            connect(action, &QAction::triggered, this, [this, id] { run(id); });
        m_entries.insert(id, action);
    }
}

QString TrayItem::shownAsWritten(QString text) const
{
    // With a StatusNotifierItem host "R&D_1" becomes "R&&D__1"; in an X11 tray it becomes
    // "R&&D_1".
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (m_statusNotifier)
        text.replace(QLatin1Char('_'), QStringLiteral("__"));
    return text;
}

TrayState TrayItem::state() const
{
    TrayState state;
    state.recording = m_store.recording();
    state.busy = m_store.busy();
    // Without a selection selectedTitle stays empty, which hides the title's line.
    if (const std::optional<Meeting> selected = m_store.selected())
        state.selectedTitle = selected->title;
    state.callMissing = m_store.levels().callMissing();
    state.speech = m_engines.speech();
    state.notes = m_engines.notes();
    state.canCheckForUpdates = m_updater.canCheckForUpdates();
    state.clock = m_clock.text();
    return state;
}

void TrayItem::followRecording()
{
    // Outside a recording the clock gets no start time, whatever the store still holds.
    m_clock.setSince(m_store.recording() ? m_store.recordingStartedAt() : std::nullopt);
    // Called directly because the recording flag changes the menu and icon even when the clock's
    // text stays the same.
    update();
}

void TrayItem::update()
{
    const TrayState now = state();
    const QString appName = AppInfo::name();
    // QAction announces (and the tray sends) only values that changed. A
    // meeting title is shown as written: "&" is no mnemonic there, and in a
    // StatusNotifierItem's menu, where "_" marks the access key and Qt passes
    // underscores on as they are, neither is "_".
    for (const TrayEntry &entry : trayMenuFor(now, appName)) {
        QAction *action = m_entries.value(entry.id);
        if (entry.kind != TrayEntry::Kind::Separator)
            action->setText(shownAsWritten(entry.text));
        action->setVisible(entry.visible);
        action->setEnabled(entry.enabled);
    }
    const TrayIconState icon = trayIconFor(now);
    // m_icon starts without a value, which differs from every state, so the first call sets an
    // icon.
    if (m_icon != icon) {
        m_icon = icon;
        m_tray->setIcon(trayIcon(icon));
    }
    const QString toolTip = trayToolTipFor(now, appName);
    if (toolTip != m_toolTip) {
        m_toolTip = toolTip;
        m_tray->setToolTip(toolTip);
    }
}

void TrayItem::run(TrayEntry::Id id)
{
    using Id = TrayEntry::Id;
    switch (id) {
    // Uses the same condition as the entry's enabled flag: a running recording can be stopped
    // while busy, but a new one cannot be started.
    case Id::Record:
        // The menu may have been open while the flags changed.
        if (m_store.recording() || !m_store.busy())
            m_recording.toggle();
        break;
    case Id::Open:
        // Each of the three actions may be left unset; calling an empty std::function would throw.
        if (m_actions.showWindow)
            m_actions.showWindow();
        break;
    case Id::Settings:
        if (m_actions.openSettings)
            m_actions.openSettings();
        break;
    case Id::CheckForUpdates:
        m_updater.checkForUpdates();
        break;
    case Id::Quit:
        if (m_actions.quit)
            m_actions.quit();
        break;
    // build() connects no lines or separators, so their ids do not arrive from the menu.
    default:
        break;
    }
}

} // namespace kolvi
