#include "ConnectionStore.h"

#include "AppPaths.h"
#include "files/FileSystem.h"
#include "json/JsonReader.h"

#include <utility>

namespace kolvi {

ConnectionStore::ConnectionStore(std::optional<QString> root, QObject *parent)
    : QObject(parent)
{
    const QString prefix = QStringLiteral("Could not load connection settings/cache. Existing files are unchanged: ");
    const std::optional<QString> folder = root ? root : AppPaths::applicationFolder();
    if (!folder) {
        setError(prefix + QStringLiteral("The user's data folder is unavailable."));
        return;
    }
    m_folder = *folder;
    try {
        FileSystem::createDirectories(m_folder);
        JsonParser parser;
        for (const QString &name : {settingsFileName, calendarFileName}) {
            const QString path = m_folder + u'/' + name;
            if (FileSystem::exists(path))
                parser.parse(FileSystem::readFile(path)).toObject();
        }
    } catch (const Failure &failure) {
        setError(prefix + failure.message());
    }
}

void ConnectionStore::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    Q_EMIT errorChanged();
}

} // namespace kolvi
