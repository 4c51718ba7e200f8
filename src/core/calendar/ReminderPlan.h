#pragma once

#include "base/Timestamp.h"
#include "records/CalendarEvent.h"

#include <QList>
#include <QString>

namespace kolvi {

// Which reminder notifications should be pending for the calendar calls: one
// per call worth recording that starts soon enough, shown a fixed lead time
// before it. Pure; it does not talk to the notification service.
namespace ReminderPlan {

// A call's reminder is identified by this prefix followed by the call's
// source key (MeetingSource::key()). The notifications find their own pending
// requests by it, and starting a recording withdraws the call's reminder by it.
inline const QString identifierPrefix = QStringLiteral("kolvi.meeting.");

// The identifier of the reminder of the call with this source key.
QString identifier(const QString &sourceKey);

struct Reminder {
    QString id;          // identifierPrefix + sourceKey
    Timestamp fireDate;  // the call's start minus the lead
    QString title;       // the call's title
    QString body;        // "Starts in a minute with Ann and 2 others."
    QString sourceKey;

    friend bool operator==(const Reminder &, const Reminder &) = default;
};

// The reminders for the calls, earliest fire date first (calls with equal
// fire dates keep their order), at most `cap` of them. A call qualifies when
// it has a start, is not cancelled, has an attendee or a join link, its fire
// date (start - lead) lies strictly after `now` and its start strictly before
// now + horizon. A negative cap counts as zero.
QList<Reminder> reminders(const QList<CalendarEvent> &calls, Timestamp now, double lead, double horizon,
                          qsizetype cap);

} // namespace ReminderPlan

} // namespace kolvi
