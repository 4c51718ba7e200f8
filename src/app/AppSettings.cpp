#include "AppSettings.h"

#include "AppPaths.h"

namespace kolvi::AppSettings {

std::unique_ptr<QSettings> open()
{
    return std::make_unique<QSettings>(AppPaths::settingsFile(), QSettings::IniFormat);
}

} // namespace kolvi::AppSettings
