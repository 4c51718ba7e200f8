/*
 * Checks how calendar entries are turned into calls and how the call under way is picked from a
 * list. The link search and the display names are tested on their own first, and the tests of
 * CalendarCalls::event then build on both, since a video-call link or another attendee is what
 * makes an entry a call. CalendarCalls::current works on events built directly here, without
 * passing through event(). Small builders supply a valid entry for the cases to alter, and nullptr
 * in a table stands for an absent value. Scheduled times hang on one fixed instant, so the
 * expected texts do not depend on the day of the run.
 */
#include "calendar/CalendarCalls.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kolvi;
using Person = CalendarItem::Person;

namespace {

// 2026-03-05T14:30:00Z
const Timestamp start = Timestamp::fromUnixSeconds(1'772'721'000);

std::optional<QString> text(const char *value)
{
    if (!value)
        return std::nullopt;
    return QString::fromUtf8(value);
}

// The three flags are set by position: the user's own entry, declined, room, as me() and room()
// show. All are bool, so reordering them in Person would still compile and quietly change what
// these people mean.
Person named(const char *name, const char *email = nullptr)
{
    return Person{text(name), text(email), false, false, false};
}

Person me(bool declined = false)
{
    return Person{QStringLiteral("Me"), QStringLiteral("me@example.com"), true, declined, false};
}

// The name is the only text a room gets here, so a case that rejects it does so because of the
// room flag and not because the name is missing.
Person room(const char *name)
{
    return Person{text(name), std::nullopt, false, false, true};
}

// The base entry is a call only because of its one attendee besides the user: it has no link in
// its url, location or notes. A case that removes that attendee therefore has to add a link to
// remain a call. It lasts 1800 seconds, from 14:30 to 15:00 UTC.
CalendarItem item()
{
    CalendarItem entry;
    entry.id = QStringLiteral("EV-1");
    entry.calendarID = QStringLiteral("cal-work");
    entry.accountTitle = QStringLiteral("Google");
    entry.title = QStringLiteral("Weekly sync");
    entry.start = start;
    entry.end = start.addingSeconds(1800);
    entry.people = {me(), named("Ann Lee")};
    return entry;
}

// Plain pointers suffice because the tables hold string literals, which live as long as the
// program, so copying a case into the test parameter is harmless.
struct LinkCase {
    const char *name;
    const char *text;
    const char *link; // nullptr: no link
};

class JoinLinkTest : public testing::TestWithParam<LinkCase> {};

TEST_P(JoinLinkTest, FindsTheFirstVideoCallLink)
{
    const auto &c = GetParam();
    // Both sides are optional strings, so a null link in the table demands nullopt and an empty
    // string would not pass for it.
    EXPECT_EQ(CalendarCalls::joinLink({text(c.text)}), text(c.link));
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, JoinLinkTest,
    testing::Values(
        LinkCase{"zoom", "Join: https://zoom.us/j/123456789?pwd=abc now", "https://zoom.us/j/123456789?pwd=abc"},
        LinkCase{"zoomSubdomain", "https://us02web.zoom.us/my/ann", "https://us02web.zoom.us/my/ann"},
        LinkCase{"zoomPathWords", "https://zoom.us/s/1 https://zoom.us/w/2", "https://zoom.us/s/1"},
        LinkCase{"zoomOtherPath", "https://zoom.us/download", nullptr},
        LinkCase{"zoomNothingAfterPath", "https://zoom.us/j/", nullptr},
        LinkCase{"meet", "https://meet.google.com/abc-defg-hij", "https://meet.google.com/abc-defg-hij"},
        LinkCase{"meetWithQuery", "https://meet.google.com/abc-defg-hij?authuser=0",
                 "https://meet.google.com/abc-defg-hij?authuser=0"},
        LinkCase{"meetCodeTooShort", "https://meet.google.com/ab-defg-hij", nullptr},
        LinkCase{"meetCodeDigits", "https://meet.google.com/ab1-defg-hij", nullptr},
        LinkCase{"teams", "<https://teams.microsoft.com/l/meetup-join/19%3ameeting_x/0?context=y>",
                 "https://teams.microsoft.com/l/meetup-join/19%3ameeting_x/0?context=y"},
        LinkCase{"teamsOtherPath", "https://teams.microsoft.com/l/channel/19", nullptr},
        LinkCase{"teamsConsumer", "https://teams.live.com/meet/9312345", "https://teams.live.com/meet/9312345"},
        LinkCase{"webex", "https://acme.webex.com/meet/ann", "https://acme.webex.com/meet/ann"},
        LinkCase{"webexTwoLabels", "https://eu.acme.webex.com/acme/j.php?MTID=m1",
                 "https://eu.acme.webex.com/acme/j.php?MTID=m1"},
        LinkCase{"webexNeedsLabel", "https://webex.com/meet/ann", nullptr},
        LinkCase{"upperCase", "HTTPS://ZOOM.US/J/42", "HTTPS://ZOOM.US/J/42"},
        LinkCase{"plainHttp", "http://zoom.us/j/42", nullptr},
        LinkCase{"dotIsNotAnyCharacter", "https://zoomXus/j/42 https://meet.googleXcom/abc-defg-hij", nullptr},
        LinkCase{"trailingPunctuation", "(see https://zoom.us/j/42).", "https://zoom.us/j/42"},
        LinkCase{"trailingCommaSemicolon", "https://zoom.us/j/42,; next", "https://zoom.us/j/42"},
        LinkCase{"endsAtQuote", "href=\"https://zoom.us/j/42\"", "https://zoom.us/j/42"},
        LinkCase{"endsAtSingleQuote", "'https://zoom.us/j/42'", "https://zoom.us/j/42"},
        LinkCase{"endsAtLineBreak", "https://zoom.us/j/42\nDial in", "https://zoom.us/j/42"},
        LinkCase{"endsAtNoBreakSpace", "https://zoom.us/j/42\u00a0(Zoom)", "https://zoom.us/j/42"},
        LinkCase{"leftmostWins", "https://meet.google.com/abc-defg-hij or https://zoom.us/j/1",
                 "https://meet.google.com/abc-defg-hij"},
        LinkCase{"noLink", "Room 4, second floor", nullptr}),
    [](const auto &test) { return std::string(test.param.name); });

TEST(JoinLink, TriesTheTextsInOrderAndSkipsAbsentOnes)
{
    const auto zoom = text("https://zoom.us/j/1");
    const auto meet = text("https://meet.google.com/abc-defg-hij");
    // Position in the list decides and not the host: the Meet link wins here because it stands
    // before the Zoom link, and the next check swaps the two and expects Zoom.
    EXPECT_EQ(CalendarCalls::joinLink({std::nullopt, text("no link"), meet, zoom}), meet);
    EXPECT_EQ(CalendarCalls::joinLink({zoom, meet}), zoom);
    EXPECT_EQ(CalendarCalls::joinLink({}), std::nullopt);
}

// An empty `shown` differs from a null one: the first means a name that is present but has no
// characters, the second no name.
struct NameCase {
    const char *name;
    Person person;
    const char *shown; // nullptr: absent
};

class DisplayNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(DisplayNameTest, NamesThePerson)
{
    const auto &c = GetParam();
    EXPECT_EQ(CalendarCalls::displayName(c.person), text(c.shown));
}

// A name that is blank or contains "@" gives way to the email, whose part before the "@" is split
// at dots and underscores. Only the first letter of a piece is raised, so "mcDonald.JANE" becomes
// "McDonald JANE" with the rest untouched. Leading "@" signs and empty pieces drop out, which
// turns "@@a..b__c@x" into "A B C". Trimming takes spaces, tabs and no-break spaces but leaves a
// line break.
INSTANTIATE_TEST_SUITE_P(
    People, DisplayNameTest,
    testing::Values(
        NameCase{"name", named("Ann Lee", "ann@example.com"), "Ann Lee"},
        NameCase{"nameTrimmedOfSpacesAndTabs", named(" \tAnn Lee\u00a0 "), "Ann Lee"},
        NameCase{"lineBreakKept", named("\nAnn"), "\nAnn"},
        NameCase{"nameWithAtUsesEmail", named("jane@x.org", "jane.doe_smith@example.com"), "Jane Doe Smith"},
        NameCase{"blankNameUsesEmail", named("   ", "bob@example.com"), "Bob"},
        NameCase{"noNameUsesEmail", named(nullptr, "mcDonald.JANE@example.com"), "McDonald JANE"},
        NameCase{"nameAddressWithoutEmail", named("bo.ek@example.com"), "Bo Ek"},
        NameCase{"emptyPiecesDropped", named(nullptr, "@@a..b__c@x"), "A B C"},
        NameCase{"onlyAt", named(nullptr, "@@"), nullptr},
        NameCase{"emptyEmail", named(nullptr, ""), nullptr},
        NameCase{"onlySeparators", named(nullptr, "._.@example.com"), ""},
        NameCase{"nonAsciiFirstLetter", named(nullptr, "élise@example.com"), "Élise"},
        NameCase{"neither", named(nullptr), nullptr}),
    [](const auto &test) { return std::string(test.param.name); });

TEST(CallDetection, ACallBecomesAnEventWithItsSource)
{
    auto entry = item();
    entry.title = QStringLiteral("  Weekly sync\n");
    // Of these six people only two may be listed as attendees. The user, the room, the one who
    // declined and the one with neither name nor email each test a different reason for being left
    // out.
    entry.people = {me(), named("Ann Lee"), named(nullptr, "bo.ek@example.com"), room("Room 4"),
                    Person{QStringLiteral("Cy"), std::nullopt, false, true, false}, named(nullptr)};
    entry.location = QStringLiteral("https://zoom.us/j/42");
    entry.cancelled = false;

    // Taken before the conversion to give a lower bound for importedAt, whose exact value cannot
    // be known in advance.
    const Timestamp before = Timestamp::now();
    const auto call = CalendarCalls::event(entry);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->source.provider, "eventkit");
    EXPECT_EQ(call->source.accountID, "Google");
    EXPECT_EQ(call->source.containerID, "cal-work");
    // The record id is the entry's id and its start in UTC, joined by "|". The event's id() then
    // puts provider, account and calendar in front of it, so the start ends up in the full key as
    // well.
    EXPECT_EQ(call->source.recordID, "EV-1|2026-03-05T14:30:00Z");
    EXPECT_EQ(call->source.sourceURL, text("https://zoom.us/j/42"));
    EXPECT_EQ(call->source.scheduledStart, text("2026-03-05T14:30:00Z"));
    EXPECT_EQ(call->source.scheduledEnd, text("2026-03-05T15:00:00Z"));
    EXPECT_FALSE(call->source.cancelled);
    EXPECT_LE(before, call->source.importedAt);
    EXPECT_EQ(call->id(), "eventkit|Google|cal-work|EV-1|2026-03-05T14:30:00Z");
    EXPECT_EQ(call->title, "Weekly sync");
    EXPECT_EQ(call->start, start);
    EXPECT_EQ(call->end, start.addingSeconds(1800));
    EXPECT_EQ(call->allDay, std::nullopt);
    EXPECT_EQ(call->attendees, (QList<QString>{"Ann Lee", "Bo Ek"}));
    EXPECT_EQ(call->joinURL, text("https://zoom.us/j/42"));
    EXPECT_EQ(call->timeZone, QString::fromUtf8(QTimeZone::systemTimeZoneId()));
}

struct EntryCase {
    const char *name;
    // A plain function pointer, so the lambdas in the table must not capture anything; they change
    // only the entry they are given.
    void (*change)(CalendarItem &);
    bool isCall;
    // The link and the attendee count are compared only when isCall is true, so their values in
    // refused cases have no effect.
    const char *link;
    int attendees;
};

class EntryTest : public testing::TestWithParam<EntryCase> {};

TEST_P(EntryTest, DecidesWhetherTheEntryIsACall)
{
    const auto &c = GetParam();
    auto entry = item();
    c.change(entry);
    const auto call = CalendarCalls::event(entry);
    // Stops the test on a mismatch, so the early return below is reached only when no call was
    // expected, and the dereferences after it always have a value.
    ASSERT_EQ(call.has_value(), c.isCall);
    if (!call)
        return;
    EXPECT_EQ(call->joinURL, text(c.link));
    EXPECT_EQ(call->source.sourceURL, text(c.link));
    EXPECT_EQ(call->attendees.size(), c.attendees);
}

// An attendee counts as soon as a display name exists, even an empty one: "._@x" yields "" and
// makes the entry a call with one attendee, whereas a person without name and email yields nothing
// and does not.
INSTANTIATE_TEST_SUITE_P(
    Entries, EntryTest,
    testing::Values(
        EntryCase{"oneOtherAttendee", [](CalendarItem &) {}, true, nullptr, 1},
        EntryCase{"allDay",
                  [](CalendarItem &e) {
                      e.isAllDay = true;
                      // The link and the attendee would each be enough for a call, which shows
                      // that being all-day overrules both.
                      e.notes = QStringLiteral("https://zoom.us/j/1");
                  },
                  false, nullptr, 0},
        EntryCase{"declinedByMe",
                  [](CalendarItem &e) {
                      // The user's own refusal also overrules a link and another attendee, unlike
                      // a refusal by somebody else in the next case.
                      e.people = {me(true), named("Ann")};
                      e.url = QUrl(QStringLiteral("https://zoom.us/j/1"));
                  },
                  false, nullptr, 0},
        EntryCase{"declinedByOtherStillMine",
                  [](CalendarItem &e) {
                      // One of the two others has declined and is not counted, so a single
                      // attendee remains and still makes this a call.
                      e.people = {me(), Person{QStringLiteral("Ann"), std::nullopt, false, true, false},
                                  named("Bo")};
                  },
                  true, nullptr, 1},
        EntryCase{"onlyARoom", [](CalendarItem &e) { e.people = {me(), room("Room 4")}; }, false, nullptr, 0},
        EntryCase{"onlyARoomWithMeetCodeInNotes",
                  [](CalendarItem &e) {
                      // The room alone is no reason for a call, as the case before shows; the link
                      // in the notes is, and the attendee list stays empty.
                      e.people = {me(), room("Room 4")};
                      e.notes = QStringLiteral("Join https://meet.google.com/abc-defg-hij");
                  },
                  true, "https://meet.google.com/abc-defg-hij", 0},
        EntryCase{"attendeeWithoutNameOrEmail", [](CalendarItem &e) { e.people = {me(), named(nullptr)}; },
                  false, nullptr, 0},
        EntryCase{"emptyNameCounts", [](CalendarItem &e) { e.people = {named(nullptr, "._@x")}; }, true,
                  nullptr, 1},
        EntryCase{"noPeopleLinkInUrl",
                  [](CalendarItem &e) {
                      e.people = {};
                      e.url = QUrl(QStringLiteral("https://teams.live.com/meet/93"));
                  },
                  true, "https://teams.live.com/meet/93", 0},
        EntryCase{"urlWinsOverLocationAndNotes",
                  [](CalendarItem &e) {
                      // The three links differ in their last digit, so the expected one tells
                      // which field it was taken from.
                      e.url = QUrl(QStringLiteral("https://zoom.us/j/1"));
                      e.location = QStringLiteral("https://zoom.us/j/2");
                      e.notes = QStringLiteral("https://zoom.us/j/3");
                  },
                  true, "https://zoom.us/j/1", 1},
        EntryCase{"locationWinsOverNotes",
                  [](CalendarItem &e) {
                      // A url that is no video-call link does not end the search; it goes on to
                      // the location, and only then to the notes.
                      e.url = QUrl(QStringLiteral("https://example.com/agenda"));
                      e.location = QStringLiteral("Room 4; https://zoom.us/j/2");
                      e.notes = QStringLiteral("https://zoom.us/j/3");
                  },
                  true, "https://zoom.us/j/2", 1},
        EntryCase{"notesLinkTrimmed",
                  [](CalendarItem &e) { e.notes = QStringLiteral("Call (https://zoom.us/j/3)."); }, true,
                  "https://zoom.us/j/3", 1},
        EntryCase{"cancelledKept", [](CalendarItem &e) { e.cancelled = true; }, true, nullptr, 1}),
    [](const auto &test) { return std::string(test.param.name); });

TEST(CallDetection, UntitledAndCancelledEntries)
{
    auto entry = item();
    entry.title = std::nullopt;
    entry.cancelled = true;
    auto call = CalendarCalls::event(entry);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->title, "Untitled meeting");
    EXPECT_TRUE(call->source.cancelled);

