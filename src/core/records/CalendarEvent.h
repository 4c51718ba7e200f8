#pragma once

#include "base/Timestamp.h"
#include "records/MeetingSource.h"

#include <QList>
#include <QString>

#include <optional>

namespace kolvi {

class JsonObject;
class JsonWriter;
struct Meeting;

// One calendar call as the calendar readers deliver it.
struct CalendarEvent {
    MeetingSource source;
    QString title;
    std::optional<Timestamp> start;  // start of a timed event
    std::optional<QString> allDay;   // the day of an all-day event, yyyy-MM-dd
    QString timeZone;
    QList<QString> attendees;
    std::optional<QString> joinURL;
    std::optional<Timestamp> end;

    QString id() const { return source.key(); }
    bool isCancelled() const { return source.cancelled; }

    // A new scheduled (or cancelled) meeting for this event: its title, a copy
    // of its source, and its attendees when there are any.
    Meeting makeMeeting() const;

    void toJson(JsonWriter &writer) const;
    static CalendarEvent fromJson(const JsonObject &object);

    friend bool operator==(const CalendarEvent &, const CalendarEvent &);
};

} // namespace kolvi
