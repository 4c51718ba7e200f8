// The desktop calendar store on a calendar service in memory.

#include "calendar/DesktopCalendarStore.h"

#include "AppSettings.h"
#include "FakeCalendarBackend.h"
#include "calendar/CalendarCalls.h"
#include "calendar/MeetingReminders.h"

#include <QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace kolvi {
namespace {

using namespace std::chrono_literals;
using Access = DesktopCalendarStore::Access;

// Ten in the morning of a fixed day, in the computer's zone.
Timestamp morning()
{
    // Without a zone given, QDateTime takes local time, which matches the local date startOfDay()
    // works with. Ten o'clock leaves room for calls that began an hour earlier on the same day.
    const QDateTime ten(QDate(2026, 3, 5), QTime(10, 0));
    return Timestamp::fromUnixSeconds(static_cast<double>(ten.toSecsSinceEpoch()));
}

Timestamp startOfDay(Timestamp moment)
{
    // Goes through the local date instead of rounding Unix seconds down to a multiple of 86'400,
    // which would give midnight in UTC. QDate::startOfDay() also copes with a day whose midnight
    // is skipped by a clock change.
    const QDateTime midnight = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(moment.unixSeconds())).date().startOfDay();
    return Timestamp::fromUnixSeconds(static_cast<double>(midnight.toSecsSinceEpoch()));
}

// A call: one other attendee.
CalendarItem call(const QString &id, Timestamp start, double minutes = 30)
{
    // The one other person is what makes this item count as a call, since it has no link. Tests
    // therefore dereference CalendarCalls::event(call(...)) directly; one that clears `people`
    // gets an item the store leaves out.
    CalendarItem item;
    item.id = id;
    item.calendarID = QStringLiteral("work");
    item.accountTitle = QStringLiteral("Google");
    item.title = QStringLiteral("Call ") + id;
    item.start = start;
    item.end = start.addingSeconds(minutes * 60);
    CalendarItem::Person other;
    other.name = QStringLiteral("Jane Doe");
    item.people.append(other);
    return item;
}

QStringList titles(const QList<CalendarEvent> &events)
{
    QStringList list;
    for (const CalendarEvent &event : events)
        list.append(event.title);
    return list;
}

// Has to run before the store is constructed in tests that expect reading from the start: a store
// built with consent reads once by itself, one built without it does not.
void giveConsent(const QString &value) { AppSettings::open()->setValue(QStringLiteral("CalendarAccess"), value); }

class DesktopCalendarStoreTest : public ::testing::Test {
protected:
    // The setting outlives the object open() returns, so a consent left by an earlier test would
    // otherwise make the next store start reading at once.
    void SetUp() override { AppSettings::open()->remove(QStringLiteral("CalendarAccess")); }

    // Shared with the store, so a test can change items, delay or reachability while the store is
    // using it. GoogleTest builds a new fixture for each test, so the read counts start afresh.
    std::shared_ptr<FakeCalendarBackend> backend = std::make_shared<FakeCalendarBackend>();
};

// Consent is given and a call is due in ten minutes, so an enabled store would read and list it.
// The `false` argument alone has to keep refresh(), requestAccess() and change announcements from
// reaching the backend, while the setters still work.
TEST_F(DesktopCalendarStoreTest, DisabledStoreTouchesNoCalendar)
{
    giveConsent(QStringLiteral("granted"));
    backend->setItems({call(QStringLiteral("1"), Timestamp::now().addingSeconds(600))});
    DesktopCalendarStore store(false, backend);
    QCoro::waitFor(store.refresh());
    QCoro::waitFor(store.requestAccess());
    backend->announceChange();
    QTest::qWait(50);
    EXPECT_EQ(store.access(), Access::NotAsked);
    EXPECT_TRUE(store.upcoming().isEmpty());
    EXPECT_EQ(backend->reads(), 0);
    EXPECT_EQ(backend->probes(), 0);

    // The export mode writes what it shows.
    store.setAccess(Access::Granted);
    const QList<CalendarEvent> shown{*CalendarCalls::event(call(QStringLiteral("2"), Timestamp::now()))};
    store.setUpcoming(shown);
    EXPECT_EQ(store.access(), Access::Granted);
    EXPECT_EQ(store.upcoming(), shown);
    EXPECT_EQ(backend->reads(), 0);
}

