/*
 * Packs transcript turns into a block and answers single-field reads from that block or, when
 * there is none, from a plain list of turns. Blocks are filled in two ways: make() appends
 * existing turns one by one, while TurnList::fromJson() sizes the arrays first and fills them from
 * parsed JSON. Both must keep the same layout, in which a row stores only the end of its words and
 * corrections stand in ascending turn order. When the turns do not fit, make() returns null and
 * fromJson() builds a plain list instead.
 */
#include "records/TurnList.h"

#include "base/Uuid.h"
#include "json/JsonMembers.h"
#include "json/JsonReader.h"
#include "json/JsonWriter.h"
#include "records/ReadLabels.h"
#include "text/Utf8Text.h"

#include <QSet>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

namespace kolvi {

namespace {

// Row::textEnd has 32 bits, which limits the joined text, line feeds included.
constexpr qsizetype maximumText = std::numeric_limits<quint32>::max();

} // namespace

// --- the compact form --------------------------------------------------------

TranscriptTurn TurnBlock::at(qsizetype index) const
{
    const Row &r = row(index);
    TranscriptTurn turn;
    turn.id = r.id;
    turn.start = r.start;
    turn.end = r.end;
    turn.speaker = m_speakers.at(r.speaker);
    turn.originalText = textFromUtf8(recognisedUtf8(index));
    // The flag and the entry in m_corrections are written together, so a corrected row has a text
    // to dereference.
    if (r.corrected)
        turn.editedText = *correction(index);
    return turn;
}

std::string_view TurnBlock::recognisedUtf8(qsizetype index) const
{
    // A turn begins one past the end of the turn before, to skip the line feed. For "hi" and
    // "there" the ends are 2 and 8, so turn 1 covers bytes 3 to 8, the last not included.
    const std::size_t begin = index == 0 ? 0 : std::size_t(m_rows[std::size_t(index) - 1].textEnd) + 1;
    const std::size_t end = m_rows[std::size_t(index)].textEnd;
    return std::string_view(m_text.data() + begin, end - begin);
}

const QString *TurnBlock::correction(qsizetype index) const
{
    // The binary search needs the entries sorted by turn index, which holds because they are added
    // in turn order. A turn with no entry gives null.
    const auto found = std::lower_bound(m_corrections.cbegin(), m_corrections.cend(), index,
                                        [](const auto &entry, qsizetype i) { return entry.first < i; });
    return found != m_corrections.cend() && found->first == index ? &found->second : nullptr;
}

std::optional<quint16> TurnBlock::speakerIndex(const QString &label)
{
    // A turn mostly has the speaker of the turn before it.
    if (!m_rows.empty() && m_speakers.at(m_rows.back().speaker) == label)
        return m_rows.back().speaker;
    return m_speakers.number(label);
}

bool TurnBlock::append(const TranscriptTurn &turn)
{
    // Every check that can refuse the turn comes before the first write to the text or the rows,
    // so a failed append leaves no half-added turn.
    const std::optional<QByteArray> words = exactUtf8(turn.originalText);
    if (!words)
        return false;
    const std::size_t separator = m_rows.empty() ? 0 : 1;
    if (m_text.size() + separator + std::size_t(words->size()) > std::size_t(maximumText))
        return false;
    // Looked up last because it may add the label. If the label list is full it stays as it was,
    // and the turn is refused.
    const std::optional<quint16> speaker = speakerIndex(turn.speaker);
    if (!speaker)
        return false;
    if (separator)
        m_text.push_back('\n');
    m_text.append(words->constData(), std::size_t(words->size()));
    // Must follow the appending of the words, since the text's new size is this turn's end.
    m_rows.push_back(Row{turn.id, turn.start, turn.end, quint32(m_text.size()), *speaker, turn.editedText.has_value()});
    if (turn.editedText)
        m_corrections.emplace_back(qsizetype(m_rows.size()) - 1, *turn.editedText);
    return true;
}

std::shared_ptr<TurnBlock> TurnBlock::make(const QList<TranscriptTurn> &turns)
{
    auto block = std::make_shared<TurnBlock>();
    block->m_rows.reserve(std::size_t(turns.size()));
    std::size_t bytes = 0;
    for (const TranscriptTurn &turn : turns)
        bytes += std::size_t(turn.originalText.size()) + 1;
    // The sum counts one byte for each UTF-16 unit and one for a line feed; the extra quarter
    // leaves room for characters that take more bytes in UTF-8. A sum of 1000 reserves 1250. It is
    // only an estimate, and finish() gives back the excess.
    block->m_text.reserve(bytes + bytes / 4);
    for (const TranscriptTurn &turn : turns) {
        if (!block->append(turn))
            return nullptr;
    }
    block->finish();
    return block;
}

void TurnBlock::finish()
{
    m_rows.shrinkToFit();
    m_text.shrinkToFit();
    m_corrections.shrink_to_fit();
}

qint64 TurnBlock::memoryBytes() const
{
    // The front() inside sizeof is not evaluated, so an empty vector is no problem here.
    qint64 bytes = qint64(sizeof(TurnBlock)) + qint64(m_rows.capacity() * sizeof(Row)) + qint64(m_text.capacity())
                   + qint64(m_corrections.capacity() * sizeof(m_corrections.front()));
    bytes += m_speakers.memoryBytes();
    for (const auto &[index, text] : m_corrections)
        bytes += text.capacity() * 2;
    return bytes;
}

// --- the list ------------------------------------------------------------------

QUuid TurnList::turnId(qsizetype index) const
{
    return block() ? block()->row(index).id : plainList().at(index).id;
}

double TurnList::turnStart(qsizetype index) const
{
    return block() ? block()->row(index).start : plainList().at(index).start;
}

double TurnList::turnEnd(qsizetype index) const
{
    return block() ? block()->row(index).end : plainList().at(index).end;
}

QString TurnList::speakerOf(qsizetype index) const
{
    return block() ? block()->speaker(index) : plainList().at(index).speaker;
}

bool TurnList::isCorrected(qsizetype index) const
{
    return block() ? block()->row(index).corrected : plainList().at(index).editedText.has_value();
}

std::optional<QString> TurnList::correctionOf(qsizetype index) const
{
    if (!block())
        return plainList().at(index).editedText;
    if (const QString *text = block()->correction(index))
        return *text;
    return std::nullopt;
}

bool TurnList::hasCorrections() const
{
    if (block())
        return block()->hasCorrections();
    return std::any_of(plainList().cbegin(), plainList().cend(),
                       [](const TranscriptTurn &turn) { return turn.editedText.has_value(); });
}

QList<QString> TurnList::speakerLabels() const
{
    if (block())
        return block()->speakers();
    QList<QString> labels;
    // The set makes the membership test quick; the list keeps the order of first appearance, which
    // a QSet does not.
    QSet<QString> seen;
    for (const TranscriptTurn &turn : plainList()) {
        if (!seen.contains(turn.speaker)) {
            seen.insert(turn.speaker);
            labels.append(turn.speaker);
        }
    }
    return labels;
}

std::string_view TurnList::recognisedUtf8() const
{
    return block() ? block()->text() : std::string_view();
}

std::pair<qsizetype, qsizetype> TurnList::recognisedRange(qsizetype index) const
{
    // Both views lie in the same buffer, so the distance between their data pointers is the turn's
    // offset. Offsets count UTF-8 bytes, not characters: the second turn of "hi" and "there" gives
    // {3, 8}. The block is used without a test, so the caller must know the list is compact.
    const std::string_view words = block()->recognisedUtf8(index);
    const qsizetype begin = qsizetype(words.data() - block()->text().data());
    return {begin, begin + qsizetype(words.size())};
}

qint64 TurnList::memoryBytes() const
{
    if (block())
        return block()->memoryBytes();
    qint64 bytes = plainList().capacity() * qint64(sizeof(TranscriptTurn));
    for (const TranscriptTurn &turn : plainList())
        bytes += (turn.originalText.capacity() + (turn.editedText ? turn.editedText->capacity() : 0)) * 2;
    return bytes;
}

void TurnList::toJson(JsonWriter &writer) const
{
    const TurnBlock *compact = block();
    if (!compact) {
        writer.value(plainList());
        return;
    }
    // The same members in the same order as TranscriptTurn::toJson().
    writer.beginArray();
    for (qsizetype i = 0; i < compact->size(); ++i) {
        const TurnBlock::Row &row = compact->row(i);
        writer.beginObject();
        // A turn without a correction gets no editedText member at all, while an empty correction
        // is still written.
        if (row.corrected)
            writer.field("editedText", *compact->correction(i));
        writer.field("end", row.end);
        writer.field("id", row.id);
        writer.key("originalText");
        writer.string(compact->recognisedUtf8(i));
        writer.field("speaker", compact->speaker(i));
        writer.field("start", row.start);
        writer.endObject();
    }
    writer.endArray();
}

TurnList TurnList::fromJson(const JsonArray &array, std::vector<std::string_view> *idTexts)
{
    // First the members of every turn (views into the parsed document),
    // then the block, each part allocated once at its size.
    enum class Correction : quint8 { None, Read, Own };
    struct Read {
        QUuid id;
        double start = 0;
        double end = 0;
        std::string_view speaker;
        std::string_view words;
        std::string_view edited;
        Correction correction = Correction::None;
    };
    static_assert(std::is_trivially_destructible_v<Read>);
    thread_local std::vector<Read> read;
    // The buffer lives on between calls to reuse its memory, so the views left from the last
    // document must go first.
    read.clear();
    read.reserve(std::size_t(array.size()));
    if (idTexts) {
        idTexts->clear();
        idTexts->reserve(std::size_t(array.size()));
    }
    // The entries of `read` point into these arrays. When the vector grows, the QByteArray objects
    // move but their character data stays where it is, so the views remain valid.
    std::vector<QByteArray> kept; // texts of turns read by the turn's own reader
    std::vector<QString> ownCorrections; // their corrections, in turn order

    array.forEach([&](const JsonValue &element) {
        // One pass over the members; anything unusual is read again by the
        // turn's own reader, which throws the failure the record's rules give.
        static constexpr std::array<JsonName, 6> names{
            JsonName("editedText"), JsonName("end"), JsonName("id"), JsonName("originalText"), JsonName("speaker"),
            JsonName("start")};
        // Bit n stands for names[n], so bit 0, editedText, is the one left out.
        constexpr unsigned required = 0b111110; // all but editedText
        Read &turn = read.emplace_back(); // filled in place
        std::string_view idText;
        const std::optional<unsigned> seen = json::readMembers(element, names, [&](std::size_t key, const JsonMember &value) {
            switch (key) {
            case 0:
                // A null correction counts as read and leaves the turn uncorrected, the same as a
                // missing member.
                if (value.kind == JsonMember::Kind::Null)
                    return true;
                turn.correction = Correction::Read;
                return json::readText(value, turn.edited);
            case 1:
                return json::readNumber(value, turn.end);
            case 2:
                // The id is taken twice from one value: as written, for idTexts, and parsed, for
                // the row.
                return json::readText(value, idText) && json::readUuid(value, turn.id);
            case 3:
                return json::readText(value, turn.words);
            case 4:
                return json::readText(value, turn.speaker);
            default:
                return json::readNumber(value, turn.start);
            }
        });
        if (seen && (*seen & required) == required) {
            if (idTexts)
                idTexts->push_back(idText);
            return;
        }
        const TranscriptTurn unusual = element.to<TranscriptTurn>(); // throws this turn's own failure
        kept.push_back(unusual.speaker.toUtf8());
        kept.push_back(unusual.originalText.toUtf8());
        // Replaces the whole entry, since the first pass may have filled part of it before giving
        // up. The speaker is the last but one text in `kept`, the words are the last.
        turn = Read{unusual.id, unusual.start, unusual.end,
                    std::string_view(kept[kept.size() - 2].constData(), std::size_t(kept[kept.size() - 2].size())),
                    std::string_view(kept.back().constData(), std::size_t(kept.back().size())), {},
                    unusual.editedText ? Correction::Own : Correction::None};
        if (unusual.editedText)
            ownCorrections.push_back(*unusual.editedText);
        if (idTexts)
            idTexts->emplace_back(); // matches no text
    });

    // Counts a line feed after each turn, one more than the text has, hence the `bytes - 1` below:
    // "hi" and "there" give 9, and the text takes 8.
    std::size_t bytes = 0;
    for (const Read &turn : read)
        bytes += turn.words.size() + 1;
    // Must come before `bytes - 1`, which would wrap round to a huge number for no turns.
    if (read.empty())
        return TurnList();
    auto block = std::make_shared<TurnBlock>();
    ReadLabels labels; // the block's speaker labels in UTF-8
    bool compact = bytes - 1 <= std::size_t(maximumText);
    if (compact) {
        block->m_rows.allocateBulk(read.size());
        block->m_text.allocateBulk(bytes - 1);
    }
    // The text already has its final size, so this pointer stays valid while the loop moves it
    // forward.
    char *text = block->m_text.data();
    std::size_t ownCorrection = 0;
    for (std::size_t i = 0; compact && i < read.size(); ++i) {
        const Read &turn = read[i];
        const ReadLabels::Found label = labels.find(turn.speaker);
        // Adding to m_speakers exactly when `labels` adds keeps the two numberings equal, so
        // label.number can serve as the row's speaker index.
        if (label.added) {
            // Numbers run from 0 to 65534; a label numbered 65535 is one too many and ends the
            // compact form.
            if (label.number >= std::size_t(SpeakerLabels::maximum)) {
                compact = false;
                break;
            }
            block->m_speakers.appendNew(textFromUtf8(turn.speaker));
        }
        if (i > 0)
            *text++ = '\n';
        std::memcpy(text, turn.words.data(), turn.words.size());
        text += turn.words.size();
        // Field by field: a row put together first and then copied is read
        // back in wider pieces than it was written, which stalls.
        TurnBlock::Row &row = block->m_rows[i];
        row.id = turn.id;
        row.start = turn.start;
        row.end = turn.end;
        // The cast loses nothing, because the whole text was checked against maximumText before
        // the loop.
        row.textEnd = quint32(text - block->m_text.data());
        row.speaker = quint16(label.number);
        row.corrected = turn.correction != Correction::None;
        // A correction marked Read is still a view to convert. One marked Own takes the next text
        // from ownCorrections; both passes visit the turns in the same order, so a running counter
        // finds the right one.
        if (turn.correction == Correction::Read)
            block->m_corrections.emplace_back(qsizetype(i), textFromUtf8(turn.edited));
        else if (turn.correction == Correction::Own)
            block->m_corrections.emplace_back(qsizetype(i), std::move(ownCorrections[ownCorrection++]));
    }
    if (read.capacity() > 65536)
        std::vector<Read>().swap(read); // keep no more than a few megabytes per thread
    // Too much text or too many labels: the partly filled block is dropped and the turns are read
    // from the JSON again.
    if (!compact)
        return TurnList(array.toList<TranscriptTurn>());
    // Only the corrections grew entry by entry; the rows and the text were allocated at their
    // exact size.
    block->m_corrections.shrink_to_fit();
    TurnList turns;
    turns.setBlock(std::move(block));
    return turns;
}

} // namespace kolvi
