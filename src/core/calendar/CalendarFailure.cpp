/*
 * Gives each kind of calendar failure its fixed sentence, passed to the Failure base on
 * construction, and keeps the kind so that callers can tell failures apart without reading the
 * text.
 */
#include "calendar/CalendarFailure.h"

namespace kolvi {
namespace {

QString sentence(CalendarFailure::Kind kind)
{
    switch (kind) {
    case CalendarFailure::Kind::InvalidResponse:
        return QStringLiteral("The calendar response was not in the expected format. The previous calendar was kept.");
    case CalendarFailure::Kind::InvalidDate:
        return QStringLiteral("A calendar event had an invalid date. The previous calendar was kept.");
    case CalendarFailure::Kind::PaginationLoop:
        return QStringLiteral("The calendar repeated a page token. The previous calendar was kept.");
    case CalendarFailure::Kind::PageLimit:
        return QStringLiteral("The calendar exceeded 100 pages. Choose a shorter date range.");
    }
    // Reached only by a value outside the enumerators. Leaving out a default label lets compilers
    // warn when a new kind has no sentence.
    return {};
}

} // namespace

CalendarFailure::CalendarFailure(Kind kind)
    : Failure(sentence(kind))
    , m_kind(kind)
{
}

} // namespace kolvi
