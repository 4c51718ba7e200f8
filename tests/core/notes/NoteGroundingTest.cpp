/*
 * Checks the path that turns a meeting transcript into numbered sources and then holds generated
 * notes to those sources. Turns are cut into pieces of bounded byte size and labelled S1, S2 and
 * so on; the list is hashed to detect changes and grouped into overlapping chunks under an encoded
 * size limit. Notes coming back cite sources by label and quote, so later tests drop placeholder
 * owners and dates, move misplaced quotes to where the text really is, and expect validation to
 * reject what the quotes do not support. Cases are mostly tables of input and expected result, and
 * two tests compare the code with an independent rule on generated input.
 */
#include "json/JsonWriter.h"
#include "MeetingFixtures.h"
#include "notes/NoteGrounding.h"
#include "notes/NotesFailure.h"
#include "records/Meeting.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <vector>

using namespace kolvi;
namespace G = NoteGrounding;
using fixtures::noteItem;

namespace {

QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

// Budgets are counted in UTF-8 bytes, while QString::size() counts UTF-16 units: one U+00E9 is 1
// unit but 2 bytes, and U+1F600 is 2 units but 4 bytes.
qsizetype utf8Size(const QString &text)
{
    return text.toUtf8().size();
}

// Derives id, turn id and times from one number, so a source is recognisable in a failure: number
// 2 gives S2 from 20.0 to 29.5 seconds.
NoteSource source(int number, const char *speaker, const QString &text)
{
    return NoteSource{QStringLiteral("S%1").arg(number), fixtures::fixedUuid(number), number * 10.0,
        number * 10.0 + 9.5, u8(speaker), text};
}

NoteSource source(int number, const char *speaker, const char *text)
{
    return source(number, speaker, u8(text));
}

// Sources S1..Sn, all of one speaker unless `speakers` names each.
QList<NoteSource> sourceList(const std::vector<const char *> &texts, const std::vector<const char *> &speakers = {})
{
    QList<NoteSource> list;
    // A non-empty speakers list must be at least as long as texts, because it is indexed in step
    // with it. Numbering starts at 1 to agree with the labels the citations use.
    for (std::size_t i = 0; i < texts.size(); ++i)
        list.append(source(static_cast<int>(i) + 1, speakers.empty() ? "Ana" : speakers[i], texts[i]));
    return list;
}

NoteEvidence evidence(const char *sourceID, const char *quote)
{
    return NoteEvidence{u8(sourceID), u8(quote)};
}

// Builds turns 5 seconds apart and 4.25 long, with ids from 1 and speakers alternating between
// "Speaker 0" and "Speaker 1". The turn at index 1 therefore runs from 5.0 to 9.25 and belongs to
// "Speaker 1".
Meeting meetingWithTurns(const QList<QString> &texts)
{
    Meeting meeting(QStringLiteral("m"));
    for (qsizetype i = 0; i < texts.size(); ++i) {
        meeting.turns.append(TranscriptTurn(fixtures::fixedUuid(static_cast<int>(i) + 1), i * 5.0, i * 5.0 + 4.25,
            QStringLiteral("Speaker %1").arg(i % 2), texts[i]));
    }
    return meeting;
}

// What validate() throws for these items, as (kind, detail); nothing when
// they pass.
std::optional<std::pair<NotesFailure::Kind, QString>> validationFailure(
    const QList<NoteItem> &items, const QList<NoteSource> &sources)
{
    // Catches NotesFailure alone; an exception of another type leaves the helper and fails the
    // test that called it, rather than being mistaken for a rejected note.
    try {
        G::validate(items, sources);
    } catch (const NotesFailure &failure) {
        return std::pair{failure.kind(), failure.detail()};
    }
    return std::nullopt;
}

} // namespace

TEST(NoteGrounding, NormalizedCollapsesWhiteSpace)
{
    // White space here means Unicode white space: the no-break space, em space, line separator and
    // U+0085 all become one plain space, and leading or trailing runs vanish. U+200B and the
    // joiner U+200D are not white space, so emoji sequences come through whole.
    const std::pair<const char *, const char *> cases[] = {
        {"", ""},
        {" \t\n ", ""},
        {"plain", "plain"},
        {"  we \t ship\r\n\r\non   Friday  ", "we ship on Friday"},
        {"no\u00A0break\u2003em\u2028line\u0085next", "no break em line next"},
        {"zero\u200Bwidth", "zero\u200Bwidth"}, // not white space
        {"caf\u00E9 \U0001F469\u200D\U0001F469\u200D\U0001F467  ok",
            "caf\u00E9 \U0001F469\u200D\U0001F469\u200D\U0001F467 ok"},
        // White space is told code point by code point, so a mark after it
        // stays, and normalizing again changes nothing.
        {"a \u0301b", "a \u0301b"},
        {"a\t\u0301b", "a \u0301b"},
        {"e\u0301  x", "e\u0301 x"},
        {"\U0001F600\u3000\U0001F600", "\U0001F600 \U0001F600"},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(G::normalized(u8(text)), u8(expected)) << text;
        // Normalizing a normalized text must change nothing, so text that has already been through
        // it can be passed in again without drifting.
        EXPECT_EQ(G::normalized(u8(expected)), u8(expected)) << expected;
    }
}

