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

namespace kolvi {

struct LibraryModel::Row {
    QUuid id;
    QString title;
    bool placeholder = false;
    QString subtitle;
    StatusBadge badge;
    QString length;
    QString time;
    bool firstOfDay = false;
    QString dayFirst;
    QString daySecond;
};

namespace {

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
    rebuild();
}

void LibraryModel::follow()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    if (m_store) {
        m_connections = {
            connect(m_store, &MeetingStore::meetingsChanged, this, &LibraryModel::storeListChanged),
            connect(m_store, &MeetingStore::meetingChanged, this, &LibraryModel::rebuild),
            connect(m_store, &MeetingStore::recordingChanged, this, &LibraryModel::rebuild),
            connect(m_store, &MeetingStore::notesMeetingIDChanged, this, &LibraryModel::rebuild),
            connect(m_store, &MeetingStore::busyChanged, this, &LibraryModel::rebuild),
        };
        for (const auto signal : {&MeetingStore::recordingChanged, &MeetingStore::busyChanged}) {
            m_connections.append(connect(m_store, signal, this, &LibraryModel::activityChanged));
            m_connections.append(connect(m_store, signal, this, &LibraryModel::checkedChanged));
        }
        m_storeIds = idsOf(m_store->meetings());
    } else {
        m_storeIds.clear();
    }
    computeTotal();
    rebuild();
    Q_EMIT activityChanged();
}

void LibraryModel::storeListChanged()
{
    const QList<QUuid> ids = m_store ? idsOf(m_store->meetings()) : QList<QUuid>();
    if (ids != m_storeIds) {
        m_storeIds = ids;
        // A meeting that left the list (deleted elsewhere) is no longer
        // ticked; one that comes back comes back unticked.
        setChecked(LibraryRules::prune(m_checked, ids));
        computeTotal();
    }
    rebuild();
}

void LibraryModel::computeTotal()
{
    double total = 0;
    if (m_store) {
        for (const Meeting &meeting : m_store->meetings())
            total += DurationCache::shared().duration(meeting, *m_store).value_or(0.0);
    }
    m_totalAudio = total;
    Q_EMIT summaryChanged();
}

QList<QUuid> LibraryModel::visibleIds() const
{
    QList<QUuid> ids;
    ids.reserve(qsizetype(m_rows.size()));
    for (const Row &row : m_rows)
        ids.append(row.id);
    return ids;
}

void LibraryModel::rebuild()
{
    std::vector<Row> rows;
    if (m_store) {
        const QString trimmed = LibraryRules::trimQuery(m_query);
        QList<Meeting> visible;
        for (const Meeting &meeting : m_store->meetings())
            if (trimmed.isEmpty() || SearchIndex::shared().matches(meeting, trimmed))
                visible.append(meeting);
        const Timestamp now = m_store->now();
        const LocaleFormat &format = LocaleFormat::current();
        for (const LibraryRules::DayGroup &group : LibraryRules::dayGroups(visible, format)) {
            const auto [first, second] = MeetingPresentation::dayHeading(group.day, now, format);
            bool firstOfDay = true;
            for (const Meeting &meeting : group.meetings) {
                Row row;
                row.id = meeting.id;
                row.title = meeting.title;
                row.placeholder = MeetingPresentation::isPlaceholderTitle(meeting.title);
                row.subtitle = MeetingPresentation::subtitle(meeting);
                row.badge = MeetingPresentation::badge(meeting, *m_store);
                if (const std::optional<double> length = DurationCache::shared().duration(meeting, *m_store))
                    row.length = MeetingPresentation::clock(*length);
                row.time = format.date(meeting.createdAt, "jmm");
                row.firstOfDay = std::exchange(firstOfDay, false);
                row.dayFirst = first;
                row.daySecond = second;
                rows.push_back(std::move(row));
            }
        }
    }
    const bool sameIds = rows.size() == m_rows.size() &&
                         std::equal(rows.begin(), rows.end(), m_rows.begin(),
                                    [](const Row &a, const Row &b) { return a.id == b.id; });
    if (sameIds) {
        m_rows = std::move(rows);
        if (!m_rows.empty())
            Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
    } else {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    Q_EMIT listChanged();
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
    return !m_storeIds.isEmpty() && m_rows.empty();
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
    case TitleRole:
        return row.title;
    case PlaceholderRole:
        return row.placeholder;
    case SubtitleRole:
        return row.subtitle;
    case BadgeTextRole:
        return row.badge.text;
    case BadgeColorRole:
        return colourName(row.badge.color);
    case BadgeHollowRole:
        return row.badge.hollow;
    case LengthRole:
        return row.length;
    case TimeRole:
        return row.time;
    case CheckedRole:
        return m_checked.contains(row.id);
    case FirstOfDayRole:
        return row.firstOfDay;
    case DayFirstRole:
        return row.dayFirst;
    case DaySecondRole:
        return row.daySecond;
    case DeletableRole:
        return m_store && !m_store->deletionBlocker({row.id}).has_value();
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

} // namespace kolvi
