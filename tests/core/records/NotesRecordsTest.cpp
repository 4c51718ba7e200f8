/*
 * Checks the note records at their edges: how an item is identified, which model answers decode,
 * what a new draft carries, and which sentence a failure shows. Item tests build values directly,
 * while response tests push JSON text through the decoder and once back through the writer. The
 * tests share no state and can run in any order. Expected strings are spelled out literally, so a
 * change in wording, separators or prompt version has to be made here too.
 */
#include "json/JsonReader.h"
#include "json/JsonWriter.h"
#include "notes/NoteResponse.h"
#include "notes/NotesFailure.h"
#include "records/GeneratedNotes.h"

#include <gtest/gtest.h>

using namespace kolvi;

namespace {

// Leaves the evidence at its default, so tests can name just the fields that take part in the id.
// Owner and due stay absent unless passed, which is not the same value as present but empty.
NoteItem item(NoteItem::Kind kind, const char *text, std::optional<QString> owner = std::nullopt,
              std::optional<QString> due = std::nullopt)
{
    NoteItem i;
    i.kind = kind;
    i.text = QString::fromUtf8(text);
    i.owner = std::move(owner);
    i.due = std::move(due);
    return i;
}

} // namespace

TEST(NoteItem, IdJoinsKindTextOwnerAndDue)
{
    using K = NoteItem::Kind;
    EXPECT_EQ(item(K::Action, "T", QStringLiteral("O")).id(), QStringLiteral("action|T|O|"));
    // Separators stay even when the parts between them are absent: a summary with neither owner
    // nor due still ends in two bars, so a part's position tells what it is.
    EXPECT_EQ(item(K::Summary, "Point").id(), QStringLiteral("summary|Point||"));
    EXPECT_EQ(item(K::Decision, "D", QStringLiteral(""), QStringLiteral("Friday")).id(),
              QStringLiteral("decision|D||Friday"));
    // An empty owner and an absent one give the same id, although the two items hold different
    // optional values.
    EXPECT_EQ(item(K::Action, "T", QStringLiteral("")).id(), item(K::Action, "T").id());
}

TEST(NoteItem, KindsAreTheirLowerCaseNamesInSectionOrder)
{
    using K = NoteItem::Kind;
    EXPECT_EQ(NoteItem::allKinds, (std::array<K, 3>{K::Summary, K::Decision, K::Action}));
    EXPECT_EQ(NoteItem::rawValue(K::Summary), QStringLiteral("summary"));
    EXPECT_EQ(NoteItem::rawValue(K::Decision), QStringLiteral("decision"));
    EXPECT_EQ(NoteItem::rawValue(K::Action), QStringLiteral("action"));
    for (const K kind : NoteItem::allKinds)
        EXPECT_EQ(NoteItem::kindFromRawValue(NoteItem::rawValue(kind)), kind);
    // The lookup is an exact match: no case folding and no trimming, so " action" with its leading
    // space is unknown.
    for (const char *other : {"Action", "ACTION", " action", "todo", ""})
        EXPECT_FALSE(NoteItem::kindFromRawValue(QString::fromLatin1(other))) << other;
}