TEST(NoteGrounding, SourcesNumberTheTurnsPiecesAcrossTheMeeting)
{
    // The 4000 letters need three pieces (1800 + 1800 + 400), so the second turn starts at S4. The
    // third and fourth turns are blank and null; they use up no number, which makes the last turn
    // S5.
    Meeting meeting = meetingWithTurns({QString(4000, u'a'), u8("  Hello  "), u8(" \n\t "), QString(), u8("Bye.")});
    // Both texts are set and differ, so the later check on S4 shows that the edited text wins over
    // the original.
    meeting.turns[1].editedText = u8("  Hello  ");
    meeting.turns[1].originalText = u8("Helo");
    const QList<NoteSource> list = G::sources(meeting);
    ASSERT_EQ(list.size(), 5);
    const qsizetype sizes[] = {1800, 1800, 400};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i].id, QStringLiteral("S%1").arg(i + 1));
        EXPECT_EQ(utf8Size(list[i].text), sizes[i]);
        // Pieces of one turn share its id, speaker and full time span; the times are not divided
        // among the pieces.
        EXPECT_EQ(list[i].turnID, meeting.turns[0].id);
        EXPECT_EQ(list[i].start, 0.0);
        EXPECT_EQ(list[i].end, 4.25);
        EXPECT_EQ(list[i].speaker, u8("Speaker 0"));
    }
    // The correction, untrimmed; blank and empty turns give nothing.
    EXPECT_EQ(list[3].id, u8("S4"));
    EXPECT_EQ(list[3].text, u8("  Hello  "));
    EXPECT_EQ(list[3].turnID, meeting.turns[1].id);
    EXPECT_EQ(list[3].start, 5.0);
    EXPECT_EQ(list[4].id, u8("S5"));
    EXPECT_EQ(list[4].text, u8("Bye."));
    EXPECT_EQ(list[4].turnID, meeting.turns[4].id);

    // U+2028 and U+00A0 count as blank too, so a turn made of them yields no source, just like a
    // plain space or a null string.
    EXPECT_TRUE(G::sources(meetingWithTurns({u8(" "), u8("\u2028\u00A0"), QString()})).isEmpty());
    // A transcript of blank turns gives an empty source list, and it is chunking that turns this
    // into the EmptyTranscript failure.
    try {
        G::chunks(G::sources(meetingWithTurns({u8(" ")})), 6000);
        ADD_FAILURE() << "an empty transcript was chunked";
    } catch (const NotesFailure &failure) {
        EXPECT_EQ(failure.kind(), NotesFailure::Kind::EmptyTranscript);
    }
}

TEST(NoteGrounding, SourcesCarryTheSpeakersNames)
{
    Meeting meeting = meetingWithTurns({u8("one"), u8("two"), u8("three")});
    meeting.turns[2].speaker = u8("Unassigned");
    // Read before a name map is set: without one, the turn's own speaker label is used.
    EXPECT_EQ(G::sources(meeting)[0].speaker, u8("Speaker 0"));
    // "Speaker 0" is left out of the map on purpose of the check below: a label with no entry
    // falls back to itself, while an entry with a null name replaces the label.
    meeting.speakerNames = QMap<QString, QString>{{u8("Speaker 1"), u8("Ana")}, {u8("Unassigned"), QString()}};
    const QList<NoteSource> list = G::sources(meeting);
    EXPECT_EQ(list[0].speaker, u8("Speaker 0"));
    EXPECT_EQ(list[1].speaker, u8("Ana"));
    EXPECT_EQ(list[2].speaker, QString()); // an empty name is still the name
}

TEST(NoteGrounding, PiecesFillTheByteBudgetWithWholeCharacters)
{
    const QString giant = u8("x") + QString(1000, QChar(0x0301)); // one character of 2,001 bytes
    // 1799 letters plus a lone surrogate make 1800 bytes if the surrogate counts as one, so "b"
    // falls into a second piece. Counting it as three bytes would close the first piece at 1799
    // instead.
    QString loneSurrogate = QString(1799, u'a');
    loneSurrogate += QChar(0xD800); // written as one byte
    loneSurrogate += u'b';
    struct Case {
        // Printed when a check fails, since the texts themselves are too long to tell the cases
        // apart.
        const char *name;
        QString text;
        std::vector<qsizetype> pieceBytes;
    };
    // The budget is 1800 bytes, and a character that would cross it moves whole to the next piece.
    // The family emoji takes 4+3+4+3+4 = 18 bytes, so after 1790 letters it would reach 1808 and
    // the piece closes at 1790. In the flag case the first emoji still fits, 1792 + 4 = 1796, but
    // the 8-byte flag would reach 1804.
    const Case cases[] = {
        {"exactly the budget", QString(1800, u'a'), {1800}},
        {"one byte over", QString(1801, u'a'), {1800, 1}},
        {"two-byte characters at the budget", QString(900, QChar(0x00E9)), {1800}},
        {"two-byte characters over", QString(901, QChar(0x00E9)), {1800, 2}},
        {"a two-byte character that would cross", QString(1799, u'a') + QChar(0x00E9), {1799, 2}},
        {"three-byte characters", QString(601, QChar(0x20AC)), {1800, 3}},
        {"four-byte characters", u8("\U0001F600").repeated(451), {1800, 4}},
        {"a combining mark stays with its letter", QString(1799, u'a') + u8("e\u0301"), {1799, 3}},
        {"an emoji sequence is never split", QString(1790, u'a') + u8("\U0001F469\u200D\U0001F469\u200D\U0001F467"),
            {1790, 18}},
        {"a flag after an emoji is never split", QString(1792, u'a') + u8("\U0001F600\U0001F1EB\U0001F1EE"), {1796, 8}},
        {"CR LF is one character", QString(1799, u'a') + u8("\r\n"), {1799, 2}},
        {"a character above the budget stands alone", u8("a") + giant + u8("b"), {1, 2001, 1}},
        {"a lone surrogate counts as written", loneSurrogate, {1800, 1}},
    };
    for (const Case &c : cases) {
        const QList<NoteSource> list = G::sources(meetingWithTurns({c.text}));
        // Stops the test on a wrong count, because the loop below indexes pieceBytes by the
        // position in the list.
        ASSERT_EQ(list.size(), static_cast<qsizetype>(c.pieceBytes.size())) << c.name;
        QString joined;
        for (qsizetype i = 0; i < list.size(); ++i) {
            EXPECT_EQ(utf8Size(list[i].text), c.pieceBytes[static_cast<std::size_t>(i)]) << c.name << " piece " << i;
            joined += list[i].text;
        }
        // Sizes alone would not notice swapped, trimmed or replaced text; joining the pieces must
        // give the turn back exactly.
        EXPECT_EQ(joined, c.text) << c.name;
    }
}

