/*
 * Presents the store's meetings as a flat, searchable list with day headings, ticked rows and the
 * commands of the library page. Setting a store or a search index runs follow(), which drops the
 * caches, connects to both and rebuilds the list. Typed text waits in m_search until applySearch()
 * copies it to m_query and filters the rows again. data() looks the meeting up in the store for
 * most roles, while lengths, row texts and headings come from caches filled on demand. Ticked ids
 * are kept apart from the rows, so they outlast a search that hides them.
 */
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

// How often the list takes in more matches while the index is being made.
constexpr int indexProgressInterval = 150;

QString colourName(StatusBadge::Color colour)
{
    // There is no default case, so the compiler can warn when a colour is added; a value without
    // its own return ends up as "faint".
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

} // namespace

LibraryModel::LibraryModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // Single-shot, so one pause in typing leads to one applySearch() and the timer then rests
    // until the next edit.
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(120);
    connect(&m_debounce, &QTimer::timeout, this, &LibraryModel::applySearch);
    m_indexProgress.setSingleShot(true);
    m_indexProgress.setInterval(indexProgressInterval);
    connect(&m_indexProgress, &QTimer::timeout, this, &LibraryModel::refilter);
}

// Defaulted in this file because destroying the unique_ptr in m_fileManager needs the complete
// FileManager type, which is included above.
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
    // Runs before the signal, so whoever reacts to storeChanged already finds the state of the new
    // store.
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
        // start() on a running timer begins the wait anew. With the 120 ms set in the constructor,
        // keys at 0, 50 and 90 ms give one search at 210 ms.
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
    // Needed for calls that do not come from the timer, so a pending timeout does not follow.
    m_debounce.stop();
    // Typing a letter and removing it within the pause ends on the text already applied, and the
    // rows need no new filtering.
    if (m_query == m_search)
        return;
    // showUpNext() reads m_query, so its old value has to be taken before the assignment; the
    // signal then goes out on a real change, such as from an empty query to "a".
    const bool upNext = showUpNext();
    m_query = m_search;
    Q_EMIT queryChanged();
    if (upNext != showUpNext())
        Q_EMIT showUpNextChanged();
    refilter();
}

void LibraryModel::follow()
{
    // The old store and index may live on, and without this their signals would keep changing this
    // list. The caches go too, as they describe meetings of the former store.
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
                        // Progress signals are throttled, not debounced: the first one starts the
                        // timer and later ones leave it running. Signals at 0, 40 and 90 ms thus
                        // give one refilter at 150 ms, and a steady stream cannot put it off for
                        // ever. A search that is already complete has nothing to gain and is
                        // skipped.
                        if (!m_searchComplete && !m_indexProgress.isActive())
                            m_indexProgress.start();
                    }),
            connect(&index, &SearchIndex::built, this, [this] {
                // The finished index is taken in at once, without waiting for the progress timer.
                if (!m_searchComplete)
                    refilter();
            }),
        };
        // canImport() depends on both flags, hence activityChanged. checkedChanged is sent
        // although the ticked set is the same, so that texts derived from it, such as blocker(),
        // are read again.
        for (const auto signal : {&MeetingStore::recordingChanged, &MeetingStore::busyChanged}) {
            m_connections.append(connect(m_store, signal, this, &LibraryModel::activityChanged));
            m_connections.append(connect(m_store, signal, this, &LibraryModel::checkedChanged));
        }
        // Taken over now, so the next storeActivityChanged() compares with this store's recording
        // and not with the former one's.
        m_recordingID = m_store->recording() ? m_store->recordingID() : std::nullopt;
        m_notesMeetingID = m_store->notesMeetingID();
    }
    m_storeIds.clear();
    storeListChanged();
    // Sent without a store as well, because canImport() turns false then.
    Q_EMIT activityChanged();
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
    // When a recording of A stops, the old id is A and the new one is empty: A's cached length is
    // dropped and the second call does nothing. Going straight from A to B drops both.
    if (recordingID != m_recordingID) {
        forgetLengthOf(m_recordingID);
        forgetLengthOf(recordingID);
        m_recordingID = recordingID;
    }
    m_notesMeetingID = m_store->notesMeetingID();
    // The rows stay where they are, so only the roles that depend on the store's activity are
    // announced. The guard is needed because an empty list has no last row to name.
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
            // A length that was looked up and not found is stored as an empty optional, so
            // contains() is true and it is not looked up again until it is forgotten. The pointers
            // refer to the store's own list, which must not change before the loop below is done.
            if (!m_lengths.contains(meeting.id))
                unknown.push_back(&meeting);
        }
        const std::vector<std::optional<double>> found = DurationCache::shared().durations(unknown, *m_store);
        // The results are in the order of the request, so found[i] belongs to unknown[i].
        for (std::size_t i = 0; i < unknown.size(); ++i)
            m_lengths.insert(unknown[i]->id, found[i]);
        // A second pass over the whole list adds old and new lengths alike. An unknown length
        // counts as nothing: 60 s, unknown and 90 s make 150 s.
        for (const Meeting &meeting : m_store->meetings())
            total += m_lengths.value(meeting.id).value_or(0.0);
    }
    m_totalAudio = total;
    Q_EMIT summaryChanged();
}

