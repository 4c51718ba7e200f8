// The desktop calendar service read through Evolution Data Server, on a
// private bus with a local calendar the test makes.

#include "EdsCalendarBackend.h"
#include "PrivateCalendarService.h"

#include <QCoroTask>
#include <QDateTime>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

namespace kolvi {
namespace {

using testing::PrivateCalendarService;

// Gives the iCalendar form of a UTC time, such as 20260101T000000Z, so that the events need no
// time zone definition. The quotes in the format keep T and Z as letters. Fractions of a second
// are lost.
QString utc(Timestamp moment)
{
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(moment.unixSeconds()), Qt::UTC)
        .toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// One VEVENT; `lines` go between its times and its end.
QString vevent(const QString &uid, const QString &summary, Timestamp start, Timestamp end, const QString &lines = {})
{
    // Each line in `lines` has to end with \r\n itself, because END:VEVENT follows %5 directly.
    // Passing all values to one arg() call fills the markers in a single pass, so a percent sign
    // inside a value is not taken for a marker.
    return QStringLiteral("BEGIN:VEVENT\r\nUID:%1\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:%2\r\nDTSTART:%3\r\n"
                          "DTEND:%4\r\n%5END:VEVENT\r\n")
        .arg(uid, summary, utc(start), utc(end), lines);
}

// Whole seconds, as the calendar stores them.
Timestamp wholeSeconds(Timestamp moment) { return Timestamp(std::floor(moment.secondsSinceReference())); }

// GoogleTest makes a new fixture for each test, so each one starts its own service and counts on
// finding only the calendars and events that it adds itself.
class EdsCalendarBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        if (!service.start(&why))
            GTEST_SKIP() << "no private calendar service: " << why.toStdString();
    }

    // Runs the event loop until the reading is complete. A failure comes back inside the reading,
    // so callers check `reachable` before they rely on the items.
    CalendarReading read(EdsCalendarBackend &backend, Timestamp from, Timestamp to)
    {
        return QCoro::waitFor(backend.events(from, to));
    }

    // A repeating event yields one item per occurrence, all under the UID of the event, so an id
    // can match several items.
    static QList<CalendarItem> withId(const QList<CalendarItem> &items, const QString &id)
    {
        QList<CalendarItem> found;
        std::copy_if(items.cbegin(), items.cend(), std::back_inserter(found),
                     [&](const CalendarItem &item) { return item.id == id; });
        return found;
    }

    PrivateCalendarService service;
};

