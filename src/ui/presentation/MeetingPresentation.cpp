#include "presentation/MeetingPresentation.h"

#include <cmath>
#include <limits>

namespace kolvi::MeetingPresentation {

QString clock(double seconds)
{
    const double rounded = std::round(seconds); // halves away from zero
    qint64 s = 0;
    if (rounded >= 9.2e18)
        s = std::numeric_limits<qint64>::max();
    else if (rounded > 0) // false for NaN
        s = qint64(rounded);
    if (s >= 3600)
        return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
    return QString::asprintf("%lld:%02lld", s / 60, s % 60);
}

} // namespace kolvi::MeetingPresentation