    // A title of nothing but white space is treated like a missing one once trimmed, and gets the
    // same replacement.
    entry.title = QStringLiteral(" \n\t ");
    call = CalendarCalls::event(entry);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->title, "Untitled meeting");
}

TEST(CallDetection, EachOccurrenceHasItsOwnKey)
{
    auto monday = item();
    auto tuesday = item();
    // Start and end move by one day while the id stays "EV-1", as with a repeating entry. Without
    // the start in the record id, both occurrences would share one key.
    tuesday.start = monday.start.addingSeconds(86'400);
    tuesday.end = monday.end.addingSeconds(86'400);
    const auto first = CalendarCalls::event(monday);
    const auto second = CalendarCalls::event(tuesday);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->id(), second->id());
    EXPECT_EQ(second->source.recordID, "EV-1|2026-03-06T14:30:00Z");
}

TEST(CallDetection, DateTextsAreUtcWholeSecondsWhateverTheLocalZone)
{
    // TZ belongs to the whole process, so the old value is kept and put back before the first
    // assertion that could leave the test early; otherwise later tests would run in the changed
    // zone.
    const QByteArray saved = qgetenv("TZ");
    // This zone is 5 hours 45 minutes ahead of UTC, so a text made from local time would read
    // 20:15 and differ in hours and minutes alike.
    qputenv("TZ", "Asia/Kathmandu");
    auto entry = item();
    entry.start = start.addingSeconds(0.75); // the fraction is dropped
    const auto call = CalendarCalls::event(entry);
    // Read while TZ is still changed, to have the same zone that the event was given.
    const auto zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    // A null result means the variable was not set, which is different from set but empty, so it
    // has to be removed and not written back as an empty text.
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->source.scheduledStart, text("2026-03-05T14:30:00Z"));
    EXPECT_EQ(call->source.scheduledEnd, text("2026-03-05T15:00:00Z"));
    EXPECT_EQ(call->start, start.addingSeconds(0.75));
    EXPECT_EQ(call->timeZone, zone);
    EXPECT_EQ(zone, "Asia/Kathmandu");
}

