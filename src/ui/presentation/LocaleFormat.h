#pragma once

#include "base/Timestamp.h"

#include <QString>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>

U_NAMESPACE_BEGIN
class Calendar;
class DateTimePatternGenerator;
U_NAMESPACE_END

namespace kolvi {

// Dates and numbers written the way a locale writes them, through ICU. A
// date format names only its fields (an ICU skeleton such as "EEEEMMMMd");
// their order and punctuation are the locale's. Dates are read in the
// format's time zone. An instance is used by one thread at a time.
class LocaleFormat {
public:
    LocaleFormat(const icu::Locale &locale, const icu::TimeZone &zone);
    ~LocaleFormat();
    LocaleFormat(const LocaleFormat &) = delete;
    LocaleFormat &operator=(const LocaleFormat &) = delete;

    // The user's locale and time zone: ICU's defaults, which follow the
    // environment (LANG, LC_ALL, TZ) unless the program set them. The
    // instance is made again when the defaults change; one per thread.
    static const LocaleFormat &current();

    const icu::Locale &locale() const { return m_locale; }
    const icu::TimeZone &zone() const { return *m_zone; }

    // The moment written with the fields of the skeleton.
    QString date(Timestamp moment, const char *skeleton) const;

    // Calendar days from the day of `from` to the day of `to` in the time
    // zone (0 on the same day, 1 when `to` is the next day, negative when
    // `to` lies before).
    int daysBetween(Timestamp from, Timestamp to) const;

    // The first moment of the moment's calendar day in the time zone.
    Timestamp startOfDay(Timestamp moment) const;

    // A number with at most `maxFractionDigits` digits after the decimal
    // sign (halves rounded up), without trailing zeros, grouped as the
    // locale groups.
    QString decimal(double value, int maxFractionDigits) const;

private:
    icu::Locale m_locale;
    std::unique_ptr<icu::TimeZone> m_zone;
    std::unique_ptr<icu::DateTimePatternGenerator> m_patterns;
    // Made once: making a calendar costs far more than reading one.
    mutable std::unique_ptr<icu::Calendar> m_calendar;
    icu::Calendar *calendar() const;
};

} // namespace kolvi
