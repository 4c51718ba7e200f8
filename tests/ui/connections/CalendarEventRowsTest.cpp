// How the calendar tab shows one event: when it is and its "Join" link.

#include "CalendarEventRows.h"

#include <gtest/gtest.h>

using namespace kolvi;

namespace {

TEST(CalendarEventRows, AnEventWithoutAStartShowsItsDayAsAllDay)
{
    CalendarEvent event;
    // The day is kept as text and shown as it was given, so no time zone can move it to another
    // date.
    event.allDay = QStringLiteral("2026-03-05");
    EXPECT_EQ(CalendarEventRows::when(event), QStringLiteral("2026-03-05 \u00B7 all day"));
    // With neither a start nor a day, the day part is empty and the separator stays, including its
    // leading space.
    event.allDay.reset();
    EXPECT_EQ(CalendarEventRows::when(event), QStringLiteral(" \u00B7 all day"));
}

TEST(CalendarEventRows, OnlyAnHttpsAddressWrittenInLowerCaseJoins)
{
    struct Case {
        std::optional<QString> url;
        QString link;
    };
    const QString meet = QStringLiteral("https://meet.example.com/abc-def");
    // A link is returned unchanged or not at all. An upper-case scheme is refused although it
    // would be valid in an address, and so are an address without a host and one with a space in
    // its host.
    for (const Case &c : {Case{meet, meet}, Case{QStringLiteral("HTTPS://meet.example.com/abc"), {}},
                          Case{QStringLiteral("http://meet.example.com/abc"), {}},
                          Case{QStringLiteral("https://"), {}}, Case{QStringLiteral("https://exa mple.com/"), {}},
                          Case{QStringLiteral("javascript:alert(1)"), {}}, Case{std::nullopt, {}}}) {
        EXPECT_EQ(CalendarEventRows::joinLink(c.url), c.link) << c.url.value_or(QStringLiteral("(none)")).toStdString();
    }
}

TEST(CalendarEventRows, CancelledEventsHaveNoRow)
{
    auto event = [](const char *title, bool cancelled) {
        CalendarEvent e;
        e.title = QString::fromUtf8(title);
        e.source.recordID = e.title;
        e.source.cancelled = cancelled;
        e.attendees = {QStringLiteral("Ann"), QStringLiteral("<i>Bo</i>")};
        return e;
    };
    CalendarEventRows rows;
    // Rows are numbered after the cancelled events are left out, so "three" is the third event but
    // row 1.
    rows.setEvents({event("one", false), event("two", true), event("three", false)});
    ASSERT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(rows.data(rows.index(1), CalendarEventRows::TitleRole).toString(), QStringLiteral("three"));
    // Names are joined as they came, with markup unescaped, so a view has to show them as plain
    // text.
    EXPECT_EQ(rows.data(rows.index(1), CalendarEventRows::AttendeesRole).toString(),
              QStringLiteral("Ann, <i>Bo</i>"));
}

} // namespace
