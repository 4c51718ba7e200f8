#include "presentation/SearchIndex.h"

#include "base/ParallelFor.h"
#include "presentation/TranscriptSignature.h"
#include "store/MeetingStore.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <numeric>

namespace kolvi {

namespace {

// Bit sets of byte sequences: a text of n bytes gets about 4n bits (between
// 512 and 65,536), so that the few thousand distinct sequences of a long
// transcript fill about a fifth of them and a query of a few letters rules
// out almost every meeting that lacks it.
constexpr int minimumGramBits = 512;
constexpr int maximumGramBits = 65536;

// Above this many bytes to read, a search spreads its byte scans over the
// processors.
constexpr qint64 parallelScanBytes = 4 * 1024 * 1024;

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

// The sequences a query's matches must hold: its three-byte sequences, or
// the query itself when it is shorter.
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
    QList<QUuid> ids;
    if (m_store) {
        const QList<Meeting> &meetings = m_store->meetings();
        ids.reserve(meetings.size());
        for (const Meeting &meeting : meetings) {
            entryFor(meeting);
            ids.append(meeting.id);
        }
    }
    setOrder(ids);
}

void SearchIndex::setOrder(const QList<QUuid> &ids)
{
    m_ids.clear();
    m_order.clear();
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

void SearchIndex::followMeeting(const QUuid &id)
{
    if (!m_store)
        return;
    const Meeting *meeting = m_store->meeting(id);
    if (!meeting)
        return;
    const auto found = m_entries.find(id);
    if (found == m_entries.end()) {
        // A meeting the list did not show yet: take the list again.
        followList();
        return;
    }
    // The store says the meeting changed: its text is made again even when
    // the signature, which looks at corrections and not at recognised
    // words, stayed the same.
    rebuild(*found->second, *meeting);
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
    qsizetype length = meeting.title.size();
    for (const TranscriptTurn &turn : meeting.turns)
        length += 1 + turn.text().size();
    QString text;
    text.reserve(length);
    text += meeting.title;
    for (const TranscriptTurn &turn : meeting.turns) {
        text += u'\n';
        text += turn.text();
    }
    entry.signature = TranscriptSignature::of(meeting);
    entry.bytes = fold(text);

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
    ++m_generation;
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

    const std::vector<quint32> grams = queryGrams(needle);
    std::vector<qsizetype> scan;
    qint64 scanBytes = 0;
    for (const qsizetype position : candidates) {
        const Entry *entry = m_order[std::size_t(position)];
        if (entry->bytes.size() >= needle.size() && entry->mayHold(grams)) {
            scan.push_back(position);
            scanBytes += entry->bytes.size();
        }
    }

    std::vector<char> found(scan.size(), 0);
    const auto check = [&](qsizetype i) {
        found[std::size_t(i)] = contains(m_order[std::size_t(scan[std::size_t(i)])]->bytes, needle);
    };
    const qsizetype count = qsizetype(scan.size());
    if (scanBytes > parallelScanBytes && count > 1) {
        // Slices of the meetings for the pool's threads, the calling thread
        // among them; the threads stay between searches.
        const qsizetype slices = std::min<qsizetype>(count, 64);
        std::vector<qsizetype> starts(static_cast<std::size_t>(slices));
        std::iota(starts.begin(), starts.end(), qsizetype(0));
        QtConcurrent::blockingMap(&scanThreads(), starts, [&](qsizetype slice) {
            for (qsizetype i = slice; i < count; i += slices)
                check(i);
        });
    } else {
        for (qsizetype i = 0; i < count; ++i)
            check(i);
    }

    auto last = std::make_unique<LastSearch>();
    last->needle = needle;
    last->generation = m_generation;
    for (std::size_t i = 0; i < scan.size(); ++i) {
        if (found[i]) {
            last->hits.push_back(scan[i]);
            result.append(m_ids[std::size_t(scan[i])]);
        }
    }
    m_last = std::move(last);
    return result;
}

} // namespace kolvi
