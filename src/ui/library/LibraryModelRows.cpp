// The list's rows: the store's meetings in the list's order, those the
// search finds, and the moves that take the rows shown to a new set.

#include "library/LibraryModel.h"

#include "library/LibraryRules.h"
#include "presentation/LocaleFormat.h"
#include "presentation/SearchIndex.h"
#include "store/MeetingStore.h"

#include <algorithm>

namespace kolvi {

namespace {

// A search whose rows would move in more separate runs than this resets the
// list instead (a view then makes only its visible rows again).
constexpr std::size_t maximumRuns = 64;

QList<QUuid> idsOf(const QList<Meeting> &meetings)
{
    QList<QUuid> ids;
    ids.reserve(meetings.size());
    for (const Meeting &meeting : meetings)
        ids.append(meeting.id);
    return ids;
}

} // namespace

void LibraryModel::storeListChanged()
{
    const QList<QUuid> ids = m_store ? idsOf(m_store->meetings()) : QList<QUuid>();
    if (ids != m_storeIds || m_ordered.size() != std::size_t(ids.size())) {
        m_storeIds = ids;
        m_storeIndex.clear();
        m_storeIndex.reserve(ids.size());
        for (qsizetype i = ids.size() - 1; i >= 0; --i)
            m_storeIndex.insert(ids[i], i);
        // A meeting that left the list (deleted elsewhere) is no longer
        // ticked; one that comes back comes back unticked.
        setChecked(LibraryRules::prune(m_checked, ids));
        reorder();
        carryRows();
        computeTotal();
    }
    refilter();
}

void LibraryModel::reorder()
{
    std::vector<Timestamp> days;
    std::vector<Timestamp> created;
    days.reserve(std::size_t(m_storeIds.size()));
    created.reserve(std::size_t(m_storeIds.size()));
    const LocaleFormat &format = LocaleFormat::current();
    // The calendar day last worked out: meetings mostly follow one another
    // by day, and a day lasts from 23 to 25 hours, so the one that starts 36
    // hours after its start is the next.
    double dayStart = 1;
    double nextDay = 0;
    const auto dayOf = [&](Timestamp moment) {
        const double seconds = moment.secondsSinceReference();
        if (!(seconds >= dayStart && seconds < nextDay)) {
            dayStart = format.startOfDay(moment).secondsSinceReference();
            nextDay = format.startOfDay(Timestamp(dayStart).addingSeconds(36 * 3600.0)).secondsSinceReference();
            if (!(seconds >= dayStart && seconds < nextDay))
                return dayStart; // a calendar ICU could not tell: this moment's own
        }
        return dayStart;
    };
    QHash<QUuid, Known> known;
    known.reserve(m_storeIds.size());
    if (m_store) {
        for (const Meeting &meeting : m_store->meetings()) {
            Known entry = m_known.value(meeting.id);
            if (entry.createdAt != meeting.createdAt.secondsSinceReference() || entry.day == 0) {
                entry.createdAt = meeting.createdAt.secondsSinceReference();
                entry.day = dayOf(meeting.createdAt);
            }
            known.insert(meeting.id, entry);
            days.push_back(Timestamp(entry.day));
            created.push_back(meeting.createdAt);
        }
    }
    m_known = std::move(known);
    m_ordered.clear();
    m_orderOf.clear();
    m_ordered.reserve(std::size_t(m_storeIds.size()));
    m_orderOf.reserve(m_storeIds.size());
    for (const qsizetype i : LibraryRules::displayOrder(days, created)) {
        const QUuid &id = m_storeIds[i];
        if (!m_orderOf.contains(id))
            m_orderOf.insert(id, qsizetype(m_ordered.size()));
        m_ordered.push_back(id);
    }
}

// The rows shown keep their places in the list's old order: the rows of
// meetings that left the list go, the others take their places in the new
// order, so that the next search moves only what it must. Should the order
// of the rows that stay have changed, the list starts afresh.
void LibraryModel::carryRows()
{
    for (std::size_t row = m_rows.size(); row-- > 0;) {
        if (m_orderOf.contains(m_rows[row].id))
            continue;
        std::size_t first = row;
        while (first > 0 && !m_orderOf.contains(m_rows[first - 1].id))
            --first;
        beginRemoveRows({}, int(first), int(row));
        m_rows.erase(m_rows.begin() + std::ptrdiff_t(first), m_rows.begin() + std::ptrdiff_t(row) + 1);
        endRemoveRows();
        row = first;
    }
    bool inOrder = true;
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        m_rows[row].position = m_orderOf.value(m_rows[row].id);
        if (row > 0 && m_rows[row].position <= m_rows[row - 1].position)
            inOrder = false;
    }
    if (!inOrder) {
        beginResetModel();
        m_rows.clear();
        endResetModel();
    }
}

