/*
 * Checks how an imported calendar event identifies itself, becomes a meeting and survives JSON,
 * which day strings are accepted, and what sentence a failure carries. Two builders feed the event
 * tests: source() makes the identity and event() wraps it in otherwise fixed values, so a case
 * varies just the part it is about. A source is stamped from the clock when it is made and that
 * stamp takes part in equality. Tests that need two equal records therefore copy one instead of
 * building it twice.
 */
#include "calendar/CalendarFailure.h"
#include "calendar/CalendarPage.h"
#include "json/JsonReader.h"
#include "json/JsonWriter.h"
#include "records/CalendarEvent.h"
#include "records/Meeting.h"

#include <gtest/gtest.h>

using namespace kolvi;

namespace {

MeetingSource source(const char *provider, const char *account, const char *container, const char *record,
                     bool cancelled = false)
{
    return MeetingSource(QString::fromUtf8(provider), QString::fromUtf8(account), QString::fromUtf8(container),
                         QString::fromUtf8(record), std::nullopt, std::nullopt, std::nullopt, cancelled);
}

// The source is moved in as the caller made it, so the event keeps the import time stamped before
// this call.
CalendarEvent event(MeetingSource from, QList<QString> attendees = {})
{
    CalendarEvent e;
    e.source = std::move(from);
    e.title = QStringLiteral("Design review");
    e.start = Timestamp(800'000'000.5);
    e.end = Timestamp(800'003'600.5);
    // Set together with start and end so that the optional fields all hold a value; the JSON test
    // clears them again for the opposite case.
    e.allDay = QStringLiteral("2026-05-01");
    e.timeZone = QStringLiteral("Europe/Helsinki");
    e.attendees = std::move(attendees);
    e.joinURL = QStringLiteral("https://meet.example/abc");
    return e;
}

} // namespace

TEST(MeetingSource, KeyJoinsTheFourIdentityPartsWithBars)
{
    EXPECT_EQ(source("eventkit", "a", "c", "r").key(), QStringLiteral("eventkit|a|c|r"));
    // An empty part keeps its bar, so the parts after it stay in place.
    EXPECT_EQ(source("eventkit", "", "c", "r").key(), QStringLiteral("eventkit||c|r"));
    // A bar inside a part is not escaped: this key splits into five pieces, so it serves for
    // comparing and cannot be taken apart again.
    EXPECT_EQ(source("granola_mcp", "a|b", "c", "r").key(), QStringLiteral("granola_mcp|a|b|c|r"));
}

TEST(MeetingSource, IsStampedWhenMadeAndComparesEveryField)
{
    // Two clock readings bracket the stamp. Both bounds are inclusive because the clock may give
    // the same value twice in a row.
    const Timestamp before = Timestamp::now();
    MeetingSource a = source("googlecalendar", "me", "primary", "42");
    EXPECT_GE(a.importedAt, before);
    EXPECT_LE(a.importedAt, Timestamp::now());
    MeetingSource b = a;
    EXPECT_EQ(a, b);
    b.importedAt = a.importedAt.addingSeconds(1);
    EXPECT_NE(a, b);
    // Back to an equal copy first, so that the URL alone causes the next difference.
    b = a;
    b.sourceURL = QStringLiteral("https://x");
    EXPECT_NE(a, b);
}

TEST(CalendarEvent, IdentityAndEqualityFollowTheSource)
{
    const CalendarEvent a = event(source("eventkit", "a", "c", "r"));
    EXPECT_EQ(a.id(), QStringLiteral("eventkit|a|c|r"));
    EXPECT_FALSE(a.isCancelled());
    CalendarEvent b = a;
    EXPECT_EQ(a, b);
    // A later import of the same record keeps its id but is no longer equal; a millisecond is
    // enough.
    b.source.importedAt = a.source.importedAt.addingSeconds(0.001);
    EXPECT_NE(a, b);
    EXPECT_TRUE(event(source("eventkit", "a", "c", "r", true)).isCancelled());
}

TEST(CalendarEvent, MakeMeetingTakesTitleSourceAndAttendees)
{
    struct Case {
        bool cancelled;
        QList<QString> attendees;
        const char *status;
    };
    const Case cases[] = {
        {false, {QStringLiteral("Ana"), QStringLiteral("Zo\u00EB")}, "Scheduled \u00B7 ready to record"},
        {true, {QStringLiteral("Ana")}, "Cancelled \u00B7 calendar event"},
        {false, {}, "Scheduled \u00B7 ready to record"},
    };
    for (const Case &c : cases) {
        const CalendarEvent e = event(source("googlecalendar", "me", "primary", "42", c.cancelled), c.attendees);
        // Read after the event is built, so createdAt is held against the moment of conversion and
        // not the earlier import stamp.
        const Timestamp before = Timestamp::now();
        const Meeting meeting = e.makeMeeting();
        EXPECT_EQ(meeting.status, QString::fromUtf8(c.status));
        EXPECT_EQ(meeting.title, e.title);
        EXPECT_GE(meeting.createdAt, before);
        // Stops the test here if the source is absent, since the next line dereferences it.
        ASSERT_TRUE(meeting.source);
        EXPECT_EQ(*meeting.source, e.source); // importedAt included
        // An event without attendees gives a meeting with no list at all, not one that holds an
        // empty list.
        if (c.attendees.isEmpty())
            EXPECT_FALSE(meeting.attendees.has_value());
        else
            EXPECT_EQ(meeting.attendees, c.attendees);
        EXPECT_TRUE(meeting.turns.isEmpty());
        EXPECT_EQ(meeting.notes, QString());
        EXPECT_FALSE(meeting.audioFilename || meeting.speakerNames || meeting.importedContent
                     || meeting.generatedNotes);
    }
    // The meeting's id is made anew by each conversion and not derived from the event, so two
    // events with the same key still give different ids.
    EXPECT_NE(event(source("eventkit", "a", "c", "r")).makeMeeting().id,
              event(source("eventkit", "a", "c", "r")).makeMeeting().id);
}

