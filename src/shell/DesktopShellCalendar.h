#pragma once

#include "ShellCalendar.h"

#include <memory>

namespace kolvi {

class DesktopCalendarStore;

// The application's calendar as the shell sees it: the one calendar store
// (which the window's views read), its upcoming calls and its reminders; the
// calendar preview shows access granted with the sample calls. Main thread.
class DesktopShellCalendar final : public ShellCalendar {
    Q_OBJECT

public:
    explicit DesktopShellCalendar(std::unique_ptr<DesktopCalendarStore> store, QObject *parent = nullptr);
    ~DesktopShellCalendar() override;

    QObject *store() override;
    DesktopCalendarStore &calendarStore() const { return *m_store; }
    QList<CalendarEvent> upcoming() const override;
    MeetingReminders *reminders() override;
    void showPreview(Timestamp now) override;

private:
    std::unique_ptr<DesktopCalendarStore> m_store;
};

} // namespace kolvi
