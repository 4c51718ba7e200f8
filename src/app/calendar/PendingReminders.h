#pragma once

#include "calendar/ReminderPlan.h"

#include <QString>

namespace kolvi {

// The reminders that are scheduled but not shown yet, each under its
// ReminderPlan::identifier(sourceKey). Removing one cancels
// it; a reminder already shown is not affected. Main thread.
class PendingReminders {
public:
    virtual ~PendingReminders() = default;
    // Removes the pending reminder with exactly this identifier, if any.
    virtual void remove(const QString &identifier) = 0;
};

} // namespace kolvi
