#pragma once

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>

namespace kolvi::testing {

// Sets ICU's default locale and time zone, the user's as the display rules
// read them, for the life of the object, and puts the previous ones back.
class FixedLocale {
public:
    FixedLocale(const char *locale, const char *zone)
        : m_locale(icu::Locale::getDefault())
        , m_zone(icu::TimeZone::createDefault())
    {
        set(icu::Locale(locale));
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    }
    ~FixedLocale()
    {
        set(m_locale);
        icu::TimeZone::adoptDefault(m_zone.release());
    }
    FixedLocale(const FixedLocale &) = delete;
    FixedLocale &operator=(const FixedLocale &) = delete;

private:
    static void set(const icu::Locale &locale)
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale, status);
    }

    icu::Locale m_locale;
    std::unique_ptr<icu::TimeZone> m_zone;
};

} // namespace kolvi::testing
