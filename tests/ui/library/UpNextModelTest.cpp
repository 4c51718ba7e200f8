// The up-next card's model: which face the calendar's access and the
// dismissal flag choose, and the calls it lists with their timing.

#include "UpNextFixture.h"
#include "ViewModelFixture.h"

#include "AppSettings.h"
#include "FakeCalendarBackend.h"
#include "UserDefaults.h"
#include "calendar/DesktopCalendarStore.h"
#include "library/UpNextModel.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

// Tests the card at two levels. The first fixture sets the calendar's access, its calls and the
// dismissal flag, and reads back the face and the rows. The second goes on to record: a call put
// in the calendar becomes a row with a key, and record passes that key's call through the
// coordinator to the store, whose recorders are fakes. Time comes from a clock the tests hold, so
// timing is exact. The dismissal flag lives in shared settings that outlast a test, which is why
// it is reset around the tests.
class UpNextModelTest : public ViewModelFixture {
protected:
    void SetUp() override
    {
        ViewModelFixture::SetUp();
        UserDefaults::shared().setCalendarCardDismissed(false);
        // The clock is read anew at each call, so it follows the fixture's value and is not a copy
        // from setup.
        calendar.setClock([this] { return now; });
        model.setCalendar(&calendar);
        model.setStore(store.get());
    }
    void TearDown() override { UserDefaults::shared().setCalendarCardDismissed(false); }

    CalendarEvent call(const char *title, double startsIn)
    {
        CalendarEvent event;
        // The title doubles as the record id, which gives calls with different titles different
        // identities.
        event.source.provider = QStringLiteral("eventkit");
        event.source.recordID = QString::fromUtf8(title);
        event.title = QString::fromUtf8(title);
        event.start = now.addingSeconds(startsIn);
        return event;
    }

    // Declared before the model and so destroyed after it; the model is given a pointer to it.
    DesktopCalendarStore calendar{false};
    UpNextModel model;
};

TEST_F(UpNextModelTest, NotAskedShowsTheConnectCardUntilPutAway)
{
    EXPECT_EQ(model.face(), QStringLiteral("connect"));
    model.dismiss();
    // An empty face means that no card is shown.
    EXPECT_EQ(model.face(), QString());
    // Put away for good: a refusal later shows nothing either.
    calendar.setAccess(DesktopCalendarStore::Access::Denied);
    EXPECT_EQ(model.face(), QString());
}

TEST_F(UpNextModelTest, DeniedShowsTheNoticeAndGrantedCallsShowDespiteTheFlag)
{
    calendar.setAccess(DesktopCalendarStore::Access::Denied);
    EXPECT_EQ(model.face(), QStringLiteral("denied"));
    model.dismiss();
    EXPECT_EQ(model.face(), QString());
    calendar.setAccess(DesktopCalendarStore::Access::Granted);
    EXPECT_EQ(model.face(), QString()); // granted without calls: nothing
    // The flag set by dismiss above is still on: it hides the connect card and the notice, but not
    // a list of calls.
    calendar.setUpcoming({call("Standup", 300)});
    EXPECT_EQ(model.face(), QStringLiteral("list"));
}

TEST_F(UpNextModelTest, ListsTheFirstThreeCallsWithTheirTiming)
{
    calendar.setAccess(DesktopCalendarStore::Access::Granted);
    // Five calls, of which three are kept. They sit at the limits: A began 30 s ago, B is exactly
    // 600 s ahead and still soon, with 600 / 60 = 10 minutes in its tag, and C is one second
    // further, so later and without a tag.
    calendar.setUpcoming({call("A", -30), call("B", 600), call("C", 601), call("D", 7200), call("E", 9000)});
    const QVariantList calls = model.calls();
    ASSERT_EQ(calls.size(), 3);
    const QStringList expected[] = {{QStringLiteral("A"), QStringLiteral("now"), QStringLiteral("NOW")},
                                    {QStringLiteral("B"), QStringLiteral("soon"), QStringLiteral("IN 10 MIN")},
                                    {QStringLiteral("C"), QStringLiteral("later"), QString()}};
    for (int i = 0; i < 3; ++i) {
        const QVariantMap row = calls.at(i).toMap();
        EXPECT_EQ(row.value(QStringLiteral("title")).toString(), expected[i].at(0));
        EXPECT_EQ(row.value(QStringLiteral("timing")).toString(), expected[i].at(1));
        EXPECT_EQ(row.value(QStringLiteral("tag")).toString(), expected[i].at(2));
    }
}

TEST_F(UpNextModelTest, RecordIsOffWhileRecordingOrBusy)
{
    EXPECT_TRUE(model.canRecord());
    store->setBusy(true);
    EXPECT_FALSE(model.canRecord());
    // Busy is taken back first, so that recording is tested as a reason of its own.
    store->setBusy(false);
    store->setRecording(true);
    EXPECT_FALSE(model.canRecord());
}

