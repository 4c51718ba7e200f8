#pragma once

#include "records/CalendarEvent.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace kolvi {

// One page of a Google Calendar event listing as the connector service's
// calendar tool returns it, read into calendar calls.
struct CalendarPage {
    QList<CalendarEvent> events; // in the order of the answer's items
    std::optional<QString> nextPageToken; // absent on the last page

    // Reads one tool answer: the page object itself, or wrapped in up to
    // three layers of {"successful": …, "data": …} envelopes and JSON texts
    // holding JSON. Every event gets a source of provider "googlecalendar"
    // with the account and calendar given. `localTimeZone` stands for the
    // calendar's zone when the page names none.
    //
    // Throws DecodingFailure when the bytes (or a text met while
    // unwrapping) are not JSON; CalendarFailure InvalidResponse for an
    // envelope that reports failure, a page without a list of item objects
    // or an item without an id; CalendarFailure InvalidDate for an event
    // that is not cancelled and has no readable start. One bad item fails
    // the whole page.
    static CalendarPage decode(QByteArrayView bytes, const QString &accountID, const QString &calendarID,
                               const QString &localTimeZone);

    // True for a real, zero-padded Gregorian day written as yyyy-MM-dd (the date
    // of an all-day event); false for an absent text.
    static bool validDay(const std::optional<QString> &text);

    // An internet date-time (2026-03-05T09:30:00Z, 2026-03-05T09:30:00.250+01:00):
    // the fraction is optional, the zone or offset required, fields in range.
    static std::optional<Timestamp> parseDateTime(QStringView text);
};

} // namespace kolvi
