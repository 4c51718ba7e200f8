#pragma once

#include "base/Timestamp.h"
#include "records/CalendarEvent.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace kolvi {

class JsonObject;
class JsonWriter;

// The last Google Calendar listing that succeeded: the file "calendar.json".
struct CalendarSnapshot {
    QList<CalendarEvent> events;
    Timestamp from;        // start of the listed range
    Timestamp to;          // end of the listed range
    Timestamp refreshedAt; // when the listing was taken
    QString calendarID;    // the calendar listed, as the settings held it

    // Every member required on reading; one event that cannot be read fails
    // the whole snapshot.
    void toJson(JsonWriter &writer) const;
    static CalendarSnapshot fromJson(const JsonObject &object);

    // The compact file form, and its strict reading (throws DecodingFailure).
    QByteArray encoded() const;
    static CalendarSnapshot decode(QByteArrayView bytes);

    friend bool operator==(const CalendarSnapshot &, const CalendarSnapshot &) = default;
};

} // namespace kolvi
