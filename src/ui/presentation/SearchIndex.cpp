#include "presentation/SearchIndex.h"

#include "base/ParallelFor.h"
#include "presentation/TranscriptSignature.h"
#include "store/MeetingStore.h"

#include <QCoroFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <numeric>

namespace kolvi {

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
// worker threads (some milliseconds each for an hour-long meeting).
constexpr qsizetype backgroundBuildMeetings = 16;

// A sequence of one to three bytes as a 32-bit hash whose high bits are
// well mixed; an entry of 2^k bits uses the top k.
quint32 gramHash(const uchar *bytes, int length)
{
    quint32 value = quint32(length) << 24 | bytes[0];
    if (length > 1)
        value |= quint32(bytes[1]) << 8;
    if (length > 2)
        value |= quint32(bytes[2]) << 16;
    return value * 0x9E3779B1u;
}

// Words are the runs of bytes between white space (ASCII space, tab, line
// feed, carriage return, vertical tab, form feed), in the text and in the
// query alike.
bool isSpace(char byte)
{
    return byte == ' ' || byte == '\n' || byte == '\t' || byte == '\r' || byte == '\v' || byte == '\f';
}

struct Word {
    const char *begin;
    const char *end;
};

// Calls visit(word) for each word, in order.
template <class Visit>
void forEachWord(const char *begin, const char *end, Visit &&visit)
{
    const char *p = begin;
    while (p < end) {
        while (p < end && isSpace(*p))
            ++p;
        const char *start = p;
        while (p < end && !isSpace(*p))
            ++p;
        if (start < p)
            visit(Word{start, p});
    }
}

// A whole word with the last three bytes of the word before it and the
// first three of the word after it (fewer when a word is shorter). Common
// words in a row that few meetings hold in that order then rule out the
// others, though each of their byte sequences is everywhere.
quint32 wordHash(const Word &before, const Word &word, const Word &after)
{
    quint32 hash = 0x811C9DC5u;
    const auto add = [&hash](const char *from, const char *to) {
        for (const char *p = from; p < to; ++p)
            hash = (hash ^ uchar(*p)) * 0x01000193u;
        hash = (hash ^ 0x100u) * 0x01000193u; // a separator no byte equals
    };
    add(std::max(before.begin, before.end - 3), before.end);
    add(word.begin, word.end);
    add(after.begin, std::min(after.end, after.begin + 3));
    // Mix so that the high bits depend on every byte.
    hash ^= hash >> 16;
    hash *= 0x85EBCA6Bu;
    hash ^= hash >> 13;
    hash *= 0xC2B2AE35u;
    return hash ^ (hash >> 16);
}

// What a query's matches must hold: its three-byte sequences (or the query
// itself when it is shorter), and each whole word of the query between two
// others whose outer three bytes the match is sure to show: a first word
// that may be the end of a longer one needs three bytes of its own, as does
// a last word that may be the beginning of one.
std::vector<quint32> queryGrams(const QByteArray &needle)
{
    const auto *bytes = reinterpret_cast<const uchar *>(needle.constData());
    const int length = int(needle.size());
    std::vector<quint32> grams;
    if (length < 3) {
        grams.push_back(gramHash(bytes, length));
        return grams;
    }
    for (int i = 0; i + 3 <= length; ++i)
        grams.push_back(gramHash(bytes + i, 3));

    const char *begin = needle.constData();
    const char *end = begin + length;
    std::vector<Word> list;
    forEachWord(begin, end, [&list](Word word) { list.push_back(word); });
    for (std::size_t i = 1; i + 1 < list.size(); ++i) {
        const Word &before = list[i - 1];
        const Word &after = list[i + 1];
        const bool beforeWhole = i - 1 > 0 || before.begin > begin;
        const bool afterWhole = i + 1 < list.size() - 1 || after.end < end;
        if ((beforeWhole || before.end - before.begin >= 3) && (afterWhole || after.end - after.begin >= 3))
            grams.push_back(wordHash(before, list[i], after));
    }
    std::sort(grams.begin(), grams.end());
    grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
    return grams;
}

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

bool contains(const QByteArray &haystack, const QByteArray &needle)
{
    return ::memmem(haystack.constData(), std::size_t(haystack.size()), needle.constData(),
                    std::size_t(needle.size()))
           != nullptr;
}

} // namespace

