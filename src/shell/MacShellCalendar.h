#pragma once

#include "ShellCalendar.h"

#include <memory>

namespace kolvi {

class MacCalendarStore;

// The application's calendar as the shell sees it: the one calendar store
// (which the window's views read), its upcoming calls and its reminders; the
// calendar preview shows access granted with the sample calls. Main thread.
class MacShellCalendar final : public ShellCalendar {
    Q_OBJECT

public:
    explicit MacShellCalendar(std::unique_ptr<MacCalendarStore> store, QObject *parent = nullptr);
    ~MacShellCalendar() override;

    QObject *store() override;
    MacCalendarStore &calendarStore() const { return *m_store; }
    QList<CalendarEvent> upcoming() const override;
    MeetingReminders *reminders() override;
    void showPreview(Timestamp now) override;

private:
    std::unique_ptr<MacCalendarStore> m_store;
};

} // namespace kolvi