// Random turns built from characters whose boundaries are known: the pieces
// give back the turn, stay within the budget (a lone oversized character
// aside), are as long as the budget allows, and never cut a character.
TEST(NoteGrounding, PiecesConcatenateBackWithinTheBudgetWithoutSplittingCharacters)
{
    // The entries can be placed side by side without merging: none starts with a mark or joiner,
    // and a flag brings both of its halves, so neighbouring flags still pair up correctly. That is
    // what makes the recorded boundaries reliable. The oversized entry must stay last, since the
    // picking code below treats the last index specially.
    const QList<QString> palette = {
        u8("a"),
        u8("Z"),
        u8(" "),
        u8("\t"),
        u8("\r\n"),
        u8("\u00E9"),
        u8("e\u0301"),
        u8("a\u0308\u0301\u0323"),
        u8("\u20AC"),
        u8("\u4E2D"),
        u8("\U0001F600"),
        u8("\U0001F469\u200D\U0001F469\u200D\U0001F467"),
        u8("\U0001F44D\U0001F3FD"),
        u8("\U0001F1EB\U0001F1EE"),
        u8("\u1100\u1161\u11A8"),
        u8("x") + QString(1000, QChar(0x0301)),
    };
    // A fixed seed repeats the same turns on each run with the same standard library, so a
    // reported turn number can be looked at again.
    std::mt19937 random(20260214);
    for (int turn = 0; turn < 300; ++turn) {
        QString text;
        // Offsets at which a character starts or the text ends, in UTF-16 units, the same units as
        // QString::size().
        std::set<qsizetype> boundaries{0};
        std::map<qsizetype, qsizetype> bytesAt; // of each character, by its start
        const int count = std::uniform_int_distribution<int>(1, 1400)(random);
        for (int i = 0; i < count; ++i) {
            // The oversized character is rare.
            int pick = std::uniform_int_distribution<int>(0, static_cast<int>(palette.size()) * 40)(random);
            // With 16 entries the draw runs from 0 to 640. Just 640 selects index 15, the
            // oversized one, which is a chance of 1 in 641; other draws are taken modulo 15 and so
            // stay within the ordinary entries.
            pick = pick >= palette.size() * 40 ? static_cast<int>(palette.size()) - 1
                                               : pick % (static_cast<int>(palette.size()) - 1);
            bytesAt[text.size()] = utf8Size(palette[pick]);
            text += palette[pick];
            boundaries.insert(text.size());
        }
        // A turn of nothing but white space gives no sources, which the assertion below would
        // report as an error.
        if (text.trimmed().isEmpty())
            continue;
        const QList<NoteSource> list = G::sources(meetingWithTurns({text}));
        ASSERT_FALSE(list.isEmpty());
        QString joined;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QString &piece = list[i].text;
            ASSERT_FALSE(piece.isEmpty());
            // The length joined so far is the offset of this piece in the turn, as long as the
            // earlier pieces reproduced the text; the comparison after the loop confirms that.
            const qsizetype start = joined.size();
            ASSERT_TRUE(boundaries.count(start))
                << "turn " << turn << " piece " << i << " starts inside a character: "
                << QStringView(text).mid(std::max<qsizetype>(start - 6, 0), 12).toUtf8().toHex(' ').toStdString();
            // The exception for the budget: a piece may exceed it if it is exactly one character.
            // The count() test comes first so that looking up an unknown offset does not insert an
            // entry into the map.
            const bool singleCharacter = bytesAt.count(start) && bytesAt[start] == utf8Size(piece);
            EXPECT_TRUE(utf8Size(piece) <= G::maximumSourceBytes || singleCharacter) << "turn " << turn;
            // The last piece is exempt, as no character follows it that could have been added.
            if (i + 1 < list.size()) {
                const qsizetype next = start + piece.size();
                // Checks that the piece was filled greedily: adding the next character must go
                // over 1800. A piece of 1799 bytes may close before a 2-byte character (1801) but
                // not before a 1-byte one (1800).
                EXPECT_GT(utf8Size(piece) + bytesAt[next], G::maximumSourceBytes)
                    << "turn " << turn << " piece " << i << " closed early";
            }
            EXPECT_EQ(list[i].id, QStringLiteral("S%1").arg(i + 1));
            joined += piece;
        }
        EXPECT_EQ(joined, text) << "turn " << turn;
    }
}

TEST(NoteGrounding, HashIsSha256OfTheCompactSortedSourceList)
{
    const QList<NoteSource> list = {
        NoteSource{u8("S1"), fixtures::fixedUuid(10), 0.25, 4.5, u8("Ana"), u8("We agreed on the budget.")},
        NoteSource{u8("S2"), fixtures::fixedUuid(11), 5, 9.875, u8("Zo\u00EB"), u8("Say \"hi\"\n\\ \U0001F600")},
    };
    // Spelled out by hand to fix the byte format: keys in alphabetical order, no spaces, non-ASCII
    // text as raw UTF-8, and a whole number such as 5 without a fraction. In the raw strings the
    // backslashes are the JSON escapes themselves.
    const QByteArray expectedJson
        = QByteArray(R"([{"end":4.5,"id":"S1","speaker":"Ana","start":0.25,"text":"We agreed on the budget.",)"
                     R"("turnID":"00000000-0000-4000-8000-000000000010"},)"
                     R"({"end":9.875,"id":"S2","speaker":"Zo)")
        + u8("\u00EB").toUtf8() + QByteArray(R"(","start":5,"text":"Say \"hi\"\n\\ )") + u8("\U0001F600").toUtf8()
        + QByteArray(R"(","turnID":"00000000-0000-4000-8000-000000000011"}])");
    // Comes before the digests, so that a difference in encoding is shown as readable JSON and not
    // just as two unequal hashes.
    ASSERT_EQ(JsonWriter::encode(list), expectedJson);
    // A literal digest, not one computed from the encoder. Changing the fields, their order or the
    // number format changes hashes of existing transcripts, and this value makes such a change
    // visible.
    const QString pinned = QStringLiteral("6a89989b3eee3000fad92c3d4b48bcd97a9284ee57e6829201c8da2b9c02b029");
    EXPECT_EQ(QString::fromLatin1(QCryptographicHash::hash(expectedJson, QCryptographicHash::Sha256).toHex()), pinned);
    EXPECT_EQ(G::hash(list), pinned);
    EXPECT_EQ(G::hash({}), QStringLiteral("4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945")); // "[]"
    // A long list is hashed in parts, with the same result.
    const QList<NoteSource> longList = G::sources(fixtures::realisticMeeting(1000, 1));
    const QByteArray longJson = JsonWriter::encode(longList);
    // Guards the fixture: a list that encodes to less would no longer exercise hashing of long
    // input.
    ASSERT_GT(longJson.size(), 100'000);
    EXPECT_EQ(G::hash(longList),
        QString::fromLatin1(QCryptographicHash::hash(longJson, QCryptographicHash::Sha256).toHex()));
}

