#pragma once

#include "calendar/CalendarItem.h"
#include "records/CalendarEvent.h"

#include <QList>
#include <QRegularExpression>
#include <QString>

#include <optional>

namespace kolvi {

// Which desktop calendar entries are calls, and which call is under way.
// Pure functions; safe on any thread.
namespace CalendarCalls {

// The video-call link pattern (Zoom, Google Meet, Microsoft Teams, Teams
// consumer and Webex meeting links), case-insensitive, not anchored. Compiled
// once per process and only read afterwards.
const QRegularExpression &joinPattern();

// The first video-call link in the texts, tried in order (absent entries are
// skipped), with any of ".,;)>" trimmed from its end; absent when none holds
// a link.
std::optional<QString> joinLink(const QList<std::optional<QString>> &texts);

// The name shown for a person: the name trimmed of spaces and tabs when it
// is not empty and holds no "@"; otherwise a name made from the local part of
// the e-mail (jane.doe_smith gives "Jane Doe Smith"); absent without either.
std::optional<QString> displayName(const CalendarItem::Person &person);

// The call for a calendar entry: absent for an all-day entry, one the user
// declined, and one with neither another attendee nor a video-call link.
// Cancelled entries become calls marked cancelled. The source's record
// identifier carries the start text, so every occurrence of a repeating entry
// has its own key.
std::optional<CalendarEvent> event(const CalendarItem &item);

// The call under way at `now`: of the calls that have a start, are not
// cancelled and for which start - lead <= now <= end (a call without an end
// lasts an hour), the one whose start is nearest to `now`; the first listed
// on a tie.
std::optional<CalendarEvent> current(const QList<CalendarEvent> &events, Timestamp now, double lead);

} // namespace CalendarCalls

} // namespace kolvi
