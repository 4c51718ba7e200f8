#include "AppInfo.h"

#include "AppBuildInfo.h"

namespace kolvi::AppInfo {

const QString &name()
{
    static const QString chosen = chooseName(QStringLiteral(KOLVI_BUILD_DISPLAY_NAME), QStringLiteral(KOLVI_BUILD_NAME));
    return chosen;
}

QString buildVersion()
{
    return QStringLiteral(KOLVI_BUILD_VERSION);
}

QString chooseName(const QString &displayName, const QString &name)
{
    if (!displayName.isEmpty())
        return displayName;
    if (!name.isEmpty())
        return name;
    return QStringLiteral("Kolvi");
}

} // namespace kolvi::AppInfo
