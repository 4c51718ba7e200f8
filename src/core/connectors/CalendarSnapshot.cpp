/*
 * Converts a calendar snapshot to and from JSON through one field table shared by both directions,
 * so the names written and the names read cannot drift apart.
 */
#include "connectors/CalendarSnapshot.h"

#include "json/JsonRecord.h"

namespace kolvi {
namespace {

// A member left out here would be lost on saving, though operator== would still compare it.
constexpr auto fields = std::tuple{
    json::field("calendarID", &CalendarSnapshot::calendarID),
    json::field("events", &CalendarSnapshot::events),
    json::field("from", &CalendarSnapshot::from),
    json::field("refreshedAt", &CalendarSnapshot::refreshedAt),
    json::field("to", &CalendarSnapshot::to),
};

} // namespace

void CalendarSnapshot::toJson(JsonWriter &writer) const
{
    json::write(writer, *this, fields);
}

CalendarSnapshot CalendarSnapshot::fromJson(const JsonObject &object)
{
    return json::read<CalendarSnapshot>(object, fields);
}

// The added one keeps the size estimate above zero for an empty listing: no events give 600, ten
// give 6600.
QByteArray CalendarSnapshot::encoded() const
{
    // About 600 bytes an event.
    return JsonWriter::encode(*this, JsonWriter::Style::Compact, 600 * (events.size() + 1));
}

CalendarSnapshot CalendarSnapshot::decode(QByteArrayView bytes)
{
    return decodeJson<CalendarSnapshot>(bytes);
}

} // namespace kolvi