TEST(NoteGrounding, HashFollowsEveryChangeToASource)
{
    const Meeting base = fixtures::realisticMeeting(40, 7);
    const QString hash = G::hash(G::sources(base));
    // SHA-256 gives 32 bytes, written as 64 hexadecimal digits.
    EXPECT_EQ(hash.size(), 64);
    EXPECT_EQ(G::hash(G::sources(base)), hash);

    // Each change touches something a source carries: text, speaker, time or turn id. Removing the
    // first turn also shifts the numbering of those after it. The index 3 and 5 entries need a
    // fixture of at least six turns, and naming "Speaker 1" needs the base meeting to hold a name
    // map already.
    const std::vector<std::pair<const char *, std::function<void(Meeting &)>>> changes = {
        {"one character", [](Meeting &m) { m.turns[3].originalText[2] = u'Q'; }},
        {"a correction", [](Meeting &m) { m.turns[3].editedText = m.turns[3].originalText + u'!'; }},
        {"a speaker named", [](Meeting &m) { (*m.speakerNames)[QStringLiteral("Speaker 1")] = u8("Bo"); }},
        {"a time", [](Meeting &m) { m.turns[5].end += 0.001; }},
        {"a turn id", [](Meeting &m) { m.turns[5].id = fixtures::fixedUuid(99); }},
        {"a turn removed", [](Meeting &m) { m.turns.removeAt(0); }},
    };
    for (const auto &[name, change] : changes) {
        // Starts from a fresh copy, so each change is judged alone and cannot be hidden or caused
        // by the one before.
        Meeting changed = base;
        change(changed);
        EXPECT_NE(G::hash(G::sources(changed)), hash) << name;
    }
    // Title, notes and status are not part of a source, so editing them must leave the hash as it
    // was.
    Meeting unrelated = base;
    unrelated.title = u8("Other");
    unrelated.notes = u8("Other notes");
    unrelated.status = u8("Ready");
    EXPECT_EQ(G::hash(G::sources(unrelated)), hash);

    Meeting broken = base;
    // JSON has no way to write NaN, so a broken time must raise EncodingFailure and not produce a
    // hash.
    broken.turns[0].start = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(G::hash(G::sources(broken)), EncodingFailure);
}

TEST(NoteGrounding, ChunksOverlapByOneSourceWhenThePairFits)
{
    // Reduces the chunks to their labels, which keeps the expected values short and makes a
    // mismatch readable.
    const auto ids = [](const QList<QList<NoteSource>> &chunks) {
        std::vector<std::vector<QString>> result;
        for (const auto &chunk : chunks) {
            result.emplace_back();
            for (const NoteSource &s : chunk)
                result.back().push_back(s.id);
        }
        return result;
    };
    using Ids = std::vector<std::vector<QString>>;
    const auto S = [](int n) { return QStringLiteral("S%1").arg(n); };

    // About 2,500 encoded bytes each: two fit in 6000, three do not.
    QList<NoteSource> list;
    for (int n = 1; n <= 5; ++n)
        list.append(source(n, "Ana", QString(2380, u'w')));
    // The expected grouping depends on this size. If one source grew beyond about 3000 encoded
    // bytes, two would no longer fit under 6000 and the chunks below would be different.
    ASSERT_NEAR(static_cast<double>(JsonWriter::encode(list[0]).size()), 2500, 20);
    // S1 and S2 take about 5000 bytes and S3 would bring 7500, so the chunk closes. S2 and S3 fit
    // together, so S2 is repeated at the head of the next chunk, and the same step repeats to the
    // end.
    EXPECT_EQ(ids(G::chunks(list, 6000)), (Ids{{S(1), S(2)}, {S(2), S(3)}, {S(3), S(4)}, {S(4), S(5)}}));

    // A source above the limit alone forms a chunk, and the next chunk does
    // not repeat it when the pair does not fit.
    QList<NoteSource> oversized = {source(1, "Ana", "short"), source(2, "Ana", QString(7000, u'x')),
        source(3, "Ana", "after"), source(4, "Ana", "more")};
    // S2 does not fit beside S1, nor S3 beside S2, so in both places the pair is over the limit
    // and no overlap is made. S3 and S4 are short and share the last chunk.
    EXPECT_EQ(ids(G::chunks(oversized, 6000)), (Ids{{S(1)}, {S(2)}, {S(3), S(4)}}));
    EXPECT_EQ(ids(G::chunks({source(1, "Ana", "one")}, 6000)), (Ids{{S(1)}}));
    // A limit nothing fits under still puts every source somewhere.
    EXPECT_EQ(ids(G::chunks(oversized, 1)), (Ids{{S(1)}, {S(2)}, {S(3)}, {S(4)}}));
    // An empty list is a failure, not an empty result, so callers need not handle zero chunks.
    EXPECT_THROW(G::chunks({}, 6000), NotesFailure);
}