TEST(NoteResponse, AnAnswerIsAcceptedOnlyAsAWhole)
{
    struct Case {
        const char *name;
        const char *json;
        bool readable;
    };
    // One bad element rejects the whole answer: in the two-item case the first item is valid, yet
    // the number 5 as the second one's text makes decoding throw. An empty evidence list is
    // accepted, a missing one is not.
    const Case cases[] = {
        {"good", R"({"items":[{"kind":"action","text":"Send it","owner":"Ana","due":"Friday",
            "evidence":[{"source":"S1","quote":"send it"}]}]})", true},
        {"no items", R"({"items":[]})", true},
        {"owner null, no due", R"({"items":[{"kind":"action","text":"T","owner":null,"evidence":[]}]})", true},
        {"capital kind", R"({"items":[{"kind":"Action","text":"T","evidence":[]}]})", false},
        {"no evidence", R"({"items":[{"kind":"summary","text":"T"}]})", false},
        {"one bad item of two", R"({"items":[{"kind":"summary","text":"T","evidence":[]},
            {"kind":"summary","text":5,"evidence":[]}]})", false},
        {"quote missing", R"({"items":[{"kind":"summary","text":"T","evidence":[{"source":"S1"}]}]})", false},
        {"no items key", R"({"points":[]})", false},
        {"items null", R"({"items":null})", false},
    };
    for (const Case &c : cases) {
        if (c.readable)
            EXPECT_NO_THROW(decodeJson<NoteResponse>(QByteArray(c.json))) << c.name;
        else
            EXPECT_THROW(decodeJson<NoteResponse>(QByteArray(c.json)), DecodingFailure) << c.name;
    }
    const NoteResponse nulls = decodeJson<NoteResponse>(
        QByteArray(R"({"items":[{"kind":"action","text":"T","owner":null,"evidence":[]}]})"));
    EXPECT_FALSE(nulls.items[0].owner.has_value());
    EXPECT_FALSE(nulls.items[0].due.has_value());
    const NoteResponse empties = decodeJson<NoteResponse>(
        QByteArray(R"({"items":[{"kind":"action","text":"T","owner":"","due":"","evidence":[]}]})"));
    // Comparing an optional with a plain value is false when the optional is absent, so these two
    // lines also prove that empty strings are kept as present and not turned into absent ones.
    EXPECT_EQ(empties.items[0].owner, QString());
    EXPECT_EQ(empties.items[0].due, QString());
    EXPECT_EQ(decodeJson<NoteResponse>(JsonWriter::encode(empties)), empties);
}

TEST(GeneratedNotes, NewDraftIsStampedWithTheCurrentPromptVersion)
{
    // Taken before construction, so the stamp can be equal to it when both fall on the same clock
    // tick, but never earlier as long as the clock is not set back.
    const Timestamp before = Timestamp::now();
    const GeneratedNotes notes({item(NoteItem::Kind::Summary, "S")}, {}, QString(64, u'f'), QStringLiteral("model"),
                               3);
    EXPECT_GE(notes.createdAt, before);
    EXPECT_EQ(notes.promptVersion, QStringLiteral("grounded-notes-v7-repaired-quotes"));
    EXPECT_EQ(notes.chunks, 3);
    EXPECT_FALSE(notes.droppedItems.has_value());
    // An absent count leaves its key out of the JSON altogether; it is not written as null.
    EXPECT_FALSE(JsonWriter::encode(notes).contains("droppedItems"));
}

TEST(NotesFailure, EachCaseHasItsSentence)
{
    const std::pair<NotesFailure, const char *> cases[] = {
        {NotesFailure::invalidEvidence(QStringLiteral("missing claim or citation")),
         "Generated notes failed the source check: missing claim or citation. The previous draft was kept."},
        {NotesFailure::unsupportedAssignment(QStringLiteral("owner \u201CBob\u201D")),
         "The model assigned an unsupported owner or date: owner \u201CBob\u201D. The previous draft was kept."},
        {NotesFailure::emptyTranscript(), "A timestamped transcript is needed before generating notes."},
        {NotesFailure::incomplete(),
         "The model did not finish its structured response. The previous draft was kept."},
        {NotesFailure::sourceChanged(),
         "The transcript changed during generation. Generate notes again using the updated transcript."},
    };
    // The sentences hold curly quotes, so they are converted as UTF-8; a Latin-1 conversion would
    // split each quote into several characters and the comparison would fail.
    for (const auto &[failure, sentence] : cases)
        EXPECT_EQ(failure.message(), QString::fromUtf8(sentence));
    EXPECT_EQ(NotesFailure::incomplete().kind(), NotesFailure::Kind::Incomplete);
}