// Offsets are seconds relative to `start`, negative for the past. Without an end offset the
// event's end is not set, which the cases about the assumed length need. The id also serves as
// record id, by which the tests recognise the event found.
CalendarEvent call(const char *id, double startOffset, std::optional<double> endOffset = std::nullopt,
                   bool cancelled = false)
{
    CalendarEvent event;
    event.source = MeetingSource(QStringLiteral("eventkit"), QStringLiteral("a"), QStringLiteral("c"),
                                 QString::fromUtf8(id), std::nullopt, std::nullopt, std::nullopt, cancelled);
    event.title = QString::fromUtf8(id);
    event.start = start.addingSeconds(startOffset);
    if (endOffset)
        event.end = start.addingSeconds(*endOffset);
    return event;
}

struct CurrentCase {
    const char *name;
    QList<CalendarEvent> events;
    // How many seconds before its start a call already counts as under way.
    double lead;
    const char *expected; // record id, nullptr: none
};

class CurrentTest : public testing::TestWithParam<CurrentCase> {};

// `now` is `start` throughout.
TEST_P(CurrentTest, PicksTheCallUnderWay)
{
    const auto &c = GetParam();
    const auto found = CalendarCalls::current(c.events, start, c.lead);
    ASSERT_EQ(found.has_value(), c.expected != nullptr);
    if (found) {
        EXPECT_EQ(found->source.recordID, c.expected);
    }
}