// The chunk sizes are computed incrementally; this is the rule as written,
// encoding the whole chunk with each source appended.
TEST(NoteGrounding, ChunksMatchTheRuleOfEncodingEachCandidateChunk)
{
    // A slow but plain version to compare with: it encodes the whole candidate list for each
    // source, brackets and commas included, so no size arithmetic of its own can go wrong.
    const auto reference = [](const QList<NoteSource> &sources, qsizetype limit) {
        QList<QList<NoteSource>> finished;
        QList<NoteSource> current;
        for (const NoteSource &s : sources) {
            QList<NoteSource> candidate = current;
            candidate.append(s);
            if (!current.isEmpty() && JsonWriter::encode(candidate).size() > limit) {
                // Copied before current is cleared, because constLast() returns a reference into
                // that list.
                const NoteSource last = current.constLast();
                finished.append(current);
                current.clear();
                // The previous source is carried over if it fits together with the new one;
                // otherwise the new chunk starts without overlap.
                if (JsonWriter::encode(QList<NoteSource>{last, s}).size() <= limit)
                    current.append(last);
            }
            // Appended without a further size check, so a source that is over the limit by itself
            // still gets a chunk and none is lost.
            current.append(s);
        }
        if (!current.isEmpty())
            finished.append(current);
        return finished;
    };

    // Varied texts (escapes, controls, non-ASCII, long pieces), speakers and
    // times (fractions, large, negative zero).
    Meeting meeting = fixtures::realisticMeeting(160, 3);
    std::mt19937 random(99);
    // Texts whose encoded length differs from their character count, through escapes or multi-byte
    // characters, are where an incremental size could go wrong. The two long ones also split: 2500
    // letters give 2 pieces, and 5000 two-byte characters, 10,000 bytes, give 6.
    const QList<QString> extras = {u8("quote \" and \\ backslash"), u8("tab\tand\u0001control"),
        u8("\U0001F469\u200D\U0001F469\u200D\U0001F467 family"), QString(2500, u'z'), u8("Jos\u00E9 \u4E2D\u6587"),
        QString(5000, QChar(0x00E9))};
    for (qsizetype i = 0; i < meeting.turns.size(); i += 7) {
        meeting.turns[i].originalText = extras[std::uniform_int_distribution<qsizetype>(0, extras.size() - 1)(random)];
        // Times are part of the encoded size as well, and their written length varies. Index 0
        // gets -0.0 and an end of 1e21, while index 7 gets 123456.789012 and 1.25e20.
        meeting.turns[i].start = i % 2 ? 123456.789012 : -0.0;
        meeting.turns[i].end = 1e21 / (i + 1);
    }
    meeting.speakerNames = QMap<QString, QString>{{u8("Speaker 1"), u8("A much longer display name \u00B7 team")}};
    const QList<NoteSource> list = G::sources(meeting);
    // Makes sure that at least one turn was really split, so pieces of the same turn take part in
    // the comparison.
    ASSERT_GT(list.size(), meeting.turns.size());
    // The limits run from 1, where no two sources can share a chunk, up to a million bytes, so
    // chunk ends fall at many different places.
    for (const qsizetype limit : {1, 150, 200, 400, 700, 1000, 2000, 3000, 6000, 12000, 1000000}) {
        const auto actual = G::chunks(list, limit);
        EXPECT_EQ(actual, reference(list, limit)) << "limit " << limit;
        for (const auto &chunk : actual) {
            // A chunk with one source may exceed the limit, since that source has to go somewhere;
            // a chunk with more must stay within it.
            if (chunk.size() > 1) {
                EXPECT_LE(JsonWriter::encode(chunk).size(), limit);
            }
        }
    }
}

TEST(NoteGrounding, PlaceholderAssignmentsAreRemoved)
{
    // The whole value is compared, ignoring case and with white space collapsed, so "not
    // specified" counts but "unknown person" does not. Collapsing does not remove inner spaces,
    // which is why "n / a" differs from "N/A". An empty value is left in place here and is later
    // refused by validate().
    const std::pair<const char *, bool> cases[] = {
        {" N/A ", true},
        {"Unknown", true},
        {"not  specified", true},
        {"NOT STATED", true},
        {"unassigned", true},
        {"Unspecified", true},
        {"none", true},
        {"null", true},
        {"\tNone\n", true},
        {"", false},
        {"Nobody", false},
        {"n / a", false},
        {"unknown person", false},
        {"Ana", false},
    };
    QList<NoteItem> items;
    for (const auto &[text, placeholder] : cases) {
        // Owner and due get the same text, so one table covers both fields.
        items.append(noteItem(NoteItem::Kind::Action, "T", {evidence("S1", "q")}, u8(text), u8(text)));
    }
    const QList<NoteItem> cleaned = G::normalizeMissingAssignments(items);
    // Items must keep their number and order, as the loop pairs each result with its case by
    // index.
    ASSERT_EQ(cleaned.size(), items.size());
    for (qsizetype i = 0; i < cleaned.size(); ++i) {
        const auto &[text, placeholder] = cases[i];
        EXPECT_EQ(cleaned[i].owner.has_value(), !placeholder) << text;
        EXPECT_EQ(cleaned[i].due.has_value(), !placeholder) << text;
        if (!placeholder) {
            EXPECT_EQ(*cleaned[i].owner, u8(text)); // kept exactly, not normalized
            EXPECT_EQ(*cleaned[i].due, u8(text));
        }
        EXPECT_EQ(cleaned[i].text, items[i].text);
        EXPECT_EQ(cleaned[i].evidence, items[i].evidence);
    }
    // Absent stays absent.
    EXPECT_EQ(G::normalizeMissingAssignments({noteItem(NoteItem::Kind::Summary, "T", {})})[0],
        noteItem(NoteItem::Kind::Summary, "T", {}));
}

