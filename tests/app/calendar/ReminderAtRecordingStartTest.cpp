// The store and the reminders together: starting to record a calendar call
// withdraws that call's pending reminder, and only that one.

#include "ReminderFixture.h"
#include "store/RecordingFixture.h"

using namespace kolvi;
using namespace kolvi::testing;

namespace {

class ReminderAtRecordingStart : public RecordingFixture {
protected:
    void TearDown() override
    {
        // The test runner keeps engines off unless a test turns them on.
        qputenv("VELLORA_NO_ENGINES", "1");
        AppIdentity::setApplicationId(QString());
        RecordingFixture::TearDown();
    }
};

TEST_F(ReminderAtRecordingStart, RecordingACallWithdrawsItsPendingReminder)
{
    qputenv("VELLORA_NO_ENGINES", "0");
    AppIdentity::setApplicationId(QStringLiteral("org.kolvi.Kolvi.Tests"));
    auto clock = std::make_shared<FakeWallClock>(start);
    auto service = std::make_shared<FakeDesktopNotifications>();
    auto meetingReminders = std::make_shared<MeetingReminders>(service, clock);
    const CalendarEvent standup = callAt(QStringLiteral("standup"), 300);
    const CalendarEvent review = callAt(QStringLiteral("review"), 600);
    meetingReminders->schedule({standup, review});

    // The user records the stand-up early, from its scheduled meeting.
    const Meeting scheduled = standup.makeMeeting();
    repository().save(scheduled);
    auto store = openRecording(meetingReminders);
    store->setSelectedID(scheduled.id);
    run(store->startRecording());
    ASSERT_TRUE(store->recording());
    EXPECT_EQ(recorded(*store).source->key(), standup.source.key());

    clock->advance(250); // the stand-up's reminder time
    EXPECT_TRUE(service->shown.isEmpty());
    clock->advance(300); // the review's
    ASSERT_EQ(service->shown.size(), 1);
    EXPECT_EQ(service->shown.first().notification.title, QStringLiteral("review"));
    run(store->stopRecording());
}

} // namespace
