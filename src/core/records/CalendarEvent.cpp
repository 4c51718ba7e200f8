/*
 * Converts a calendar event to and from JSON, compares events, and starts a meeting from one.
 * Reading and writing go through one table of fields, so a new member has to be added there to be
 * stored, and to operator== to count in comparisons.
 */
#include "records/CalendarEvent.h"

#include "json/JsonRecord.h"
#include "records/Meeting.h"
#include "records/MeetingStatus.h"
#include "text/TextEquality.h"

#include <algorithm>

namespace kolvi {
namespace {

constexpr auto fields = std::tuple{
    json::field("allDay", &CalendarEvent::allDay),
    json::field("attendees", &CalendarEvent::attendees),
    json::field("end", &CalendarEvent::end),
    json::field("joinURL", &CalendarEvent::joinURL),
    json::field("source", &CalendarEvent::source),
    json::field("start", &CalendarEvent::start),
    json::field("timeZone", &CalendarEvent::timeZone),
    json::field("title", &CalendarEvent::title),
};

} // namespace

// Each call makes a separate meeting with its own fresh id. Without attendees the meeting's
// optional list stays unset instead of holding an empty list.
Meeting CalendarEvent::makeMeeting() const
{
    Meeting meeting(title);
    meeting.source = source;
    if (!attendees.isEmpty())
        meeting.attendees = attendees;
    // Replaces the ready status that the Meeting constructor sets.
    meeting.status = source.cancelled ? MeetingStatus::cancelled
                                      : MeetingStatus::scheduled;
    return meeting;
}

void CalendarEvent::toJson(JsonWriter &writer) const
{
    json::write(writer, *this, fields);
}

CalendarEvent CalendarEvent::fromJson(const JsonObject &object)
{
    return json::read<CalendarEvent>(object, fields);
}

// Attendees must match in number and order. The sources are compared whole, their import times
// included.
bool operator==(const CalendarEvent &a, const CalendarEvent &b)
{
    return a.source == b.source && textEquals(a.title, b.title) && a.start == b.start
        && textEquals(a.allDay, b.allDay) && textEquals(a.timeZone, b.timeZone)
        && std::equal(a.attendees.cbegin(), a.attendees.cend(), b.attendees.cbegin(), b.attendees.cend(),
                      [](const QString &x, const QString &y) { return textEquals(x, y); })
        && textEquals(a.joinURL, b.joinURL) && a.end == b.end;
}

} // namespace kolvi