TEST(NoteGrounding, RepairEvidenceFindsQuotesInTheCitedSourceOrNearby)
{
    // S1..S9; S4 and S5 belong to Ana, S6 to Bo unless a case changes it.
    const std::vector<const char *> texts = {
        "Good morning all.",
        "Let us look at the plan.",
        "I think\n we  ship on\r\nFriday, if QA agrees.",
        "The numbers for the launch are",
        "final and approved by finance.",
        "Marketing needs the copy by Tuesday.",
        "Anything else?",
        "Support wants a heads-up first.",
        "Thanks, bye.",
    };
    // S4 and S5 share a speaker, which is what allows a quote to run from one into the other.
    const std::vector<const char *> speakers = {"Ana", "Bo", "Bo", "Ana", "Ana", "Bo", "Bo", "Cy", "Ana"};
    struct Case {
        const char *name;
        NoteEvidence given;
        // Has more than one entry when the quote is split over a run of sources, one part for
        // each.
        QList<NoteEvidence> expected;
        // Empty stands for the list above. A case that changes just the two numbers below passes
        // {} here to get past this field.
        std::vector<const char *> speakers = {};
        // How many positions away from the cited source the search may go: from S4, a reach of 3
        // covers S1 to S7.
        int reach = 3;
        // The greatest number of consecutive sources a quote may be spread over.
        int maxRun = 4;
    };
    // A cleaned quote replaces the given one just when it is found. In the second case the label
    // and curly quotes go, and "we ship on Friday" matches S3 once its line breaks are collapsed.
    // If nothing matches, the evidence comes back untouched, label included, so validation can
    // report it. "final and approved" lies wholly in S5; with reach 0 the run S4 to S5 would give
    // S4 no part, so it is refused.
    const Case cases[] = {
        {"found as given", evidence("S3", "we ship on"), {evidence("S3", "we ship on")}},
        {"label, curly quotes and a line break", evidence("S3", " S3 :  \u201Cwe ship on Friday\u201D "),
            {evidence("S3", "we ship on Friday")}},
        // "." of the label pattern stops at any line terminator, so a label
        // before a broken line stays, and so does the quote.
        {"a line break after a label", evidence("S3", "S3: we ship\non Friday"),
            {evidence("S3", "S3: we ship\non Friday")}},
        {"a line separator after a label", evidence("S3", "S3: we ship\u2028on Friday"),
            {evidence("S3", "S3: we ship\u2028on Friday")}},
        {"straight quotes", evidence("S3", "S3: \"if QA agrees.\""), {evidence("S3", "if QA agrees.")}},
        {"across the end of S4 into S5 (same speaker)", evidence("S4", "for the launch are final and approved"),
            {evidence("S4", "for the launch are"), evidence("S5", "final and approved")}},
        {"across S4 and S5 of different speakers", evidence("S4", "for the launch are final and approved"),
            {evidence("S4", "for the launch are final and approved")},
            {"Ana", "Bo", "Bo", "Ana", "Bo", "Bo", "Bo", "Cy", "Ana"}},
        {"cited S4, found only in S6 (distance 2)", evidence("S4", "the copy by Tuesday"),
            {evidence("S6", "the copy by Tuesday")}},
        {"cited S4, found only in S7 (distance 3)", evidence("S4", "Anything else?"),
            {evidence("S7", "Anything else?")}},
        {"cited S4, found only in S8 (distance 4)", evidence("S4", "a heads-up first"),
            {evidence("S4", "a heads-up first")}},
        {"cited S4, found only in S1 (distance 3)", evidence("S4", "morning all"), {evidence("S1", "morning all")}},
        {"a wider reach finds it", evidence("S4", "a heads-up first"), {evidence("S8", "a heads-up first")}, {}, 4},
        {"reach 0 keeps to the cited run", evidence("S4", "the copy by Tuesday"),
            {evidence("S4", "the copy by Tuesday")}, {}, 0},
        {"a run must give every source a part", evidence("S4", "final and approved"),
            {evidence("S4", "final and approved")}, {}, 0},
        {"longest run 1 does not join sources", evidence("S4", "are final"), {evidence("S4", "are final")}, {}, 3, 1},
        {"unknown source", evidence("S42", "we ship on"), {evidence("S42", "we ship on")}},
        {"empty after cleaning", evidence("S3", "S3: \u201C \u201D"), {evidence("S3", "S3: \u201C \u201D")}},
        {"case matters", evidence("S3", "WE SHIP"), {evidence("S3", "WE SHIP")}},
        {"not found anywhere keeps it uncleaned", evidence("S3", "S3: \u201Cwe sail\u201D"),
            {evidence("S3", "S3: \u201Cwe sail\u201D")}},
        {"a reach below 0 searches nothing", evidence("S4", "the copy by Tuesday"),
            {evidence("S4", "the copy by Tuesday")}, {}, -1},
        {"a longest run below 1 searches nothing", evidence("S4", "the copy by Tuesday"),
            {evidence("S4", "the copy by Tuesday")}, {}, 3, 0},
        {"an enormous reach stays within the list", evidence("S4", "Thanks, bye."), {evidence("S9", "Thanks, bye.")},
            {}, std::numeric_limits<int>::max(), std::numeric_limits<int>::max()},
    };
    for (const Case &c : cases) {
        const QList<NoteSource> sources = sourceList(texts, c.speakers.empty() ? speakers : c.speakers);
        // Owner and due are filled in so the checks below can show that repair changes evidence
        // alone.
        const NoteItem given = noteItem(NoteItem::Kind::Action, "T", {c.given}, u8("Ana"), u8("Friday"));
        const NoteItem repaired = G::repairEvidence(given, sources, c.reach, c.maxRun);
        EXPECT_EQ(repaired.evidence, c.expected) << c.name;
        EXPECT_EQ(repaired.text, given.text);
        EXPECT_EQ(repaired.owner, given.owner);
        EXPECT_EQ(repaired.due, given.due);
    }
    // With no sources there is nothing to search, and the evidence is returned as given.
    EXPECT_EQ(G::repairEvidence(noteItem(NoteItem::Kind::Summary, "T", {evidence("S1", "x")}), {}, 3, 4).evidence,
        (QList<NoteEvidence>{evidence("S1", "x")}));
}

TEST(NoteGrounding, RepairSearchesNearerRunsAndShorterRunsFirst)
{
    struct Case {
        const char *name;
        std::vector<const char *> texts;
        NoteEvidence given;
        QList<NoteEvidence> expected;
    };
    // Single sources are tried at each distance before runs of two, and so on upwards. "we go now"
    // cited at S2 therefore moves to S5, three places away, although S2 and S3 together contain
    // it. At equal distance the lower number wins: from S3, S2 comes before S4. A run may pass
    // through a middle source only by taking all of it, as "c d" shows.
    const Case cases[] = {
        {"the lower of two at one distance", {"x", "go now", "y", "go now", "z"}, evidence("S3", "go now"),
            {evidence("S2", "go now")}},
        {"a nearer source before a farther one", {"go now", "x", "y", "go now", "z"}, evidence("S3", "go now"),
            {evidence("S4", "go now")}},
        {"one source far away before a run of two at the cited one", {"x", "we go", "now", "z", "we go now"},
            evidence("S2", "we go now"), {evidence("S5", "we go now")}},
        {"a run of three through a whole middle source", {"a b", "c d", "e f", "g"}, evidence("S1", "b c d e"),
            {evidence("S1", "b"), evidence("S2", "c d"), evidence("S3", "e")}},
        {"one evidence becomes four", {"one", "two", "three", "four", "five"}, evidence("S1", "one two three four"),
            {evidence("S1", "one"), evidence("S2", "two"), evidence("S3", "three"), evidence("S4", "four")}},
        {"a run of five is too long", {"one", "two", "three", "four", "five"},
            evidence("S1", "one two three four five"), {evidence("S1", "one two three four five")}},
    };
    for (const Case &c : cases) {
        const NoteItem repaired
            = G::repairEvidence(noteItem(NoteItem::Kind::Summary, "T", {c.given}), sourceList(c.texts), 3, 4);
        EXPECT_EQ(repaired.evidence, c.expected) << c.name;
    }
    // Every evidence of an item is repaired in order.
    const NoteItem two = G::repairEvidence(
        noteItem(NoteItem::Kind::Summary, "T", {evidence("S1", "S1: a b"), evidence("S2", "x"), evidence("S1", "b c")}),
        sourceList({"a b", "c d"}), 3, 4);
    // Three pieces of evidence become four, in place: the label is dropped from the first, "x" is
    // not found and stays, and "b c" is split at the border between S1 and S2.
    EXPECT_EQ(two.evidence,
        (QList<NoteEvidence>{evidence("S1", "a b"), evidence("S2", "x"), evidence("S1", "b"), evidence("S2", "c")}));
}