struct SearchIndex::Entry {
    quint64 signature = 0;
    QByteArray bytes; // the lower-cased search text in UTF-8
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

SearchIndex::~SearchIndex() = default;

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
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (store) {
        connect(store, &MeetingStore::meetingsChanged, this, &SearchIndex::followList);
        connect(store, &MeetingStore::meetingChanged, this, &SearchIndex::followMeeting);
        connect(store, &QObject::destroyed, this, [this] { setOrder({}); });
    }
    followList();
}

void SearchIndex::followList()
{
    m_ids.clear();
    m_order.clear();
    m_missing = 0;
    ++m_generation;
    if (!m_store)
        return;
    const QList<Meeting> &meetings = m_store->meetings();
    m_ids.reserve(std::size_t(meetings.size()));
    m_order.reserve(std::size_t(meetings.size()));
    QList<Meeting> pending;
    for (const Meeting &meeting : meetings) {
        m_ids.push_back(meeting.id);
        if (m_entries.contains(meeting.id)) {
            m_order.push_back(&entryFor(meeting));
            continue;
        }
        m_order.push_back(nullptr);
        ++m_missing;
        if (!m_inFlight.contains(meeting.id))
            pending.append(meeting);
    }
    if (pending.size() > backgroundBuildMeetings) {
        for (const Meeting &meeting : std::as_const(pending))
            m_inFlight.insert(meeting.id);
        buildInBackground(std::move(pending));
    } else {
        fillMissing();
    }
}

