/*
 * Checks what the sidebar shows and allows as the state behind it changes. Engine rows and elapsed
 * time are tested alone from tables of cases; the rest goes through a SidebarModel built on the
 * fixture's store, engines, router and coordinator. Many of these tests build the model first,
 * then change the store or the router and read the model last, which shows that it follows later
 * changes. Time comes from a variable that the test moves, so no case waits for real seconds.
 */
#include "ViewModelFixture.h"

#include "EventLoopWait.h"
#include "FakeAudioAccess.h"

#include "sidebar/ElapsedTime.h"
#include "sidebar/EngineRow.h"
#include "sidebar/SidebarModel.h"

#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

struct RowCase {
    EngineState state;
    std::optional<QString> idleText;
    EngineRow::Indicator indicator;
    QString text;
    QString help;
};

TEST(EngineRowTest, WordsIndicatorAndHelpFollowTheState)
{
    using I = EngineRow::Indicator;
    const QString notInstalled = QStringLiteral("Engine files weren't found. Choose the folder in Settings.");
    const QString crashed = QStringLiteral("Speech engine stopped while starting. See its log in Settings.");
    const QString onDemand = QStringLiteral("Notes model on demand");
    // The idle text replaces the "off" wording for unknown and stopped only: a ready engine given
    // onDemand still reads "Speech engine ready". Help carries the message held by a missing or
    // failed state and is empty for the others.
    const RowCase cases[] = {
        {EngineState::ready(false), std::nullopt, I::Ok, QStringLiteral("Speech engine ready"), {}},
        {EngineState::ready(true), onDemand, I::Ok, QStringLiteral("Speech engine ready"), {}},
        {EngineState::missing(notInstalled), std::nullopt, I::Alert, QStringLiteral("Speech engine not installed"),
         notInstalled},
        {EngineState::failed(crashed), onDemand, I::Alert, QStringLiteral("Speech engine didn't start"), crashed},
        {EngineState::starting(), onDemand, I::Busy, QStringLiteral("Speech engine starting"), {}},
        {EngineState::unknown(), std::nullopt, I::Idle, QStringLiteral("Speech engine off"), {}},
        {EngineState::stopped(), std::nullopt, I::Idle, QStringLiteral("Speech engine off"), {}},
        {EngineState::unknown(), onDemand, I::Idle, onDemand, {}},
        {EngineState::stopped(), onDemand, I::Idle, onDemand, {}},
    };
    for (const RowCase &c : cases) {
        SCOPED_TRACE(c.state.describe().toStdString());
        const EngineRow row(c.state, QStringLiteral("Speech engine"), c.idleText);
        EXPECT_EQ(row.indicator(), c.indicator);
        EXPECT_EQ(row.text(), c.text);
        EXPECT_EQ(row.help(), c.help);
    }
}

TEST(ElapsedTimeTest, ShowsTheTimeSinceItsStart)
{
    struct Case {
        std::optional<double> since;
        QString text;
    };
    // Times round to the nearest second: 59.6 becomes 60 and reads 1:00, while 0.4 becomes 0. 3725
    // is 3600 + 120 + 5, hence 1:02:05. A start five seconds ahead of now reads 0:00, not a
    // negative time, and the clock still counts as running.
    const double now = 800'000'000.0;
    const Case cases[] = {
        {std::nullopt, QStringLiteral("0:00")}, {now, QStringLiteral("0:00")},
        {now - 59.6, QStringLiteral("1:00")},   {now - 3725, QStringLiteral("1:02:05")},
        {now - 0.4, QStringLiteral("0:00")},    {now + 5, QStringLiteral("0:00")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.since.value_or(-1));
        ElapsedTime clock({[&] { return Timestamp(now); }, std::chrono::milliseconds(0)});
        clock.setSince(c.since ? std::optional(Timestamp(*c.since)) : std::nullopt);
        EXPECT_EQ(clock.text(), c.text);
        EXPECT_EQ(clock.running(), c.since.has_value());
    }
}

TEST(ElapsedTimeTest, IsRecomputedFromItsStartAndAnnouncesOnlyChanges)
{
    Timestamp now(1000.0);
    // The lambda holds now by reference, so assigning now moves the time; the text catches up at
    // the next tick().
    ElapsedTime clock({[&] { return now; }, std::chrono::milliseconds(0)});
    clock.setSince(Timestamp(1000.0));
    // Attached after setSince, so the count covers only what happens from here on.
    QSignalSpy changes(&clock, &ElapsedTime::textChanged);
    // Ten ticks within 0.4 seconds: the text stays, nothing is announced.
    for (int i = 0; i < 10; ++i) {
        // Ten steps of 0.04 add up to 0.4, which still rounds to 0:00.
        now = now.addingSeconds(0.04);
        clock.tick();
    }
    EXPECT_EQ(changes.count(), 0);
    // Missed ticks lose nothing: the next one shows the whole time.
    now = Timestamp(1000.0 + 3725);
    clock.tick();
    EXPECT_EQ(clock.text(), QStringLiteral("1:02:05"));
    EXPECT_EQ(changes.count(), 1);
    clock.setSince(std::nullopt);
    EXPECT_EQ(clock.text(), QStringLiteral("0:00"));
    EXPECT_FALSE(clock.running());
}