TEST_F(EdsCalendarBackendTest, ReadsEventsWithTheirPeopleAndExpandsRepeats)
{
    service.addIdentity(QStringLiteral("me@example.com"));
    const QString calendar = service.createCalendar(QStringLiteral("Work"));
    // Calendar times have no fractions, so an unrounded base would not equal the start that is
    // read back.
    const Timestamp base = wholeSeconds(Timestamp::now()).addingSeconds(3'600);
    service.addEvent(vevent(
        QStringLiteral("review"), QStringLiteral("Design review"), base, base.addingSeconds(1'800),
        QStringLiteral("URL:https://meet.google.com/abc-defg-hij\r\nLOCATION:Room 4\r\nDESCRIPTION:Agenda\r\n"
                       "ATTENDEE;CN=Jane Doe;PARTSTAT=ACCEPTED:mailto:jane@example.com\r\n"
                       "ATTENDEE;CN=Room 4;CUTYPE=ROOM:mailto:room4@example.com\r\n"
                       "ATTENDEE;PARTSTAT=DECLINED:MAILTO:Sam@Example.com\r\n"
                       "ATTENDEE;CN=Me;PARTSTAT=ACCEPTED:mailto:ME@example.com\r\n"
                       "ORGANIZER;CN=Jane D.:mailto:jane@example.com\r\n")));
    // One stored event that has to come back as three, on consecutive days. Ann is not among its
    // attendees, unlike the organizer of the review, so she has to be added to the people.
    service.addEvent(vevent(QStringLiteral("standup"), QStringLiteral("Standup"), base.addingSeconds(600),
                            base.addingSeconds(1'500),
                            QStringLiteral("RRULE:FREQ=DAILY;COUNT=3\r\n"
                                           "ATTENDEE;CN=Bob:mailto:bob@example.com\r\n"
                                           "ORGANIZER;CN=Ann:mailto:Ann@example.com\r\n")));
    service.addEvent(vevent(QStringLiteral("dropped"), QStringLiteral("Dropped"), base, base.addingSeconds(600),
                            QStringLiteral("STATUS:CANCELLED\r\n")));
    // VALUE=DATE makes this an all-day event. The end date is exclusive, so tomorrow until the day
    // after is a single day.
    service.addEvent(QStringLiteral("BEGIN:VEVENT\r\nUID:holiday\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Holiday\r\n"
                                    "DTSTART;VALUE=DATE:%1\r\nDTEND;VALUE=DATE:%2\r\nEND:VEVENT\r\n")
                         .arg(QDate::currentDate().addDays(1).toString(QStringLiteral("yyyyMMdd")),
                              QDate::currentDate().addDays(2).toString(QStringLiteral("yyyyMMdd"))));
    // Starts 30 days after base, well beyond the window read below, which ends less than 8 days
    // after it.
    service.addEvent(vevent(QStringLiteral("later"), QStringLiteral("Too late"), base.addingSeconds(30 * 86'400),
                            base.addingSeconds(30 * 86'400 + 600)));

    EdsCalendarBackend backend;
    ASSERT_TRUE(QCoro::waitFor(backend.reachable()));
    // The window opens two hours before base and spans 8 days, so it holds the review, the holiday
    // and all three standups, the last of which starts 10 minutes after base + 2 days.
    const Timestamp from = base.addingSeconds(-7'200);
    const CalendarReading reading = read(backend, from, from.addingSeconds(8 * 86'400));
    ASSERT_TRUE(reading.reachable) << reading.failure.toStdString();
    EXPECT_TRUE(reading.failure.isEmpty()) << reading.failure.toStdString();

    const QList<CalendarItem> review = withId(reading.items, QStringLiteral("review"));
    // An ASSERT, because front() below needs an item.
    ASSERT_EQ(review.size(), 1);
    const CalendarItem &item = review.front();
    EXPECT_EQ(item.calendarID, calendar);
    EXPECT_EQ(item.accountTitle, QStringLiteral("On This Computer"));
    EXPECT_EQ(item.title, QStringLiteral("Design review"));
    EXPECT_EQ(item.start, base);
    EXPECT_EQ(item.end, base.addingSeconds(1'800));
    EXPECT_FALSE(item.isAllDay);
    EXPECT_FALSE(item.cancelled);
    EXPECT_EQ(item.url, QUrl(QStringLiteral("https://meet.google.com/abc-defg-hij")));
    EXPECT_EQ(item.location, QStringLiteral("Room 4"));
    EXPECT_EQ(item.notes, QStringLiteral("Agenda"));
    // The organizer shares Jane's address, so is not listed twice.
    ASSERT_EQ(item.people.size(), 4);
    // People keep the order of the ATTENDEE lines: Jane, the room, Sam, then the user. Jane has
    // the name from her attendee line, not the "Jane D." of the organizer line.
    EXPECT_EQ(item.people[0].name, QStringLiteral("Jane Doe"));
    EXPECT_EQ(item.people[0].email, QStringLiteral("jane@example.com"));
    EXPECT_FALSE(item.people[0].isRoom);
    EXPECT_TRUE(item.people[1].isRoom);
    // An upper-case scheme still gives the address, unchanged.
    EXPECT_EQ(item.people[2].name, std::nullopt);
    EXPECT_EQ(item.people[2].email, QStringLiteral("Sam@Example.com"));
    EXPECT_TRUE(item.people[2].declined);
    // The user's own identity, in another letter case.
    EXPECT_TRUE(item.people[3].isCurrentUser);
    EXPECT_FALSE(item.people[0].isCurrentUser);

    const QList<CalendarItem> standups = withId(reading.items, QStringLiteral("standup"));
    ASSERT_EQ(standups.size(), 3);
    for (int day = 0; day < 3; ++day)
        EXPECT_NE(std::find_if(standups.cbegin(), standups.cend(),
                               [&](const CalendarItem &s) {
                                   // The expected starts are base + 600, base + 87,000 and base +
                                   // 173,400 seconds. Each is searched for, so the test does not
                                   // depend on the order of the items.
                                   return s.start == base.addingSeconds(600 + day * 86'400);
                               }),
                  standups.cend())
            << "occurrence " << day;
    ASSERT_EQ(standups.front().people.size(), 2); // Bob, then the organizer Ann
    EXPECT_EQ(standups.front().people[1].name, QStringLiteral("Ann"));

    // A cancelled event is not left out of the reading. It comes back flagged, and whoever uses
    // the reading decides what to do with it.
    const QList<CalendarItem> dropped = withId(reading.items, QStringLiteral("dropped"));
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_TRUE(dropped.front().cancelled);
    const QList<CalendarItem> holiday = withId(reading.items, QStringLiteral("holiday"));
    ASSERT_EQ(holiday.size(), 1);
    EXPECT_TRUE(holiday.front().isAllDay);
    EXPECT_TRUE(withId(reading.items, QStringLiteral("later")).isEmpty());
}

// A read that starts while another opens a calendar (a change announced
// during the first read) has that calendar's events too: the store publishes
// the newest read and drops the older one.
TEST_F(EdsCalendarBackendTest, AReadWhileAnotherOpensTheCalendarHasItsEvents)
{
    service.createCalendar(QStringLiteral("Work"));
    const Timestamp start = wholeSeconds(Timestamp::now()).addingSeconds(3'600);
    service.addEvent(vevent(QStringLiteral("review"), QStringLiteral("Design review"), start,
                            start.addingSeconds(1'800)));
    EdsCalendarBackend backend;
    const Timestamp from = start.addingSeconds(-86'400), to = start.addingSeconds(86'400);
    // A QCoro::Task starts running when it is called and goes on until it first has to wait. The
    // older read is therefore under way when the next line starts the newer one, with no event
    // loop run between them.
    QCoro::Task<CalendarReading> older = backend.events(from, to);
    QCoro::Task<CalendarReading> newer = backend.events(from, to);
    // The newer read is awaited first, as its result is the one that matters most. The older one
    // goes on in the same event loop meanwhile and may be finished before it is awaited.
    const CalendarReading newest = QCoro::waitFor(std::move(newer));
    const CalendarReading oldest = QCoro::waitFor(std::move(older));
    for (const CalendarReading *reading : {&newest, &oldest}) {
        EXPECT_EQ(reading->failure, QString());
        ASSERT_EQ(reading->items.size(), 1);
        EXPECT_EQ(reading->items.first().title, std::optional<QString>(QStringLiteral("Design review")));
    }
}

TEST_F(EdsCalendarBackendTest, AnnouncesChangesOfEventsAndCalendars)
{
    service.createCalendar(QStringLiteral("Work"));
    const Timestamp base = wholeSeconds(Timestamp::now()).addingSeconds(3'600);
    EdsCalendarBackend backend;
    QSignalSpy changes(&backend, &CalendarBackend::changed);
    // Changes are expected only after a first read, so the test leaves open whether a backend that
    // has read nothing announces any. The window is the one read again below.
    const CalendarReading empty = read(backend, base.addingSeconds(-3'600), base.addingSeconds(86'400));
    ASSERT_TRUE(empty.reachable) << empty.failure.toStdString();
    EXPECT_TRUE(empty.items.isEmpty());

    service.addEvent(vevent(QStringLiteral("new"), QStringLiteral("New call"), base, base.addingSeconds(600)));
    ASSERT_TRUE(changes.wait(10'000)) << "no change announced for a new event";

    // The test takes from the signal only that something changed; what changed is learnt by
    // reading again.
    const CalendarReading added = read(backend, base.addingSeconds(-3'600), base.addingSeconds(86'400));
    ASSERT_EQ(added.items.size(), 1);
    EXPECT_EQ(added.items.front().title, QStringLiteral("New call"));

    changes.clear();
    // The calendar is left empty: its appearance alone has to be announced, without any event in
    // it.
    service.createCalendar(QStringLiteral("Home"));
    ASSERT_TRUE(changes.wait(10'000)) << "no change announced for a new calendar";
}

// The program links no library of the calendar service: they are loaded
// when it first reads the calendars, and the reading works through them.
TEST_F(EdsCalendarBackendTest, AProgramThatDoesNotLinkTheServiceLoadsItsLibrariesToRead)
{
    service.createCalendar(QStringLiteral("Work"));
    const Timestamp base = wholeSeconds(Timestamp::now()).addingSeconds(3'600);
    service.addEvent(vevent(QStringLiteral("review"), QStringLiteral("Design review"), base, base.addingSeconds(600)));

    // A process of its own is needed, since the backends of other tests may already have loaded
    // the libraries into this one.
    QProcess child;
    // The child gets no arguments. It has to find the private service through the environment,
    // which QProcess hands on from this process.
    child.start(QStringLiteral(KOLVI_CALENDAR_READ_CHILD), {});
    ASSERT_TRUE(child.waitForFinished(120'000)) << "the reading program did not end";
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    // The child returns 1 when the calendars cannot be read and prints the reason to its standard
    // output, so the output belongs in the message.
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString() << child.readAllStandardError().toStdString();
    // The whole output is compared, so a further event or a library loaded at the start fails the
    // test. The event begins in about an hour, within the day that the child reads.
    EXPECT_EQ(output,
              QStringLiteral("loaded at start: no\n%1 Design review\n").arg(qint64(base.unixSeconds())));
}

} // namespace
} // namespace kolvi
