/*
 * Plays a notification server on a private D-Bus connection: incoming calls are recorded and
 * answered by the slots, and signals go out when a test or a CloseNotification call asks for them.
 * The constructor connects, start() exports the object and claims the name, and stop() gives up
 * only the name, so the two can alternate to imitate a service that comes and goes. Records and
 * the id counter survive this.
 */
#include "NotificationServiceStandIn.h"

#include <QDBusConnectionInterface>

namespace kolvi::standin {

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");

QString uniqueConnectionName(const void *owner)
{
    return QStringLiteral("kolvi-standin-notifications-%1").arg(quintptr(owner), 0, 16);
}

} // namespace

NotificationServiceStandIn::NotificationServiceStandIn(const QString &busAddress, QObject *parent)
    : QObject(parent)
    , m_connectionName(uniqueConnectionName(this))
    , m_bus(QDBusConnection::connectToBus(busAddress, m_connectionName))
{
}

NotificationServiceStandIn::~NotificationServiceStandIn()
{
    stop();
    m_bus.unregisterObject(objectPath);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool NotificationServiceStandIn::start()
{
    if (!m_bus.isConnected())
        return false;
    // After stop() the object is still exported, and registering it a second time would fail.
    if (!m_bus.objectRegisteredAt(objectPath)
        && !m_bus.registerObject(objectPath, this, QDBusConnection::ExportAllSlots))
        return false;
    m_serving = m_bus.registerService(serviceName);
    return m_serving;
}

void NotificationServiceStandIn::stop()
{
    if (m_serving)
        m_bus.unregisterService(serviceName);
    m_serving = false;
}

uint NotificationServiceStandIn::Notify(const QString &appName, uint replacesId, const QString &appIcon,
                                        const QString &summary, const QString &body, const QStringList &actions,
                                        const QVariantMap &hints, int expireTimeout, const QDBusMessage &message)
{
    // A replacement keeps the id it names, known or not. Calls with replacesId 0, 1 and 0 are
    // answered 1, 1 and 2.
    const uint id = replacesId != 0 ? replacesId : m_nextId++;
    notified.append(Notified{appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout, id,
                             message.service()});
    return id;
}

void NotificationServiceStandIn::CloseNotification(uint id)
{
    closeRequests.append(id);
    // The signal goes out for any id, since no list of open notifications is kept.
    closeNotification(id, 3);
}

QStringList NotificationServiceStandIn::GetCapabilities()
{
    return capabilities;
}

QString NotificationServiceStandIn::GetServerInformation(QString &vendor, QString &version, QString &specVersion)
{
    vendor = QStringLiteral("Kolvi tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("notification stand-in");
}

void NotificationServiceStandIn::invokeAction(uint id, const QString &actionKey)
{
    QDBusMessage signal = QDBusMessage::createSignal(objectPath, serviceName, QStringLiteral("ActionInvoked"));
    signal << id << actionKey;
    m_bus.send(signal);
}

void NotificationServiceStandIn::closeNotification(uint id, uint reason)
{
    QDBusMessage signal = QDBusMessage::createSignal(objectPath, serviceName, QStringLiteral("NotificationClosed"));
    signal << id << reason;
    m_bus.send(signal);
}

} // namespace kolvi::standin
