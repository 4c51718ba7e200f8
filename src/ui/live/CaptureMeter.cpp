#include "live/CaptureMeter.h"

#include <algorithm>
#include <cmath>

namespace kolvi::CaptureMeter {

double fill(float level)
{
    const double value = double(level);
    // A level from a broken report (negative or not a number) shows silence.
    if (!(value > 0))
        return 0;
    return std::min(std::sqrt(value / 0.2), 1.0);
}

double fillWidth(float level)
{
    return std::max(barWidth * fill(level), stubWidth);
}

bool heard(float level)
{
    return double(level) >= heardLevel;
}

QString accessibleValue(float level)
{
    return heard(level) ? QStringLiteral("hearing sound") : QStringLiteral("silent");
}

QString accessibleName(const QString &title)
{
    return title + QStringLiteral(" level");
}

} // namespace kolvi::CaptureMeter
