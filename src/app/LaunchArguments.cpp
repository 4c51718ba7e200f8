#include "LaunchArguments.h"

#include <QDir>

namespace kolvi::LaunchArguments {

std::optional<QString> storageRoot(const QStringList &arguments)
{
    const qsizetype flag = arguments.indexOf(QStringLiteral("--storage-root"));
    if (flag < 0 || flag + 1 >= arguments.size() || arguments[flag + 1].isEmpty())
        return std::nullopt;
    return QDir::cleanPath(QDir(arguments[flag + 1]).absolutePath());
}

} // namespace kolvi::LaunchArguments
