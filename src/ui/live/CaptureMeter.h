#pragma once

#include <QString>

namespace kolvi {

// One level meter of the live view: how much of its bar a level fills and
// whether the level counts as sound heard. Pure.
namespace CaptureMeter {

inline constexpr double barWidth = 96;
inline constexpr double stubWidth = 4;
// The same threshold as the call-sound rule of the "Not hearing the call"
// warning: a meter drawn as heard means sound that counts.
inline constexpr double heardLevel = 0.002;

// min(sqrt(level / 0.2), 1): the square root spreads the quiet range.
double fill(float level);
// The fill's width in the bar, never less than a stub.
double fillWidth(float level);
bool heard(float level);
// "silent" or "hearing sound".
QString accessibleValue(float level);
// The title followed by " level".
QString accessibleName(const QString &title);

} // namespace CaptureMeter
} // namespace kolvi
