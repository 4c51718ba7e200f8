/*
 * Turns a meeting's transcript into numbered sources that notes can cite, and checks that the
 * notes are backed by them. On the way out, sources() cuts and numbers the text, hash() gives the
 * list a digest and chunks() packs it into groups under a size limit. For notes coming back,
 * normalizeMissingAssignments() and repairEvidence() belong before validate(), which changes
 * nothing and throws at the first unsupported item. Quotes and source texts meet in normalized()
 * form, so differences in white space do not count. Calls share no state but the compiled
 * patterns, which are kept per thread.
 */
#include "notes/NoteGrounding.h"

#include "base/Sha256.h"
#include "json/JsonWriter.h"
#include "notes/NotesFailure.h"
#include "records/Meeting.h"
#include "text/CharacterBoundaries.h"
#include "text/TextEquality.h"
#include "text/TextSearch.h"

#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace kolvi::NoteGrounding {
namespace {

// Also true for an empty text, so callers need no separate check for it.
bool isBlank(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

// Calls f(start, end) for each user-perceived character of the text, in
// order. Plain text needs no segmentation ("\r\n" is its only pair).
template <class F>
void forEachCharacter(const QString &text, F &&f)
{
    if (isPlainText(text)) {
        const qsizetype size = text.size();
        for (qsizetype i = 0; i < size;) {
            // A carriage return followed by a line feed counts as one character of two units, so
            // no cut can fall between them.
            const qsizetype next = text[i] == u'\r' && i + 1 < size && text[i + 1] == u'\n' ? i + 2 : i + 1;
            f(i, next);
            i = next;
        }
        return;
    }
    // The boundaries are taken in pairs, each character running from one to the next; fewer than
    // two boundaries mean no call at all.
    const std::vector<qsizetype> boundaries = characterBoundaries(text);
    for (std::size_t i = 1; i < boundaries.size(); ++i)
        f(boundaries[i - 1], boundaries[i]);
}

// The pieces of a turn's text: whole characters, each piece at most
// `limit` UTF-8 bytes unless it is a single character.
std::vector<TextRange> cutIntoPieces(const QString &text, qsizetype limit)
{
    // The pieces follow each other without a gap, so joined they give the text back. With a limit
    // of 10 and characters of 4 bytes, the third would make 12, so a piece ends after two
    // characters (8 bytes) and the third opens the next.
    std::vector<TextRange> pieces;
    qsizetype pieceStart = 0;
    qsizetype pieceBytes = 0;
    forEachCharacter(text, [&](qsizetype start, qsizetype end) {
        const qsizetype bytes = JsonWriter::utf8Length(QStringView(text).mid(start, end - start));
        // The second condition keeps a character that is larger than the limit by itself from
        // producing an empty piece before it.
        if (pieceBytes + bytes > limit && start > pieceStart) {
            pieces.push_back({pieceStart, start});
            pieceStart = start;
            pieceBytes = 0;
        }
        pieceBytes += bytes;
    });
    // The loop closes a piece only when a further character overflows it, so the last one is still
    // open here. An empty text has none.
    if (pieceStart < text.size())
        pieces.push_back({pieceStart, text.size()});
    return pieces;
}

// Writes the sources as one compact JSON array with sorted keys, handing it
// to `sink` in parts of some tens of kilobytes, and returns the length of
// each source's encoding.
template <class Sink>
std::vector<qsizetype> encodeSources(const QList<NoteSource> &sources, Sink &&sink)
{
    constexpr qsizetype partBytes = 32 * 1024;
    std::vector<qsizetype> lengths;
    lengths.reserve(static_cast<std::size_t>(sources.size()));
    JsonWriter writer(JsonWriter::Style::Compact, partBytes + 4096);
    writer.beginArray();
    for (const NoteSource &source : sources) {
        // The writer puts a comma before every element but the first. Counting it into the
        // starting size keeps it out of the element's length, since arrayBytes() adds the commas
        // itself.
        const qsizetype before = writer.bytes().size() + (lengths.empty() ? 0 : 1); // the comma
        writer.value(source);
        lengths.push_back(writer.bytes().size() - before);
        // Parts are handed over between elements, so one can exceed the part size by the source
        // that filled it. Clearing the bytes must leave the writer inside its array, or the next
        // comma and the closing bracket would be wrong.
        if (writer.bytes().size() >= partBytes) {
            sink(QByteArrayView(writer.bytes()));
            writer.clearBytes();
        }
    }
    writer.endArray();
    sink(QByteArrayView(writer.bytes()));
    return lengths;
}

// The length of the compact encoding of an array of `count` elements that
// take `elementBytes` together: brackets, elements and a comma between each
// two, whatever the order of keys inside the elements. So each source is
// encoded once and a chunk's length is a sum.
qsizetype arrayBytes(qsizetype elementBytes, qsizetype count)
{
    // Three elements of 300 bytes together take 2 + 300 + 2 = 304; an empty array takes 2.
    return 2 + elementBytes + std::max<qsizetype>(count - 1, 0);
}

// The whole text must equal a placeholder, not merely contain one. The text is lowered and its
// white space collapsed but the list is used as it stands, so an entry with capitals or double
// spaces would not match.
bool isPlaceholder(const QString &text)
{
    const QString key = normalized(text).toLower();
    return std::any_of(std::begin(placeholderAssignments), std::end(placeholderAssignments),
        [&key](const char16_t *placeholder) { return key == QStringView(placeholder); });
}

// A leading "S3:" label, and one quotation mark at each end of the rest.
// With (*ANY), "." and "$" treat every Unicode line terminator (not only
// "\n") as the end of a line.
const QRegularExpression &citationPrefix()
{
    thread_local const QRegularExpression pattern(
        QStringLiteral("(*ANY)^\\s*S\\d+\\s*:\\s*[\"\u201C]?(.*?)[\"\u201D]?\\s*$"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression &firstPerson()
{
    thread_local const QRegularExpression pattern(
        QStringLiteral("(?i)(?<![\\p{L}\\p{N}])I(?: will\\b|['\u2019]ll\\b| am going to\\b|['\u2019]m going to\\b"
                       "| commit to\\b| take responsibility\\b)"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Turns S3: "We ship." into We ship. A quote without a leading label is only normalized, so its
// quotation marks stay.
QString cleanQuote(const QString &quote)
{
    const QRegularExpressionMatch match = citationPrefix().match(quote);
    if (!match.hasMatch())
        return normalized(quote);
    return normalized(quote.left(match.capturedStart(0)) + match.captured(1) + quote.mid(match.capturedEnd(0)));
}

bool equalsIgnoringCase(const QString &a, const QString &b)
{
    return QString::compare(textEqualityKey(a), textEqualityKey(b), Qt::CaseInsensitive) == 0;
}

// The sources of one call, with their normalized texts prepared for
// searching once, when first needed.
class PreparedSources {
public:
    // The list is held by reference and must outlive this object.
    explicit PreparedSources(const QList<NoteSource> &sources)
        : m_sources(sources)
        , m_index(sources)
        , m_texts(static_cast<std::size_t>(sources.size()))
    {
    }

    const NoteSource &operator[](qsizetype i) const { return m_sources[i]; }
    qsizetype size() const { return m_sources.size(); }
    qsizetype indexOf(const QString &id) const { return m_index.indexOf(id); }

    // Fills the slot on first use without a lock, so one object must not be used from several
    // threads. The slots are allocated once in the constructor, so a returned reference stays
    // valid while others are filled.
    const SearchableText &text(qsizetype i)
    {
        auto &slot = m_texts[static_cast<std::size_t>(i)];
        if (!slot)
            slot.emplace(normalized(m_sources[i].text));
        return *slot;
    }

private:
    const QList<NoteSource> &m_sources;
    SourceIndex m_index;
    std::vector<std::optional<SearchableText>> m_texts;
};

// Start positions around `cited` within `reach`, nearer first, the lower
// of two at the same distance first.
std::vector<qsizetype> candidateStarts(qsizetype cited, qsizetype count, int reach)
{
    // For cited 5, count 7 and reach 2 the range is 3 to 6, and the order is 5, 4, 6, 3. The ends
    // are cut to the list, so near its edges one side simply runs out first.
    const qsizetype low = std::max<qsizetype>(cited - reach, 0);
    const qsizetype high = std::min<qsizetype>(cited + reach, count - 1);
    std::vector<qsizetype> starts;
    if (low > cited || high < cited)
        return starts;
    starts.push_back(cited);
    for (qsizetype distance = 1; cited - distance >= low || cited + distance <= high; ++distance) {
        if (cited - distance >= low)
            starts.push_back(cited - distance);
        if (cited + distance <= high)
            starts.push_back(cited + distance);
    }
    return starts;
}

// The quote looked for in the run of `length` sources from `start`: one
// evidence per source of the run, or nothing when the run does not hold the
// quote with a part in every one of its sources.
std::optional<QList<NoteEvidence>> findInRun(
    PreparedSources &sources, qsizetype start, qsizetype length, const SearchableText &quote)
{
    // A run stays within one speaker, so a quote is never pieced together from the words of two
    // people.
    const QString &speaker = sources[start].speaker;
    for (qsizetype k = 1; k < length; ++k) {
        if (!textEquals(sources[start + k].speaker, speaker))
            return std::nullopt;
    }
    // With "we ship" and "on Friday" the joined text is "we ship on Friday" and the pieces are 0
    // to 7 and 8 to 17. The quote "ship on" matches 3 to 10, which is cut into "ship" for the
    // first source and "on" for the second.
    QString joined;
    std::vector<TextRange> pieces;
    pieces.reserve(static_cast<std::size_t>(length));
    for (qsizetype k = 0; k < length; ++k) {
        if (k > 0)
            joined += u' ';
        const qsizetype pieceStart = joined.size();
        joined += sources.text(start + k).text();
        pieces.push_back({pieceStart, joined.size()});
    }
    const std::optional<TextRange> match = SearchableText(joined).find(quote);
    if (!match)
        return std::nullopt;
    QList<NoteEvidence> fragments;
    for (qsizetype k = 0; k < length; ++k) {
        const TextRange &piece = pieces[static_cast<std::size_t>(k)];
        const qsizetype from = std::max(match->start, piece.start);
        const qsizetype to = std::min(match->end, piece.end);
        if (from >= to)
            continue;
        QString fragment = QStringView(joined).mid(from, to - from).trimmed().toString();
        if (!fragment.isEmpty())
            fragments.append(NoteEvidence{sources[start + k].id, std::move(fragment)});
    }
    // A source that adds nothing to the match would be cited for no reason, so such a run is
    // refused.
    if (fragments.size() != length)
        return std::nullopt;
    return fragments;
}

// Tries the cited source first, then its neighbours. Evidence with an empty quote or an unknown
// source is returned as it came, because there is nothing to search for or no place to search
// around.
QList<NoteEvidence> repairOne(const NoteEvidence &evidence, PreparedSources &sources, int reach, int maxRun)
{
    const QString clean = cleanQuote(evidence.quote);
    if (clean.isEmpty() || sources.size() == 0)
        return {evidence};
    const qsizetype cited = sources.indexOf(evidence.source);
    if (cited < 0)
        return {evidence};
    const SearchableText quote(clean);
    if (sources.text(cited).contains(quote))
        return {NoteEvidence{evidence.source, clean}};

    const std::vector<qsizetype> starts = candidateStarts(cited, sources.size(), reach);
    const qsizetype longest = std::min<qsizetype>(maxRun, sources.size());
    // Shorter runs go first, so a quote is split over several sources only when no single one in
    // reach holds it. Within a length the nearest start wins. The reach limits where a run starts,
    // not where it ends.
    for (qsizetype length = 1; length <= longest; ++length) {
        for (const qsizetype start : starts) {
            if (start + length > sources.size())
                continue;
            if (auto fragments = findInRun(sources, start, length, quote))
                return *std::move(fragments);
        }
    }
    // Not found: the evidence is kept unchanged rather than dropped, so validate() can still
    // refuse it.
    return {evidence};
}

} // namespace

// Makes each run of white space one space and drops it at both ends, so " a \n b " becomes "a b".
// Applying it twice changes nothing more.
QString normalized(const QString &text)
{
    QString result;
    result.reserve(text.size());
    bool separated = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        if (QChar::isSpace(c)) {
            // White space is only remembered here and written before the next visible character.
            // That is what drops a trailing run; a leading one is dropped because the result is
            // still empty.
            separated = !result.isEmpty();
            continue;
        }
        if (separated)
            result += u' ';
        separated = false;
        result += text[i];
        if (pair)
            result += text[++i];
    }
    return result;
}

// Numbers count the sources made, not the turns: a blank turn uses none, and a turn cut in two
// uses two. The source at position i is therefore S(i + 1), and pieces of one turn share its id,
// times and speaker.
QList<NoteSource> sources(const Meeting &meeting)
{
    QList<NoteSource> result;
    result.reserve(meeting.turns.size());
    for (const TranscriptTurn &turn : meeting.turns) {
        const QString &text = turn.text();
        if (isBlank(text))
            continue;
        const QString speaker = meeting.speakerName(turn.speaker);
        const auto add = [&](QString piece) {
            result.append(NoteSource{
                u'S' + QString::number(result.size() + 1), turn.id, turn.start, turn.end, speaker, std::move(piece)});
        };
        // Three UTF-8 bytes at most per UTF-16 unit.
        if (text.size() * 3 <= maximumSourceBytes || JsonWriter::utf8Length(text) <= maximumSourceBytes) {
            add(text);
            continue;
        }
        for (const TextRange &piece : cutIntoPieces(text, maximumSourceBytes))
            add(text.mid(piece.start, piece.end - piece.start));
    }
    return result;
}

// The digest runs over the bytes in sequence, so the size of the parts does not affect it.
QString hash(const QList<NoteSource> &sources)
{
    Sha256 digest;
    encodeSources(sources, [&digest](QByteArrayView part) { digest.addData(part); });
    return QString::fromLatin1(digest.result().toHex());
}

// Neighbouring chunks share one source where it fits. With a limit of 100 and three sources of 40
// bytes, two take 83 and three would take 124, so the chunks are the first and second, then the
// second and third.
QList<QList<NoteSource>> chunks(const QList<NoteSource> &sources, qsizetype limit)
{
    if (sources.isEmpty())
        throw NotesFailure::emptyTranscript();
    QList<QList<NoteSource>> finished;
    QList<NoteSource> current;
    qsizetype currentBytes = 0; // of the elements of `current`
    qsizetype lastBytes = 0; // of the last element of `current`
    const std::vector<qsizetype> lengths = encodeSources(sources, [](QByteArrayView) {});
    for (qsizetype i = 0; i < sources.size(); ++i) {
        const NoteSource &source = sources[i];
        const qsizetype bytes = lengths[static_cast<std::size_t>(i)];
        // A source that is over the limit by itself still gets a chunk, so a chunk can exceed the
        // limit in that one case.
        if (!current.isEmpty() && arrayBytes(currentBytes + bytes, current.size() + 1) > limit) {
            // Copied before the list is moved away, since the next chunk may open with it.
            const NoteSource last = current.constLast();
            finished.append(std::move(current));
            current = {};
            currentBytes = 0;
            // Here lastBytes still belongs to the previous source. The overlap is given up when
            // the two together would not fit, so repeating a source never pushes a chunk over the
            // limit.
            if (arrayBytes(lastBytes + bytes, 2) <= limit) {
                current.append(last);
                currentBytes = lastBytes;
            }
        }
        current.append(source);
        currentBytes += bytes;
        lastBytes = bytes;
    }
    finished.append(std::move(current));
    return finished;
}

// Without this step validate() would take a placeholder for a real owner or date and look for it
// in the quotes. Items of every kind are treated, since validate() refuses either field on
// anything but an action.
QList<NoteItem> normalizeMissingAssignments(QList<NoteItem> items)
{
    for (NoteItem &item : items) {
        if (item.owner && isPlaceholder(*item.owner))
            item.owner.reset();
        if (item.due && isPlaceholder(*item.due))
            item.due.reset();
    }
    return items;
}

// One piece of evidence can become several, one for each source of the run found, so the list may
// grow; its order is kept.
NoteItem repairEvidence(const NoteItem &item, const QList<NoteSource> &sources, int reach, int maxRun)
{
    PreparedSources prepared(sources);
    NoteItem repaired = item;
    repaired.evidence.clear();
    for (const NoteEvidence &evidence : item.evidence)
        repaired.evidence.append(repairOne(evidence, prepared, reach, maxRun));
    return repaired;
}

void validate(const QList<NoteItem> &items, const QList<NoteSource> &sources)
{
    PreparedSources prepared(sources);
    for (const NoteItem &item : items) {
        if (isBlank(item.text) || item.evidence.isEmpty())
            throw NotesFailure::invalidEvidence(QStringLiteral("missing claim or citation"));
        for (const NoteEvidence &evidence : item.evidence) {
            const qsizetype index = prepared.indexOf(evidence.source);
            const SearchableText quote(normalized(evidence.quote));
            // The quote must occur in the very source it cites; neighbours are not tried here.
            if (index < 0 || quote.isEmpty() || !prepared.text(index).contains(quote))
                throw NotesFailure::invalidEvidence(QStringLiteral("quote does not match ") + evidence.source);
        }
        // Owners and dates belong to actions alone.
        if (item.kind != NoteItem::Kind::Action) {
            if (item.owner || item.due)
                throw NotesFailure::unsupportedAssignment(item.text);
            continue;
        }
        if (item.owner) {
            const QString &owner = *item.owner;
            if (owner.isEmpty())
                throw NotesFailure::unsupportedAssignment(owner);
            const bool supported = std::any_of(item.evidence.begin(), item.evidence.end(), [&](const NoteEvidence &e) {
                if (containsPhrase(e.quote, owner))
                    return true;
                const qsizetype index = prepared.indexOf(e.source);
                return index >= 0 && equalsIgnoringCase(prepared[index].speaker, owner)
                    && firstPerson().match(normalized(e.quote)).hasMatch();
            });
            if (!supported)
                throw NotesFailure::unsupportedAssignment(owner);
        }
        if (item.due) {
            const QString &due = *item.due;
            if (due.isEmpty())
                throw NotesFailure::unsupportedAssignment(due);
            // The date must appear in a quote in the same words; "Friday" is not accepted for a
            // quote that says "tomorrow".
            const bool supported = std::any_of(item.evidence.begin(), item.evidence.end(),
                [&](const NoteEvidence &e) { return containsPhrase(e.quote, due); });
            if (!supported)
                throw NotesFailure::unsupportedAssignment(due);
        }
    }
}

// Matches whole words without regard to case, so "art" is not found in "start". The look-arounds
// test for neighbouring letters and digits instead of a word boundary, so a phrase that begins or
// ends with punctuation can match too.
bool containsPhrase(const QString &text, const QString &phrase)
{
    const QString needle = normalized(phrase);
    if (needle.isEmpty())
        return false;
    // The phrase comes from the model: it is matched literally, never as a
    // pattern.
    const QRegularExpression pattern(QStringLiteral("(?<![\\p{L}\\p{N}])")
            + QRegularExpression::escape(textEqualityKey(needle)) + QStringLiteral("(?![\\p{L}\\p{N}])"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern.isValid() && pattern.match(textEqualityKey(normalized(text))).hasMatch();
}

SourceIndex::SourceIndex(const QList<NoteSource> &sources)
{
    m_positions.reserve(sources.size());
    for (qsizetype i = 0; i < sources.size(); ++i) {
        const QString key = textEqualityKey(sources[i].id);
        // When ids repeat, the first source keeps the id; inserting without this check would let
        // the last one take it.
        if (!m_positions.contains(key))
            m_positions.insert(key, i);
    }
}

// Gives -1 for an unknown id, so callers must test the result before using it as a position.
qsizetype SourceIndex::indexOf(const QString &id) const
{
    return m_positions.value(textEqualityKey(id), -1);
}

} // namespace kolvi::NoteGrounding