TEST(CalendarEvent, JsonFormIsStrictAndLeavesAbsentFieldsOut)
{
    const CalendarEvent full = event(source("eventkit", "a", "c", "r"), {QStringLiteral("Ana")});
    EXPECT_EQ(decodeJson<CalendarEvent>(JsonWriter::encode(full)), full);

    CalendarEvent bare = full;
    bare.start.reset();
    bare.end.reset();
    bare.allDay.reset();
    bare.joinURL.reset();
    bare.attendees.clear();
    const QByteArray json = JsonWriter::encode(bare);
    for (const char *key : {"\"start\"", "\"end\"", "\"allDay\"", "\"joinURL\""})
        EXPECT_FALSE(json.contains(key)) << key;
    // Attendees are a required member: an empty list is still written, unlike the cleared optional
    // fields above.
    EXPECT_TRUE(json.contains("\"attendees\":[]"));
    EXPECT_EQ(decodeJson<CalendarEvent>(json), bare);

    // Renaming a member keeps the JSON well formed, so the failure can come only from the missing
    // name and not from broken syntax.
    for (const char *key : {"\"source\"", "\"title\"", "\"timeZone\"", "\"attendees\""}) {
        QByteArray broken = json;
        broken.replace(key, "\"renamed\"");
        EXPECT_THROW(decodeJson<CalendarEvent>(broken), DecodingFailure) << key;
    }
    // A missing flag is refused too, rather than read as not cancelled.
    QByteArray withoutCancelled = json;
    withoutCancelled.replace("\"cancelled\"", "\"canceled\"");
    EXPECT_THROW(decodeJson<CalendarEvent>(withoutCancelled), DecodingFailure);
}

TEST(CalendarPage, ValidDayAcceptsOnlyRealZeroPaddedDays)
{
    struct Case {
        std::optional<QString> text;
        bool valid;
    };
    // The form is checked as strictly as the date. 2024 is a leap year and 2023 is not, so 29
    // February passes just once; year 1 is accepted and year 0 is not. "2025-2-3" names a real day
    // but lacks its zeros, and "+024" has the right length and would pass a lenient number parser.
    const Case cases[] = {
        {QStringLiteral("2024-02-29"), true},
        {QStringLiteral("2025-12-31"), true},
        {QStringLiteral("0001-01-01"), true},
        {QStringLiteral("2023-02-29"), false},
        {QStringLiteral("2025-02-30"), false},
        {QStringLiteral("2025-13-01"), false},
        {QStringLiteral("2025-00-10"), false},
        {QStringLiteral("2025-01-00"), false},
        {QStringLiteral("0000-01-01"), false},
        {QStringLiteral("2025-2-3"), false},
        {QStringLiteral("2024-02-29 "), false},
        {QStringLiteral(" 2024-02-29"), false},
        {QStringLiteral("2024/02/29"), false},
        {QStringLiteral("2024-02-2x"), false},
        {QStringLiteral("+024-02-29"), false},
        {QStringLiteral("\u0662\u0660\u0662\u0664-02-29"), false}, // Arabic-Indic digits
        {QString(), false},
        {std::nullopt, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CalendarPage::validDay(c.text), c.valid) << (c.text ? c.text->toStdString() : "absent");
}

TEST(CalendarFailure, EachCaseHasItsSentence)
{
    using K = CalendarFailure::Kind;
    const std::pair<K, const char *> cases[] = {
        {K::InvalidResponse, "The calendar response was not in the expected format. The previous calendar was kept."},
        {K::InvalidDate, "A calendar event had an invalid date. The previous calendar was kept."},
        {K::PaginationLoop, "The calendar repeated a page token. The previous calendar was kept."},
        {K::PageLimit, "The calendar exceeded 100 pages. Choose a shorter date range."},
    };
    // The same sentence has to come out of both message() and what(), so a change of wording must
    // reach both.
    for (const auto &[kind, sentence] : cases) {
        EXPECT_EQ(CalendarFailure(kind).message(), QString::fromUtf8(sentence));
        EXPECT_STREQ(CalendarFailure(kind).what(), sentence);
    }
    EXPECT_EQ(CalendarFailure(K::InvalidDate), CalendarFailure(K::InvalidDate));
    EXPECT_FALSE(CalendarFailure(K::InvalidDate) == CalendarFailure(K::PageLimit));
}
