#pragma once

#include "tray/TrayItem.h"

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <memory>

class QDBusServiceWatcher;

namespace kolvi {

// The application's place in the desktop's tray, kept while the tray comes
// and goes: the item is made as soon as a tray is there, at start or later.
// A desktop's panel often starts after the application (both at login), and
// a StatusNotifierItem host registers with the StatusNotifierWatcher then,
// or a new watcher takes the watcher's name; either one brings the item.
//
// Qt decides once per process whether the D-Bus tray exists, at its first
// look, and keeps that answer. So nothing here asks Qt before a host is
// there: without one, an X11 system tray is looked for directly (only where
// no watcher runs at all), and otherwise the item waits for a host.
class TrayHost : public QObject {
    Q_OBJECT

public:
    using MakeItem = std::function<std::unique_ptr<TrayItem>()>;

    explicit TrayHost(MakeItem make, QDBusConnection bus = QDBusConnection::sessionBus(),
                      QObject *parent = nullptr);
    ~TrayHost() override;

    // The item, once a tray was there.
    TrayItem *item() const { return m_item.get(); }

    // Whether a StatusNotifierItem host is registered with the watcher on
    // the bus now.
    static bool statusNotifierHostPresent(const QDBusConnection &bus);
    // Whether an X11 system tray (XEmbed) runs on the application's display.
    static bool x11TrayPresent();

Q_SIGNALS:
    void itemShown();

private Q_SLOTS:
    void look();

private:
    void followWatcher();

    MakeItem m_make;
    QDBusConnection m_bus;
    QDBusServiceWatcher *m_watcher;
    std::unique_ptr<TrayItem> m_item;
};

} // namespace kolvi
