#include "library/LibraryModel.h"

#include "AppInfo.h"
#include "AppRouter.h"
#include "FileManager.h"
#include "PlatformTexts.h"
#include "base/Uuid.h"
#include "library/LibraryRules.h"
#include "presentation/DurationCache.h"
#include "presentation/MeetingPresentation.h"
#include "presentation/SearchIndex.h"
#include "store/MeetingStore.h"
#include "store/UndoManager.h"

#include <QDir>

#include <algorithm>

namespace kolvi {

// What a row shows of its meeting that takes some work: made when the row
// is first shown, again after the meeting changed.
struct LibraryModel::Shown {
    bool placeholder = false;
    QString subtitle;
    QString time;
};

namespace {

// A search whose rows would move in more separate runs than this resets the
// list instead (a view then makes only its visible rows again).
constexpr std::size_t maximumRuns = 64;

// How often the list takes in more matches while the index is being made.
constexpr int indexProgressInterval = 150;

QString colourName(StatusBadge::Color colour)
{
    switch (colour) {
    case StatusBadge::Color::Rec:
        return QStringLiteral("rec");
    case StatusBadge::Color::Amber:
        return QStringLiteral("amber");
    case StatusBadge::Color::Ok:
        return QStringLiteral("ok");
    case StatusBadge::Color::Faint:
        break;
    }
    return QStringLiteral("faint");
}

std::optional<QUuid> idOf(const QString &text)
{
    return parseUuid(text);
}

QList<QUuid> idsOf(const QList<Meeting> &meetings)
{
    QList<QUuid> ids;
    ids.reserve(meetings.size());
    for (const Meeting &meeting : meetings)
        ids.append(meeting.id);
    return ids;
}

} // namespace

LibraryModel::LibraryModel(QObject *parent)
    : QAbstractListModel(parent)
{
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(120);
    connect(&m_debounce, &QTimer::timeout, this, &LibraryModel::applySearch);
    m_indexProgress.setSingleShot(true);
    m_indexProgress.setInterval(indexProgressInterval);
    connect(&m_indexProgress, &QTimer::timeout, this, &LibraryModel::refilter);
}

LibraryModel::~LibraryModel() = default;

QObject *LibraryModel::store() const
{
    return m_store.data();
}

void LibraryModel::setStore(QObject *store)
{
    auto *typed = qobject_cast<MeetingStore *>(store);
    if (typed == m_store)
        return;
    m_store = typed;
    follow();
    Q_EMIT storeChanged();
}

QObject *LibraryModel::router() const
{
    return m_router.data();
}

void LibraryModel::setRouter(QObject *router)
{
    auto *typed = qobject_cast<AppRouter *>(router);
    if (typed == m_router)
        return;
    m_router = typed;
    Q_EMIT routerChanged();
}

QObject *LibraryModel::undoManager() const
{
    return m_undo.data();
}

void LibraryModel::setUndoManager(QObject *undoManager)
{
    auto *typed = qobject_cast<UndoManager *>(undoManager);
    if (typed == m_undo)
        return;
    m_undo = typed;
    Q_EMIT undoManagerChanged();
}

void LibraryModel::setSearch(const QString &search)
{
    if (search == m_search)
        return;
    m_search = search;
    Q_EMIT searchChanged();
    // An empty field applies at once (cancelling a pending filter); any
    // other text after a pause in typing.
    if (m_search.isEmpty()) {
        m_debounce.stop();
        applySearch();
    } else {
        m_debounce.start();
    }
}

void LibraryModel::setDebounceInterval(int ms)
{
    m_debounce.setInterval(ms);
    Q_EMIT searchChanged();
}

void LibraryModel::applySearch()
{
    m_debounce.stop();
    if (m_query == m_search)
        return;
    const bool upNext = showUpNext();
    m_query = m_search;
    Q_EMIT queryChanged();
    if (upNext != showUpNext())
        Q_EMIT showUpNextChanged();
    refilter();
}

void LibraryModel::follow()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_known.clear();
    m_lengths.clear();
    m_shown.clear();
    if (m_store) {
        // The index this page searches follows this page's store.
        SearchIndex &index = searchIndex();
        index.follow(m_store);
        m_connections = {
            connect(m_store, &MeetingStore::meetingsChanged, this, &LibraryModel::storeListChanged),
            connect(m_store, &MeetingStore::meetingChanged, this, &LibraryModel::meetingChanged),
            connect(m_store, &MeetingStore::recordingChanged, this, &LibraryModel::storeActivityChanged),
            connect(m_store, &MeetingStore::notesMeetingIDChanged, this, &LibraryModel::storeActivityChanged),
            connect(m_store, &MeetingStore::busyChanged, this, &LibraryModel::storeActivityChanged),
            connect(&index, &SearchIndex::progressed, this,
                    [this] {
                        if (!m_searchComplete && !m_indexProgress.isActive())
                            m_indexProgress.start();
                    }),
            connect(&index, &SearchIndex::built, this, [this] {
                if (!m_searchComplete)
                    refilter();
            }),
        };
        for (const auto signal : {&MeetingStore::recordingChanged, &MeetingStore::busyChanged}) {
            m_connections.append(connect(m_store, signal, this, &LibraryModel::activityChanged));
            m_connections.append(connect(m_store, signal, this, &LibraryModel::checkedChanged));
        }
        m_recordingID = m_store->recording() ? m_store->recordingID() : std::nullopt;
        m_notesMeetingID = m_store->notesMeetingID();
    }
    m_storeIds.clear();
    storeListChanged();
    Q_EMIT activityChanged();
}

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
    double day = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double rowDay = m_known.value(rows[i].id).day;
        rows[i].firstOfDay = i == 0 || rowDay != day;
        day = rowDay;
    }
    return rows;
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
        double day = 0;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const double rowDay = m_known.value(rows[k].id).day;
            rows[k].firstOfDay = k == 0 || rowDay != day;
            day = rowDay;
        }
        applyRows(std::move(rows));
    } else if (shownNow) {
        const int row = int(at - m_rows.cbegin());
        Q_EMIT dataChanged(index(row), index(row));
        Q_EMIT listChanged();
    }
}

