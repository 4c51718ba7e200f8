/*
 * Reads the system clock into a Timestamp and turns a stored moment into a QDateTime or UTC text;
 * both conversions round down and come back empty for a moment outside their bounds.
 */
#include "base/Timestamp.h"

#include <QTimeZone>

#include <chrono>
#include <cmath>

namespace kolvi {

Timestamp Timestamp::now()
{
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    const auto wholeSeconds = sinceEpoch / 1'000'000'000;
    const auto nanos = sinceEpoch % 1'000'000'000;
    // Subtract the offset from the whole seconds first so the fraction keeps
    // its full precision.
    return Timestamp(static_cast<double>(wholeSeconds - static_cast<long long>(referenceOffset))
                     + static_cast<double>(nanos) / 1e9);
}

QDateTime Timestamp::toDateTime() const
{
    const double ms = std::floor(unixSeconds() * 1000.0);
    // This test must come before the cast: converting NaN or an out-of-range double to qint64 is
    // undefined behaviour.
    if (!std::isfinite(ms) || std::fabs(ms) > 8.64e18)
        return {};
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), QTimeZone::utc());
}

QString Timestamp::internetText() const
{
    const double seconds = std::floor(unixSeconds());
    // The same bound as in toDateTime(), in seconds instead of milliseconds.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 8.64e15)
        return {};
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds), QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

} // namespace kolvi
