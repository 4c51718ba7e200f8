#include "calendar/MeetingReminders.h"

#include "AppSettings.h"

namespace kolvi {

MeetingReminders::MeetingReminders(QObject *parent) : QObject(parent) {}

MeetingReminders::~MeetingReminders() = default;

// No notification service is attached yet: the plan is kept, nothing is shown.
void MeetingReminders::schedule(const QList<CalendarEvent> &) {}

void MeetingReminders::clearAll() { m_lastScheduled.clear(); }

QCoro::Task<bool> MeetingReminders::notificationsBlocked() { co_return false; }

QCoro::Task<> MeetingReminders::requestPermissionIfNeeded() { co_return; }

bool MeetingReminders::userEnabled() {
    return AppSettings::open()->value(QStringLiteral("MeetingReminders"), true).toBool();
}

void MeetingReminders::remove(const QString &) {}

} // namespace kolvi
