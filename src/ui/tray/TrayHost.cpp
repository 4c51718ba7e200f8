/*
 * Waits until the desktop can show a tray icon and then makes the item through the factory it was
 * given. Construction, a new owner of the watcher's name and a host registration all lead to
 * look(), which may run many times but does nothing once an item exists. The item is then kept for
 * the life of this object, even if the tray goes away.
 */
#include "tray/TrayHost.h"

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusServiceWatcher>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>

namespace kolvi {
namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");

bool watcherRunning(const QDBusConnection &bus)
{
    return bus.isConnected() && bus.interface()->isServiceRegistered(watcherService);
}

} // namespace

TrayHost::TrayHost(MakeItem make, QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_make(std::move(make))
    , m_bus(std::move(bus))
    , m_watcher(new QDBusServiceWatcher(watcherService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this))
{
    // A new owner of the watcher's name (a panel started, or restarted).
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this](const QString &, const QString &,
                                                                               const QString &newOwner) {
        // An empty new owner means that the watcher left the bus, so there is nothing to follow.
        if (!newOwner.isEmpty())
            followWatcher();
    });
    // A watcher that already runs causes no owner change, so the first look is made here.
    followWatcher();
}

TrayHost::~TrayHost() = default;

void TrayHost::followWatcher()
{
    // A host that registers with the watcher after it started.
    m_bus.connect(watcherService, watcherPath, watcherService, QStringLiteral("StatusNotifierHostRegistered"), this,
                  SLOT(look()));
    // Looks only after subscribing, so a host that registers in between still brings another look.
    look();
}

void TrayHost::look()
{
    if (m_item)
        return;
    const bool tray = statusNotifierHostPresent(m_bus) || (!watcherRunning(m_bus) && x11TrayPresent());
    if (!tray)
        return;
    // A factory that returns null leaves m_item empty, and the next signal tries again.
    m_item = m_make();
    if (m_item)
        Q_EMIT itemShown();
}

bool TrayHost::statusNotifierHostPresent(const QDBusConnection &bus)
{
    if (!watcherRunning(bus))
        return false;
    QDBusInterface watcher(watcherService, watcherPath, watcherService, bus);
    return watcher.property("IsStatusNotifierHostRegistered").toBool();
}

bool TrayHost::x11TrayPresent()
{
    // Null when Qt does not run on X11, such as on Wayland.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    // The tray of the first screen owns this selection (the system tray
    // protocol of freedesktop.org).
    const QByteArray name = QByteArrayLiteral("_NET_SYSTEM_TRAY_S0");
    // The 1 asks for an existing atom only: if the name was never interned, the answer is
    // XCB_ATOM_NONE and no tray can own it.
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, quint16(name.size()), name.constData()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    // xcb replies belong to the caller and are freed with free(), hence the copy of the atom
    // first.
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (!owner)
        return false;
    const bool present = owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return present;
}

} // namespace kolvi
