#pragma once

#include "AppIdentity.h"
#include "AppSettings.h"
#include "FakeDesktopNotifications.h"
#include "FakeWallClock.h"
#include "calendar/MeetingReminders.h"
#include "records/CalendarEvent.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <memory>

namespace kolvi::testing {

// A moment the calendar calls are placed around.
inline const Timestamp start = Timestamp::fromUnixSeconds(1'772'721'000);

// A call of the desktop calendar that starts this many seconds after
// `start`, with one attendee.
inline CalendarEvent callAt(const QString &record, double startOffset,
                            QList<QString> attendees = {QStringLiteral("Ann")})
{
    CalendarEvent event;
    event.source = MeetingSource(QStringLiteral("eventkit"), QStringLiteral("local"), QStringLiteral("work"),
                                 record + QStringLiteral("|2026-03-05T14:30:00Z"), std::nullopt, std::nullopt,
                                 std::nullopt, false);
    event.title = record;
    event.start = start.addingSeconds(startOffset);
    event.attendees = std::move(attendees);
    return event;
}

// Reminders on a clock the test moves, in a program with an identity and
// engines (and so reminders) allowed, and the reminders setting as the user
// left it: absent.
class ReminderFixture : public ::testing::Test {
protected:
    std::shared_ptr<FakeWallClock> clock = std::make_shared<FakeWallClock>(start);

    void SetUp() override
    {
        qputenv("VELLORA_NO_ENGINES", "0");
        AppIdentity::setApplicationId(QStringLiteral("org.kolvi.Kolvi.Tests"));
        AppSettings::open()->remove(QStringLiteral("MeetingReminders"));
    }

    void TearDown() override
    {
        // The test runner keeps engines off unless a test turns them on.
        qputenv("VELLORA_NO_ENGINES", "1");
        AppIdentity::setApplicationId(QString());
        AppSettings::open()->remove(QStringLiteral("MeetingReminders"));
    }
};

} // namespace kolvi::testing