class SidebarModelTest : public ViewModelFixture {
protected:
    // A sidebar whose capture menu asks `meetingAudio` (none: the call is
    // always offered).
    std::unique_ptr<SidebarModel> sidebar(MeetingAudioCheck *meetingAudio = nullptr)
    {
        SidebarModel::Options options;
        options.meetingAudio = meetingAudio;
        // The lambda reads clockNow at each call, so a test can move the time after the model is
        // built. It captures the fixture, which outlives the models held in the test bodies.
        options.clock = {[this] { return clockNow; }, std::chrono::milliseconds(0)};
        return std::make_unique<SidebarModel>(*store, *engines, router, *coordinator, options);
    }
    Timestamp clockNow = Timestamp(900'000'000.0);
};

TEST_F(SidebarModelTest, ControlsAreEnabledByRecordingAndBusy)
{
    struct Case {
        bool recording, busy;
        bool record, capture, connections;
        QString title;
    };
    // Busy alone closes all three controls. While recording, the record button stays enabled even
    // when busy, because it is then the way to stop; the capture menu and the connections are
    // closed in both recording rows.
    const Case cases[] = {
        {false, false, true, true, true, QStringLiteral("New recording")},
        {false, true, false, false, false, QStringLiteral("New recording")},
        {true, false, true, false, false, QStringLiteral("Stop recording")},
        {true, true, true, false, false, QStringLiteral("Stop recording")},
    };
    // One model serves all the cases, so each row also checks the change from the row before it.
    // The model is read only after both flags are set, since the state between the two setters
    // belongs to no case.
    auto model = sidebar();
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "recording " << c.recording << " busy " << c.busy);
        store->setRecording(c.recording);
        store->setBusy(c.busy);
        EXPECT_EQ(model->recording(), c.recording);
        EXPECT_EQ(model->recordEnabled(), c.record);
        EXPECT_EQ(model->captureEnabled(), c.capture);
        EXPECT_EQ(model->connectionsEnabled(), c.connections);
        EXPECT_EQ(model->recordTitle(), c.title);
    }
}

TEST_F(SidebarModelTest, ConnectionsOpenOnlyWhileNothingRuns)
{
    auto model = sidebar();
    QSignalSpy opened(model.get(), &SidebarModel::connectionsRequested);
    store->setBusy(true);
    model->openConnections();
    EXPECT_EQ(opened.count(), 0);
    // The refused request is not kept for later: after busy ends, one more call gives a count of
    // 1, not 2.
    store->setBusy(false);
    model->openConnections();
    EXPECT_EQ(opened.count(), 1);
}

TEST_F(SidebarModelTest, TheClockRunsFromTheRecordingsStartOnlyWhileRecording)
{
    const Meeting meeting = store->create(QStringLiteral("Standup"));
    auto model = sidebar();
    EXPECT_FALSE(model->clock()->running());
    // The model already exists, so its clock has to start from the change in the store. The text
    // is right at once, without a tick.
    fakeRecording(meeting.id, clockNow.addingSeconds(-3725));
    EXPECT_TRUE(model->clock()->running());
    EXPECT_EQ(model->clock()->text(), QStringLiteral("1:02:05"));
    clockNow = clockNow.addingSeconds(1);
    model->clock()->tick();
    EXPECT_EQ(model->clock()->text(), QStringLiteral("1:02:06"));
    // A finished recording clears both the flag and the start; the clock is read only once both
    // are gone.
    store->setRecording(false);
    store->setRecordingStartedAt(std::nullopt);
    EXPECT_FALSE(model->clock()->running());
    EXPECT_EQ(model->clock()->text(), QStringLiteral("0:00"));
}

TEST_F(SidebarModelTest, ChoosingACaptureModeChangesOnlyTheNextRecording)
{
    // The saved setting is written by hand so that a write to it would show. After the choice the
    // store holds Microphone, while the key still reads "Microphone + system".
    QSettings().setValue(QStringLiteral("CaptureMode"), QStringLiteral("Microphone + system"));
    store->setCaptureMode(CaptureMode::Meeting);
    auto model = sidebar();
    EXPECT_EQ(model->captureLabel(), QStringLiteral("Microphone and meeting audio"));
    model->chooseCaptureMode(false);
    EXPECT_EQ(store->captureMode(), CaptureMode::Microphone);
    EXPECT_EQ(model->captureLabel(), QStringLiteral("Microphone only"));
    EXPECT_EQ(QSettings().value(QStringLiteral("CaptureMode")).toString(), QStringLiteral("Microphone + system"));
    // Closed while busy: the choice is refused.
    store->setBusy(true);
    // Asks for the mode that is not current, so an unchanged mode can only mean a refusal.
    model->chooseCaptureMode(true);
    EXPECT_EQ(store->captureMode(), CaptureMode::Microphone);
}

