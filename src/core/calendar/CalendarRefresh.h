#pragma once

#include "calendar/CalendarPage.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace kolvi {

// The paging of one calendar listing: takes the pages in the order they were
// asked for, keeps one event per source key (a later one replaces an earlier
// one), stops an endless or overlong listing, and gives the events in order.
// The one asking for pages drives the loop:
//
//   CalendarRefresh refresh;
//   std::optional<QString> token;
//   do token = refresh.add(fetchPage(token)); while (token);
//   return std::move(refresh).events();
class CalendarRefresh {
public:
    // The most pages one listing may take.
    static constexpr int pageLimit = 100;

    // Takes the next page; gives the token of the page to ask for next, or
    // nothing when this was the last. Throws CalendarFailure PaginationLoop
    // when the token was already given by an earlier page, and PageLimit when
    // the hundredth page still names a next one.
    std::optional<QString> add(CalendarPage page);

    // The events so far, sorted: by start when both have one, else by the
    // scheduled-start texts, then by source key (texts in code point order
    // after canonical normalisation). Where the texts of timed events in
    // different offsets do not rise with their starts, a timed event meets
    // the others at the largest text of the timed events up to its start, so
    // that the order is one order, the same whatever order the pages listed
    // the events in. The sort is stable, so events with equal starts keep the
    // order in which they first arrived.
    QList<CalendarEvent> events() const &;
    QList<CalendarEvent> events() &&; // the same, moving the events out

    // The order of events() for a listing of these two events alone.
    static bool comesBefore(const CalendarEvent &a, const CalendarEvent &b);

private:
    std::vector<std::size_t> order() const;

    std::vector<CalendarEvent> m_events; // moved, not copied, as it grows
    QHash<QString, qsizetype> m_byKey;
    QSet<QString> m_tokens;
    int m_furtherPages = 0;
};

} // namespace kolvi