TEST(NoteGrounding, RepairAndValidationCompareTextAsUnicode)
{
    // Decomposed in the transcript, composed in the quote, and the other way.
    const QList<NoteSource> sources = sourceList({"Jose\u0301 will call the caf\u00E9.", "Then Zo\u00EB"});
    // The transcript writes the name as "e" plus U+0301 and the quote as the single U+00E9, with
    // the reverse for the other word. Both spellings are canonically equal in Unicode.
    const NoteItem composed
        = noteItem(NoteItem::Kind::Summary, "T", {evidence("S1", "Jos\u00E9 will call the cafe\u0301")});
    const NoteItem repaired = G::repairEvidence(composed, sources, 3, 4);
    // QString compares code units, so this shows that a quote found in its cited source keeps its
    // own spelling. In the run below, the parts take the transcript's spelling instead.
    EXPECT_EQ(repaired.evidence, composed.evidence);
    EXPECT_FALSE(validationFailure({repaired}, sources));
    // Across a run, the parts are the transcript's own characters.
    const NoteItem across = G::repairEvidence(
        noteItem(NoteItem::Kind::Summary, "T", {evidence("S1", "caf\u00E9. Then Zoe\u0308")}), sources, 3, 4);
    ASSERT_EQ(across.evidence.size(), 2);
    EXPECT_EQ(across.evidence[0].quote, u8("caf\u00E9."));
    EXPECT_EQ(across.evidence[1].quote, u8("Then Zo\u00EB"));
    EXPECT_FALSE(validationFailure({across}, sources));

    // A quote never ends inside a character: "Jose" is not in "José".
    for (const char *quote : {"Jose", "\u0301 will"}) {
        // Repair must not settle for a match that cuts the accented letter, so the quote stays as
        // it is and validation then rejects it.
        const NoteItem cut
            = G::repairEvidence(noteItem(NoteItem::Kind::Summary, "T", {evidence("S1", quote)}), sources, 3, 4);
        EXPECT_EQ(cut.evidence, (QList<NoteEvidence>{evidence("S1", quote)})) << quote;
        EXPECT_TRUE(validationFailure({cut}, sources)) << quote;
    }
    // The joined family emoji is one character: quoting just its first figure cuts it and fails,
    // while quoting the whole sequence passes.
    const QList<NoteSource> emoji = sourceList({"ok \U0001F469\u200D\U0001F469\u200D\U0001F467 done"});
    EXPECT_TRUE(validationFailure({noteItem(NoteItem::Kind::Summary, "T", {evidence("S1", "ok \U0001F469")})}, emoji));
    EXPECT_FALSE(validationFailure(
        {noteItem(NoteItem::Kind::Summary, "T", {evidence("S1", "ok \U0001F469\u200D\U0001F469\u200D\U0001F467")})},
        emoji));
}

