/*
 * Formats dates and numbers and counts calendar days through ICU, using the locale and the copy of
 * the time zone taken at construction. The pattern generator is made at construction and the
 * calendar on first use, and later calls reuse both. Const methods move that one calendar about,
 * so an instance must not be shared between threads, and current() keeps one for each. ICU
 * failures are not reported: callers get empty text, 0 days, the moment unchanged or a plainly
 * written number.
 */
#include "presentation/LocaleFormat.h"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>

#include <cmath>

namespace kolvi {

namespace {

QString toQString(const icu::UnicodeString &text)
{
    // The length is passed because ICU's buffer need not end in a null; fromUtf16 copies, so the
    // result outlives `text`.
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(text.getBuffer()), text.length());
}

// ICU keeps dates as milliseconds since the Unix epoch.
UDate toUDate(Timestamp moment)
{
    return moment.unixSeconds() * 1000.0;
}

} // namespace

LocaleFormat::LocaleFormat(const icu::Locale &locale, const icu::TimeZone &zone)
    : m_locale(locale)
    , m_zone(zone.clone())
{
    UErrorCode status = U_ZERO_ERROR;
    m_patterns.reset(icu::DateTimePatternGenerator::createInstance(m_locale, status));
    // A null generator marks the failure, and date() then returns empty text.
    if (U_FAILURE(status))
        m_patterns.reset();
}

LocaleFormat::~LocaleFormat() = default;

const LocaleFormat &LocaleFormat::current()
{
    thread_local std::unique_ptr<LocaleFormat> cached;
    const icu::Locale &locale = icu::Locale::getDefault();
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    // Replacing the instance destroys the old one, so a reference from an earlier call on this
    // thread must not be kept across a change of the defaults.
    if (!cached || cached->m_locale != locale || *cached->m_zone != *zone)
        cached = std::make_unique<LocaleFormat>(locale, *zone);
    return *cached;
}

QString LocaleFormat::date(Timestamp moment, const char *skeleton) const
{
    if (!m_patterns)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString pattern =
        m_patterns->getBestPattern(icu::UnicodeString::fromUTF8(skeleton), status);
    if (U_FAILURE(status))
        return {};
    icu::SimpleDateFormat format(pattern, m_locale, status);
    if (U_FAILURE(status))
        return {};
    format.setTimeZone(*m_zone);
    icu::UnicodeString text;
    format.format(toUDate(moment), text);
    return toQString(text);
}

icu::Calendar *LocaleFormat::calendar() const
{
    if (!m_calendar) {
        UErrorCode status = U_ZERO_ERROR;
        // The calendar takes ownership of the zone it is given, hence the clone.
        m_calendar.reset(icu::Calendar::createInstance(m_zone->clone(), m_locale, status));
        if (U_FAILURE(status))
            m_calendar.reset();
    }
    return m_calendar.get();
}

int LocaleFormat::daysBetween(Timestamp from, Timestamp to) const
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Calendar *calendar = this->calendar();
    if (!calendar)
        return 0;
    // Both moments go to the start of their day, so that neither hour plays
    // a part and the difference is exact in either direction.
    const auto startOfDay = [&](Timestamp moment) {
        calendar->setTime(toUDate(moment), status);
        calendar->set(UCAL_HOUR_OF_DAY, 0);
        calendar->set(UCAL_MINUTE, 0);
        calendar->set(UCAL_SECOND, 0);
        calendar->set(UCAL_MILLISECOND, 0);
        return calendar->getTime(status);
    };
    // The order matters: `from` goes last because fieldDifference counts from the calendar's
    // current time to `end`. Monday 23:00 to Tuesday 01:00 gives 1, though only two hours pass.
    const UDate end = startOfDay(to);
    startOfDay(from);
    const int days = calendar->fieldDifference(end, UCAL_DATE, status);
    return U_FAILURE(status) ? 0 : days;
}

Timestamp LocaleFormat::startOfDay(Timestamp moment) const
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Calendar *calendar = this->calendar();
    if (!calendar)
        return moment;
    calendar->setTime(toUDate(moment), status);
    calendar->set(UCAL_HOUR_OF_DAY, 0);
    calendar->set(UCAL_MINUTE, 0);
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    const UDate start = calendar->getTime(status);
    return U_FAILURE(status) ? moment : Timestamp::fromUnixSeconds(start / 1000.0);
}

QString LocaleFormat::decimal(double value, int maxFractionDigits) const
{
    UErrorCode status = U_ZERO_ERROR;
    // ICU rounds halves to even unless told otherwise: with no fraction digits, 2.5 would become
    // "2" instead of "3".
    const icu::UnicodeString text = icu::number::NumberFormatter::withLocale(m_locale)
                                        .precision(icu::number::Precision::maxFraction(maxFractionDigits))
                                        .roundingMode(UNUM_ROUND_HALFUP)
                                        .formatDouble(value, status)
                                        .toString(status);
    if (U_FAILURE(status))
        return QString::number(value, 'f', maxFractionDigits);
    return toQString(text);
}

} // namespace kolvi
