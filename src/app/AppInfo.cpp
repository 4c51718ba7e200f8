/*
 * Builds a small map from compile-time constants and picks the application's name from it, keeping
 * the choice in a static for later calls.
 */
#include "AppInfo.h"

#include "AppBuildInfo.h"

namespace kolvi::AppInfo {

const QString &name()
{
    static const QString chosen = resolveName(buildInformation());
    return chosen;
}

QString buildVersion()
{
    return QStringLiteral(KOLVI_BUILD_VERSION);
}

QString resolveName(const QVariantMap &information)
{
    for (const QString &key : {QStringLiteral("CFBundleDisplayName"), QStringLiteral("CFBundleName")}) {
        const auto entry = information.constFind(key);
        // The type is compared exactly, so a number is passed over, not converted to text.
        if (entry != information.cend() && entry->metaType() == QMetaType::fromType<QString>())
            return entry->toString();
    }
    return QStringLiteral("Kolvi");
}

QVariantMap buildInformation()
{
    QVariantMap information;
    const QString displayName = QStringLiteral(KOLVI_BUILD_DISPLAY_NAME);
    // Left out when empty, because resolveName() would accept an empty text as the name.
    if (!displayName.isEmpty())
        information.insert(QStringLiteral("CFBundleDisplayName"), displayName);
    information.insert(QStringLiteral("CFBundleName"), QStringLiteral(KOLVI_BUILD_NAME));
    return information;
}

} // namespace kolvi::AppInfo
