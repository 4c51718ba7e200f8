#include "ApplicationIcon.h"

namespace kolvi {

QString applicationIconPath()
{
    return QStringLiteral(":/kolvi/application-icon.svg");
}

QIcon applicationIcon(const QString &applicationId)
{
    // The theme's first, so that an icon theme that restyles the application
    // restyles its window as well.
    if (!applicationId.isEmpty() && QIcon::hasThemeIcon(applicationId))
        return QIcon::fromTheme(applicationId);
    return QIcon(applicationIconPath());
}

} // namespace kolvi