void LibraryModel::forgetLengthOf(const std::optional<QUuid> &id)
{
    if (id)
        m_lengths.remove(*id);
}

void LibraryModel::storeActivityChanged()
{
    if (!m_store)
        return;
    // The meeting being recorded shows no length; once it stops it shows the
    // saved file's.
    const std::optional<QUuid> recordingID = m_store->recording() ? m_store->recordingID() : std::nullopt;
    if (recordingID != m_recordingID) {
        forgetLengthOf(m_recordingID);
        forgetLengthOf(recordingID);
        m_recordingID = recordingID;
    }
    m_notesMeetingID = m_store->notesMeetingID();
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1),
                           {BadgeTextRole, BadgeColorRole, BadgeHollowRole, LengthRole, DeletableRole});
}

void LibraryModel::computeTotal()
{
    double total = 0;
    if (m_store) {
        // The lengths not known yet (all of them at start-up) are looked up
        // together, their files read on several threads.
        std::vector<const Meeting *> unknown;
        for (const Meeting &meeting : m_store->meetings()) {
            if (!m_lengths.contains(meeting.id))
                unknown.push_back(&meeting);
        }
        const std::vector<std::optional<double>> found = DurationCache::shared().durations(unknown, *m_store);
        for (std::size_t i = 0; i < unknown.size(); ++i)
            m_lengths.insert(unknown[i]->id, found[i]);
        for (const Meeting &meeting : m_store->meetings())
            total += m_lengths.value(meeting.id).value_or(0.0);
    }
    m_totalAudio = total;
    Q_EMIT summaryChanged();
}

std::optional<double> LibraryModel::length(const Meeting &meeting) const
{
    if (const auto found = m_lengths.constFind(meeting.id); found != m_lengths.cend())
        return *found;
    const std::optional<double> value = DurationCache::shared().duration(meeting, *m_store);
    m_lengths.insert(meeting.id, value);
    return value;
}

