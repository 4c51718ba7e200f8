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
            m_events[*found] = std::move(event);
        } else {
            m_byKey.insert(key, m_events.size());
            m_events.append(std::move(event));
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

QList<CalendarEvent> CalendarRefresh::events() const
{
    std::vector<SortKey> keys;
    keys.reserve(static_cast<std::size_t>(m_events.size()));
    for (const CalendarEvent &event : m_events)
        keys.push_back(sortKey(event));
    std::vector<qsizetype> order(keys.size());
    std::iota(order.begin(), order.end(), qsizetype{0});
    std::stable_sort(order.begin(), order.end(), [&keys](qsizetype a, qsizetype b) {
        return before(keys[static_cast<std::size_t>(a)], keys[static_cast<std::size_t>(b)]);
    });
    QList<CalendarEvent> sorted;
    sorted.reserve(m_events.size());
    for (const qsizetype i : order)
        sorted.append(m_events[i]);
    return sorted;
}

bool CalendarRefresh::comesBefore(const CalendarEvent &a, const CalendarEvent &b)
{
    return before(sortKey(a), sortKey(b));
}

} // namespace kolvi
