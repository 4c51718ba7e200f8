// A stand-in for the desktop's StatusNotifierWatcher on the session bus, for
// the tray tests: it owns org.kde.StatusNotifierWatcher, accepts the items
// that register with it, reports a registered host (so that applications
// offer their tray item) and lists the items it holds. It prints "ready" on
// its standard output once the name is owned, and runs until terminated.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QStringList>

#include <cstdio>

namespace {

class Watcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    explicit Watcher(QDBusConnection bus)
        : m_bus(bus)
        , m_owners(this)
    {
        m_owners.setConnection(m_bus);
        m_owners.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(&m_owners, &QDBusServiceWatcher::serviceUnregistered, this, &Watcher::ownerGone);
    }

    QStringList items() const { return m_items; }
    static bool hostRegistered() { return true; }
    static int protocolVersion() { return 0; }

public Q_SLOTS:
    // An item names itself by a bus name, or by an object path on the
    // caller's connection; either way it is listed as "<bus name><path>".
    void RegisterStatusNotifierItem(const QString &serviceOrPath)
    {
        const QString sender = message().service();
        const bool isPath = serviceOrPath.startsWith(QLatin1Char('/'));
        const QString service = isPath ? sender : serviceOrPath;
        const QString path = isPath ? serviceOrPath : QStringLiteral("/StatusNotifierItem");
        const QString entry = service + path;
        if (!m_items.contains(entry)) {
            m_items.append(entry);
            m_owners.addWatchedService(service);
            Q_EMIT StatusNotifierItemRegistered(entry);
        }
    }

    void RegisterStatusNotifierHost(const QString &) { Q_EMIT StatusNotifierHostRegistered(); }

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString &item);
    void StatusNotifierItemUnregistered(const QString &item);
    void StatusNotifierHostRegistered();

private:
    void ownerGone(const QString &service)
    {
        for (qsizetype i = m_items.size() - 1; i >= 0; --i) {
            if (m_items[i].startsWith(service + QLatin1Char('/'))) {
                const QString gone = m_items.takeAt(i);
                Q_EMIT StatusNotifierItemUnregistered(gone);
            }
        }
        m_owners.removeWatchedService(service);
    }

    QDBusConnection m_bus;
    QDBusServiceWatcher m_owners;
    QStringList m_items;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus\n");
        return 1;
    }
    Watcher watcher(bus);
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                | QDBusConnection::ExportAllProperties)
        || !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
        std::fprintf(stderr, "could not own org.kde.StatusNotifierWatcher: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "StatusNotifierWatcherStandIn.moc"