const Meeting *LibraryModel::meetingAt(const QUuid &id) const
{
    if (!m_store)
        return nullptr;
    const QList<Meeting> &meetings = m_store->meetings();
    if (const auto found = m_storeIndex.constFind(id); found != m_storeIndex.cend()) {
        if (*found < meetings.size() && meetings[*found].id == id)
            return &meetings[*found];
    }
    return m_store->meeting(id);
}

const LibraryModel::Shown &LibraryModel::shown(const Meeting &meeting) const
{
    std::shared_ptr<const Shown> &slot = m_shown[meeting.id];
    if (!slot) {
        auto made = std::make_shared<Shown>();
        made->placeholder = MeetingPresentation::isPlaceholderTitle(meeting.title);
        made->subtitle = MeetingPresentation::subtitle(meeting);
        made->time = LocaleFormat::current().date(meeting.createdAt, "jmm");
        slot = std::move(made);
    }
    return *slot;
}

std::pair<QString, QString> LibraryModel::heading(double day) const
{
    const Timestamp now = m_store ? m_store->now() : Timestamp::now();
    const LocaleFormat &format = LocaleFormat::current();
    // "Today" and "Yesterday" move with the clock.
    const double today = format.startOfDay(now).secondsSinceReference();
    if (today != m_headingsDay) {
        m_headings.clear();
        m_headingsDay = today;
    }
    const auto key = qint64(day);
    if (const auto found = m_headings.constFind(key); found != m_headings.cend())
        return *found;
    const auto texts = MeetingPresentation::dayHeading(Timestamp(day), now, format);
    m_headings.insert(key, texts);
    return texts;
}

QList<QUuid> LibraryModel::visibleIds() const
{
    QList<QUuid> ids;
    ids.reserve(qsizetype(m_rows.size()));
    for (const Row &row : m_rows)
        ids.append(row.id);
    return ids;
}

QString LibraryModel::summaryLine() const
{
    return LibraryRules::summaryLine(m_storeIds.size(), m_totalAudio);
}

bool LibraryModel::libraryEmpty() const
{
    return m_storeIds.isEmpty();
}

bool LibraryModel::noMatch() const
{
    // While the index is being made, a search that finds nothing yet may
    // still find something.
    return !m_storeIds.isEmpty() && m_rows.empty() && m_searchComplete;
}

QString LibraryModel::noMatchText() const
{
    return LibraryRules::noMatchText(m_query);
}

bool LibraryModel::showUpNext() const
{
    // The raw query: one of only spaces hides the card though it filters
    // nothing.
    return m_query.isEmpty() && m_checked.isEmpty();
}

QString LibraryModel::selectedText() const
{
    return LibraryRules::selectedText(m_checked.size());
}

QString LibraryModel::deleteLabel() const
{
    return LibraryRules::deleteLabel(m_checked.size());
}

QString LibraryModel::blocker() const
{
    if (!m_store || m_checked.isEmpty())
        return {};
    return m_store->deletionBlocker(m_checked).value_or(QString());
}

bool LibraryModel::canImport() const
{
    return m_store && !m_store->busy() && !m_store->recording();
}

QString LibraryModel::appName()
{
    return AppInfo::name();
}

QString LibraryModel::showInFilesText()
{
    return platformText(PlatformText::ShowInFileManager);
}

void LibraryModel::setChecked(QSet<QUuid> checked)
{
    if (checked == m_checked)
        return;
    const bool upNext = showUpNext();
    m_checked = std::move(checked);
    Q_EMIT checkedChanged();
    if (upNext != showUpNext())
        Q_EMIT showUpNextChanged();
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {CheckedRole});
}

int LibraryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LibraryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= m_rows.size())
        return {};
    const Row &row = m_rows[std::size_t(index.row())];
    switch (role) {
    case IdRole:
        return uuidText(row.id);
    case CheckedRole:
        return m_checked.contains(row.id);
    case FirstOfDayRole:
        return row.firstOfDay;
    case DayFirstRole:
        return heading(m_known.value(row.id).day).first;
    case DaySecondRole:
        return heading(m_known.value(row.id).day).second;
    case DeletableRole:
        return m_store && !m_store->deletionBlocker({row.id}).has_value();
    default:
        break;
    }
    const Meeting *meeting = meetingAt(row.id);
    if (!meeting)
        return {};
    switch (role) {
    case TitleRole:
        return meeting->title;
    case PlaceholderRole:
        return shown(*meeting).placeholder;
    case SubtitleRole:
        return shown(*meeting).subtitle;
    case BadgeTextRole:
        return MeetingPresentation::badge(*meeting, *m_store).text;
    case BadgeColorRole:
        return colourName(MeetingPresentation::badge(*meeting, *m_store).color);
    case BadgeHollowRole:
        return MeetingPresentation::badge(*meeting, *m_store).hollow;
    case LengthRole: {
        const std::optional<double> seconds = length(*meeting);
        return seconds ? MeetingPresentation::clock(*seconds) : QString();
    }
    case TimeRole:
        return shown(*meeting).time;
    default:
        return {};
    }
}

QHash<int, QByteArray> LibraryModel::roleNames() const
{
    return {{IdRole, "meetingId"},         {TitleRole, "title"},
            {PlaceholderRole, "placeholder"}, {SubtitleRole, "subtitle"},
            {BadgeTextRole, "badgeText"},   {BadgeColorRole, "badgeColor"},
            {BadgeHollowRole, "badgeHollow"}, {LengthRole, "length"},
            {TimeRole, "time"},             {CheckedRole, "checked"},
            {FirstOfDayRole, "firstOfDay"}, {DayFirstRole, "dayFirst"},
            {DaySecondRole, "daySecond"},   {DeletableRole, "deletable"}};
}

void LibraryModel::open(const QString &id)
{
    const std::optional<QUuid> meeting = idOf(id);
    if (!m_store || !meeting)
        return;
    m_store->setSelectedID(*meeting);
    if (m_router)
        m_router->setPage(AppRouter::Page::Meeting);
}

void LibraryModel::importAudio()
{
    if (m_router)
        m_router->setImporting(true);
}

void LibraryModel::toggleChecked(const QString &id)
{
    const std::optional<QUuid> meeting = idOf(id);
    if (!meeting)
        return;
    QSet<QUuid> checked = m_checked;
    if (!checked.remove(*meeting))
        checked.insert(*meeting);
    setChecked(std::move(checked));
}

void LibraryModel::clearChecked()
{
    setChecked({});
}

void LibraryModel::deleteChecked()
{
    // Nothing ticked: the command does nothing at all (no refusal text).
    if (!m_store || m_checked.isEmpty())
        return;
    const QSet<QUuid> target = LibraryRules::deleteTarget(m_checked, visibleIds());
    const QList<QUuid> moved = m_store->deleteMeetings(target, m_undo.data());
    if (moved.isEmpty())
        return;
    // Every id asked for leaves the set (also one whose move failed); ticked
    // meetings the search hides stay ticked.
    setChecked(m_checked - target);
}

void LibraryModel::deleteMeeting(const QString &id)
{
    const std::optional<QUuid> meeting = idOf(id);
    if (m_store && meeting)
        m_store->deleteMeetings({*meeting}, m_undo.data());
}

QString LibraryModel::meetingFolder(const QString &id) const
{
    const std::optional<QUuid> meeting = idOf(id);
    if (!m_store || !meeting || !m_store->repository() || !m_store->meeting(*meeting))
        return {};
    return m_store->repository()->directory(*meeting);
}

void LibraryModel::showInFiles(const QString &id)
{
    const QString folder = meetingFolder(id);
    if (folder.isEmpty())
        return;
    if (!m_fileManager)
        m_fileManager = FileManager::desktop();
    m_fileManager->reveal(folder);
}

void LibraryModel::setFileManager(std::unique_ptr<FileManager> fileManager)
{
    m_fileManager = std::move(fileManager);
}

void LibraryModel::setSearchIndex(SearchIndex *index)
{
    m_index = index;
    follow();
}

SearchIndex &LibraryModel::searchIndex() const
{
    return m_index ? *m_index : SearchIndex::shared();
}

} // namespace kolvi
