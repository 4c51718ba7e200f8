#include "AppPaths.h"

#include <QStandardPaths>

namespace kolvi::AppPaths {

std::optional<QString> applicationFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return std::nullopt;
    return data + QStringLiteral("/Vellora");
}

std::optional<QString> defaultLibraryFolder()
{
    if (const auto folder = applicationFolder())
        return *folder + QStringLiteral("/meetings");
    return std::nullopt;
}

} // namespace kolvi::AppPaths
