// The live view's model over a store: rows that follow the final turns and
// the provisional words (only the tail changes for a new word), the request
// to follow the newest text, the meters that follow their own channel, and
// "Stop and save" with nothing recording.

#include "ViewModelFixture.h"
#include "audio/CaptureLevels.h"
#include "base/Uuid.h"
#include "live/CaptureMeterModel.h"
#include "live/LiveMeetingModel.h"
#include "records/MeetingStatus.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

// Changes a store and reads back what a LiveMeetingModel makes of it: rows, texts, clock and
// levels. SetUp() creates one meeting, then gives the model the store and after that the meeting's
// id. The tests act mostly on the store, through calls such as setPartial() and setTitle() or
// through its levels, and spies count the signals that come out. The meter models join in by way
// of live->levels(), which carries what is reported to store->levels().
class LiveMeetingModelTest : public ViewModelFixture {
protected:
    Meeting meeting;
    // Made in SetUp() once the store exists. As a member of the derived class it is destroyed
    // before the store in the fixture.
    std::unique_ptr<LiveMeetingModel> live;

    void SetUp() override
    {
        ViewModelFixture::SetUp();
        meeting = store->create(QStringLiteral("Weekly sync"));
        live = std::make_unique<LiveMeetingModel>();
        live->setStore(store.get());
        live->setMeetingId(uuidText(meeting.id));
    }

    QStringList texts() const
    {
        QStringList list;
        for (const LiveTranscript::Row &row : live->transcript().rows())
            list.append(row.text);
        return list;
    }
};

TEST_F(LiveMeetingModelTest, ANewWordChangesOnlyTheTail)
{
    // Checks that the model's signals and row counts agree through every change below, and logs
    // what does not as warnings.
    QAbstractItemModelTester tester(live->rows(), QAbstractItemModelTester::FailureReportingMode::Warning);
    QSignalSpy resets(live->rows(), &QAbstractItemModel::modelReset);
    QSignalSpy follow(live.get(), &LiveMeetingModel::followRequested);
    EXPECT_EQ(live->emptyText(), QStringLiteral("Live transcript is off. Your audio is still being saved, and the "
                                                "full transcript can be made from it after you stop."));
    store->setPartial(QStringLiteral("so"));
    store->setPartial(QStringLiteral("so the"));
    EXPECT_EQ(texts(), QStringList{QStringLiteral("so the")});
    EXPECT_EQ(live->emptyText(), QString());
    // One request for each new word, although the second word only rewrote the same row.
    EXPECT_EQ(follow.count(), 2);
    TranscriptTurn a(QUuid::createUuid(), 1, 2, QStringLiteral("Speaker 1"), QStringLiteral("so the plan"));
    TranscriptTurn b(QUuid::createUuid(), 3, 4, QStringLiteral("Speaker 2"), QStringLiteral("is fine"));
    // The turns take the place of the bare text: "so the" is still set but gets no row of its own.
    store->setPartialTurns({a, b});
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("so the plan"), QStringLiteral("is fine")}));
    // Both have to be cleared, because without turns the bare text alone would still make a row.
    store->setPartialTurns({});
    store->setPartial(QString());
    EXPECT_TRUE(texts().isEmpty());
    // A reset would make the view rebuild all its rows, so going from one row to two and then to
    // none must work without one.
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(LiveMeetingModelTest, TitleAndFooterFollowTheMeeting)
{
    EXPECT_TRUE(live->titleShown());
    EXPECT_EQ(live->titleText(), QStringLiteral("\u00B7 Weekly sync"));
    EXPECT_FALSE(live->liveOn());
    EXPECT_EQ(live->footerText(), QStringLiteral("Live transcript off \u00B7 audio still saving"));
    store->setTitle(QStringLiteral("Untitled recording"), meeting.id);
    EXPECT_FALSE(live->titleShown());
}

TEST_F(LiveMeetingModelTest, TheClockRunsFromTheRecordingsStart)
{
    EXPECT_EQ(live->clock()->text(), QStringLiteral("0:00"));
    // 65 seconds ago reads as 1:05. Unlike the times on the rows, the clock does not pad its
    // minutes.
    fakeRecording(meeting.id, now.addingSeconds(-65)); // the store's clock
    EXPECT_EQ(live->clock()->text(), QStringLiteral("1:05"));
    // Stop with nothing recording really running: the store stays as it is.
    store->setRecording(false);
    live->stop();
    live->stop();
    EXPECT_FALSE(store->recording());
    EXPECT_FALSE(store->busy());
}

TEST_F(LiveMeetingModelTest, EachMeterFollowsItsOwnChannel)
{
    CaptureMeterModel microphone;
    CaptureMeterModel call;
    microphone.setLevels(live->levels());
    call.setLevels(live->levels());
    call.setCall(true);
    QSignalSpy microphoneChanges(&microphone, &CaptureMeterModel::changed);
    QSignalSpy callChanges(&call, &CaptureMeterModel::changed);

    store->levels().reset(false); // microphone only
    EXPECT_FALSE(call.available());
    EXPECT_TRUE(microphone.available());
    // The reset above signals changes too, so the counts start again from here.
    microphoneChanges.clear();
    callChanges.clear();
    store->levels().preview(0.05f, 0.0f, false);
    // 0.05 fills half of the 96 wide bar, hence 48.
    EXPECT_NEAR(microphone.fillWidth(), 48.0, 1e-4);
    EXPECT_TRUE(microphone.heard());
    EXPECT_EQ(call.accessibleValue(), QStringLiteral("silent"));
    EXPECT_EQ(microphoneChanges.count(), 1);
    // One report signals both meters, even the call's, which stays silent.
    EXPECT_EQ(callChanges.count(), 1);

    // Reports from the capture threads reach the meters on the main thread.
    microphoneChanges.clear();
    callChanges.clear();
    store->levels().report(0.2f, 0.001f);
    // report() arrives through the event loop, unlike preview(), whose effect could be read at
    // once.
    QCoreApplication::processEvents();
    EXPECT_GE(microphoneChanges.count(), 1);
    EXPECT_NEAR(microphone.fillWidth(), 96.0, 1e-4);
}

} // namespace
