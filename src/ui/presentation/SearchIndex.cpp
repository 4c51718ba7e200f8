#include "presentation/SearchIndex.h"

#include "base/ParallelFor.h"
#include "presentation/CaselessText.h"
#include "presentation/SearchGrams.h"
#include "presentation/TranscriptSignature.h"
#include "store/MeetingStore.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>

namespace kolvi {

using namespace searchtext;

namespace {

// Bit sets of what a text holds: a text of n bytes gets about 4n bits
// (between 512 and 65,536), so that the several thousand distinct items of
// a long transcript fill a fifth to a third of them and a query rules out
// most meetings that lack one of its items.
constexpr int minimumGramBits = 512;
constexpr int maximumGramBits = 65536;

// Above this many bytes to read, a search spreads its byte scans over the
// processors.
constexpr qint64 parallelScanBytes = 4 * 1024 * 1024;

// From this many meetings to look at, a search spreads its work over the
// processors even when their texts are short.
constexpr qsizetype parallelCandidates = 1024;

// A list that shows more new meetings than this has their entries made on
// worker threads (a millisecond or so each for an hour-long meeting).
constexpr qsizetype backgroundBuildMeetings = 16;

// Entries made on worker threads are put in place in batches: a small one
// first, so that the newest meetings are searchable soon, then larger ones.
constexpr qsizetype firstBatch = 64;
constexpr qsizetype laterBatch = 512;

// The threads that scan a large library. Their own pool, so that a search
// never waits behind audio work on the global one.
QThreadPool &scanThreads()
{
    static QThreadPool *pool = [] {
        auto *threads = new QThreadPool; // lives as long as the process
        threads->setMaxThreadCount(std::min(usableProcessorCount(), 8));
        threads->setExpiryTimeout(60'000);
        return threads;
    }();
    return *pool;
}

// The thread that leads the making of entries in the background (it spreads
// each batch over worker threads of its own).
QThreadPool &buildThread()
{
    static QThreadPool *pool = [] {
        auto *thread = new QThreadPool; // lives as long as the process
        thread->setMaxThreadCount(1);
        thread->setExpiryTimeout(10'000);
        return thread;
    }();
    return *pool;
}

int buildWorkers()
{
    // One processor is left to the main thread.
    return std::clamp(usableProcessorCount() - 1, 1, 8);
}

} // namespace

struct SearchIndex::Entry {
    quint64 signature = 0;
    QByteArray title;  // folded
    // The compact transcript whose words the entry reads where the meeting
    // keeps them (searched without case); its words never change while it
    // is shared, so an entry made from it holds as long as the meeting
    // keeps it.
    std::shared_ptr<const TurnBlock> transcript;
    // Otherwise the turns' words joined by line feeds, folded.
    QByteArray text;
    bool direct = false;
    bool hasTurns = false;
    qsizetype foldedSize = 0; // of the whole folded text

    std::vector<quint64> grams;
    int shift = 32; // 32 minus the base-2 logarithm of the bit count

    bool mayHold(const std::vector<quint32> &hashes) const
    {
        for (const quint32 hash : hashes) {
            const quint32 bit = hash >> shift;
            if (!(grams[bit >> 6] >> (bit & 63) & 1))
                return false;
        }
        return true;
    }

    // The needle: folded, not empty.
    bool contains(const QByteArray &needle) const
    {
        const std::string_view query(needle.constData(), std::size_t(needle.size()));
        if (!needle.contains('\n')) {
            if (containsBytes(title.constData(), std::size_t(title.size()), query))
                return true;
            if (!hasTurns)
                return false;
            return direct ? containsCaseless(transcript->text(), query)
                          : containsBytes(text.constData(), std::size_t(text.size()), query);
        }
        // Across lines: the whole folded text.
        std::string whole(title.constData(), std::size_t(title.size()));
        if (hasTurns) {
            whole += '\n';
            if (direct)
                foldUtf8(transcript->text(), whole);
            else
                whole.append(text.constData(), std::size_t(text.size()));
        }
        return containsBytes(whole.data(), whole.size(), query);
    }

    qint64 memoryBytes() const
    {
        return qint64(sizeof(Entry)) + title.capacity() + text.capacity() + qint64(grams.capacity() * sizeof(quint64));
    }
};

struct SearchIndex::LastSearch {
    QByteArray needle;
    quint64 generation = 0;
    std::vector<qsizetype> hits; // positions in m_order
};

SearchIndex::SearchIndex(QObject *parent)
    : QObject(parent)
{
}

SearchIndex::~SearchIndex()
{
    *m_cancelBuild = true;
    // The worker threads hold this index's address until they stop, within
    // one batch.
    for (QFuture<void> &build : m_builds)
        build.waitForFinished();
}

SearchIndex &SearchIndex::shared()
{
    static SearchIndex *index = new SearchIndex; // lives as long as the process
    return *index;
}

QByteArray SearchIndex::fold(const QString &text)
{
    return text.toLower().toUtf8();
}

void SearchIndex::follow(const MeetingStore *store)
{
    if (store && store == m_store) {
        takeList(false);
        return;
    }
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (store) {
        connect(store, &MeetingStore::meetingsChanged, this, &SearchIndex::followList);
        connect(store, &MeetingStore::meetingChanged, this, &SearchIndex::followMeeting);
        connect(store, &QObject::destroyed, this, [this] { setOrder({}); });
    }
    takeList(true);
}

const MeetingStore *SearchIndex::followed() const
{
    return m_store.data();
}

void SearchIndex::followList()
{
    takeList(false);
}

void SearchIndex::takeList(bool force)
{
    const QList<Meeting> empty;
    const QList<Meeting> &meetings = m_store ? m_store->meetings() : empty;
    if (!force && qsizetype(m_ids.size()) == meetings.size()
        && std::equal(m_ids.cbegin(), m_ids.cend(), meetings.cbegin(),
                      [](const QUuid &id, const Meeting &meeting) { return id == meeting.id; }))
        return; // the same list

    m_ids.clear();
    m_order.clear();
    m_positions.clear();
    m_repeatedIds = false;
    m_missing = 0;
    ++m_generation;
    m_ids.reserve(std::size_t(meetings.size()));
    m_order.reserve(std::size_t(meetings.size()));
    m_positions.reserve(meetings.size());
    for (qsizetype at = 0; at < meetings.size(); ++at) {
        const Meeting &meeting = meetings[at];
        // A repeated id keeps its last place here; place() finds the others.
        if (m_positions.contains(meeting.id))
            m_repeatedIds = true;
        m_positions.insert(meeting.id, qsizetype(m_ids.size()));
        m_ids.push_back(meeting.id);
        if (m_entries.contains(meeting.id)) {
            m_order.push_back(&entryFor(meeting));
            continue;
        }
        m_order.push_back(nullptr);
        ++m_missing;
    }
    buildMissing();
}

void SearchIndex::buildMissing()
{
    if (m_missing == 0 || !m_store)
        return;
    const QList<Meeting> &meetings = m_store->meetings();
    // m_ids is the store's list (a change of it takes the list again), so
    // each meeting stands at its place in m_ids. Entries still being made
    // for an earlier list are put in place when they arrive.
    std::vector<qsizetype> pending;
    for (std::size_t i = 0; i < m_order.size() && qsizetype(i) < meetings.size(); ++i) {
        if (!m_order[i] && !m_inFlight.contains(m_ids[i]))
            pending.push_back(qsizetype(i));
    }
    if (qsizetype(pending.size()) <= backgroundBuildMeetings)
        fillMissing();
    else if (!m_buildsHeld)
        buildInBackground(meetings, std::move(pending));
}

void SearchIndex::holdBuilds()
{
    m_buildsHeld = true;
}

void SearchIndex::releaseBuilds()
{
    if (!m_buildsHeld)
        return;
    m_buildsHeld = false;
    buildMissing();
}

void SearchIndex::setOrder(const QList<QUuid> &ids)
{
    m_ids.clear();
    m_order.clear();
    m_positions.clear();
    m_repeatedIds = false;
    m_missing = 0;
    m_ids.reserve(std::size_t(ids.size()));
    m_order.reserve(std::size_t(ids.size()));
    for (const QUuid &id : ids) {
        if (const auto found = m_entries.find(id); found != m_entries.end()) {
            if (m_positions.contains(id))
                m_repeatedIds = true;
            m_positions.insert(id, qsizetype(m_ids.size()));
            m_ids.push_back(id);
            m_order.push_back(found->second.get());
        }
    }
    ++m_generation;
}

void SearchIndex::fillMissing()
{
    if (m_missing == 0 || !m_store)
        return;
    const QList<Meeting> &meetings = m_store->meetings();
    for (std::size_t i = 0; i < m_order.size(); ++i) {
        if (m_order[i] || m_inFlight.contains(m_ids[i]))
            continue;
        const QUuid &id = m_ids[i];
        auto &slot = m_entries[id];
        if (!slot) {
            // The store's list is the one m_ids was taken from (a change of
            // it takes the list again), so the meeting stands at i.
            const Meeting *meeting = qsizetype(i) < meetings.size() && meetings[qsizetype(i)].id == id
                                         ? &meetings[qsizetype(i)]
                                         : m_store->meeting(id);
            if (!meeting)
                continue;
            slot = std::make_unique<Entry>();
            rebuild(*slot, *meeting);
        }
        m_order[i] = slot.get();
        --m_missing;
    }
    ++m_generation;
}

void SearchIndex::place(const QUuid &id, const Entry *entry)
{
    const auto found = m_positions.constFind(id);
    if (found == m_positions.cend())
        return;
    const std::size_t i = std::size_t(*found);
    if (!m_order[i]) {
        --m_missing;
    }
    m_order[i] = entry;
    // An id the list holds twice: its other places (a list read from disk
    // never has one, so this is no pass over the list per entry).
    if (m_repeatedIds && m_missing > 0) {
        for (std::size_t k = 0; k < i; ++k) {
            if (!m_order[k] && m_ids[k] == id) {
                m_order[k] = entry;
                --m_missing;
            }
        }
    }
}

void SearchIndex::buildInBackground(QList<Meeting> meetings, std::vector<qsizetype> positions)
{
    const std::shared_ptr<std::atomic<bool>> cancel = m_cancelBuild;
    // Read without writing, here too: the list is the store's own, shared.
    for (const qsizetype at : positions)
        m_inFlight.insert(std::as_const(meetings)[at].id);
    m_builds.removeIf([](const QFuture<void> &build) { return build.isFinished(); });
    SearchIndex *target = this;
    const int workers = buildWorkers();
    // Only read there: const access never detaches the shared list.
    m_builds.append(QtConcurrent::run(&buildThread(), [target, cancel, workers, meetings = std::move(meetings),
                                                       positions = std::move(positions)] {
        using Made = std::vector<std::pair<QUuid, std::shared_ptr<Entry>>>;
        const auto count = qsizetype(positions.size());
        const auto meetingAt = [&](qsizetype i) -> const Meeting & { return meetings[positions[std::size_t(i)]]; };
        qsizetype from = 0;
        while (from < count && !*cancel) {
            const qsizetype to = std::min(count, from + (from == 0 ? firstBatch : laterBatch));
            auto made = std::make_shared<Made>(std::size_t(to - from));
            for (qsizetype i = from; i < to; ++i)
                (*made)[std::size_t(i - from)].first = meetingAt(i).id;
            try {
                parallelFor(to - from, workers, [&](int, qsizetype i) {
                    if (*cancel)
                        return;
                    auto entry = std::make_shared<Entry>();
                    fill(*entry, meetingAt(from + i));
                    (*made)[std::size_t(i)].second = std::move(entry);
                });
            } catch (...) {
                // Entries not made here are made when their meeting changes
                // or the list is taken again; the batch goes in as it is.
            }
            const bool last = to == count;
            // Queued to the index's thread; dropped if the index is gone by
            // then (it waits for this thread when it goes).
            QMetaObject::invokeMethod(
                target, [target, made, last] { target->install(*made, last); }, Qt::QueuedConnection);
            from = to;
        }
    }));
}

void SearchIndex::install(const std::vector<std::pair<QUuid, std::shared_ptr<Entry>>> &made, bool last)
{
    for (const auto &[id, entry] : made) {
        m_inFlight.remove(id);
        if (!entry)
            continue;
        auto &slot = m_entries[id];
        // A meeting changed meanwhile has an entry of its own already, newer
        // than the one made from the list.
        if (!slot) {
            slot = std::make_unique<Entry>(std::move(*entry));
            place(id, slot.get());
        }
    }
    ++m_generation;
    // A meeting whose entry could not be made there is made here, so that
    // the list is whole.
    if (last)
        fillMissing();
    Q_EMIT progressed();
    if (m_inFlight.isEmpty())
        Q_EMIT built();
}

void SearchIndex::followMeeting(const QUuid &id)
{
    if (!m_store)
        return;
    if (const Meeting *meeting = m_store->meeting(id))
        refresh(*meeting);
}

void SearchIndex::refresh(const Meeting &meeting)
{
    // The meeting changed: its text is made again even when the signature,
    // which looks at corrections and not at recognised words, stayed the
    // same; unless the entry reads the very transcript the meeting still
    // holds. A meeting whose entry worker threads are still making gets one
    // now.
    auto &slot = m_entries[meeting.id];
    if (!slot) {
        slot = std::make_unique<Entry>();
    } else if (slot->direct && slot->transcript == meeting.turns.compactBlock()
               && slot->signature == TranscriptSignature::of(meeting)) {
        place(meeting.id, slot.get());
        return;
    }
    rebuild(*slot, meeting);
    place(meeting.id, slot.get());
}

void SearchIndex::update(const Meeting &meeting)
{
    auto &slot = m_entries[meeting.id];
    if (!slot)
        slot = std::make_unique<Entry>();
    rebuild(*slot, meeting);
}

SearchIndex::Entry &SearchIndex::entryFor(const Meeting &meeting)
{
    auto &slot = m_entries[meeting.id];
    if (!slot) {
        slot = std::make_unique<Entry>();
        rebuild(*slot, meeting);
    } else if (slot->signature != TranscriptSignature::of(meeting)) {
        rebuild(*slot, meeting);
    }
    return *slot;
}

void SearchIndex::rebuild(Entry &entry, const Meeting &meeting)
{
    fill(entry, meeting);
    ++m_generation;
}

void SearchIndex::fill(Entry &entry, const Meeting &meeting)
{
    entry.signature = TranscriptSignature::of(meeting);
    entry.title = fold(meeting.title);
    entry.hasTurns = !meeting.turns.isEmpty();
    entry.transcript.reset();
    entry.text = QByteArray();

    // The whole folded text, for the bit set; kept only when the turns'
    // words cannot be read where the meeting keeps them.
    thread_local std::string folded;
    folded.assign(entry.title.constData(), std::size_t(entry.title.size()));
    if (entry.hasTurns)
        folded += '\n';
    const std::size_t wordsAt = folded.size();
    entry.direct = false;
    if (entry.hasTurns && meeting.turns.isCompact() && !meeting.turns.hasCorrections()) {
        std::shared_ptr<const TurnBlock> transcript = meeting.turns.compactBlock();
        if (foldUtf8(transcript->text(), folded)) {
            entry.direct = true;
            entry.transcript = std::move(transcript);
        } else {
            folded.resize(wordsAt);
        }
    }
    if (entry.hasTurns && !entry.direct) {
        // Each turn folded apart: every turn is a whole text between line
        // feeds, so this gives the bytes of folding the joined text.
        for (qsizetype i = 0; i < meeting.turns.size(); ++i) {
            if (i > 0)
                folded += '\n';
            const QByteArray turn = fold(meeting.turns.at(i).text());
            folded.append(turn.constData(), std::size_t(turn.size()));
        }
        entry.text = QByteArray(folded.data() + wordsAt, qsizetype(folded.size() - wordsAt));
    }
    entry.foldedSize = qsizetype(folded.size());

    const qsizetype size = qsizetype(folded.size());
    const int bits = int(std::clamp<quint64>(std::bit_ceil(quint64(size) * 4), minimumGramBits, maximumGramBits));
    entry.shift = 32 - std::countr_zero(unsigned(bits));
    entry.grams.assign(std::size_t(bits / 64), 0);
    const auto *bytes = reinterpret_cast<const uchar *>(folded.data());
    const auto set = [&entry](quint32 hash) {
        const quint32 bit = hash >> entry.shift;
        entry.grams[bit >> 6] |= quint64(1) << (bit & 63);
    };
    for (qsizetype i = 0; i < size; ++i) {
        set(gramHash(bytes + i, 1));
        if (i + 2 <= size)
            set(gramHash(bytes + i, 2));
        if (i + 3 <= size)
            set(gramHash(bytes + i, 3));
    }
    Word last[3];
    qsizetype seen = 0;
    forEachWord(folded.data(), folded.data() + size, [&](Word word) {
        last[0] = last[1];
        last[1] = last[2];
        last[2] = word;
        if (++seen >= 3)
            set(wordHash(last[0], last[1], last[2]));
    });
    if (folded.capacity() > (std::size_t(1) << 22))
        std::string().swap(folded); // keep no more than a few megabytes per thread
}

qint64 SearchIndex::memoryBytes() const
{
    qint64 bytes = 0;
    for (const auto &[id, entry] : m_entries)
        bytes += entry->memoryBytes();
    return bytes;
}

bool SearchIndex::matches(const Meeting &meeting, const QString &query)
{
    const QByteArray needle = fold(query);
    if (needle.isEmpty())
        return true;
    const Entry &entry = entryFor(meeting);
    return entry.mayHold(queryGrams(needle)) && entry.contains(needle);
}

QList<QUuid> SearchIndex::search(const QString &query)
{
    const QByteArray needle = fold(query);
    QList<QUuid> result;
    if (needle.isEmpty()) {
        m_last.reset();
        result.reserve(qsizetype(m_ids.size()));
        for (const QUuid &id : m_ids)
            result.append(id);
        return result;
    }
    // A search never waits for entries nobody makes.
    releaseBuilds();

    // Typing on narrows: what matches the longer query matched the shorter.
    std::vector<qsizetype> candidates;
    if (m_last && m_last->generation == m_generation && needle.contains(m_last->needle)) {
        candidates = std::move(m_last->hits);
    } else {
        candidates.reserve(m_order.size());
        for (std::size_t i = 0; i < m_order.size(); ++i) {
            if (m_order[i])
                candidates.push_back(qsizetype(i));
        }
    }

    // Each candidate: its bit set first, its text only when the bit set
    // holds every item of the query.
    const std::vector<quint32> grams = queryGrams(needle);
    const qsizetype count = qsizetype(candidates.size());
    std::vector<char> found(candidates.size(), 0);
    const auto check = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            const Entry *entry = m_order[std::size_t(candidates[std::size_t(i)])];
            found[std::size_t(i)] = entry && entry->foldedSize >= needle.size() && entry->mayHold(grams)
                                    && entry->contains(needle);
        }
    };
    qint64 bytes = 0;
    for (qsizetype i = 0; i < count && i < parallelCandidates && bytes <= parallelScanBytes; ++i) {
        if (const Entry *entry = m_order[std::size_t(candidates[std::size_t(i)])])
            bytes += entry->foldedSize;
    }
    if (count > 1 && (count >= parallelCandidates || bytes > parallelScanBytes)) {
        // Runs of candidates for the pool's threads, the calling thread
        // among them; the threads stay between searches.
        const qsizetype slices = std::min<qsizetype>(count, 64);
        std::vector<qsizetype> runs(static_cast<std::size_t>(slices));
        std::iota(runs.begin(), runs.end(), qsizetype(0));
        QtConcurrent::blockingMap(&scanThreads(), runs, [&](qsizetype run) {
            check(count * run / slices, count * (run + 1) / slices);
        });
    } else {
        check(0, count);
    }

    auto last = std::make_unique<LastSearch>();
    last->needle = needle;
    last->generation = m_generation;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (found[i]) {
            last->hits.push_back(candidates[i]);
            result.append(m_ids[std::size_t(candidates[i])]);
        }
    }
    m_last = std::move(last);
    return result;
}

} // namespace kolvi