std::vector<LibraryModel::Row> LibraryModel::filtered() const
{
    std::vector<Row> rows;
    const QString trimmed = LibraryRules::trimQuery(m_query);
    if (trimmed.isEmpty()) {
        rows.reserve(m_ordered.size());
        for (std::size_t i = 0; i < m_ordered.size(); ++i)
            rows.push_back(Row{m_ordered[i], qsizetype(i), false});
    } else {
        SearchIndex &index = searchIndex();
        std::vector<char> shown(m_ordered.size(), 0);
        for (const QUuid &id : index.search(trimmed)) {
            if (const auto found = m_orderOf.constFind(id); found != m_orderOf.cend())
                shown[std::size_t(*found)] = 1;
        }
        for (std::size_t i = 0; i < m_ordered.size(); ++i) {
            if (shown[i])
                rows.push_back(Row{m_ordered[i], qsizetype(i), false});
        }
    }
    markDays(rows);
    return rows;
}

// A row opens its day's heading when the row before it is of another day.
void LibraryModel::markDays(std::vector<Row> &rows) const
{
    double day = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double rowDay = m_known.value(rows[i].id).day;
        rows[i].firstOfDay = i == 0 || rowDay != day;
        day = rowDay;
    }
}

void LibraryModel::refilter()
{
    m_indexProgress.stop();
    if (m_store)
        searchIndex().follow(m_store); // the store's list as it is now
    std::vector<Row> rows = m_store ? filtered() : std::vector<Row>();
    m_searchComplete = LibraryRules::trimQuery(m_query).isEmpty() || searchIndex().complete();
    applyRows(std::move(rows));
}

void LibraryModel::applyRows(std::vector<Row> next)
{
    const std::vector<Row> old = m_rows;
    // The runs of rows that come and go: both lists are in the list's order.
    std::size_t runs = 0;
    {
        std::size_t i = 0;
        std::size_t j = 0;
        int last = 0; // 1 removing, 2 inserting, 0 keeping
        while (i < old.size() || j < next.size()) {
            int step = 0;
            if (j == next.size() || (i < old.size() && old[i].position < next[j].position))
                step = 1, ++i;
            else if (i == old.size() || next[j].position < old[i].position)
                step = 2, ++j;
            else
                ++i, ++j;
            if (step != 0 && step != last)
                ++runs;
            last = step;
        }
    }
    if (runs > maximumRuns) {
        beginResetModel();
        m_rows = std::move(next);
        endResetModel();
        Q_EMIT listChanged();
        return;
    }

    std::size_t i = 0;
    std::size_t j = 0;
    int row = 0;
    while (i < old.size() || j < next.size()) {
        if (j == next.size() || (i < old.size() && old[i].position < next[j].position)) {
            std::size_t k = i;
            while (k < old.size() && (j == next.size() || old[k].position < next[j].position))
                ++k;
            beginRemoveRows({}, row, row + int(k - i) - 1);
            m_rows.erase(m_rows.begin() + row, m_rows.begin() + row + std::ptrdiff_t(k - i));
            endRemoveRows();
            i = k;
        } else if (i == old.size() || next[j].position < old[i].position) {
            std::size_t k = j;
            while (k < next.size() && (i == old.size() || next[k].position < old[i].position))
                ++k;
            beginInsertRows({}, row, row + int(k - j) - 1);
            m_rows.insert(m_rows.begin() + row, next.begin() + std::ptrdiff_t(j), next.begin() + std::ptrdiff_t(k));
            endInsertRows();
            row += int(k - j);
            j = k;
        } else {
            // A row that stays: only its day heading may come or go.
            if (m_rows[std::size_t(row)].firstOfDay != next[j].firstOfDay) {
                m_rows[std::size_t(row)].firstOfDay = next[j].firstOfDay;
                Q_EMIT dataChanged(index(row), index(row), {FirstOfDayRole, DayFirstRole, DaySecondRole});
            }
            ++i;
            ++j;
            ++row;
        }
    }
    Q_EMIT listChanged();
}

void LibraryModel::meetingChanged(const QUuid &id)
{
    m_shown.remove(id);
    m_lengths.remove(id);
    const Meeting *meeting = meetingAt(id);
    if (!meeting)
        return;
    const auto place = m_orderOf.constFind(id);
    if (place == m_orderOf.cend())
        return;
    // A changed meeting may come into the search's matches or leave them.
    const QString trimmed = LibraryRules::trimQuery(m_query);
    SearchIndex &search = searchIndex();
    search.refresh(*meeting);
    const bool match = trimmed.isEmpty() || search.matches(*meeting, trimmed);
    const auto at = std::lower_bound(m_rows.cbegin(), m_rows.cend(), *place,
                                     [](const Row &row, qsizetype position) { return row.position < position; });
    const bool shownNow = at != m_rows.cend() && at->id == id;
    if (match != shownNow) {
        std::vector<Row> rows = m_rows;
        if (match)
            rows.insert(rows.begin() + (at - m_rows.cbegin()), Row{id, *place, false});
        else
            rows.erase(rows.begin() + (at - m_rows.cbegin()));
        markDays(rows);
        applyRows(std::move(rows));
    } else if (shownNow) {
        const int row = int(at - m_rows.cbegin());
        Q_EMIT dataChanged(index(row), index(row));
        Q_EMIT listChanged();
    }
}

} // namespace kolvi