TEST(NoteGrounding, ValidateThrowsForTheFirstItemThatFails)
{
    using K = NoteItem::Kind;
    using F = NotesFailure::Kind;
    // S1 mentions Ana but is spoken by Bo, and S2 is in the first person with the speaker written
    // "ana". This separates support by name from support by speaker.
    const QList<NoteSource> sources = sourceList(
        {"Ana will send it by next Friday.", "I'll send it.", "Banana bread, anyone?", "Done.", "I will review it."},
        {"Bo", "ana", "Cy", "Bo", "Bo"});
    const auto pass = std::optional<std::pair<F, QString>>();
    // The detail is part of the expectation: the source label for a bad quote, the item's text for
    // a summary or decision carrying an assignment, and the unsupported owner or due value for an
    // action.
    const auto fail = [](F kind, const char *detail) { return std::optional(std::pair{kind, u8(detail)}); };
    struct Case {
        const char *name;
        QList<NoteItem> items;
        std::optional<std::pair<F, QString>> expected;
    };
    // An owner needs a quote that names them as a whole phrase, or one in which they commit
    // themselves in the first person. Speaking is not enough: in the last case Bo speaks S1, but
    // the quote "Ana" commits him to nothing. A due date must stand in the quote itself, so
    // "Friday" fails with "Ana will send it" although S1 goes on to mention it. Summaries and
    // decisions may carry neither field, not even an empty one.
    const Case cases[] = {
        {"a summary with a quote", {noteItem(K::Summary, "Sending", {evidence("S1", "send  it")})}, pass},
        {"no items", {}, pass},
        {"blank text", {noteItem(K::Summary, " \n", {evidence("S1", "send it")})},
            fail(F::InvalidEvidence, "missing claim or citation")},
        {"no evidence", {noteItem(K::Decision, "D", {})}, fail(F::InvalidEvidence, "missing claim or citation")},
        {"unknown source", {noteItem(K::Summary, "T", {evidence("S9", "send it")})},
            fail(F::InvalidEvidence, "quote does not match S9")},
        {"blank quote", {noteItem(K::Summary, "T", {evidence("S1", " ")})},
            fail(F::InvalidEvidence, "quote does not match S1")},
        {"quote elsewhere", {noteItem(K::Summary, "T", {evidence("S2", "Ana will")})},
            fail(F::InvalidEvidence, "quote does not match S2")},
        {"second quote fails", {noteItem(K::Summary, "T", {evidence("S1", "Ana"), evidence("S4", "Done!")})},
            fail(F::InvalidEvidence, "quote does not match S4")},
        {"decision with an owner", {noteItem(K::Decision, "We ship", {evidence("S1", "Ana")}, u8("Ana"))},
            fail(F::UnsupportedAssignment, "We ship")},
        {"summary with an empty due", {noteItem(K::Summary, "Sum", {evidence("S1", "Ana")}, std::nullopt, u8(""))},
            fail(F::UnsupportedAssignment, "Sum")},
        {"owner named in the quote", {noteItem(K::Action, "Send", {evidence("S1", "Ana will send it")}, u8("Ana"))},
            pass},
        {"owner in another case", {noteItem(K::Action, "Send", {evidence("S1", "Ana will send it")}, u8("ANA"))}, pass},
        {"owner speaking in the first person",
            {noteItem(K::Action, "Send", {evidence("S2", "I'll send it")}, u8("Ana"))}, pass},
        {"first person of another speaker",
            {noteItem(K::Action, "Review", {evidence("S5", "I will review it")}, u8("Ana"))},
            fail(F::UnsupportedAssignment, "Ana")},
        {"owner only inside a word", {noteItem(K::Action, "Bake", {evidence("S3", "Banana bread")}, u8("Ana"))},
            fail(F::UnsupportedAssignment, "Ana")},
        {"one supporting quote of two is enough",
            {noteItem(K::Action, "Send", {evidence("S3", "Banana bread"), evidence("S1", "Ana will")}, u8("Ana"))},
            pass},
        {"empty owner", {noteItem(K::Action, "Send", {evidence("S1", "Ana will")}, u8(""))},
            fail(F::UnsupportedAssignment, "")},
        {"blank owner", {noteItem(K::Action, "Send", {evidence("S4", "Done.")}, u8("  "))},
            fail(F::UnsupportedAssignment, "  ")},
        {"due in the quote",
            {noteItem(K::Action, "Send", {evidence("S1", "by next Friday")}, std::nullopt, u8("next  Friday"))}, pass},
        {"due only inside a word",
            {noteItem(K::Action, "Send", {evidence("S1", "by next Friday")}, std::nullopt, u8("Fri"))},
            fail(F::UnsupportedAssignment, "Fri")},
        {"due not quoted",
            {noteItem(K::Action, "Send", {evidence("S1", "Ana will send it")}, std::nullopt, u8("Friday"))},
            fail(F::UnsupportedAssignment, "Friday")},
        {"empty due", {noteItem(K::Action, "Send", {evidence("S1", "Ana will")}, u8("Ana"), u8(""))},
            fail(F::UnsupportedAssignment, "")},
        {"blank due", {noteItem(K::Action, "Send", {evidence("S4", "Done.")}, std::nullopt, u8("\t"))},
            fail(F::UnsupportedAssignment, "\t")},
        {"an action without owner or date", {noteItem(K::Action, "Send", {evidence("S4", "Done.")})}, pass},
        {"the first failing item is reported",
            {noteItem(K::Summary, "ok", {evidence("S4", "Done.")}),
                noteItem(K::Action, "a", {evidence("S1", "Ana")}, u8("Bo")), noteItem(K::Summary, "", {})},
            fail(F::UnsupportedAssignment, "Bo")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(validationFailure(c.items, sources), c.expected) << c.name;

    try {
        G::validate({noteItem(K::Summary, "T", {evidence("S9", "x")})}, sources);
        ADD_FAILURE();
    } catch (const NotesFailure &failure) {
        // Pins the full sentence to show how the detail is embedded in the message.
        EXPECT_EQ(failure.message(),
            u8("Generated notes failed the source check: quote does not match S9. The previous draft was kept."));
    }
}

TEST(NoteGrounding, FirstPersonCommitmentsSupportTheSpeakerAsOwner)
{
    const std::pair<const char *, bool> cases[] = {
        {"I will send it", true},
        {"I\u2019ll send it", true},
        {"i'll send it", true},
        {"I am going to send it", true},
        {"I'm going to send it", true},
        {"I\u2019m going to", true},
        {"I commit to sending it", true},
        {"I take responsibility", true},
        {"so I will", true},
        {"AI will send it", false},
        {"I willingly help", false},
        {"I might send it", false},
        {"you will send it", false},
        {"I'llx", false},
    };
    for (const auto &[quote, supported] : cases) {
        // The source text is the quote itself, so the quote check passes and a failure can come
        // just from the owner. No quote names the owner, which leaves the first-person rule as the
        // one possible support.
        const QList<NoteSource> sources = sourceList({quote}, {"Zo\u00EB"});
        // The owner is written with a capital U+00CB and the speaker with a small U+00EB, so the
        // names must be compared ignoring case beyond ASCII as well.
        const auto failure = validationFailure(
            {noteItem(NoteItem::Kind::Action, "Send", {evidence("S1", quote)}, u8("zo\u00CB"))}, sources);
        EXPECT_EQ(!failure.has_value(), supported) << quote;
    }
}

TEST(NoteGrounding, ContainsPhraseMatchesWholePhrasesIgnoringCase)
{
    // A match fails when a letter or digit touches it on either side: "5 May" is not found in "15
    // May", nor "ana" in "ana1". Punctuation may touch it or be part of it, as in "(Ana)" and "C++
    // (v2)". A blank phrase matches nothing. U+0130 is included because its full lower-case form
    // is two code points, so ignoring case can change the length of the text.
    const std::tuple<const char *, const char *, bool> cases[] = {
        {"ask ana, please", "Ana", true},
        {"Ana will do it", "ana", true},
        {"banana bread", "Ana", false},
        {"Anabel", "Ana", false},
        {"ana1", "ana", false},
        {"\u00C4ana", "ana", false}, // a non-ASCII letter touches it
        {"(Ana)", "Ana", true},
        {"by next\nFriday", "next  Friday", true},
        {"on 15 May", "5 May", false},
        {"release C++ (v2) now", "C++ (v2)", true},
        {"a.b", "a.b", true},
        {"axb", "a.b", false}, // literal, not a pattern
        {"Zoe\u0308 will", "Zo\u00EB", true},
        {"Zoe\u0301", "Zoe", false}, // the accent is part of the letter
        {"hi \U0001F600!", "\U0001F600", true},
        {"anything.", "", false},
        {"anything.", "  ", false},
        {"", "a", false},
        {"\u0130stanbul", "\u0130stanbul", true},
    };
    // The first argument is the text searched and the second the phrase; swapping them would still
    // compile, as both are strings.
    for (const auto &[text, phrase, found] : cases)
        EXPECT_EQ(G::containsPhrase(u8(text), u8(phrase)), found) << text << " / " << phrase;
}
