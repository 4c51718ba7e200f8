#include "notes/NoteSourceList.h"

#include "base/Uuid.h"
#include "json/JsonMembers.h"
#include "json/JsonReader.h"
#include "json/JsonWriter.h"
#include "records/ReadLabels.h"
#include "records/TurnList.h"
#include "text/Utf8Text.h"

#include <QHash>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>

namespace kolvi {

namespace {

constexpr std::size_t maximumText = std::numeric_limits<quint32>::max();

// Whether `id` is "S" followed by `number` (at least 1) in plain decimal
// digits, without leading zeros.
bool isUsualId(std::string_view id, qsizetype number)
{
    // Up to 19 digits, which no 64-bit count overflows.
    if (id.size() < 2 || id.size() > 20 || id.front() != 'S' || id[1] == '0')
        return false;
    quint64 value = 0;
    for (std::size_t i = 1; i < id.size(); ++i) {
        const auto digit = quint64(static_cast<unsigned char>(id[i])) - '0';
        if (digit > 9)
            return false;
        value = value * 10 + digit;
    }
    return value == quint64(number);
}

bool sameTime(double a, double b)
{
    return std::bit_cast<quint64>(a) == std::bit_cast<quint64>(b);
}

thread_local const NoteSourceList::ReadAlongside *readAlongside = nullptr;

// Finds sources in a compact transcript: the turn with the source's id, and
// the source's text in its words (all of them, or a piece of a long turn).
class Linker {
public:
    explicit Linker(std::shared_ptr<const TurnBlock> turns)
        : m_turns(std::move(turns))
    {
    }

    const std::shared_ptr<const TurnBlock> &turns() const { return m_turns; }

    struct Found {
        qsizetype turn = -1;          // the turn with that id and those times
        std::optional<std::pair<quint32, quint32>> text; // where the text is in the words
    };

    Found find(const QUuid &turnID, double start, double end, std::string_view text)
    {
        Found found;
        const qsizetype k = turnIndex(turnID);
        if (k < 0)
            return found;
        const TurnBlock::Row &row = m_turns->row(k);
        if (sameTime(row.start, start) && sameTime(row.end, end))
            found.turn = k;
        if (text.empty())
            return found;
        const std::string_view words = m_turns->recognisedUtf8(k);
        const std::size_t at = words == text ? 0 : words.find(text);
        if (at != std::string_view::npos) {
            const auto from = quint32(words.data() - m_turns->text().data() + qsizetype(at));
            found.text = std::pair(from, quint32(from + text.size()));
        }
        return found;
    }

private:
    // Sources follow their turns in order, so the next turns are tried first.
    qsizetype turnIndex(const QUuid &id)
    {
        const qsizetype count = m_turns->size();
        for (qsizetype k = m_cursor; k < std::min(m_cursor + 2, count); ++k) {
            if (m_turns->row(k).id == id)
                return m_cursor = k;
        }
        if (m_index.isEmpty()) {
            m_index.reserve(count);
            for (qsizetype k = count - 1; k >= 0; --k)
                m_index.insert(m_turns->row(k).id, k); // the first turn with an id wins
        }
        const auto found = m_index.constFind(id);
        return found == m_index.cend() ? -1 : (m_cursor = *found);
    }

