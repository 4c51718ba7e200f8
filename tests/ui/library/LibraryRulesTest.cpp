// The library's pure rules: texts, day groups and the sets a bulk delete
// works on, in a fixed locale and time zone.

#include "library/LibraryRules.h"

#include "presentation/FixedLocale.h"

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::LibraryRules;

namespace {

// 2026-03-12 15:00 UTC.
const Timestamp march12 = Timestamp::fromUnixSeconds(1'773'327'600.0);

// Checks functions that take values and return texts, sets or groups, without a store or a window.
// Many tests are tables of cases run in a loop, with the failing case's input added to the
// message. One helper builds a meeting from a title and a time; the other flattens day groups into
// strings, so that grouping and order are compared in one step. Where a result depends on the
// locale or the time zone, the test holds a FixedLocale for its whole body and must create it
// before calling the function.
Meeting meetingAt(const char *title, Timestamp at)
{
    Meeting meeting(QString::fromUtf8(title));
    meeting.createdAt = at;
    return meeting;
}

// Gives one string per day with its titles joined by commas: a day with a and b followed by a day
// with c becomes "a,b" and "c". Titles used with it should hold no comma themselves.
QStringList titlesOf(const QList<DayGroup> &groups)
{
    QStringList titles;
    for (const DayGroup &group : groups) {
        QStringList day;
        for (const Meeting &meeting : group.meetings)
            day.append(meeting.title);
        titles.append(day.join(QLatin1Char(',')));
    }
    return titles;
}

} // namespace

TEST(LibraryRules, SummaryLine)
{
    struct Case {
        qsizetype meetings;
        double seconds;
        const char *line;
    };
    // Minutes are cut, not rounded: 59.9 s gives 0 min and 3599 s gives 59. From 3600 s on, hours
    // appear and the minutes stay even when 0; 12000 s is 200 minutes, so 3 h 20 min. Hours do not
    // turn into days, and without meetings the length is ignored.
    const Case cases[] = {
        {0, 0, "Your meetings will show up here."},
        {0, 5000, "Your meetings will show up here."},
        {1, 0, "1 meeting · 0 min of audio · stored on this computer"},
        {12, 12000, "12 meetings · 3 h 20 min of audio · stored on this computer"},
        {2, 59.9, "2 meetings · 0 min of audio · stored on this computer"},
        {2, 3599, "2 meetings · 59 min of audio · stored on this computer"},
        {2, 3600, "2 meetings · 1 h 0 min of audio · stored on this computer"},
        {2, 3900, "2 meetings · 1 h 5 min of audio · stored on this computer"},
        {2, 7500, "2 meetings · 2 h 5 min of audio · stored on this computer"},
        {1500, 360000, "1500 meetings · 100 h 0 min of audio · stored on this computer"},
        // A length that is no number counts as none.
        {3, std::nan(""), "3 meetings · 0 min of audio · stored on this computer"},
        {3, -60, "3 meetings · 0 min of audio · stored on this computer"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(summaryLine(c.meetings, c.seconds), QString::fromUtf8(c.line)) << c.meetings << " " << c.seconds;
}

TEST(LibraryRules, QueryTrimsSpacesAndTabsButNotLineBreaks)
{
    struct Case {
        const char *query;
        const char *trimmed;
    };
    // Unicode spaces are trimmed like plain ones, but line breaks stay, so QString::trimmed(),
    // which removes them too, would fail the "\nsync\n" case.
    const Case cases[] = {
        {"  sync ", "sync"},
        {"\tsync\t", "sync"},
        {"\u00A0sync\u2003", "sync"}, // no-break space, em space
        {"   ", ""},
        {"\nsync\n", "\nsync\n"},
        {"design review", "design review"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(trimQuery(QString::fromUtf8(c.query)), QString::fromUtf8(c.trimmed)) << c.query;
}

TEST(LibraryRules, NoMatchKeepsTheQueryAsTyped)
{
    // The text quotes the query with its outer spaces, so it must be given the raw query and not
    // the result of trimQuery.
    EXPECT_EQ(noMatchText(QStringLiteral(" zebra ")), QStringLiteral("No meetings match “ zebra ”."));
}

TEST(LibraryRules, SelectionTexts)
{
    EXPECT_EQ(selectedText(1), QStringLiteral("1 selected"));
    EXPECT_EQ(selectedText(4), QStringLiteral("4 selected"));
    // The number joins the label from two on; a single meeting gets the bare word.
    EXPECT_EQ(deleteLabel(1), QStringLiteral("Delete"));
    EXPECT_EQ(deleteLabel(2), QStringLiteral("Delete 2"));
    EXPECT_EQ(deleteLabel(4), QStringLiteral("Delete 4"));
}

TEST(LibraryRules, DeleteTargetIsTheCheckedMeetingsTheListShows)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    // The result is what both arguments have in common. A ticked meeting that the list does not
    // show is therefore left alone: with b shown and a and c ticked, nothing is deleted.
    EXPECT_EQ(deleteTarget({a, b, c}, {a, c}), (QSet<QUuid>{a, c}));
    EXPECT_EQ(deleteTarget({b}, {a, c}), QSet<QUuid>());
    EXPECT_EQ(deleteTarget({}, {a, b}), QSet<QUuid>());
    // The same intersection, here for dropping ticks: b is missing from the second set and falls
    // out, and an empty set leaves nothing.
    EXPECT_EQ(prune({a, b, c}, {c, a}), (QSet<QUuid>{a, c}));
    EXPECT_EQ(prune({a}, {}), QSet<QUuid>());
}

TEST(LibraryRules, ToastAndEraseWording)
{
    // The singular wording leaves the number out altogether; the plural puts it in the message,
    // the title and the button alike.
    EXPECT_EQ(toastMessage(1), QStringLiteral("Meeting moved to Recently deleted"));
    EXPECT_EQ(toastMessage(2), QStringLiteral("2 meetings moved to Recently deleted"));
    EXPECT_EQ(eraseTitle(1), QStringLiteral("Erase this meeting now?"));
    EXPECT_EQ(eraseButton(1), QStringLiteral("Erase"));
    EXPECT_EQ(eraseTitle(3), QStringLiteral("Erase 3 meetings now?"));
    EXPECT_EQ(eraseButton(3), QStringLiteral("Erase 3"));
}

TEST(LibraryRules, DeletedDateLineErasesThirtyDaysAfterDeletion)
{
    kolvi::testing::FixedLocale locale("en_US", "UTC");
    // Recorded on 4 March at 9:41; deleted on 10 March at 09:00.
    const Timestamp recorded = Timestamp::fromUnixSeconds(1'772'617'260.0);
    // March has 31 days, so 30 days after the 10th is 21 days to the end of the month and 9 more:
    // 9 April. The line shows a clock time for the recording but not for the erasure.
    const Timestamp deleted = Timestamp::fromUnixSeconds(1'773'133'200.0);
    EXPECT_EQ(deletedDateLine(recorded, deleted), QStringLiteral("Recorded Mar 4, 2026, 9:41\u202FAM · erased Apr 9, 2026"));
}

TEST(LibraryRules, DayGroupsNewestDayFirstAndNewestFirstWithinADay)
{
    kolvi::testing::FixedLocale locale("en_US", "UTC");
    const Timestamp midnight = Timestamp::fromUnixSeconds(1'773'273'600.0); // 12 March 00:00
    // Listed out of order on purpose, with the two days mixed, so that the function has to sort as
    // well as group. The offsets 70000 and -40000 are 19:26 on the 12th and 12:53 on the 11th.
    const QList<Meeting> meetings = {
        meetingAt("late-11th", midnight.addingSeconds(-60)), // 23:59 on the 11th
        meetingAt("early-12th", midnight.addingSeconds(60)), // 00:01 on the 12th
        meetingAt("noon-a", midnight.addingSeconds(43200)),
        meetingAt("noon-b", midnight.addingSeconds(43200)), // same time: store order kept
        meetingAt("morning-11th", midnight.addingSeconds(-40000)),
        meetingAt("evening-12th", midnight.addingSeconds(70000)),
    };
    const QList<DayGroup> groups = dayGroups(meetings);
    ASSERT_EQ(groups.size(), 2);
    // A group's day is the midnight it starts at. Going back 86400 s finds the day before because
    // UTC has no clock changes.
    EXPECT_EQ(groups.at(0).day, midnight);
    EXPECT_EQ(groups.at(1).day, midnight.addingSeconds(-86400));
    // Within the 12th the offsets run 70000, 43200, 43200, 60. The sort must be stable, or the two
    // noon meetings could change places.
    EXPECT_EQ(titlesOf(groups),
              (QStringList{QStringLiteral("evening-12th,noon-a,noon-b,early-12th"), QStringLiteral("late-11th,morning-11th")}));
}

TEST(LibraryRules, DayGroupsFollowTheTimeZone)
{
    kolvi::testing::FixedLocale locale("en_US", "America/New_York");
    // 03:00 UTC on 12 March is still the 11th in New York.
    const Timestamp at = Timestamp::fromUnixSeconds(1'773'284'400.0);
    // New York is four hours behind UTC on this date, so a falls at 23:00 on the 11th and b, six
    // hours later, at 05:00 on the 12th. Grouped by UTC days, both would land on the 12th in one
    // group.
    const QList<DayGroup> groups = dayGroups({meetingAt("a", at), meetingAt("b", at.addingSeconds(6 * 3600))});
    EXPECT_EQ(titlesOf(groups), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
}

TEST(LibraryRules, UpNextTimingAndTag)
{
    struct Case {
        std::optional<double> startsIn;
        Timing timing;
        const char *tag;
    };
    // Covers both sides of the limits: a call is Now from its start on, Soon up to and including
    // 600 s ahead, and Later from there or when it has no start. Minutes are rounded up, so 20 s
    // gives 1 and 61 s gives 2.
    const Case cases[] = {
        {-30, Timing::Now, "NOW"},         {0, Timing::Now, "NOW"},
        {20, Timing::Soon, "IN 1 MIN"},     {30, Timing::Soon, "IN 1 MIN"},
        {60, Timing::Soon, "IN 1 MIN"},     {61, Timing::Soon, "IN 2 MIN"},
        {600, Timing::Soon, "IN 10 MIN"},   {601, Timing::Later, ""},
        {std::nullopt, Timing::Later, ""},
    };
    for (const Case &c : cases) {
        CalendarEvent event;
        if (c.startsIn)
            event.start = march12.addingSeconds(*c.startsIn);
        const Timing t = timing(event, march12);
        EXPECT_EQ(t, c.timing) << c.startsIn.value_or(-1);
        // A missing tag is turned into an empty text for the comparison, so this does not tell a
        // missing tag from an empty one.
        EXPECT_EQ(upNextTag(event, t, march12).value_or(QString()), QString::fromUtf8(c.tag));
    }
}

TEST(LibraryRules, UpNextSubtitle)
{
    // ICU writes a narrow no-break space before AM and PM.
    kolvi::testing::FixedLocale locale("en_US", "UTC");
    struct Case {
        std::optional<double> startsIn;
        QStringList attendees;
        std::optional<const char *> link;
        const char *subtitle;
    };
    // The subtitle joins start time, attendees and link name, and a missing part takes its
    // separator with it. Two attendees are both named; with three, the first is named and the rest
    // counted. The link name comes from the host, subdomains included, with "Call link" for a host
    // it does not know. 68400 s is 19 hours, which takes 15:00 to 10:00 the next day.
    const Case cases[] = {
        {3600, {}, std::nullopt, "4:00\u202FPM"},
        {std::nullopt, {}, std::nullopt, ""},
        {std::nullopt, {QStringLiteral("Ana")}, std::nullopt, "with Ana"},
        {3600, {QStringLiteral("Ana"), QStringLiteral("Bo")}, "https://us02web.zoom.us/j/1", "4:00\u202FPM · with Ana and Bo · Zoom"},
        {3600,
         {QStringLiteral("Ana"), QStringLiteral("Bo"), QStringLiteral("Cy")},
         "https://meet.google.com/abc",
         "4:00\u202FPM · with Ana and 2 others · Google Meet"},
        {std::nullopt, {}, "https://teams.microsoft.com/l/1", "Teams"},
        {std::nullopt, {}, "https://teams.live.com/meet/1", "Teams"},
        {std::nullopt, {}, "https://acme.webex.com/x", "Webex"},
        {std::nullopt, {}, "https://example.com/call", "Call link"},
        // Tomorrow's call: 10:00 on the 13th.
        {68400, {}, std::nullopt, "Tomorrow 10:00\u202FAM"},
    };
    for (const Case &c : cases) {
        CalendarEvent event;
        if (c.startsIn)
            event.start = march12.addingSeconds(*c.startsIn);
        event.attendees = c.attendees;
        // joinURL stays unset without a link, which is a different case from an unknown host.
        if (c.link)
            event.joinURL = QString::fromUtf8(*c.link);
        EXPECT_EQ(upNextSubtitle(event, march12), QString::fromUtf8(c.subtitle)) << c.subtitle;
    }
}
