#pragma once

#include "calendar/ReminderPlan.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <memory>

namespace kolvi {

class WallClock;

// The reminders waiting to be shown, each fired on the wall clock at its
// fire date. The desktop's notification service cannot schedule, so this
// process keeps them while it runs. A reminder due while the computer slept
// fires when it wakes if its call has not started yet, and is dropped
// otherwise. Main thread.
class ReminderScheduler : public QObject {
    Q_OBJECT

public:
    struct Entry {
        ReminderPlan::Reminder reminder;
        // The call's start: a reminder found due at or after it is dropped.
        Timestamp deadline;
    };

    explicit ReminderScheduler(std::shared_ptr<WallClock> clock, QObject *parent = nullptr);
    ~ReminderScheduler() override;

    Timestamp now() const;

    // Puts these reminders in place of every pending one, in one step.
    void replace(QList<Entry> entries);
    // Removes the pending reminder with exactly this identifier, if any.
    void remove(const QString &identifier);

Q_SIGNALS:
    // Its time has come: show it now.
    void fired(const kolvi::ReminderPlan::Reminder &reminder);

private:
    // Fires what is due, drops what came too late and arms the timer for the
    // next one.
    void check();

    std::shared_ptr<WallClock> m_clock;
    QList<Entry> m_pending;
    QTimer m_timer;
};

} // namespace kolvi
