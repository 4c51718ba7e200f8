#pragma once

#include "base/Timestamp.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace kolvi {

// One entry of the user's desktop calendars, as the calendar store reads it,
// before CalendarCalls::event() decides whether it is a call.
struct CalendarItem {
    // A person or resource listed on the entry.
    struct Person {
        std::optional<QString> name;  // display name supplied by the calendar
        std::optional<QString> email;
        bool isCurrentUser = false;   // the user of this computer
        bool declined = false;        // declined the invitation
        bool isRoom = false;          // a room or other resource, not a person
    };

    QString id;            // the entry's identifier in its calendar
    QString calendarID;    // the calendar holding the entry
    QString accountTitle;  // the account (calendar source) holding the calendar
    std::optional<QString> title;
    Timestamp start;
    Timestamp end;
    bool isAllDay = false;
    QList<Person> people;  // in the calendar's order
    std::optional<QUrl> url;
    std::optional<QString> notes;
    std::optional<QString> location;
    bool cancelled = false;
};

} // namespace kolvi
