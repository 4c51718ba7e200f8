/*
 * Serves a file manager's ShowItems call on a private D-Bus connection and appends the arguments
 * of each call to a list. The constructor connects, start() exports the slots and claims the name,
 * and the destructor undoes both.
 */
#include "FileManagerStandIn.h"

namespace kolvi::standin {

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.FileManager1");
const QString objectPath = QStringLiteral("/org/freedesktop/FileManager1");

} // namespace

FileManagerStandIn::FileManagerStandIn(const QString &busAddress, QObject *parent)
    : QObject(parent)
    , m_connectionName(QStringLiteral("kolvi-standin-file-manager-%1").arg(quintptr(this), 0, 16))
    , m_bus(QDBusConnection::connectToBus(busAddress, m_connectionName))
{
}

FileManagerStandIn::~FileManagerStandIn()
{
    if (m_serving)
        m_bus.unregisterService(serviceName);
    m_bus.unregisterObject(objectPath);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool FileManagerStandIn::start()
{
    // The object comes before the name, so a client that sees the name finds the object there.
    if (!m_bus.isConnected() || !m_bus.registerObject(objectPath, this, QDBusConnection::ExportAllSlots))
        return false;
    m_serving = m_bus.registerService(serviceName);
    return m_serving;
}

void FileManagerStandIn::ShowItems(const QStringList &uris, const QString &startupId, const QDBusMessage &message)
{
    shown.append(Shown{uris, startupId});
    if (failure) {
        // Suppresses the automatic empty reply, so the caller gets only the error; the call is
        // recorded all the same.
        message.setDelayedReply(true);
        m_bus.send(message.createErrorReply(*failure, QStringLiteral("The stand-in was asked to fail.")));
    }
}

} // namespace kolvi::standin