// "Connect calendar": the press is the consent; a calendar service that
// answers turns the card into the list of calls.
TEST_F(UpNextModelTest, ConnectCalendarAsksTheCalendarServiceAndTheCardFollows)
{
    struct Case {
        bool reachable;
        DesktopCalendarStore::Access access;
    };
    for (const Case c : {Case{true, DesktopCalendarStore::Access::Granted},
                         Case{false, DesktopCalendarStore::Access::Denied}}) {
        SCOPED_TRACE(c.reachable ? "service answers" : "no service");
        // The answer is kept in the settings. Without this the second round could start from the
        // first round's access and not show the connect card.
        AppSettings::open()->remove(QStringLiteral("CalendarAccess"));
        auto backend = std::make_shared<FakeCalendarBackend>();
        backend->setReachable(c.reachable);
        DesktopCalendarStore connecting(true, backend);
        connecting.setClock([this] { return now; });
        // Declared after the calendar store it points to, so it is destroyed first at the end of
        // the round.
        UpNextModel card;
        card.setCalendar(&connecting);
        card.setStore(store.get());
        ASSERT_EQ(card.face(), QStringLiteral("connect"));
        card.connectCalendar();
        // The answer arrives through the event loop, so access is waited for before the face is
        // read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return connecting.access() == c.access; }, 10'000));
        // One press asks the service once.
        EXPECT_EQ(backend->probes(), 1);
        EXPECT_EQ(card.face(), c.reachable ? QString() : QStringLiteral("denied")); // no calls yet
    }
    AppSettings::open()->remove(QStringLiteral("CalendarAccess"));
}

// "Record" on a row: the row's call is named and recorded, found by its
// identity among the calls the card showed, never by its place in a list
// read anew.
class UpNextRecordTest : public UpNextFixture {
protected:
    // The card over a store on `root` (a file there: no library at all).
    void open(bool library = true)
    {
        // A plain file in the folder's place keeps the library from being created. It has to be
        // there before openStore runs.
        if (!library)
            testfiles::writeFile(root(), "not a folder");
        openStore();
        card.setCalendar(&calendar);
        card.setStore(store.get());
        // The coordinator exists only after openStore, which also makes the store it works on.
        card.setRecorder(coordinator.get());
    }

    QString keyOf(const char *title) const
    {
        // Takes the key from the rows the card shows, as a press on a row would, and gives an
        // empty text when no row has the title.
        for (const QVariant &row : card.calls())
            if (row.toMap().value(QStringLiteral("title")).toString() == QString::fromUtf8(title))
                return row.toMap().value(QStringLiteral("key")).toString();
        return {};
    }

    UpNextModel card;
};

TEST_F(UpNextRecordTest, RecordNamesTheRowsCallAndRecordsIntoIt)
{
    open();
    // Planning is the second row and has not begun, so recording whichever call comes first or is
    // running would fail the test.
    calendar.setUpcoming({call("Standup", -60, 900), call("Planning", 300, 1800)});
    const QString planning = keyOf("Planning");
    ASSERT_FALSE(planning.isEmpty());
    card.record(planning);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->recording(); }, 10'000));
    const Meeting *recorded = store->meeting(*store->recordingID());
    ASSERT_NE(recorded, nullptr);
    ASSERT_TRUE(recorded->source);
    // Same key as the row: the meeting is tied to this call by identity and not just by its title.
    EXPECT_EQ(recorded->source->key(), planning);
    EXPECT_EQ(recorded->title, QStringLiteral("Planning"));
    // Waits for the recording to end before the fixture takes the store and the coordinator apart.
    QCoro::waitFor(store->stopRecording());
}

TEST_F(UpNextRecordTest, ARowsCallThatEndedSinceTheCardWasDrawnIsStillTheOneRecorded)
{
    open();
    // Standup began 840 s ago and lasts 900 s, so it has 60 s left. Moving the clock by 61 s puts
    // it one second past its end, with Planning still 59 s ahead.
    calendar.setUpcoming({call("Standup", -840, 900), call("Planning", 120, 1800)});
    const QString standup = keyOf("Standup");
    ASSERT_FALSE(standup.isEmpty());
    // Standup ends; the list read now starts with Planning, the card has not
    // been drawn again.
    clock = clock.addingSeconds(61);
    // Confirms the setting: the calendar's own list has dropped Standup, so the key must be
    // matched against the rows shown earlier.
    ASSERT_EQ(calendar.upNext().first().title, QStringLiteral("Planning"));
    card.record(standup);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->recording(); }, 10'000));
    EXPECT_EQ(store->meeting(*store->recordingID())->title, QStringLiteral("Standup"));
    QCoro::waitFor(store->stopRecording());
}

TEST_F(UpNextRecordTest, WhenTheCallsMeetingCannotBeMadeNothingIsRecorded)
{
    open(false);
    calendar.setUpcoming({call("Standup", -60, 900)});
    // The row and its key come from the calendar, so they exist even though the store has no
    // library.
    card.record(keyOf("Standup"));
    // Lets queued work run, so that a recording about to start would show in the checks below.
    QCoreApplication::processEvents();
    EXPECT_FALSE(coordinator->inFlight());
    EXPECT_FALSE(store->recording());
    EXPECT_EQ(microphone->starts, 0);
    EXPECT_TRUE(store->error()); // the store's reason
    // An unknown key records nothing either.
    card.record(QStringLiteral("eventkit|local|work|nothing"));
    // The key has the four parts of a real one but matches no row.
    EXPECT_FALSE(coordinator->inFlight());
}

} // namespace
