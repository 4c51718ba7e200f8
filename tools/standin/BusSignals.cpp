/*
 * Sends D-Bus signals to a bus chosen by its address, over connections that Qt keeps under a name.
 * The free function opens, uses and closes its connection within one call. LoginManagerStandIn
 * opens one in its constructor, and its other methods find it again through m_connectionName. Call
 * start() before prepareForSleep(), or the signal comes from a sender that does not own logind's
 * name.
 */
#include "BusSignals.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace kolvi::standin {

namespace {

const QString loginService = QStringLiteral("org.freedesktop.login1");

// Waits for the bus to answer a call: every message sent before it has then
// reached the bus.
void roundTrip(QDBusConnection &bus)
{
    // The call blocks until the reply comes. The reply itself is dropped, since only its arrival
    // matters.
    bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                            QStringLiteral("/org/freedesktop/DBus"),
                                            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
}

} // namespace

void sendSignalAsAnotherProgram(const QString &busAddress, const QString &path, const QString &interface,
                                const QString &member, const QVariantList &arguments)
{
    const QString name = QStringLiteral("kolvi-standin-another-program");
    {
        // The handle lives in its own block because Qt closes a connection only once no
        // QDBusConnection object refers to it.
        QDBusConnection bus = QDBusConnection::connectToBus(busAddress, name);
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, member);
        signal.setArguments(arguments);
        bus.send(signal);
        roundTrip(bus);
    }
    QDBusConnection::disconnectFromBus(name);
}

LoginManagerStandIn::LoginManagerStandIn(const QString &busAddress)
    : m_connectionName(QStringLiteral("kolvi-standin-login1-%1").arg(quintptr(this), 0, 16))
{
    // A failure here is not reported until start() checks isConnected().
    QDBusConnection::connectToBus(busAddress, m_connectionName);
}

LoginManagerStandIn::~LoginManagerStandIn()
{
    QDBusConnection bus(m_connectionName);
    bus.unregisterService(loginService);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool LoginManagerStandIn::start()
{
    QDBusConnection bus(m_connectionName);
    return bus.isConnected() && bus.registerService(loginService);
}

void LoginManagerStandIn::prepareForSleep(bool sleeping)
{
    QDBusConnection bus(m_connectionName);
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    signal << sleeping;
    bus.send(signal);
    roundTrip(bus);
}

} // namespace kolvi::standin