TEST_F(DesktopCalendarStoreTest, AccessComesFromConsentAndWhetherTheServiceAnswers)
{
    // Denied has two origins, which the `read` column tells apart: with consent and no service the
    // store does try to read, but with consent taken back it must not touch the backend at all.
    const struct {
        const char *what;
        std::optional<QString> consent;
        bool reachable;
        Access access;
        bool read;
    } cases[] = {
        {"never asked", std::nullopt, true, Access::NotAsked, false},
        {"consent, service answers", QStringLiteral("granted"), true, Access::Granted, true},
        {"consent, no service", QStringLiteral("granted"), false, Access::Denied, true},
        {"consent taken back", QStringLiteral("denied"), true, Access::Denied, false},
    };
    for (const auto &c : cases) {
        AppSettings::open()->remove(QStringLiteral("CalendarAccess"));
        if (c.consent)
            giveConsent(*c.consent);
        // A fake and a store of its own for each case, so that reads() counts from zero and no
        // access state carries over from the case before.
        auto fake = std::make_shared<FakeCalendarBackend>();
        fake->setReachable(c.reachable);
        fake->setItems({call(QStringLiteral("1"), Timestamp::now().addingSeconds(600))});
        DesktopCalendarStore store(true, fake);
        QCoro::waitFor(store.refresh());
        EXPECT_EQ(store.access(), c.access) << c.what;
        EXPECT_EQ(fake->reads() > 0, c.read) << c.what;
        EXPECT_EQ(store.upcoming().isEmpty(), c.access != Access::Granted) << c.what;
    }
}

TEST_F(DesktopCalendarStoreTest, ServiceGoneEmptiesTheCallsAndComingBackRestoresThem)
{
    giveConsent(QStringLiteral("granted"));
    backend->setItems({call(QStringLiteral("1"), Timestamp::now().addingSeconds(600))});
    DesktopCalendarStore store(true, backend);
    QCoro::waitFor(store.refresh());
    ASSERT_EQ(store.upcoming().size(), 1);

    // The call listed by the earlier read must not linger once the service is gone: a failed read
    // clears the list as well as the access, and the next good read fills both again.
    backend->setReachable(false);
    QCoro::waitFor(store.refresh());
    EXPECT_EQ(store.access(), Access::Denied);
    EXPECT_TRUE(store.upcoming().isEmpty());

    backend->setReachable(true);
    QCoro::waitFor(store.refresh());
    EXPECT_EQ(store.access(), Access::Granted);
    EXPECT_EQ(store.upcoming().size(), 1);
}

TEST_F(DesktopCalendarStoreTest, ConnectingRecordsConsentAndReads)
{
    backend->setItems({call(QStringLiteral("1"), Timestamp::now().addingSeconds(600))});
    DesktopCalendarStore store(true, backend);
    EXPECT_EQ(store.access(), Access::NotAsked);
    EXPECT_EQ(backend->reads(), 0);

    // Awaiting requestAccess() covers the whole connection: the consent is stored, the service is
    // read and the calls are published before it finishes, so no further refresh() is needed.
    QCoro::waitFor(store.requestAccess());
    EXPECT_EQ(AppSettings::open()->value(QStringLiteral("CalendarAccess")).toString(), QStringLiteral("granted"));
    EXPECT_EQ(store.access(), Access::Granted);
    EXPECT_EQ(titles(store.upcoming()), QStringList{QStringLiteral("Call 1")});
}

TEST_F(DesktopCalendarStoreTest, ConnectingWithoutAServiceShowsAccessOff)
{
    backend->setReachable(false);
    DesktopCalendarStore store(true, backend);
    QCoro::waitFor(store.requestAccess());
    EXPECT_EQ(store.access(), Access::Denied);
    EXPECT_TRUE(store.upcoming().isEmpty());

    // The service starts later: the next read finds it.
    backend->setReachable(true);
    backend->setItems({call(QStringLiteral("1"), Timestamp::now().addingSeconds(600))});
    // A plain refresh() is enough here, with no second requestAccess(): the consent recorded on
    // connecting survives the failed read, and without it refresh() would not read.
    QCoro::waitFor(store.refresh());
    EXPECT_EQ(store.access(), Access::Granted);
    EXPECT_EQ(store.upcoming().size(), 1);
}

