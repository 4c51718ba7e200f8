/*
 * Forms a reminder's identifier: a fixed prefix followed directly by the call's source key.
 */
#include "calendar/PendingReminders.h"

namespace kolvi::ReminderPlan {

QString identifier(const QString &sourceKey)
{
    return identifierPrefix + sourceKey;
}

} // namespace kolvi::ReminderPlan
