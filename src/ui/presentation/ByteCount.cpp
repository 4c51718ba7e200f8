/*
 * Tries decimal units from the smallest up, stops at the first in which the rounded size is below
 * 1,000, and leaves the digits to LocaleFormat.
 */
#include "presentation/ByteCount.h"

#include <array>
#include <cmath>

namespace kolvi::ByteCount {

QString file(qint64 bytes, const LocaleFormat &format)
{
    if (bytes > -1000 && bytes < 1000) {
        const QString digits = format.decimal(double(bytes), 0);
        return digits + (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    }
    struct Unit {
        const char16_t *name;
        int fractionDigits;
    };
    static constexpr std::array units{Unit{u" KB", 0}, Unit{u" MB", 1}, Unit{u" GB", 2}, Unit{u" TB", 2},
                                      Unit{u" PB", 2}, Unit{u" EB", 2}};
    const double sign = bytes < 0 ? -1.0 : 1.0;
    // The conversion to double comes before fabs, so the lowest qint64 has no overflow.
    double value = std::fabs(double(bytes)) / 1000.0;
    std::size_t unit = 0;
    // Testing the rounded value avoids "1,000 KB": 999,950 bytes round to 1,000 KB, so they become
    // 0.99995 MB and print as "1 MB".
    for (;;) {
        const double scale = std::pow(10.0, units[unit].fractionDigits);
        const double rounded = std::floor(value * scale + 0.5) / scale;
        if (rounded < 1000.0 || unit + 1 == units.size())
            break;
        value /= 1000.0;
        ++unit;
    }
    return format.decimal(sign * value, units[unit].fractionDigits) + QString::fromUtf16(units[unit].name);
}

} // namespace kolvi::ByteCount