TEST_F(DesktopCalendarStoreTest, ReadsEightDaysFromTheStartOfTodayAndOrdersTheCalls)
{
    giveConsent(QStringLiteral("granted"));
    const Timestamp now = morning();
    CalendarItem allDay = call(QStringLiteral("all-day"), now);
    allDay.isAllDay = true;
    CalendarItem alone = call(QStringLiteral("alone"), now);
    alone.people.clear(); // no one else and no link: not a call
    CalendarItem cancelled = call(QStringLiteral("cancelled"), now.addingSeconds(60));
    cancelled.cancelled = true;
    // Given out of order on purpose: "late" comes first although it starts two hours after the
    // others, and "first" and "second" share a start, so their order shows whether the sort is
    // stable.
    backend->setItems({call(QStringLiteral("late"), now.addingSeconds(7'200)), call(QStringLiteral("first"), now),
                       allDay, alone, call(QStringLiteral("second"), now), cancelled});
    DesktopCalendarStore store(true, backend);
    // Set before refresh(), because that read takes its window from this clock. The window runs
    // from local midnight for 691'200 s, which is 8 × 86'400.
    store.setClock([now] { return now; });
    QCoro::waitFor(store.refresh());

    EXPECT_EQ(backend->lastFrom(), startOfDay(now));
    EXPECT_EQ(backend->lastTo().secondsSinceReference() - backend->lastFrom().secondsSinceReference(), 691'200);
    // Equal starts keep the calendar's order; cancelled calls stay listed.
    EXPECT_EQ(titles(store.upcoming()), (QStringList{QStringLiteral("Call first"), QStringLiteral("Call second"),
                                                     QStringLiteral("Call cancelled"), QStringLiteral("Call late")}));
    EXPECT_TRUE(store.upcoming()[2].source.cancelled);
}

TEST_F(DesktopCalendarStoreTest, ReadsThatFindNoCallPublishNothing)
{
    giveConsent(QStringLiteral("granted"));
    DesktopCalendarStore store(true, backend);
    QSignalSpy upcoming(&store, &DesktopCalendarStore::upcomingChanged);
    QSignalSpy access(&store, &DesktopCalendarStore::accessChanged);
    QCoro::waitFor(store.refresh());
    QCoro::waitFor(store.refresh());
    // Three reads from two refresh() calls: the store makes one by itself after construction when
    // consent is there. None of them changes the empty list or the access, so neither signal may
    // fire.
    EXPECT_EQ(backend->reads(), 3);
    EXPECT_EQ(upcoming.count(), 0);
    EXPECT_EQ(access.count(), 0);
}

TEST_F(DesktopCalendarStoreTest, ReadOvertakenByANewerOnePublishesNothing)
{
    giveConsent(QStringLiteral("granted"));
    DesktopCalendarStore store(true, backend);
    QCoro::waitFor(store.refresh());
    backend->setItems({call(QStringLiteral("old"), Timestamp::now().addingSeconds(600))});
    backend->setDelay(300ms);
    // The task is not awaited. A QCoro task starts running when it is called, so this read is
    // already under way when the items and the delay change below.
    store.refresh(); // slow, started first
    backend->setItems({call(QStringLiteral("new"), Timestamp::now().addingSeconds(600))});
    backend->setDelay(0ms);
    QCoro::waitFor(store.refresh());
    ASSERT_EQ(titles(store.upcoming()), QStringList{QStringLiteral("Call new")});
    // Twice the slow read's 300 ms delay, so its late result has arrived by now and would have
    // replaced "Call new" if the store did not drop overtaken reads.
    QTest::qWait(600);
    EXPECT_EQ(titles(store.upcoming()), QStringList{QStringLiteral("Call new")});
}

TEST_F(DesktopCalendarStoreTest, UpNextKeepsCallsUnderWayAndUntilTheEndOfTomorrow)
{
    const Timestamp now = morning();
    // 172'800 s is two days, so the limit is the midnight that ends tomorrow. It is exclusive: a
    // call starting one second before it is shown, one starting exactly on it is not.
    const Timestamp limit = startOfDay(now).addingSeconds(172'800);
    auto event = [](const QString &title, Timestamp start, std::optional<Timestamp> end, bool cancelled = false) {
        CalendarEvent e = *CalendarCalls::event(call(title, start));
        e.title = title;
        e.end = end;
        e.source.cancelled = cancelled;
        return e;
    };
    // An end equal to the current time counts as over. A call without an end is treated as lasting
    // an hour, so it is shown 3'599 s in and gone at 3'600 s. The expected titles follow the order
    // of this table, not the start times: "no end, 59 min in" began 2'999 s before "under way" yet
    // comes second, so upNext() must keep the order it was given.
    const struct {
        CalendarEvent event;
        bool shown;
    } cases[] = {
        {event(QStringLiteral("under way"), now.addingSeconds(-600), now.addingSeconds(600)), true},
        {event(QStringLiteral("ends now"), now.addingSeconds(-600), now), false},
        {event(QStringLiteral("no end, 59 min in"), now.addingSeconds(-3'599), std::nullopt), true},
        {event(QStringLiteral("no end, an hour in"), now.addingSeconds(-3'600), std::nullopt), false},
        {event(QStringLiteral("cancelled"), now.addingSeconds(600), now.addingSeconds(1'200), true), false},
        {event(QStringLiteral("end of tomorrow"), limit.addingSeconds(-1), limit.addingSeconds(600)), true},
        {event(QStringLiteral("day after tomorrow"), limit, limit.addingSeconds(600)), false},
    };
    QList<CalendarEvent> upcoming;
    QStringList expected;
    for (const auto &c : cases) {
        upcoming.append(c.event);
        if (c.shown)
            expected.append(c.event.title);
    }
    // Not added to `expected`: a call without a start cannot be placed in the window and has to be
    // left out.
    CalendarEvent noStart = event(QStringLiteral("no start"), now, std::nullopt);
    noStart.start.reset();
    upcoming.append(noStart);

    DesktopCalendarStore store(false);
    store.setClock([now] { return now; });
    store.setUpcoming(upcoming);
    EXPECT_EQ(titles(store.upNext()), expected);
}

TEST_F(DesktopCalendarStoreTest, UpNextIsAnnouncedWhenACallEnds)
{
    Timestamp now = Timestamp::now();
    DesktopCalendarStore store(false);
    // Captured by reference, so the test can move the store's time on by assigning to `now`. Until
    // then the clock stands still, while the timer behind the signal runs in real time.
    store.setClock([&now] { return now; });
    CalendarEvent ending = *CalendarCalls::event(call(QStringLiteral("1"), now.addingSeconds(-60)));
    ending.end = now.addingSeconds(0.2);
    store.setUpcoming({ending});
    ASSERT_EQ(store.upNext().size(), 1);
    // Attached after setUpcoming(), so a signal from setting the list cannot satisfy the wait; it
    // has to come from the call's end, 0.2 s in.
    QSignalSpy upNext(&store, &DesktopCalendarStore::upNextChanged);
    ASSERT_TRUE(upNext.wait(10'000));
    now = now.addingSeconds(0.3);
    EXPECT_TRUE(store.upNext().isEmpty());
}

TEST_F(DesktopCalendarStoreTest, BurstOfChangesLeadsToOneReadASecondAfterTheLast)
{
    giveConsent(QStringLiteral("granted"));
    DesktopCalendarStore store(true, backend);
    QCoro::waitFor(store.refresh());
    const int before = backend->reads();

    QElapsedTimer sinceLast;
    for (int change = 0; change < 5; ++change) {
        backend->announceChange();
        // Restarted after each announcement, so in the end it measures from the fifth change. Each
        // change must push the read back, and 950 ms rather than 1'000 allows for a coarse Qt
        // timer firing up to 5 % early.
        sinceLast.start();
        QTest::qWait(100);
    }
    EXPECT_EQ(backend->reads(), before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend->reads() > before; }, 10'000));
    EXPECT_GE(sinceLast.elapsed(), 950);
    QTest::qWait(1'500);
    EXPECT_EQ(backend->reads(), before + 1);
}

TEST_F(DesktopCalendarStoreTest, ReadsAgainPeriodically)
{
    giveConsent(QStringLiteral("granted"));
    DesktopCalendarStore store(true, backend);
    store.setTickInterval(50ms);
    const int before = backend->reads();
    // The store's own start accounts for one read at most, so three more prove that the ticks
    // cause reads too, with no change announced.
    EXPECT_TRUE(QTest::qWaitFor([&] { return backend->reads() >= before + 3; }, 10'000));
}

TEST_F(DesktopCalendarStoreTest, AServiceStillStartingIsAskedAgainSoonAndTheCallsAppearWithoutAChange)
{
    giveConsent(QStringLiteral("granted"));
    backend->setItems({call(QStringLiteral("1"), Timestamp::now().addingSeconds(600))});
    backend->setReachable(false);
    DesktopCalendarStore store(true, backend);
    // An hour between ticks, and no change announced, leaves the retry as the way for the store to
    // notice that the service is back.
    store.setTickInterval(1h);
    store.setRetryInterval(100ms);
    QCoro::waitFor(store.refresh());
    EXPECT_EQ(store.access(), Access::Denied);

    backend->setReachable(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.upcoming().size() == 1; }, 10'000));
    EXPECT_EQ(store.access(), Access::Granted);
    // A complete read ends the retries.
    const int reads = backend->reads();
    QTest::qWait(500);
    EXPECT_EQ(backend->reads(), reads);
}

TEST_F(DesktopCalendarStoreTest, ReadsThatLeaveACalendarOutAreRetriedWithGrowingPauses)
{
    giveConsent(QStringLiteral("granted"));
    backend->setItems({call(QStringLiteral("1"), Timestamp::now().addingSeconds(600))});
    // Unlike an unreachable service, a partial failure comes with items: the store publishes them
    // and stays Granted, but still counts the read as incomplete and schedules a retry.
    backend->setPartialFailure(QStringLiteral("Work: it did not open in time"));
    DesktopCalendarStore store(true, backend);
    store.setTickInterval(1h);
    store.setRetryInterval(100ms);
    QCoro::waitFor(store.refresh());
    // What could be read is shown meanwhile.
    EXPECT_EQ(store.upcoming().size(), 1);
    EXPECT_EQ(store.access(), Access::Granted);

    // Retried after 100 ms, then 200 ms, then 400 ms: three more reads take
    // at least 700 ms (a coarse timer may fire up to 5 % early).
    const int before = backend->reads();
    QElapsedTimer waited;
    waited.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend->reads() >= before + 3; }, 10'000));
    // 665 ms is 95 % of the 700 ms that the three pauses add up to.
    EXPECT_GE(waited.elapsed(), 665);

    backend->setPartialFailure({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend->reads() >= before + 4; }, 10'000));
    QTest::qWait(50);
    const int complete = backend->reads();
    QTest::qWait(1'000);
    EXPECT_EQ(backend->reads(), complete);
}

// A stand-in for the desktop's settings program, on PATH, that writes the
// arguments it was started with.
class SettingsProgram {
public:
    SettingsProgram()
    {
        m_path = qgetenv("PATH");
        const QString script = m_folder.filePath(QStringLiteral("gnome-control-center"));
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The arguments go to a temporary file that is then renamed, so the awaited file appears
        // with its content complete. QString::arg() fills in each %1 and leaves printf's %s alone.
        file.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n")
                       .arg(arguments())
                       .toUtf8());
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // PATH belongs to the whole process, so it is put back for later tests, including after a test
    // that overwrote it without calling install().
    ~SettingsProgram() { qputenv("PATH", m_path); }

    // The folder goes in front, so this program is found before a real one of the same name. The
    // old PATH stays behind it because the script needs `mv`.
    void install() { qputenv("PATH", m_folder.path().toUtf8() + ':' + m_path); }
    QString arguments() const { return m_folder.filePath(QStringLiteral("arguments")); }

private:
    QTemporaryDir m_folder;
    QByteArray m_path;
};

TEST_F(DesktopCalendarStoreTest, PrivacySettingsOpenOnlineAccounts)
{
    SettingsProgram program;
    program.install();
    DesktopCalendarStore store(true, backend);
    store.openPrivacySettings();
    // The program runs as a separate process, so the file it writes is the sign that it was
    // started. printf repeats its format for each argument, so a second argument would show up as
    // another line.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(program.arguments()); }, 20'000));
    QFile written(program.arguments());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("online-accounts\n"));
    // Opening the settings is no consent.
    EXPECT_EQ(store.access(), Access::NotAsked);
}

TEST_F(DesktopCalendarStoreTest, PrivacySettingsWithoutOnlineAccountsConnectAgain)
{
    // Created for its destructor, which restores PATH, and to show below that its script was not
    // run.
    SettingsProgram program; // not on PATH
    // Replacing PATH entirely also hides a settings program installed on the machine. With none to
    // start, openPrivacySettings() has to connect instead, which takes the store from no consent
    // to Granted.
    qputenv("PATH", QByteArray("/nonexistent"));
    backend->setItems({call(QStringLiteral("1"), Timestamp::now().addingSeconds(600))});
    DesktopCalendarStore store(true, backend);
    store.openPrivacySettings();
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.access() == Access::Granted; }, 10'000));
    EXPECT_EQ(store.upcoming().size(), 1);
    EXPECT_FALSE(QFile::exists(program.arguments()));
}

} // namespace
} // namespace kolvi