    std::shared_ptr<const TurnBlock> m_turns;
    qsizetype m_cursor = 0;
    QHash<QUuid, qsizetype> m_index; // made only when sources and turns are not in step
};

// One source as it goes into a block: its fields, its text in UTF-8.
struct Incoming {
    QUuid turnID;
    double start = 0;
    double end = 0;
    std::string_view id;
    quint16 speaker = 0;
    std::string_view text;
};

} // namespace

// --- the compact form --------------------------------------------------------

NoteSource NoteSourceBlock::at(qsizetype index) const
{
    return NoteSource{id(index), turnID(index), start(index), end(index), speaker(index), textFromUtf8(textUtf8(index))};
}

QUuid NoteSourceBlock::turnID(qsizetype index) const
{
    const Row &r = m_rows[std::size_t(index)];
    return r.flags & OwnFields ? m_fields[r.turn].turnID : m_transcript->row(r.turn).id;
}

double NoteSourceBlock::start(qsizetype index) const
{
    const Row &r = m_rows[std::size_t(index)];
    return r.flags & OwnFields ? m_fields[r.turn].start : m_transcript->row(r.turn).start;
}

double NoteSourceBlock::end(qsizetype index) const
{
    const Row &r = m_rows[std::size_t(index)];
    return r.flags & OwnFields ? m_fields[r.turn].end : m_transcript->row(r.turn).end;
}

std::string_view NoteSourceBlock::textUtf8(qsizetype index) const
{
    const Row &r = m_rows[std::size_t(index)];
    const char *bytes = r.flags & InTranscript ? m_transcript->text().data() : m_own.constData();
    return std::string_view(bytes + r.textBegin, std::size_t(r.textEnd - r.textBegin));
}

QString NoteSourceBlock::id(qsizetype index) const
{
    if (m_rows[std::size_t(index)].flags & UsualId)
        return u'S' + QString::number(index + 1);
    const auto found = std::lower_bound(m_ids.cbegin(), m_ids.cend(), index,
                                        [](const auto &entry, qsizetype i) { return entry.first < i; });
    return found->second;
}

std::optional<quint16> NoteSourceBlock::speakerIndex(const QString &label)
{
    // Sources of one speaker mostly follow one another.
    if (!m_rows.empty() && m_speakers.at(m_rows.back().speaker) == label)
        return m_rows.back().speaker;
    return m_speakers.number(label);
}

bool NoteSourceBlock::append(const NoteSource &source)
{
    const std::optional<QByteArray> text = exactUtf8(source.text);
    if (!text || std::size_t(m_own.size()) + std::size_t(text->size()) > maximumText
        || m_fields.size() >= std::numeric_limits<quint32>::max())
        return false;
    const std::optional<quint16> speaker = speakerIndex(source.speaker);
    if (!speaker)
        return false;
    const qsizetype index = size();
    const QByteArray id = source.id.toUtf8();
    const bool usual = isUsualId(std::string_view(id.constData(), std::size_t(id.size())), index + 1);
    if (!usual)
        m_ids.emplace_back(index, source.id);
    m_fields.push_back(Fields{source.turnID, source.start, source.end});
    const auto begin = quint32(m_own.size());
    m_own += *text;
    m_rows.push_back(Row{quint32(m_fields.size() - 1), begin, quint32(m_own.size()), *speaker,
                         quint8(OwnFields | (usual ? UsualId : 0))});
    return true;
}

std::shared_ptr<NoteSourceBlock> NoteSourceBlock::make(const QList<NoteSource> &sources)
{
    auto block = std::make_shared<NoteSourceBlock>();
    block->m_rows.reserve(std::size_t(sources.size()));
    block->m_fields.reserve(std::size_t(sources.size()));
    for (const NoteSource &source : sources) {
        if (!block->append(source))
            return nullptr;
    }
    block->finish();
    return block;
}

void NoteSourceBlock::finish()
{
    m_rows.shrinkToFit();
    m_fields.shrink_to_fit();
    m_own.squeeze();
    m_ids.shrink_to_fit();
}

qint64 NoteSourceBlock::memoryBytes() const
{
    qint64 bytes = qint64(sizeof(NoteSourceBlock)) + qint64(m_rows.capacity() * sizeof(Row))
                   + qint64(m_fields.capacity() * sizeof(Fields)) + m_own.capacity()
                   + qint64(m_ids.capacity() * sizeof(m_ids.front()));
    bytes += m_speakers.memoryBytes();
    for (const auto &[index, id] : m_ids)
        bytes += id.capacity() * 2;
    return bytes;
}

// --- building a block against a transcript ----------------------------------

namespace {

// Makes the rows of a block from `sources` (their ids aside): each one found
// in the linked transcript points at its turn and words, the others keep
// their fields and texts, which go into one buffer of their size. False when
// a limit of the compact form is reached.
bool placeSources(const std::vector<Incoming> &sources, Linker *linker, PieceArray<NoteSourceBlock::Row> &rows,
                  std::vector<NoteSourceBlock::Fields> &fields, QByteArray &own)
{
    rows.allocateBulk(sources.size());
    std::size_t ownBytes = 0;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const Incoming &source = sources[i];
        // Field by field, in place (see TurnList::fromJson()).
        NoteSourceBlock::Row &row = rows[i];
        row.flags = 0;
        row.speaker = source.speaker;
        Linker::Found found;
        if (linker)
            found = linker->find(source.turnID, source.start, source.end, source.text);
        if (found.turn >= 0) {
            row.turn = quint32(found.turn);
        } else {
            if (fields.size() >= std::numeric_limits<quint32>::max())
                return false;
            row.turn = quint32(fields.size());
            row.flags |= NoteSourceBlock::OwnFields;
            fields.push_back(NoteSourceBlock::Fields{source.turnID, source.start, source.end});
        }
        if (found.text) {
            row.flags |= NoteSourceBlock::InTranscript;
            row.textBegin = found.text->first;
            row.textEnd = found.text->second;
        } else {
            row.textBegin = quint32(ownBytes);
            ownBytes += source.text.size();
            if (ownBytes > maximumText)
                return false;
            row.textEnd = quint32(ownBytes);
        }
    }
    own.resize(qsizetype(ownBytes));
    char *to = own.data();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (!(rows[i].flags & NoteSourceBlock::InTranscript)) {
            std::memcpy(to, sources[i].text.data(), sources[i].text.size());
            to += sources[i].text.size();
        }
    }
    return true;
}

} // namespace

