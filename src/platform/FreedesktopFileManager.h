#pragma once

#include "FileManager.h"

#include <QDBusConnection>
#include <QStringList>

#include <functional>

namespace kolvi {

// Reveals through the freedesktop file-manager interface
// (org.freedesktop.FileManager1.ShowItems on the session bus); when no file
// manager answers within the bus's timeout, or the call fails, it opens the
// folder that holds the item with the desktop's default handler
// ("xdg-open", started directly, never through a shell).
class FreedesktopFileManager final : public FileManager {
    Q_OBJECT

public:
    // Starts a program detached; false when it could not be started.
    using Opener = std::function<bool(const QString &program, const QStringList &arguments)>;

    explicit FreedesktopFileManager(QDBusConnection bus = QDBusConnection::sessionBus(), Opener open = {},
                                    QObject *parent = nullptr);

    void reveal(const QString &path) override;

private:
    void openFolderOf(const QString &path);

    QDBusConnection m_bus;
    Opener m_open;
};

} // namespace kolvi
