#pragma once

#include <QString>

namespace kolvi {

namespace ReminderPlan {
// A calendar call's reminder is identified by this prefix followed by the
// call's source key (MeetingSource::key()).
inline const QString identifierPrefix = QStringLiteral("kolvi.meeting.");

// The identifier of the reminder of the call with this source key.
QString identifier(const QString &sourceKey);
} // namespace ReminderPlan

// The reminders that are scheduled but not shown yet. Removing one cancels
// it; a reminder already shown is not affected. Main thread.
class PendingReminders {
public:
    virtual ~PendingReminders() = default;
    // Removes the pending reminder with exactly this identifier, if any.
    virtual void remove(const QString &identifier) = 0;
};

} // namespace kolvi
