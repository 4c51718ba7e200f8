/*
 * Checks an in-memory search over meeting titles and transcripts, and the number that tells
 * whether a meeting's searched text has changed. The tests build small meetings by hand or large
 * ones from fixtures, ask an index whether a query occurs in them, and mostly repeat the question
 * for the compact form of the transcript. An index keeps an entry per meeting id, so two forms of
 * one meeting go into separate indexes. Later tests hold the index to a plain reference: a scan
 * meeting by meeting, pieces cut from the text, or a second index that reads another form.
 */
#include "MeetingFixtures.h"
#include "presentation/SearchIndex.h"
#include "presentation/TranscriptSignature.h"

#include <gtest/gtest.h>

#include <random>

using namespace kolvi;

namespace {

// Turns follow one another without a gap, two seconds each: three texts run 0 to 2, 2 to 4 and 4
// to 6. Each turn gets a fresh random id, so no test may rely on a particular one.
Meeting meeting(const char *title, std::initializer_list<const char *> turns)
{
    Meeting m(QString::fromUtf8(title));
    double at = 0;
    for (const char *text : turns) {
        m.turns.append(TranscriptTurn(QUuid::createUuid(), at, at + 2, QStringLiteral("Speaker 1"),
                                      QString::fromUtf8(text)));
        at += 2;
    }
    return m;
}

// The same meeting with its transcript compact, as the library reads it
// from disk: the index then reads its words where the meeting keeps them.
Meeting compacted(Meeting m)
{
    // The parameter is a copy, so the caller's meeting keeps its form and both can be searched
    // side by side.
    m.turns.squeeze();
    return m;
}

struct QueryCase {
    const char *query;
    bool matches;
};

// Each case for the meeting as given and for its compact form (in an index
// of its own: the two have one id).
void expectMatches(SearchIndex &index, const Meeting &m, std::initializer_list<QueryCase> cases)
{
    SearchIndex compactIndex;
    const Meeting compact = compacted(m);
    for (const QueryCase &c : cases) {
        // Names the query in a failure, since the expectations below share their lines among all
        // cases.
        SCOPED_TRACE(c.query);
        EXPECT_EQ(index.matches(m, QString::fromUtf8(c.query)), c.matches);
        EXPECT_EQ(compactIndex.matches(compact, QString::fromUtf8(c.query)), c.matches) << "compact";
    }
}

TEST(SearchIndex, AnEmptyQueryMatchesEveryMeeting)
{
    SearchIndex index;
    // A null title and no turns leave no text at all, and the empty query must match even that.
    EXPECT_TRUE(index.matches(Meeting(QString()), QString()));
    EXPECT_TRUE(index.matches(meeting("Budget", {"numbers"}), QString()));
}

TEST(SearchIndex, IgnoresLetterCaseButNotAccentsOrEncodingForms)
{
    SearchIndex index;
    const Meeting m = meeting("Budget Review with JOSÉ", {"Zoë sends the ROADMAP.", "Straße und Ärger"});
    expectMatches(index, m, {{"budget", true}, {"BUDGET REVIEW", true}, {"josé", true},
                          {"jose", false}, {"zoë", true}, {"ZOË", true}, {"zoe", false},
                          {"zoe\u0308", false}, // e and a combining diaeresis: another encoding
                          {"roadmap.", true}, {"ärger", true}, {"arger", false},
                          {"strasse", false}, {"review with", true}, {"reviews", false}});
}

TEST(SearchIndex, SearchesOnlyTheTitleAndTheShownTurnText)
{
    SearchIndex index;
    Meeting m = meeting("Planning", {"we ship on friday", "the budget is fine"});
    // A correction replaces the recognised words for the search: "forecast" is found in this turn
    // and "budget" no longer is.
    m.turns[1].editedText = QStringLiteral("the forecast is fine");
    // Neither the name given here nor the label "Speaker 1" that the turns carry may be found.
    m.speakerNames = QMap<QString, QString>{{QStringLiteral("Speaker 1"), QStringLiteral("Margarethe")}};
    m.notes = QStringLiteral("remember the invoice");
    m.importedContent = QStringLiteral("imported agenda");
    GeneratedNotes draft;
    NoteItem item;
    item.kind = NoteItem::Kind::Summary;
    item.text = QStringLiteral("decided on pricing");
    draft.items.append(item);
    m.generatedNotes = draft;
    expectMatches(index, m, {{"planning", true}, {"friday", true}, {"forecast", true},
                          {"budget", false}, {"margarethe", false}, {"speaker", false},
                          {"invoice", false}, {"agenda", false}, {"pricing", false}});
}

TEST(SearchIndex, AQuerySpansTurnsOnlyWithALineFeed)
{
    SearchIndex index;
    // The searched text is the title and the turns joined by line feeds, "sync\nfirst alpha\nbeta
    // second" in lower case, so a space in the query cannot stand for the break between two turns.
    const Meeting m = meeting("Sync", {"first alpha", "beta second"});
    EXPECT_FALSE(index.matches(m, QStringLiteral("alpha beta")));
    EXPECT_TRUE(index.matches(m, QStringLiteral("alpha\nbeta")));
    EXPECT_TRUE(index.matches(m, QStringLiteral("sync\nfirst")));
}

TEST(SearchIndex, AChangedMeetingIsSearchedAsItIsNow)
{
    SearchIndex index;
    // One index and one meeting id serve the whole test, so an entry left over from an earlier
    // state would give wrong answers below.
    Meeting m = meeting("Old title", {"the recognised words"});
    EXPECT_TRUE(index.matches(m, QStringLiteral("old")));
    EXPECT_TRUE(index.matches(m, QStringLiteral("recognised")));

    // Nothing tells the index about this change; matches() has to notice it from the meeting it is
    // handed.
    m.title = QStringLiteral("New title");
    EXPECT_TRUE(index.matches(m, QStringLiteral("new title")));
    EXPECT_FALSE(index.matches(m, QStringLiteral("old")));

    m.turns[0].editedText = QStringLiteral("the corrected words");
    EXPECT_TRUE(index.matches(m, QStringLiteral("corrected")));
    EXPECT_FALSE(index.matches(m, QStringLiteral("recognised")));

    // Without its correction the turn shows the recognised words again, so the text returns to an
    // earlier state and must be found as such.
    m.turns[0].editedText.reset();
    EXPECT_TRUE(index.matches(m, QStringLiteral("recognised")));
}

TEST(SearchIndex, ShortQueriesAndQueriesLongerThanTheText)
{
    SearchIndex index;
    // The text is "q3\nok", five characters. "3\no" crosses the break, "k\n" fails because no line
    // feed follows the last turn, and "q3\nok\nmore" is longer than the whole text.
    const Meeting m = meeting("Q3", {"ok"});
    expectMatches(index, m, {{"q", true}, {"3", true}, {"q3", true}, {"3\no", true},
                          {"x", false}, {"k\n", false}, {"q3\nok\nmore", false}});
}

TEST(TranscriptSignature, ChangesWithTurnsCorrectionsNamesAndTitleOnly)
{
    Meeting base = meeting("Sync", {"one", "two", "three", "four"});
    // One middle turn starts out corrected, so the cases can alter or remove a correction and can
    // compare a corrected middle turn with an uncorrected one.
    base.turns[1].editedText = QStringLiteral("TWO");
    base.speakerNames = QMap<QString, QString>{{QStringLiteral("Speaker 1"), QStringLiteral("Ana")}};
    const quint64 before = TranscriptSignature::of(base);
    EXPECT_EQ(TranscriptSignature::of(base), before);

    struct Case {
        const char *name;
        std::function<void(Meeting &)> change;
        bool changes;
    };
    // A new id counts on the first turn, the last turn and a corrected turn, but not on an
    // uncorrected one in between: turn 2 gives false and turn 1 gives true. An empty correction is
    // still a correction, so it differs from having none, just as an empty name map differs from
    // an absent one.
    const Case cases[] = {
        {"turn added", [](Meeting &m) { m.turns.append(m.turns[1]); }, true},
        {"turn removed", [](Meeting &m) { m.turns.removeLast(); }, true},
        {"first turn replaced", [](Meeting &m) { m.turns[0].id = QUuid::createUuid(); }, true},
        {"last turn replaced", [](Meeting &m) { m.turns[3].id = QUuid::createUuid(); }, true},
        {"turn corrected", [](Meeting &m) { m.turns[0].editedText = QStringLiteral("uno"); }, true},
        {"correction changed", [](Meeting &m) { m.turns[1].editedText = QStringLiteral("Two"); }, true},
        {"correction removed", [](Meeting &m) { m.turns[1].editedText.reset(); }, true},
        {"empty correction", [](Meeting &m) { m.turns[0].editedText = QString(); }, true},
        {"speaker named", [](Meeting &m) { m.speakerNames->insert(QStringLiteral("Speaker 2"), QStringLiteral("Bo")); },
         true},
        {"name changed", [](Meeting &m) { (*m.speakerNames)[QStringLiteral("Speaker 1")] = QStringLiteral("Eva"); },
         true},
        {"names absent", [](Meeting &m) { m.speakerNames.reset(); }, true},
        {"names empty", [](Meeting &m) { m.speakerNames->clear(); }, true},
        {"title changed", [](Meeting &m) { m.title = QStringLiteral("Sync 2"); }, true},
        {"recognised words", [](Meeting &m) { m.turns[0].originalText = QStringLiteral("uno"); }, false},
        {"speaker label", [](Meeting &m) { m.turns[0].speaker = QStringLiteral("Speaker 9"); }, false},
        {"times", [](Meeting &m) { m.turns[3].end = 99; }, false},
        {"uncorrected middle turn id", [](Meeting &m) { m.turns[2].id = QUuid::createUuid(); }, false},
        {"corrected middle turn id", [](Meeting &m) { m.turns[1].id = QUuid::createUuid(); }, true},
        {"notes and status",
         [](Meeting &m) {
             m.notes = QStringLiteral("mine");
             m.status = QStringLiteral("Transcribed");
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps the changes from piling up.
        Meeting changed = base;
        c.change(changed);
        EXPECT_EQ(TranscriptSignature::of(changed) != before, c.changes);
    }
}

TEST(TranscriptSignature, NoTurnsAndNoNamesDifferFromEmptyValues)
{
    Meeting empty(QStringLiteral("Sync"));
    Meeting withNames = empty;
    // The map is present but holds no names, while in the other meeting it is absent.
    withNames.speakerNames = QMap<QString, QString>{};
    EXPECT_NE(TranscriptSignature::of(empty), TranscriptSignature::of(withNames));
    Meeting withTurn = empty;
    // The added turn has a null id and no words, so its presence alone has to change the
    // signature.
    withTurn.turns.append(TranscriptTurn(QUuid(), 0, 1, QStringLiteral("Speaker 1"), QString()));
    EXPECT_NE(TranscriptSignature::of(empty), TranscriptSignature::of(withTurn));
}

} // namespace

namespace {

// A library of several megabytes is scanned on several threads; it must
// find what one meeting at a time finds, in the library's order.
TEST(SearchIndex, ALargeLibraryGivesTheSameMatchesAsEachMeetingAlone)
{
    SearchIndex index;
    QList<QUuid> order;
    std::vector<Meeting> library;
    for (int i = 0; i < 100; ++i) {
        // About 50 KB of text: a short call's turns said twelve times over.
        Meeting m = fixtures::realisticMeeting(60, unsigned(i));
        m.generatedNotes.reset();
        // Taken before the loops, because they append to m.turns while going through these turns.
        const QList<TranscriptTurn> call = m.turns;
        for (int round = 1; round < 12; ++round) {
            for (TranscriptTurn turn : call) {
                // Repeated turns need ids of their own, or one meeting would hold twelve turns
                // under one id.
                turn.id = QUuid::createUuid();
                m.turns.append(turn);
            }
        }
        // True for i = 3, 10, 17 and so on up to 94, which makes 14 of the 100 meetings.
        if (i % 7 == 3) // at the very end of the text, so every byte is read
            m.turns.last().editedText = m.turns.last().originalText + QStringLiteral(" Kestrel launch");
        index.update(m);
        // Prepending puts the meeting added last first, so the library's order is the reverse of
        // the vector's; the expected list below therefore walks the vector backwards.
        order.prepend(m.id);
        library.push_back(std::move(m));
    }
    index.setOrder(order);

    for (const char *query : {"kestrel launch", "kestrel", "budget roadmap friday", "weekly sync 14", "zz"}) {
        SCOPED_TRACE(query);
        QList<QUuid> expected;
        for (auto it = library.crbegin(); it != library.crend(); ++it) {
            if (index.matches(*it, QString::fromUtf8(query)))
                expected.append(it->id);
        }
        // An empty search in between keeps one listed query from directly following another, so
        // each starts from the same state.
        index.search(QString());
        EXPECT_EQ(index.search(QString::fromUtf8(query)), expected);
    }
    // The 14 meetings whose last turn was given the extra words, found with a capital letter in
    // the query.
    EXPECT_EQ(index.search(QStringLiteral("Kestrel")).size(), 14);
}

} // namespace

namespace {

// Words in a row rule out meetings by the whole words between others; a
// query's first and last word may be parts of longer words, and white
// space must be the same.
TEST(SearchIndex, WordsInARowMatchWhereverTheQueryCutsTheOuterWords)
{
    SearchIndex index;
    const Meeting m = meeting("Budget roadmap Friday", {"next  week okay", "so\tit goes"});
    // "get roadmap fri" matches because "roadmap" stands whole between the end of "budget" and the
    // start of "friday". "fridays" asks for more than the text has, "roadmap friday " wants a
    // space where a line feed follows, and "friday\nnext week" has one space where the text has
    // two.
    expectMatches(index, m, {{"budget roadmap friday", true}, {"get roadmap fri", true},
                          {"et roadmap fr", true}, {"t roadmap f", true}, {" roadmap friday", true},
                          {"roadmap friday\nnext", true}, {"friday\nnext  week", true},
                          {"udget roadmap friday\nnex", true}, {"next  week okay\nso\tit", true},
                          {"friday\nnext week", false}, {"roadmap friday ", false},
                          {"budget friday roadmap", false}, {"budget roadmap fridays", false},
                          {"xbudget roadmap friday", false}, {"okay so it", false}});
}

// Whatever the filter rules out, a piece of the text itself is always
// found, in whichever letter case it is typed, whether the transcript is
// compact or not, corrected or not.
TEST(SearchIndex, EveryPieceOfTheTextIsFound)
{
    Meeting corrected = fixtures::realisticMeeting(300, 7);
    // Accented letters and a double space put pieces outside plain ASCII and across uneven white
    // space. A ß would not do here: its upper case is SS, which the search does not take for ß.
    corrected.turns[5].editedText = QStringLiteral("Zoë and José fix the ROADMAP  twice");
    for (const Meeting &m : {corrected, compacted(corrected), compacted(fixtures::realisticMeeting(300, 8))}) {
        // A new index each time, since the first two meetings share an id.
        SearchIndex index;
        // Rebuilds the searched text by hand: the title, then each turn's shown text after a line
        // feed.
        QString text = m.title;
        for (const TranscriptTurn &turn : m.turns)
            text += u'\n' + turn.text();
        // The fixed seed repeats the same sequence of numbers on every run, so a failing piece can
        // be found again.
        std::mt19937 random(11);
        for (int i = 0; i < 2000; ++i) {
            const auto length = std::uniform_int_distribution<qsizetype>(1, 40)(random);
            // Both bounds are included. With 1000 characters and a length of 40 the last start is
            // 960, so mid() returns the full length. The text must have at least 40 characters, or
            // the range could turn negative.
            const auto start = std::uniform_int_distribution<qsizetype>(0, text.size() - length)(random);
            QString piece = text.mid(start, length);
            if (i % 3 == 1)
                piece = piece.toUpper();
            ASSERT_TRUE(index.matches(m, piece)) << piece.toStdString();
        }
    }
}

// Read where the meeting keeps it, a compact transcript is searched exactly
// as its lower-cased copy would be: for every character, also those whose
// lower case is longer, plain ASCII, or differs in its UTF-8 length, and for
// queries that begin inside or outside ASCII.
TEST(SearchIndex, ACompactTranscriptFindsWhatItsLowerCasedCopyFinds)
{
    const Meeting m = meeting("Ärger im Büro", {
        "İstanbul ist schön, Straße und ΣΊΣΥΦΟΣ",
        "The KELVIN \u212A scale, \u212Bngström units and the \u01C5emal rule",
        "Zoë sends the ROADMAP; José reviews it. ÉCOLE, École, e\u0301cole",
        "emoji \U0001F600 and ＦＵＬＬＷＩＤＴＨ letters",
    });
    const Meeting special = meeting("Kelvin", {"KELVIN \u212A alone"});
    const Meeting plain = meeting("Plain", {"Zoë and José, ÄRGER im BÜRO, ＦＵＬＬＷＩＤＴＨ", "ΣΊΣΥΦΟΣ, Straße",
                                             "\u212Bngström \u01C5emal rule", "ÉCOLE, e\u0301cole \U0001F600"});
    // "büro\ni" ends inside the lower case of İ, after its i and before the combining dot.
    // "rule\nzoë" crosses from one turn to the next, and "xylophone" occurs in none of the
    // meetings.
    const char *queries[] = {
        "i\u0307stanbul", "istanbul", "straße", "σίσυφος", "ΣΊΣΥΦΟΣ", "kelvin k", "kelvin \u212A", "k scale",
        "\u212Bngström", "ångström", "\u01C6emal", "\u01C5emal", "zoë", "ZOË", "école", "ÉCOLE", "e\u0301cole",
        "\U0001F600", "ｆｕｌｌ", "ＦＵＬＬ", "ärger im büro", "ÄRGER", "büro\ni", "rule\nzoë", "roadmap;", "s",
        "xylophone",
    };
    for (const Meeting &subject : {m, special, plain}) {
        SCOPED_TRACE(subject.title.toStdString());
        SearchIndex folded;
        SearchIndex direct;
        const Meeting compact = compacted(subject);
        for (const char *query : queries) {
            SCOPED_TRACE(query);
            const QString text = QString::fromUtf8(query);
            // Compares the two readings with each other rather than with a fixed answer, so a
            // mistake common to both would pass here; the tests above state the answers
            // themselves.
            EXPECT_EQ(direct.matches(compact, text), folded.matches(subject, text));
        }
    }
}

// An hour of a compact transcript is not copied into the index: its entry
// keeps the bit set and a lower-cased title, a plain one a lower-cased copy
// of the whole text.
TEST(SearchIndex, ACompactTranscriptIsSearchedWhereTheMeetingKeepsIt)
{
    const Meeting hour = fixtures::realisticMeeting(800, 3);
    const qint64 textBytes = compacted(hour).turns.recognisedUtf8().size();
    // Makes sure the transcript is long enough for the limits below to mean something.
    ASSERT_GT(textBytes, 40'000);

    SearchIndex index;
    index.update(compacted(hour));
    const qint64 compactEntry = index.memoryBytes();
    // For 48,000 bytes of text the entry has to stay below 12,000, which a copy of the words could
    // not.
    EXPECT_LT(compactEntry, textBytes / 4);
    EXPECT_TRUE(index.matches(compacted(hour), QStringLiteral("Weekly SYNC 3")));

    Meeting other = hour;
    // With a new id this becomes a second entry instead of replacing the first, so the growth in
    // memory is the size of the uncompacted entry.
    other.id = QUuid::createUuid();
    index.update(other);
    EXPECT_GT(index.memoryBytes() - compactEntry, textBytes);
}

} // namespace