std::optional<double> LibraryModel::length(const Meeting &meeting) const
{
    // Finding an entry is enough, even one that holds no length. The lookup below dereferences
    // m_store, so callers need a store; data() has one, since meetingAt() returns null without it.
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
        // The remembered position may lag behind the store's list, so both its range and the id
        // found there are checked. On a mismatch the store is asked by id. The returned pointer
        // refers to the store's data and should not be kept across a change to it.
        if (*found < meetings.size() && meetings[*found].id == id)
            return &meetings[*found];
    }
    return m_store->meeting(id);
}

const LibraryModel::Shown &LibraryModel::shown(const Meeting &meeting) const
{
    // operator[] makes an empty slot for a meeting not seen before, which is then filled once. The
    // returned reference is to the shared object and lasts until its entry is replaced or cleared.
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
    // At the first call after midnight the start of today differs from the stored one, and the
    // cached texts are dropped; otherwise yesterday's heading would still say "Today".
    if (today != m_headingsDay) {
        m_headings.clear();
        m_headingsDay = today;
    }
    // The day, in seconds since the reference time, is cut to whole seconds to serve as the key.
    // Caching pays because data() asks for the two halves of a heading separately.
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
    // Counts the store's meetings, not the visible rows, so a search does not change the summary.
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
    // Taken before the set changes. With an empty query, ticking the first meeting turns
    // showUpNext() from true to false and sends the signal; ticking a second one does not.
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
    // A flat list: rows have no children, so a valid parent gives 0, as Qt expects of list models.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LibraryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= m_rows.size())
        return {};
    const Row &row = m_rows[std::size_t(index.row())];
    // These roles need just the row and the model's own state. They are answered before the
    // meeting is looked up, so they still work when the store no longer has it.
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
    // A row can outlive its meeting for a moment, until the list catches up with the store. Past
    // this point m_store is not null, which the badge cases rely on.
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
        // Badges are worked out at each request because they depend on the store's activity as
        // well as on the meeting.
        return MeetingPresentation::badge(*meeting, *m_store).text;
    case BadgeColorRole:
        return colourName(MeetingPresentation::badge(*meeting, *m_store).color);
    case BadgeHollowRole:
        return MeetingPresentation::badge(*meeting, *m_store).hollow;
    case LengthRole: {
        const std::optional<double> seconds = length(*meeting);
        // An unknown length shows as empty text, not as a length of zero.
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
    // QML delegates read the roles by these names, so renaming one here breaks the delegates that
    // use it.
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
    // Selected before the page changes, so that whatever reacts to the new page finds the right
    // meeting.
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
    // Works on a copy, because setChecked() compares the new set with m_checked to see whether
    // anything changed. remove() returns false for an id that was not ticked, and the id is then
    // added.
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
    // With A, B and C ticked and a search that shows A and B, the target is A and B, and C is
    // still ticked afterwards.
    const QSet<QUuid> target = LibraryRules::deleteTarget(m_checked, visibleIds());
    const QList<QUuid> moved = m_store->deleteMeetings(target, m_undo.data());
    // When nothing was moved, the ticks stay as they were.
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
    // An id that does not parse, a store without a repository and a meeting that is gone all give
    // an empty path, which showInFiles() takes as nothing to do.
    if (!m_store || !meeting || !m_store->repository() || !m_store->meeting(*meeting))
        return {};
    return m_store->repository()->directory(*meeting);
}

void LibraryModel::showInFiles(const QString &id)
{
    const QString folder = meetingFolder(id);
    if (folder.isEmpty())
        return;
    // Made at first use, unless setFileManager() has supplied one; passing null there brings the
    // desktop one back at the next call.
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
    // Connects again, so that progress is heard from the new index and no longer from the old one.
    // A null index means the shared one.
    follow();
}

SearchIndex &LibraryModel::searchIndex() const
{
    return m_index ? *m_index : SearchIndex::shared();
}

} // namespace kolvi
