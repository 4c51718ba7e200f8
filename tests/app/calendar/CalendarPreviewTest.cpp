/*
 * Checks the sample calls that CalendarPreview::events() builds around a given moment. A table
 * holds the expected values, with times as offsets from that moment, and a loop compares each
 * event with its row. The same list then goes to CalendarCalls::current(), which must pick the
 * first call, so the samples have to keep one under way at that moment.
 */
#include "calendar/CalendarPreview.h"

#include "calendar/CalendarCalls.h"

#include <gtest/gtest.h>

namespace kolvi {
namespace {

TEST(CalendarPreview, ThreeSampleCallsAroundNow)
{
    const Timestamp now(800'000'000.5);
    const QList<CalendarEvent> events = CalendarPreview::events(now);
    // Offsets are in seconds from `now`: -240 to 1'560 is a 30-minute call that began four minutes
    // ago, 420 to 3'120 lasts 45 minutes, and 93'600 lies 26 hours ahead.
    const struct {
        const char *title;
        double start;
        double end;
        QStringList attendees;
        const char *link;
    } expected[] = {
        {"User interview #5: onboarding", -240, 1'560, {QStringLiteral("Maya Lindqvist")}, "zoom.us/j/"},
        {"Design review", 420, 3'120,
         {QStringLiteral("Priya Raman"), QStringLiteral("Tomás Ortega"), QStringLiteral("Jonas Berg")},
         "meet.google.com/"},
        {"User interview #6: pricing", 93'600, 95'400, {QStringLiteral("Daniel Okafor")}, "zoom.us/j/"},
    };
    ASSERT_EQ(events.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const CalendarEvent &event = events[i];
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(event.title, QString::fromUtf8(expected[i].title));
        EXPECT_EQ(event.start, now.addingSeconds(expected[i].start));
        EXPECT_EQ(event.end, now.addingSeconds(expected[i].end));
        // "You" is the user, so only the others are attendees.
        EXPECT_EQ(event.attendees, expected[i].attendees);
        ASSERT_TRUE(event.joinURL);
        EXPECT_TRUE(event.joinURL->contains(QString::fromUtf8(expected[i].link))) << event.joinURL->toStdString();
        EXPECT_EQ(event.source.provider, QStringLiteral("eventkit"));
        EXPECT_EQ(event.source.accountID, QStringLiteral("Google"));
        EXPECT_EQ(event.source.containerID, QStringLiteral("preview"));
        // Record IDs count from 1 while the loop counts from 0, so the first reads "1|" followed
        // by its start time.
        EXPECT_EQ(event.source.recordID, QString::number(i + 1) + QLatin1Char('|') + event.start->internetText());
        EXPECT_FALSE(event.source.cancelled);
    }
    // The first is the call under way.
    const std::optional<CalendarEvent> current = CalendarCalls::current(events, now, 0);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->title, events[0].title);
}

} // namespace
} // namespace kolvi
