#include "calendar/CalendarRefresh.h"

#include "calendar/CalendarFailure.h"

#include <algorithm>
#include <numeric>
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

struct SortKey {
    std::optional<Timestamp> start;
    QString scheduledStart; // normalised
    QString key;            // normalised
};

SortKey sortKey(const CalendarEvent &event)
{
    return {event.start, normalized(event.source.scheduledStart.value_or(QString())), normalized(event.source.key())};
}

bool before(const SortKey &a, const SortKey &b)
{
    if (a.start && b.start)
        return *a.start < *b.start;
    if (const int c = compareCodePoints(a.scheduledStart, b.scheduledStart); c != 0)
        return c < 0;
    return compareCodePoints(a.key, b.key) < 0;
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
    std::vector<SortKey> keys;
    keys.reserve(m_events.size());
    for (const CalendarEvent &event : m_events)
        keys.push_back(sortKey(event));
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
    return before(sortKey(a), sortKey(b));
}

} // namespace kolvi