// --- the list ------------------------------------------------------------------

bool NoteSourceList::sharesTextWith(const TurnList &turns) const
{
    const NoteSourceBlock *current = block();
    if (!current || !current->m_transcript)
        return false;
    return current->m_transcript == turns.compactBlock();
}

void NoteSourceList::shareTextWith(const TurnList &turns)
{
    squeeze();
    const NoteSourceBlock *current = block();
    std::shared_ptr<const TurnBlock> transcript = turns.compactBlock();
    if (!current || !transcript || sharesTextWith(turns))
        return;

    std::vector<Incoming> sources;
    sources.reserve(std::size_t(current->size()));
    for (qsizetype i = 0; i < current->size(); ++i)
        sources.push_back(Incoming{current->turnID(i), current->start(i), current->end(i), {},
                                   current->m_rows[std::size_t(i)].speaker, current->textUtf8(i)});
    auto next = std::make_shared<NoteSourceBlock>();
    next->m_speakers = current->m_speakers;
    next->m_ids = current->m_ids; // the ids stay as they were
    next->m_transcript = transcript;
    Linker linker(transcript);
    if (!placeSources(sources, &linker, next->m_rows, next->m_fields, next->m_own))
        return;
    for (qsizetype i = 0; i < current->size(); ++i)
        next->m_rows[std::size_t(i)].flags |= current->m_rows[std::size_t(i)].flags & NoteSourceBlock::UsualId;
    next->finish();
    setBlock(std::move(next));
}

qint64 NoteSourceList::memoryBytes() const
{
    if (block())
        return block()->memoryBytes();
    qint64 bytes = plainList().capacity() * qint64(sizeof(NoteSource));
    for (const NoteSource &source : plainList())
        bytes += (source.id.capacity() + source.text.capacity()) * 2;
    return bytes;
}

void NoteSourceList::toJson(JsonWriter &writer) const
{
    const NoteSourceBlock *compact = block();
    if (!compact) {
        writer.value(plainList());
        return;
    }
    // The same members in the same order as NoteSource::toJson().
    writer.beginArray();
    for (qsizetype i = 0; i < compact->size(); ++i) {
        writer.beginObject();
        writer.field("end", compact->end(i));
        writer.field("id", compact->id(i));
        writer.field("speaker", compact->speaker(i));
        writer.field("start", compact->start(i));
        writer.key("text");
        writer.string(compact->textUtf8(i));
        writer.field("turnID", compact->turnID(i));
        writer.endObject();
    }
    writer.endArray();
}

NoteSourceList::ReadAlongside::ReadAlongside(const TurnList &turns, std::span<const std::string_view> idTexts)
    : m_turns(turns)
    , m_idTexts(idTexts.size() == std::size_t(turns.size()) ? idTexts : std::span<const std::string_view>())
    , m_previous(readAlongside)
{
    readAlongside = this;
}

NoteSourceList::ReadAlongside::~ReadAlongside()
{
    readAlongside = m_previous;
}

