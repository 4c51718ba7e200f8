/*
 * Derives plain e-mail addresses from calendar addresses, and completes an attendee list with its
 * organizer without listing the same person twice.
 */
#include "CalendarPeople.h"

#include <algorithm>

namespace kolvi::CalendarPeople {

std::optional<QString> email(const QString &calendarAddress)
{
    static const QString scheme = QStringLiteral("mailto:");
    if (!calendarAddress.startsWith(scheme, Qt::CaseInsensitive))
        return std::nullopt;
    return calendarAddress.mid(scheme.size());
}

QList<CalendarItem::Person> withOrganizer(QList<CalendarItem::Person> attendees,
                                            const std::optional<CalendarItem::Person> &organizer)
{
    if (!organizer)
        return attendees;
    const bool present = std::any_of(attendees.cbegin(), attendees.cend(), [&](const CalendarItem::Person &p) {
        // An e-mail, once the organizer has one, decides alone: an attendee of the same name but
        // without an e-mail is no match, so the organizer is appended.
        if (organizer->email)
            return p.email && *p.email == *organizer->email;
        return p.name == organizer->name;
    });
    if (!present)
        attendees.append(*organizer);
    return attendees;
}

} // namespace kolvi::CalendarPeople
