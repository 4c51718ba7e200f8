/*
 * Checks what a press of the record toggle does to the store, the engines and the page shown. When
 * idle, a press has the engines prepare, passes their warning to the store and starts a recording;
 * while one runs, a press stops it. FakeEngines logs the calls it gets in order, and the tests
 * read from that log whether the engines were handed over, handed back or left alone.
 */
#include "RecordingFixture.h"

#include "AppRouter.h"
#include "async/Latch.h"
#include "records/MeetingStatus.h"
#include "store/RecordingCoordinator.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

// Engines that record what the toggle asked of them; the hand-over can be
// held open to press the toggle again meanwhile.
class FakeEngines final : public RecordingEngines {
public:
    QStringList calls;
    std::optional<QString> warning;
    // Set by prepareForRecording() and cleared by recordingEnded(), so it shows whether the
    // engines still count a recording as running.
    bool recordingMark = false;
    // At zero the hand-over finishes without waiting.
    std::chrono::milliseconds handOver{0};

    QCoro::Task<std::optional<QString>> prepareForRecording() override
    {
        calls.append(QStringLiteral("prepare"));
        recordingMark = true;
        if (handOver.count() > 0) {
            // Nothing opens this latch, so the wait always lasts the full hand-over time.
            Latch never;
            co_await never.wait(handOver);
        }
        // A copy: QCoro moves from what co_return names.
        std::optional<QString> result = warning;
        co_return result;
    }

    void recordingEnded() override
    {
        calls.append(QStringLiteral("ended"));
        recordingMark = false;
    }
};

class RecordingCoordinatorTest : public RecordingFixture {
protected:
    FakeEngines engines;
    AppRouter router;
};

} // namespace

TEST_F(RecordingCoordinatorTest, AStartShowsTheMeetingPage)
{
    auto store = openRecording();
    RecordingCoordinator coordinator(*store, engines, router);
    run(coordinator.toggleAsync());
    EXPECT_TRUE(store->recording());
    EXPECT_EQ(router.page(), AppRouter::Page::Meeting);
    EXPECT_EQ(engines.calls, QStringList{QStringLiteral("prepare")});
    EXPECT_TRUE(engines.recordingMark);
    run(store->stopRecording());
}

TEST_F(RecordingCoordinatorTest, PressingWhileRecordingOnlyStops)
{
    auto store = openRecording();
    RecordingCoordinator coordinator(*store, engines, router);
    run(coordinator.toggleAsync());
    ASSERT_TRUE(store->recording());
    const QUuid id = *store->recordingID();
    // Another page is chosen first, because a start would switch back to the meeting page and a
    // stop must not.
    router.setPage(AppRouter::Page::Library);
    // Dropping the first press's entry leaves only what the second one asks for, which must be
    // nothing.
    engines.calls.clear();
    run(coordinator.toggleAsync());
    EXPECT_FALSE(store->recording());
    EXPECT_EQ(store->meeting(id)->status, MeetingStatus::savedLive);
    EXPECT_TRUE(engines.calls.isEmpty());
    EXPECT_EQ(router.page(), AppRouter::Page::Library);
}

TEST_F(RecordingCoordinatorTest, ARefusedStartHandsTheEnginesBack)
{
    auto store = openRecording();
    // A busy store refuses the start, but only after the engines have prepared, so they have to be
    // told that it ended.
    store->setBusy(true);
    engines.warning = QStringLiteral("The notes engine is running outside the app. Stopping it frees memory for "
                                     "live transcription.");
    RecordingCoordinator coordinator(*store, engines, router);
    run(coordinator.toggleAsync());
    EXPECT_FALSE(store->recording());
    EXPECT_EQ(engines.calls, (QStringList{QStringLiteral("prepare"), QStringLiteral("ended")}));
    EXPECT_FALSE(engines.recordingMark);
    EXPECT_EQ(router.page(), AppRouter::Page::Library);
    // The start was refused, so the warning stays.
    EXPECT_EQ(store->error(), engines.warning);
}

TEST_F(RecordingCoordinatorTest, TheWarningIsShownBeforeTheStart)
{
    auto store = openRecording();
    engines.warning = QStringLiteral("The notes engine is running outside the app. Stopping it frees memory for "
                                     "live transcription.");
    std::optional<QString> seen;
    // Keeps the first error that appears. Looking only after the start could miss a warning that
    // was cleared again, so the connection has to be made before the press.
    QObject::connect(store.get(), &MeetingStore::errorChanged, [&] {
        if (!seen && store->error())
            seen = store->error();
    });
    RecordingCoordinator coordinator(*store, engines, router);
    run(coordinator.toggleAsync());
    EXPECT_EQ(seen, engines.warning);
    EXPECT_TRUE(store->recording());
    run(store->stopRecording());
}

TEST_F(RecordingCoordinatorTest, ASecondPressWhileTheFirstIsUnderWayIsIgnored)
{
    auto store = openRecording();
    engines.handOver = std::chrono::milliseconds(200);
    RecordingCoordinator coordinator(*store, engines, router);
    // The 200 ms hand-over leaves this first press waiting inside prepareForRecording(), so the
    // second one arrives before the recording has started.
    QCoro::Task<> first = coordinator.toggleAsync();
    EXPECT_TRUE(coordinator.inFlight());
    coordinator.toggle();
    run(std::move(first));
    ASSERT_TRUE(settle([&] { return store->recording() && !coordinator.inFlight(); }));
    // The mark of the running recording is still set.
    EXPECT_EQ(engines.calls, QStringList{QStringLiteral("prepare")});
    EXPECT_TRUE(engines.recordingMark);
    // Had the second press counted, there would be another "prepare", a second meeting or a
    // stopped recording.
    EXPECT_EQ(store->meetings().size(), 1);
    run(store->stopRecording());
}