NoteSourceList NoteSourceList::fromJson(const JsonArray &array)
{
    // First the members of every source (views into the parsed document),
    // then the block.
    thread_local std::vector<Incoming> read;
    read.clear();
    read.reserve(std::size_t(array.size()));
    std::vector<QByteArray> kept; // texts of sources read by the source's own reader
    auto block = std::make_shared<NoteSourceBlock>();
    ReadLabels labels; // the block's speaker labels in UTF-8
    bool compact = true;

    // The turns' ids as written, when the transcript read alongside gives
    // them: a source whose turn id is written the same is that turn's.
    const TurnList *turns = readAlongside ? &readAlongside->turns() : nullptr;
    const std::span<const std::string_view> turnIds =
        readAlongside ? readAlongside->idTexts() : std::span<const std::string_view>();
    std::size_t nextTurn = 0; // sources follow their turns in order
    const auto readTurnId = [&](std::string_view text, QUuid &id) {
        // Every id that reads is 36 characters long.
        constexpr std::size_t idLength = 36;
        for (std::size_t k = nextTurn; text.size() == idLength && k < std::min(nextTurn + 2, turnIds.size()); ++k) {
            if (turnIds[k].size() == idLength && std::memcmp(text.data(), turnIds[k].data(), idLength) == 0) {
                id = turns->turnId(qsizetype(k));
                nextTurn = k + 1;
                return true;
            }
        }
        const std::optional<QUuid> parsed = parseUuid(text);
        if (parsed)
            id = *parsed;
        return parsed.has_value();
    };

    array.forEach([&](const JsonValue &element) {
        // The list is plain once a source cannot be kept compact: the
        // record's own reader reads it all again, failures included.
        if (!compact)
            return;
        // One pass over the members; anything unusual is read again by the
        // source's own reader, which throws the failure the record's rules
        // give.
        static constexpr std::array<JsonName, 6> names{JsonName("end"),   JsonName("id"),   JsonName("speaker"),
                                                       JsonName("start"), JsonName("text"), JsonName("turnID")};
        constexpr unsigned required = 0b111111;
        Incoming &source = read.emplace_back(); // filled in place
        std::string_view speaker;
        std::string_view turnId;
        std::optional<unsigned> seen = json::readMembers(element, names, [&](std::size_t key, const JsonMember &value) {
            switch (key) {
            case 0:
                return json::readNumber(value, source.end);
            case 1:
                return json::readText(value, source.id);
            case 2:
                return json::readText(value, speaker);
            case 3:
                return json::readNumber(value, source.start);
            case 4:
                return json::readText(value, source.text);
            default:
                return json::readText(value, turnId);
            }
        });
        if (seen && (*seen & required) == required && !readTurnId(turnId, source.turnID))
            seen.reset();
        if (!seen || (*seen & required) != required) {
            const NoteSource unusual = element.to<NoteSource>(); // throws this source's own failure
            for (const QString *text : {&unusual.id, &unusual.speaker, &unusual.text})
                kept.push_back(text->toUtf8());
            const auto view = [&kept](std::size_t back) {
                const QByteArray &bytes = kept[kept.size() - back];
                return std::string_view(bytes.constData(), std::size_t(bytes.size()));
            };
            source = Incoming{unusual.turnID, unusual.start, unusual.end, view(3), 0, view(1)};
            speaker = view(2);
        }
        const ReadLabels::Found label = labels.find(speaker);
        if (label.added) {
            if (label.number >= std::size_t(SpeakerLabels::maximum)) {
                read.pop_back();
                compact = false;
                return;
            }
            block->m_speakers.appendNew(textFromUtf8(speaker));
        }
        source.speaker = quint16(label.number);
    });
    if (read.empty())
        return NoteSourceList();

    std::optional<Linker> linker;
    if (turns && turns->isCompact()) {
        linker.emplace(turns->compactBlock());
        block->m_transcript = linker->turns();
    }
    if (compact)
        compact = placeSources(read, linker ? &*linker : nullptr, block->m_rows, block->m_fields, block->m_own);
    if (compact) {
        for (std::size_t i = 0; i < read.size(); ++i) {
            if (isUsualId(read[i].id, qsizetype(i) + 1))
                block->m_rows[i].flags |= NoteSourceBlock::UsualId;
            else
                block->m_ids.emplace_back(qsizetype(i), textFromUtf8(read[i].id));
        }
    }
    if (read.capacity() > 65536)
        std::vector<Incoming>().swap(read); // keep no more than a few megabytes per thread
    if (!compact)
        return NoteSourceList(array.toList<NoteSource>());
    block->finish();
    NoteSourceList sources;
    sources.setBlock(std::move(block));
    return sources;
}

} // namespace kolvi
