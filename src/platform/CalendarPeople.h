#pragma once

#include "calendar/CalendarItem.h"

#include <QList>
#include <QString>

#include <optional>

namespace kolvi::CalendarPeople {

// The e-mail address of a participant's calendar address: what follows the
// "mailto:" scheme, unchanged (no decoding, no trimming). The scheme is
// matched without regard to letter case, as URI schemes are: many servers
// write "MAILTO:". Absent for any other address.
std::optional<QString> email(const QString &calendarAddress);

// The people of an entry: the attendees in their order, then the organizer
// unless already among them. With an e-mail, the organizer is among them when
// an attendee has exactly that e-mail (letter case counts); without one, when
// an attendee has the same name (two absent names are the same).
QList<CalendarItem::Person> withOrganizer(QList<CalendarItem::Person> attendees,
                                            const std::optional<CalendarItem::Person> &organizer);

} // namespace kolvi::CalendarPeople
