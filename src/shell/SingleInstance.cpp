#include "SingleInstance.h"

#include "files/FileFailure.h"
#include "files/FileSystem.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>


namespace kolvi {

namespace {

// The object put on the bus; it forwards to its SingleInstance.
class InstanceObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kolvi.Instance")

public:
    explicit InstanceObject(SingleInstance *owner) : QObject(owner), m_owner(owner) {}

public Q_SLOTS:
    Q_SCRIPTABLE bool Activate(const QString &library) { return m_owner->activate(library); }

private:
    SingleInstance *m_owner;
};

// The same folder by any of its names: links are resolved where the folder
// exists (a library named through a link is the library itself), else the
// absolute path.
QString canonicalLibrary(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
}

} // namespace

SingleInstance::SingleInstance(QString libraryFolder, QString serviceName, QObject *parent)
    : QObject(parent), m_library(canonicalLibrary(libraryFolder)), m_serviceName(std::move(serviceName))
{
}

SingleInstance::~SingleInstance()
{
    if (m_exported) {
        QDBusConnection bus(m_connectionName);
        bus.unregisterObject(objectPath);
        bus.unregisterService(m_serviceName);
    }
}

QString SingleInstance::lockPath(const QString &libraryFolder)
{
    return canonicalLibrary(libraryFolder) + QStringLiteral("/.lock");
}

bool SingleInstance::lock()
{
    if (m_lock && m_lock->isLocked())
        return true;
    // The library is the user's alone from its first moment: the folder and
    // every folder made for it are 0700 whatever the umask, so nothing put
    // in it is ever open to another account, even before the start-up's
    // tidying has looked at it.
    try {
        FileSystem::createDirectories(m_library, FileSystem::Access::OwnerOnly);
    } catch (const FileFailure &) {
        m_lockFailure = QStringLiteral("The library folder %1 could not be created.").arg(m_library);
        return false;
    }
    // Made now, the folder has its own name at last.
    m_library = canonicalLibrary(m_library);
    m_lock = std::make_unique<LibraryLock>();
    switch (m_lock->take(lockPath(m_library))) {
    case LibraryLock::Outcome::Locked:
        m_lockFailure.clear();
        return true;
    case LibraryLock::Outcome::HeldElsewhere:
        m_lockFailure = QStringLiteral("Another Kolvi process is using the library in %1. Quit it first, or choose "
                                       "another folder with --storage-root.")
                            .arg(m_library);
        break;
    case LibraryLock::Outcome::Failed:
        m_lockFailure = QStringLiteral("The library in %1 could not be locked for this process (%2).")
                            .arg(m_library, m_lock->failureText());
        break;
    }
    return false;
}

bool SingleInstance::listen(const QDBusConnection &bus)
{
    if (m_serviceName.isEmpty() || !bus.isConnected() || m_exported)
        return m_exported != nullptr;
    QDBusConnection connection(bus);
    auto *exported = new InstanceObject(this);
    if (!connection.registerObject(objectPath, exported, QDBusConnection::ExportScriptableSlots)) {
        delete exported;
        return false;
    }
    if (!connection.registerService(m_serviceName)) {
        connection.unregisterObject(objectPath);
        delete exported;
        return false;
    }
    m_exported = exported;
    m_connectionName = connection.name();
    return true;
}

bool SingleInstance::activateOther(const QString &libraryFolder, const QString &serviceName,
                                   const QDBusConnection &bus, std::chrono::milliseconds timeout)
{
    if (serviceName.isEmpty() || !bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, QStringLiteral("Activate"));
    call << canonicalLibrary(libraryFolder);
    const QDBusReply<bool> reply = QDBusConnection(bus).call(call, QDBus::Block, static_cast<int>(timeout.count()));
    return reply.isValid() && reply.value();
}

bool SingleInstance::activate(const QString &library)
{
    if (canonicalLibrary(library) != m_library)
        return false;
    Q_EMIT activationRequested();
    return true;
}

} // namespace kolvi

#include "SingleInstance.moc"
