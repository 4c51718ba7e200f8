/*
 * Shows a path through the file manager's D-Bus service and falls back to opening the containing
 * folder with xdg-open. reveal() sends the call without waiting; the fallback runs at once when
 * the bus is not connected, or later when the reply is an error.
 */
#include "FreedesktopFileManager.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace kolvi {

FileManager::~FileManager() = default;

std::unique_ptr<FileManager> FileManager::desktop()
{
    return std::make_unique<FreedesktopFileManager>();
}

FreedesktopFileManager::FreedesktopFileManager(QDBusConnection bus, Opener open, QObject *parent)
    : FileManager(parent)
    , m_bus(std::move(bus))
    , m_open(std::move(open))
{
    if (!m_open)
        m_open = [](const QString &program, const QStringList &arguments) {
            return QProcess::startDetached(program, arguments);
        };
}

void FreedesktopFileManager::reveal(const QString &path)
{
    if (!m_bus.isConnected()) {
        openFolderOf(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    // Five seconds without a reply count as an error, which leads to the fallback. The watcher is
    // a child of this object, so it goes away with it if no reply has come.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, path] {
        watcher->deleteLater();
        if (watcher->isError())
            openFolderOf(path);
    });
}

void FreedesktopFileManager::openFolderOf(const QString &path)
{
    // Cleaning drops a trailing slash first: "/a/b/" becomes "/a/b" and gives "/a", where the raw
    // path would give "/a/b" itself.
    const QString folder = QFileInfo(QDir::cleanPath(path)).absolutePath();
    m_open(QStringLiteral("xdg-open"), {QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded)});
}

} // namespace kolvi