// The call is offered as the sound server last answered; building the menu
// asks it again, and the choices follow the answer.
TEST_F(SidebarModelTest, MeetingAudioIsOfferedOnlyWhileTheCallCanBeRecorded)
{
    EXPECT_EQ(SidebarModel::meetingAudioTitle(), QStringLiteral("Microphone and meeting audio"));
    EXPECT_EQ(SidebarModel::microphoneTitle(), QStringLiteral("Microphone only"));
    EXPECT_TRUE(sidebar()->meetingAudioOffered());

    // Shared with the check, so the test can change the answer and count the questions through its
    // own pointer.
    auto access = std::make_shared<FakeAudioAccess>();
    // The model's options take a plain pointer to the check, so the check is declared first and
    // destroyed after the model.
    MeetingAudioCheck check(access);
    auto model = sidebar(&check);
    QSignalSpy changes(model.get(), &SidebarModel::meetingAudioOfferedChanged);
    // Not asked yet: offered.
    EXPECT_TRUE(model->meetingAudioOffered());
    EXPECT_EQ(access->checks(), 0);
    // The offer starts as true, so beginning with false makes every round a change: true to false,
    // to true, to false. That gives the three signals counted at the end.
    for (const bool monitor : {false, true, false}) {
        SCOPED_TRACE(monitor);
        access->state.meetingAudioSupported = monitor;
        // From the second round on, answered() may still be true from the round before. Waiting
        // for the count to pass this number as well keeps an old answer from ending the wait.
        const int checks = access->checks();
        model->checkMeetingAudio();
        ASSERT_TRUE(settle([&] { return access->checks() > checks && check.answered(); }));
        EXPECT_EQ(model->meetingAudioOffered(), monitor);
    }
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(SidebarModelTest, NavigationRowsFollowThePageAndCountTheLists)
{
    auto model = sidebar();
    EXPECT_EQ(model->meetingCount(), 0);
    EXPECT_EQ(model->deletedCount(), 0);
    struct Case {
        AppRouter::Page page;
        bool library, deleted;
    };
    // An open meeting belongs to the library, so its page keeps the library row selected.
    const Case cases[] = {{AppRouter::Page::Library, true, false},
                          {AppRouter::Page::Meeting, true, false},
                          {AppRouter::Page::Deleted, false, true}};
    for (const Case &c : cases) {
        router.setPage(c.page);
        EXPECT_EQ(model->libraryRowSelected(), c.library);
        EXPECT_EQ(model->deletedRowSelected(), c.deleted);
    }
    model->showLibrary();
    EXPECT_EQ(router.page(), AppRouter::Page::Library);
    model->showDeleted();
    EXPECT_EQ(router.page(), AppRouter::Page::Deleted);
    // Created after the model was built and had counted 0, so the 2 shows that the count follows
    // the store.
    store->create(QStringLiteral("One"));
    store->create(QStringLiteral("Two"));
    EXPECT_EQ(model->meetingCount(), 2);
}

TEST_F(SidebarModelTest, TheNotesLineIsTheDownloadTheEngineRowOrNothing)
{
    struct Case {
        QString keyword;
        QString download;
        bool failedDot;
        bool notesRow;
    };
    // "missing" leaves the model missing (no download line; notes offered),
    // "intel" also makes notes unavailable.
    const Case cases[] = {
        {QStringLiteral("failed"), QStringLiteral("Notes download stopped"), true, false},
        {QStringLiteral("verifying"), QStringLiteral("Checking notes model"), false, false},
        {QStringLiteral("missing"), QString(), false, true},
        {QStringLiteral("intel"), QString(), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keyword.toStdString());
        // The model takes its engines when it is built, so each case makes a new supervisor, sets
        // its state and only then builds a model. The model of the round before is already
        // destroyed when its supervisor is replaced.
        engines = std::make_unique<EngineSupervisor>(EngineSupervisor::Options{});
        engines->previewNotesDownload(c.keyword);
        auto model = sidebar();
        EXPECT_EQ(model->notesDownloadText(), c.download);
        EXPECT_EQ(model->notesDownloadFailed(), c.failedDot);
        EXPECT_EQ(model->showsNotesRow(), c.notesRow);
    }
    // The supervisor of the last case, "intel", is still in place: showsNotesRow() is false there,
    // yet the row itself keeps its idle text.
    auto model = sidebar();
    EXPECT_EQ(model->notesRow().text(), QStringLiteral("Notes model on demand"));
    EXPECT_EQ(model->speechRow().text(), QStringLiteral("Speech engine off"));
}

} // namespace
