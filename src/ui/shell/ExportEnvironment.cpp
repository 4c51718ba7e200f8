/*
 * Reads the launch arguments to choose the appearance source, the export scale and the Qt settings
 * for rendering without a display. The environment variables take effect only if set before the
 * application object reads them.
 */
#include "ExportEnvironment.h"

#include "FixedAppearanceSource.h"
#include "LaunchArguments.h"
#include "PortalAppearanceSource.h"

#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <optional>

namespace kolvi {

std::unique_ptr<AppearanceSource> appearanceSource(const QStringList &arguments)
{
    if (arguments.contains(QStringLiteral("--export-ui"))) {
        if (const std::optional<QString> value = LaunchArguments(arguments).value(QStringLiteral("--appearance")))
            return std::make_unique<FixedAppearanceSource>(*value == QStringLiteral("dark"));
    }
    return std::make_unique<PortalAppearanceSource>();
}

int exportScale(const QStringList &arguments)
{
    const std::optional<QString> value = LaunchArguments(arguments).value(QStringLiteral("--export-scale"));
    if (!value)
        return 1;
    bool ok = false;
    const double scale = value->toDouble(&ok);
    return ok && scale >= 2.0 ? 2 : 1;
}

void prepareExportEnvironment(const QStringList &arguments)
{
    if (!arguments.contains(QStringLiteral("--export-ui")))
        return;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen screen is 800 × 600; the platform leaves a larger window
    // at its own size (1280 × 820), so the screen needs no configuration.
    qputenv("QT_QUICK_BACKEND", "software");
    // Has to come before the first Quick window is made, since the scene graph's API is fixed from
    // then on.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    if (exportScale(arguments) >= 2) {
        qputenv("QT_SCALE_FACTOR", "2");
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "1");
    } else {
        // A scale factor inherited from the user's session would otherwise enlarge a picture meant
        // to be at scale 1.
        qunsetenv("QT_SCALE_FACTOR");
    }
    QQuickStyle::setStyle(QStringLiteral("Basic"));
}

} // namespace kolvi
