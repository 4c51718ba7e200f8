/*
 * Builds a fixed set of calendar items placed around the given time and turns them into calls
 * through CalendarCalls::event, the conversion DesktopCalendarStore::refresh() applies to the
 * items it reads. No clock or calendar is read here, so the items depend on the argument alone. An
 * item for which the conversion gives no call is left out of the result.
 */
#include "calendar/CalendarPreview.h"

#include "calendar/CalendarCalls.h"
#include "calendar/CalendarItem.h"

namespace kolvi::CalendarPreview {
namespace {

CalendarItem::Person named(const QString &name)
{
    CalendarItem::Person person;
    person.name = name;
    return person;
}

CalendarItem sample(const QString &id, const QString &title, Timestamp start, Timestamp end,
                       const QStringList &others, const QString &link)
{
    CalendarItem item;
    item.id = id;
    item.calendarID = QStringLiteral("preview");
    item.accountTitle = QStringLiteral("Google");
    item.title = title;
    item.start = start;
    item.end = end;
    // The current user goes in first, so people holds one more entry than others.
    CalendarItem::Person you = named(QStringLiteral("You"));
    you.isCurrentUser = true;
    item.people.append(you);
    for (const QString &other : others)
        item.people.append(named(other));
    item.url = QUrl(link);
    return item;
}

} // namespace

QList<CalendarEvent> events(Timestamp now)
{
    // Written in start order, since nothing sorts them here. Whether the third falls within the
    // store's up-next limit depends on the hour: 26 hours after 21:00 is 23:00 tomorrow, but after
    // 23:00 it is 01:00 the day after.
    const QList<CalendarItem> items{
        sample(QStringLiteral("1"), QStringLiteral("User interview #5: onboarding"), now.addingSeconds(-240),
               now.addingSeconds(1'560), {QStringLiteral("Maya Lindqvist")},
               QStringLiteral("https://us02web.zoom.us/j/83524190733")),
        sample(QStringLiteral("2"), QStringLiteral("Design review"), now.addingSeconds(420), now.addingSeconds(3'120),
               {QStringLiteral("Priya Raman"), QStringLiteral("Tomás Ortega"), QStringLiteral("Jonas Berg")},
               QStringLiteral("https://meet.google.com/kqv-wxmz-rtd")),
        sample(QStringLiteral("3"), QStringLiteral("User interview #6: pricing"), now.addingSeconds(93'600),
               now.addingSeconds(95'400), {QStringLiteral("Daniel Okafor")},
               QStringLiteral("https://zoom.us/j/91046257318")),
    };
    QList<CalendarEvent> calls;
    for (const CalendarItem &item : items) {
        if (std::optional<CalendarEvent> call = CalendarCalls::event(item))
            calls.append(std::move(*call));
    }
    return calls;
}

} // namespace kolvi::CalendarPreview