// Both limits are inclusive: with a lead of 600, a start at +600 is accepted and one at +600.5 is
// not, and an end at 0 still counts while -0.5 does not. A call without an end is taken to last
// 3600 seconds, so a start at -3600 just passes and -3601 fails. Among several, the smallest
// distance to now wins in either direction, 300 over 1500, and at equal distance the one listed
// first.
INSTANTIATE_TEST_SUITE_P(
    Moments, CurrentTest,
    testing::Values(
        CurrentCase{"none", {}, 600, nullptr},
        CurrentCase{"startsExactlyLeadAhead", {call("a", 600, 1200)}, 600, "a"},
        CurrentCase{"startsJustAfterLead", {call("a", 600.5, 1200)}, 600, nullptr},
        CurrentCase{"endedExactlyNow", {call("a", -1800, 0)}, 600, "a"},
        CurrentCase{"endedJustBefore", {call("a", -1800, -0.5)}, 600, nullptr},
        CurrentCase{"noEndLastsAnHour", {call("a", -3600)}, 600, "a"},
        CurrentCase{"noEndOverAfterAnHour", {call("a", -3601)}, 600, nullptr},
        CurrentCase{"cancelledNever", {call("a", 0, 1800, true)}, 600, nullptr},
        CurrentCase{"withoutStart",
                    {[] {
                        // call() always sets a start, so this case builds an event and takes the
                        // start away again inside the table.
                        auto e = call("a", 0, 1800);
                        e.start = std::nullopt;
                        return e;
                    }()},
                    600, nullptr},
        CurrentCase{"nearestStartWins", {call("far", -1500, 1800), call("near", 300, 1800)}, 600, "near"},
        CurrentCase{"tieFirstListed", {call("before", -300, 1800), call("after", 300, 1800)}, 600, "before"},
        CurrentCase{"tieFirstListedReversed", {call("after", 300, 1800), call("before", -300, 1800)}, 600,
                    "after"},
        CurrentCase{"cancelledNearestSkipped", {call("x", 0, 1800, true), call("b", -900, 1800)}, 600, "b"},
        CurrentCase{"zeroLead", {call("a", 1, 1800)}, 0, nullptr}),
    [](const auto &test) { return std::string(test.param.name); });

} // namespace
