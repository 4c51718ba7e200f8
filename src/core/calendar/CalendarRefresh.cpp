#include "calendar/CalendarRefresh.h"

#include "calendar/CalendarFailure.h"

#include <algorithm>
#include <numeric>
#include <span>
#include <vector>

namespace kolvi {
namespace {

// UTF-16 units mapped so that comparing them orders texts by code point:
// surrogates (the code points above U+FFFF) after U+E000 to U+FFFF.
char16_t codePointRank(char16_t unit)
{
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return static_cast<char16_t>(unit + 0x2000);
    if (unit >= 0xE000)
        return static_cast<char16_t>(unit - 0x800);
    return unit;
}

int compareCodePoints(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x != y)
            return codePointRank(x) < codePointRank(y) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

QString normalized(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

// Where an event goes in a listing. Events without a start are ordered by
// their scheduled-start text, then their source key; timed events by their
// start. The two kinds meet by text: a timed event stands at its `place`,
// the largest scheduled-start text among the timed events of the listing that
// start no later than it does. Where the scheduled-start texts of the timed
// events rise with their starts (a calendar in one offset) that is the event's
// own text, so an event without a start goes before a timed one exactly when
// its text is smaller; where offsets differ, so that a text comparison alone
// could put a later call before an earlier one and go round in a circle, the
// place still rises with the start and every comparison agrees with every
// other. Compared as (place or text, kind, start or key), it is a strict weak
// order whatever the input order; timed events with the same start are
// equivalent, and a stable sort keeps them in the order they arrived.
struct SortKey {
    std::optional<Timestamp> start;
    QString scheduledStart; // normalised
    QString key;            // normalised
    QString place;          // timed events: see above
};

bool before(const SortKey &a, const SortKey &b)
{
    const QString &first = a.start ? a.place : a.scheduledStart;
    const QString &second = b.start ? b.place : b.scheduledStart;
    if (const int c = compareCodePoints(first, second); c != 0)
        return c < 0;
    if (a.start.has_value() != b.start.has_value())
        return !a.start; // at one text, an event without a start goes first
    if (a.start)
        return *a.start < *b.start;
    return compareCodePoints(a.key, b.key) < 0;
}

// The sort keys of a listing's events, places included.
std::vector<SortKey> sortKeys(std::span<const CalendarEvent *const> events)
{
    std::vector<SortKey> keys;
    keys.reserve(events.size());
    std::vector<std::size_t> timed;
    for (const CalendarEvent *event : events) {
        if (event->start)
            timed.push_back(keys.size());
        keys.push_back({event->start, normalized(event->source.scheduledStart.value_or(QString())),
                        normalized(event->source.key()), {}});
    }
    std::stable_sort(timed.begin(), timed.end(),
                     [&keys](std::size_t a, std::size_t b) { return *keys[a].start < *keys[b].start; });
    QString place;
    for (std::size_t first = 0; first < timed.size();) {
        // Events that start together share their place.
        std::size_t end = first;
        while (end < timed.size() && *keys[timed[end]].start == *keys[timed[first]].start) {
            if (compareCodePoints(keys[timed[end]].scheduledStart, place) > 0)
                place = keys[timed[end]].scheduledStart;
            ++end;
        }
        for (std::size_t i = first; i < end; ++i)
            keys[timed[i]].place = place;
        first = end;
    }
    return keys;
}

} // namespace

std::optional<QString> CalendarRefresh::add(CalendarPage page)
{
    for (CalendarEvent &event : page.events) {
        const QString key = event.source.key();
        const auto found = m_byKey.constFind(key);
        if (found != m_byKey.cend()) {
            m_events[static_cast<std::size_t>(*found)] = std::move(event);
        } else {
            m_byKey.insert(key, static_cast<qsizetype>(m_events.size()));
            m_events.push_back(std::move(event));
        }
    }
    if (!page.nextPageToken)
        return std::nullopt;
    if (m_tokens.contains(*page.nextPageToken))
        throw CalendarFailure(CalendarFailure::Kind::PaginationLoop);
    m_tokens.insert(*page.nextPageToken);
    if (m_furtherPages >= pageLimit - 1)
        throw CalendarFailure(CalendarFailure::Kind::PageLimit);
    ++m_furtherPages;
    return page.nextPageToken;
}

std::vector<std::size_t> CalendarRefresh::order() const
{
    std::vector<const CalendarEvent *> events;
    events.reserve(m_events.size());
    for (const CalendarEvent &event : m_events)
        events.push_back(&event);
    const std::vector<SortKey> keys = sortKeys(events);
    std::vector<std::size_t> order(keys.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&keys](std::size_t a, std::size_t b) { return before(keys[a], keys[b]); });
    return order;
}

QList<CalendarEvent> CalendarRefresh::events() const &
{
    QList<CalendarEvent> sorted;
    sorted.reserve(static_cast<qsizetype>(m_events.size()));
    for (const std::size_t i : order())
        sorted.append(m_events[i]);
    return sorted;
}

QList<CalendarEvent> CalendarRefresh::events() &&
{
    QList<CalendarEvent> sorted;
    sorted.reserve(static_cast<qsizetype>(m_events.size()));
    for (const std::size_t i : order())
        sorted.append(std::move(m_events[i]));
    m_events.clear();
    m_byKey.clear();
    return sorted;
}

bool CalendarRefresh::comesBefore(const CalendarEvent &a, const CalendarEvent &b)
{
    const CalendarEvent *const pair[] = {&a, &b};
    const std::vector<SortKey> keys = sortKeys(pair);
    return before(keys[0], keys[1]);
}

} // namespace kolvi