void SearchIndex::setOrder(const QList<QUuid> &ids)
{
    m_ids.clear();
    m_order.clear();
    m_missing = 0;
    m_ids.reserve(std::size_t(ids.size()));
    m_order.reserve(std::size_t(ids.size()));
    for (const QUuid &id : ids) {
        if (const auto found = m_entries.find(id); found != m_entries.end()) {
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
        if (m_order[i])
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
    for (std::size_t i = 0; i < m_order.size() && m_missing > 0; ++i) {
        if (!m_order[i] && m_ids[i] == id) {
            m_order[i] = entry;
            --m_missing;
        }
    }
}

QCoro::Task<> SearchIndex::buildInBackground(QList<Meeting> meetings)
{
    QPointer<SearchIndex> self(this);
    Made made;
    try {
        QFuture<Made> future = QtConcurrent::run(&SearchIndex::make, std::move(meetings));
        co_await future;
        made = future.result();
    } catch (...) {
        // Nothing made: searches make the entries they miss.
    }
    if (!self)
        co_return;
    install(made);
    Q_EMIT built();
}

SearchIndex::Made SearchIndex::make(const QList<Meeting> &meetings)
{
    Made made(std::size_t(meetings.size()));
    parallelFor(meetings.size(), std::min(usableProcessorCount(), 4), [&](int, qsizetype i) {
        auto entry = std::make_shared<Entry>();
        fill(*entry, meetings[i]);
        made[std::size_t(i)] = {meetings[i].id, std::move(entry)};
    });
    return made;
}

void SearchIndex::install(const Made &made)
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
}

void SearchIndex::followMeeting(const QUuid &id)
{
    if (!m_store)
        return;
    const Meeting *meeting = m_store->meeting(id);
    if (!meeting)
        return;
    // The store says the meeting changed: its text is made again even when
    // the signature, which looks at corrections and not at recognised
    // words, stayed the same. A meeting whose entry worker threads are still
    // making gets one now.
    auto &slot = m_entries[id];
    if (!slot)
        slot = std::make_unique<Entry>();
    rebuild(*slot, *meeting);
    place(id, slot.get());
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
    // Folded piece by piece into one buffer: the title and each turn are
    // whole texts between line feeds, so this gives the bytes of folding the
    // joined text, without the large passing copies of it (the joined text,
    // its lower case, the conversion's three bytes a character), whose
    // allocation and page faults cost more than the folding itself.
    qsizetype length = meeting.title.size();
    for (const TranscriptTurn &turn : meeting.turns)
        length += 1 + turn.text().size();
    QByteArray folded;
    folded.reserve(length); // exact for ASCII text; grows for other text
    folded += fold(meeting.title);
    for (const TranscriptTurn &turn : meeting.turns) {
        folded += '\n';
        folded += fold(turn.text());
    }
    if (folded.capacity() > folded.size() + folded.size() / 8)
        folded.squeeze();
    entry.signature = TranscriptSignature::of(meeting);
    entry.bytes = std::move(folded);

    const qsizetype size = entry.bytes.size();
    const int bits = int(std::clamp<quint64>(std::bit_ceil(quint64(size) * 4), minimumGramBits, maximumGramBits));
    entry.shift = 32 - std::countr_zero(unsigned(bits));
    entry.grams.assign(std::size_t(bits / 64), 0);
    const auto *bytes = reinterpret_cast<const uchar *>(entry.bytes.constData());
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
    forEachWord(entry.bytes.constData(), entry.bytes.constData() + size, [&](Word word) {
        last[0] = last[1];
        last[1] = last[2];
        last[2] = word;
        if (++seen >= 3)
            set(wordHash(last[0], last[1], last[2]));
    });
}

qint64 SearchIndex::memoryBytes() const
{
    qint64 bytes = 0;
    for (const auto &[id, entry] : m_entries)
        bytes += qint64(sizeof(Entry)) + entry->bytes.capacity() + qint64(entry->grams.capacity() * sizeof(quint64));
    return bytes;
}

bool SearchIndex::matches(const Meeting &meeting, const QString &query)
{
    const QByteArray needle = fold(query);
    if (needle.isEmpty())
        return true;
    const Entry &entry = entryFor(meeting);
    return entry.mayHold(queryGrams(needle)) && contains(entry.bytes, needle);
}

QList<QUuid> SearchIndex::search(const QString &query)
{
    fillMissing();
    const QByteArray needle = fold(query);
    QList<QUuid> result;
    if (needle.isEmpty()) {
        m_last.reset();
        result.reserve(qsizetype(m_ids.size()));
        for (const QUuid &id : m_ids)
            result.append(id);
        return result;
    }

    // Typing on narrows: what matches the longer query matched the shorter.
    std::vector<qsizetype> candidates;
    if (m_last && m_last->generation == m_generation && needle.contains(m_last->needle)) {
        candidates = std::move(m_last->hits);
    } else {
        candidates.resize(m_order.size());
        std::iota(candidates.begin(), candidates.end(), qsizetype(0));
    }

    // Each candidate: its bit set first, its bytes only when the bit set
    // holds every item of the query.
    const std::vector<quint32> grams = queryGrams(needle);
    const qsizetype count = qsizetype(candidates.size());
    std::vector<char> found(candidates.size(), 0);
    const auto check = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            const Entry *entry = m_order[std::size_t(candidates[std::size_t(i)])];
            found[std::size_t(i)] = entry && entry->bytes.size() >= needle.size() && entry->mayHold(grams)
                                    && contains(entry->bytes, needle);
        }
    };
    qint64 bytes = 0;
    for (qsizetype i = 0; i < count && i < parallelCandidates && bytes <= parallelScanBytes; ++i) {
        if (const Entry *entry = m_order[std::size_t(candidates[std::size_t(i)])])
            bytes += entry->bytes.size();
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
