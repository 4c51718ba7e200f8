// The compact form of transcripts and draft sources: records read from disk
// are kept compact, with the sources pointing at the transcript's words, and
// must read, compare and write exactly as the plain records they stand for.

#include "json/JsonReader.h"
#include "json/JsonWriter.h"
#include "library/MeetingRepository.h"
#include "MeetingFixtures.h"
#include "notes/NoteGrounding.h"
#include "records/Meeting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace kolvi;

namespace {

struct Library {
    const char *name;
    std::function<Meeting()> make;
};

// Records of every shape the library holds: every optional field, texts
// that need escaping or begin with invisible characters, a long realistic
// call, a draft made after a turn was corrected, one long turn cut into
// several sources, no draft, no turns.
std::vector<Library> libraries()
{
    std::vector<Library> all = {
        {"full", [] { return fixtures::fullMeeting(); }},
        {"realistic", [] { return fixtures::realisticMeeting(300, 5); }},
        {"no draft",
         [] {
             Meeting m = fixtures::realisticMeeting(40, 6);
             m.generatedNotes.reset();
             return m;
         }},
        {"no turns",
         [] {
             Meeting m = fixtures::fullMeeting();
             m.turns.clear();
             return m;
         }},
        {"draft of corrected turns",
         [] {
             Meeting m = fixtures::realisticMeeting(30, 7);
             m.turns[3].editedText = QStringLiteral("Corrected: Zoë sends the report.");
             m.turns[4].editedText = QString();
             GeneratedNotes notes = *m.generatedNotes;
             notes.sources = NoteGrounding::sources(m);
             m.generatedNotes = notes;
             return m;
         }},
        {"long turn in pieces",
         [] {
             Meeting m = fixtures::realisticMeeting(10, 8);
             QString words;
             for (int i = 0; i < 900; ++i)
                 words += QStringLiteral("budget roadmap Zoë %1 ").arg(i);
             m.turns[2].originalText = words;
             GeneratedNotes notes = *m.generatedNotes;
             notes.sources = NoteGrounding::sources(m);
             m.generatedNotes = notes;
             return m;
         }},
    };
    for (const QString &run : fixtures::formatCharacterRuns()) {
        all.push_back({"format characters", [run] { return fixtures::fullMeetingWithFormatCharacters(run); }});
    }
    return all;
}

} // namespace

TEST(CompactLists, RecordsReadCompactAndWriteBackByteForByte)
{
    for (const Library &library : libraries()) {
        SCOPED_TRACE(library.name);
        const Meeting plain = library.make();
        const QByteArray stored = MeetingRepository::encode(plain);
        const Meeting read = MeetingRepository::decode(stored);

        EXPECT_EQ(read.turns.isCompact(), !plain.turns.isEmpty());
        EXPECT_EQ(MeetingRepository::encode(read), stored);
        EXPECT_EQ(JsonWriter::encode(read), JsonWriter::encode(plain));
        EXPECT_TRUE(read.turns == plain.turns);
        EXPECT_EQ(fixtures::everyText(read), fixtures::everyText(plain));
        if (plain.generatedNotes) {
            EXPECT_TRUE(read.generatedNotes->sources == plain.generatedNotes->sources);
            EXPECT_EQ(read.generatedNotes->sources.isCompact(), !plain.generatedNotes->sources.isEmpty());
        }

        // A copy changed in place keeps the original as it was, and both
        // write what they hold.
        if (!read.turns.isEmpty()) {
            Meeting changed = read;
            changed.turns[0].editedText = QStringLiteral("changed");
            EXPECT_FALSE(changed.turns.isCompact());
            EXPECT_TRUE(read.turns.isCompact());
            EXPECT_EQ(MeetingRepository::encode(read), stored);
            changed.turns.squeeze();
            EXPECT_TRUE(changed.turns.isCompact());
            EXPECT_EQ(changed.turns.at(0).text(), QStringLiteral("changed"));
            Meeting expected = plain;
            expected.turns[0].editedText = QStringLiteral("changed");
            EXPECT_EQ(MeetingRepository::encode(changed), MeetingRepository::encode(expected));
        }
    }
}

// The sources of a draft are the transcript's texts: read from disk they
// point at its words; a text the transcript no longer holds (the turn was
// corrected since) is kept apart.
TEST(CompactLists, DraftSourcesShareTheTranscriptsWords)
{
    for (const Library &library : libraries()) {
        SCOPED_TRACE(library.name);
        const Meeting plain = library.make();
        if (!plain.generatedNotes || plain.turns.isEmpty())
            continue;
        const Meeting read = MeetingRepository::decode(MeetingRepository::encode(plain));
        const NoteSourceList &sources = read.generatedNotes->sources;
        EXPECT_TRUE(sources.sharesTextWith(read.turns));

        // What the sources keep of their own: the texts no turn's recognised
        // words hold.
        qint64 apart = 0;
        for (const NoteSource &source : plain.generatedNotes->sources) {
            bool found = false;
            for (const TranscriptTurn &turn : plain.turns)
                found = found || (turn.id == source.turnID && turn.originalText.contains(source.text));
            if (!found)
                apart += source.text.toUtf8().size();
        }
        const qint64 fixed = qint64(sources.size()) * 64 + 4096; // the rows and the labels
        EXPECT_LE(sources.memoryBytes(), fixed + apart);
    }
}

// Both forms answer every reading the same way.
TEST(CompactLists, CompactAndPlainTranscriptsReadAlike)
{
    for (const Library &library : libraries()) {
        SCOPED_TRACE(library.name);
        const Meeting plain = library.make();
        TurnList compact = plain.turns;
        compact.squeeze();
        ASSERT_EQ(compact.isCompact(), !plain.turns.isEmpty());
        ASSERT_EQ(compact.size(), plain.turns.size());
        EXPECT_EQ(compact.hasCorrections(), plain.turns.hasCorrections());
        EXPECT_EQ(compact.speakerLabels(), plain.turns.speakerLabels());
        qsizetype index = 0;
        for (const TranscriptTurn &turn : std::as_const(compact)) { // reading: the list stays compact
            const TranscriptTurn expected = plain.turns.at(index);
            EXPECT_TRUE(turn == expected);
            EXPECT_EQ(turn.originalText, expected.originalText); // the same code units, not only equivalent text
            EXPECT_EQ(turn.editedText, expected.editedText);
            EXPECT_EQ(compact.turnId(index), expected.id);
            EXPECT_EQ(compact.turnStart(index), expected.start);
            EXPECT_EQ(compact.turnEnd(index), expected.end);
            EXPECT_EQ(compact.speakerOf(index), expected.speaker);
            EXPECT_EQ(compact.correctionOf(index), expected.editedText);
            if (!compact.hasCorrections()) {
                const auto [begin, end] = compact.recognisedRange(index);
                const std::string_view words = compact.recognisedUtf8().substr(std::size_t(begin), std::size_t(end - begin));
                EXPECT_EQ(QString::fromUtf8(words.data(), qsizetype(words.size())), expected.originalText);
            }
            ++index;
        }
        EXPECT_EQ(index, plain.turns.size());
        EXPECT_EQ(compact.isCompact(), !plain.turns.isEmpty());
        EXPECT_EQ(compact.toList(), plain.turns.toList());
        EXPECT_EQ(compact.mid(1, 2), plain.turns.mid(1, 2));
    }
}

// Appending keeps a compact transcript compact (a live recording adds its
// turns one by one) and leaves its copies as they were.
TEST(CompactLists, AppendingKeepsTheListCompactAndCopiesApart)
{
    const Meeting plain = fixtures::realisticMeeting(20, 9);
    TurnList turns = plain.turns.mid(0, 10);
    turns.squeeze();
    const TurnList before = turns;
    for (qsizetype i = 10; i < plain.turns.size(); ++i)
        turns.append(plain.turns.at(i));
    TranscriptTurn corrected(QUuid::createUuid(), 99, 100, QStringLiteral("Speaker 7"), QStringLiteral("new words"));
    corrected.editedText = QStringLiteral("newer words");
    turns.append(corrected);

    EXPECT_TRUE(turns.isCompact());
    EXPECT_EQ(before.size(), 10);
    EXPECT_EQ(before.toList(), plain.turns.mid(0, 10));
    QList<TranscriptTurn> expected = plain.turns.toList();
    expected.append(corrected);
    EXPECT_EQ(turns.toList(), expected);
    EXPECT_TRUE(turns.speakerLabels().contains(QStringLiteral("Speaker 7")));
}

// Texts that UTF-8 cannot carry (half of a surrogate pair, which only text
// made in memory can hold) keep the list plain, with every value intact.
TEST(CompactLists, TextsUtf8CannotCarryKeepTheListPlain)
{
    const QString broken = QStringLiteral("half ") + QChar(0xD800) + QStringLiteral(" a pair");
    TurnList turns = {TranscriptTurn(QUuid::createUuid(), 0, 1, QStringLiteral("Speaker 1"), broken)};
    turns.squeeze();
    EXPECT_FALSE(turns.isCompact());
    EXPECT_EQ(turns.at(0).originalText, broken);

    TurnList compact = fixtures::realisticMeeting(5, 1).turns;
    compact.squeeze();
    ASSERT_TRUE(compact.isCompact());
    compact.append(TranscriptTurn(QUuid::createUuid(), 9, 10, QStringLiteral("Speaker 1"), broken));
    EXPECT_FALSE(compact.isCompact());
    EXPECT_EQ(compact.size(), 6);
    EXPECT_EQ(compact.at(5).originalText, broken);
}

// The compact reader reads each turn and source in one pass; whatever is
// unusual reads exactly as the records' own reader reads it, failures and
// their paths included.
TEST(CompactLists, TheCompactReaderReadsAsTheRecordReader)
{
    const QByteArray stored = JsonWriter::encode(fixtures::fullMeeting());
    QJsonObject meeting = QJsonDocument::fromJson(stored).object();
    QJsonArray turns = meeting[QStringLiteral("turns")].toArray();
    QJsonObject turn = turns[0].toObject();
    turn[QStringLiteral("start")] = 3;                  // an integer where a time is
    turn[QStringLiteral("editedText")] = QJsonValue();  // null: no correction
    turn[QStringLiteral("extra")] = QJsonArray{1, 2};   // a member nobody reads
    turns[0] = turn;
    meeting[QStringLiteral("turns")] = turns;
    const QByteArray unusual = QJsonDocument(meeting).toJson(QJsonDocument::Compact);

    const Meeting read = decodeJson<Meeting>(unusual);
    EXPECT_TRUE(read.turns.isCompact());
    EXPECT_EQ(read.turns.at(0).start, 3.0);
    EXPECT_FALSE(read.turns.at(0).editedText);
    JsonParser parser;
    const JsonObject object = parser.parse(unusual).toObject();
    const QList<TranscriptTurn> expected = object.get<QList<TranscriptTurn>>("turns");
    EXPECT_EQ(read.turns.toList(), expected);

    // A repeated member: the first one counts, for both readers.
    const QByteArray repeated = QByteArray(stored).replace(
        "\"originalText\":\"We agreed on the budget.\"",
        "\"originalText\":\"We agreed on the budget.\",\"originalText\":\"Something else\"");
    ASSERT_NE(repeated, stored);
    EXPECT_EQ(decodeJson<Meeting>(repeated).turns.at(0).originalText, QStringLiteral("We agreed on the budget."));

    // Sources whose turn ids are written another way than their turns' (in
    // lower case) have the same ids, and still point at those turns' words.
    {
        const QByteArray written = MeetingRepository::encode(fixtures::realisticMeeting(40, 7));
        QJsonObject record = QJsonDocument::fromJson(written).object();
        QJsonObject notes = record[QStringLiteral("generatedNotes")].toObject();
        QJsonArray sources = notes[QStringLiteral("sources")].toArray();
        ASSERT_FALSE(sources.isEmpty());
        for (qsizetype i = 0; i < sources.size(); i += 2) {
            QJsonObject source = sources[i].toObject();
            source[QStringLiteral("turnID")] = source[QStringLiteral("turnID")].toString().toLower();
            sources[i] = source;
        }
        notes[QStringLiteral("sources")] = sources;
        record[QStringLiteral("generatedNotes")] = notes;
        const QByteArray lowered = QJsonDocument(record).toJson(QJsonDocument::Compact);
        ASSERT_NE(lowered, QJsonDocument::fromJson(written).toJson(QJsonDocument::Compact));
        const Meeting lower = decodeJson<Meeting>(lowered);
        const Meeting original = decodeJson<Meeting>(written);
        EXPECT_EQ(lower.generatedNotes->sources.toList(), original.generatedNotes->sources.toList());
        EXPECT_TRUE(lower.generatedNotes->sources.sharesTextWith(lower.turns));
        EXPECT_EQ(lower.generatedNotes->sources.memoryBytes(), original.generatedNotes->sources.memoryBytes());
        EXPECT_EQ(MeetingRepository::encode(lower), written);
    }

    // Each case sets one member of a turn or a source to a value of the
    // wrong form.
    const auto withMember = [&stored](const QString &list, int index, const QString &key, const QJsonValue &value) {
        QJsonObject record = QJsonDocument::fromJson(stored).object();
        const bool inDraft = list == QStringLiteral("sources");
        QJsonObject holder = inDraft ? record[QStringLiteral("generatedNotes")].toObject() : record;
        QJsonArray elements = holder[list].toArray();
        QJsonObject element = elements[index].toObject();
        element[key] = value;
        elements[index] = element;
        holder[list] = elements;
        if (inDraft)
            record[QStringLiteral("generatedNotes")] = holder;
        else
            record = holder;
        return QJsonDocument(record).toJson(QJsonDocument::Compact);
    };
    const struct {
        const char *list;
        int index;
        const char *key;
        QJsonValue value;
        const char *path;
    } failures[] = {
        {"turns", 1, "start", QStringLiteral("5"), "turns[1].start"},
        {"turns", 2, "speaker", QJsonValue(), "turns[2].speaker"},
        {"turns", 0, "id", QStringLiteral("{00000000-0000-4000-8000-000000000010}"), "turns[0].id"},
        {"turns", 1, "editedText", 5, "turns[1].editedText"},
        {"sources", 1, "turnID", QStringLiteral("11"), "generatedNotes.sources[1].turnID"},
        {"sources", 0, "turnID", QString(), "generatedNotes.sources[0].turnID"},
        {"sources", 1, "turnID", QStringLiteral("{00000000-0000-4000-8000-000000000010}"),
         "generatedNotes.sources[1].turnID"},
        {"sources", 1, "id", 2, "generatedNotes.sources[1].id"},
        {"sources", 0, "end", QJsonValue(), "generatedNotes.sources[0].end"},
    };
    for (const auto &failure : failures) {
        SCOPED_TRACE(failure.path);
        const QByteArray broken = withMember(QString::fromLatin1(failure.list), failure.index,
                                             QString::fromLatin1(failure.key), failure.value);
        try {
            decodeJson<Meeting>(broken);
            ADD_FAILURE() << "read";
        } catch (const DecodingFailure &error) {
            // The member named, however the reader spells the rest.
            EXPECT_TRUE(error.path().startsWith(QString::fromLatin1(failure.path))) << error.path().toStdString();
        }
    }
}

// A record may name a speaker per turn. Up to the limit of distinct labels
// the compact reader keeps them; one more and the list is read plain. Either
// way the turns and sources read as the records' own reader reads them, and
// are written back as they were.
TEST(CompactLists, RecordsNamingManySpeakersReadAsTheRecordReader)
{
    constexpr int limit = 65535;
    for (const int speakers : {limit, limit + 1}) {
        SCOPED_TRACE(speakers);
        Meeting meeting(QStringLiteral("Many speakers"));
        QList<NoteSource> sources;
        QSet<QString> labels;
        for (int i = 0; i < speakers; ++i) {
            // Labels that share their first bytes, and a few repeats after a
            // run of new ones.
            const QString speaker = QStringLiteral("Speaker %1").arg(i % 1000 == 999 ? 0 : i);
            const TranscriptTurn turn(QUuid::createUuid(), i, i + 0.5, speaker, QStringLiteral("word %1").arg(i));
            labels.insert(speaker);
            meeting.turns.append(turn);
            sources.append(NoteSource{QStringLiteral("S%1").arg(i + 1), turn.id, turn.start, turn.end, speaker,
                                      turn.originalText});
        }
        // Enough new labels past the limit for the last ones.
        for (int i = 0; labels.size() < speakers; ++i) {
            const QString speaker = QStringLiteral("Extra %1").arg(i);
            labels.insert(speaker);
            const TranscriptTurn turn(QUuid::createUuid(), speakers + i, speakers + i + 0.5, speaker,
                                      QStringLiteral("more"));
            meeting.turns.append(turn);
            sources.append(NoteSource{QStringLiteral("S%1").arg(sources.size() + 1), turn.id, turn.start, turn.end,
                                      speaker, turn.originalText});
        }
        ASSERT_EQ(meeting.turns.speakerLabels().size(), speakers);
        meeting.generatedNotes = GeneratedNotes({}, sources, QString(64, u'0'), QStringLiteral("model"), 1);
        const QByteArray stored = MeetingRepository::encode(meeting);

        const Meeting read = decodeJson<Meeting>(stored);
        JsonParser parser;
        const JsonObject object = parser.parse(stored).toObject();
        const QList<TranscriptTurn> turns = object.get<QList<TranscriptTurn>>("turns");
        const QList<NoteSource> plainSources =
            object.required("generatedNotes").toObject().get<QList<NoteSource>>("sources");
        EXPECT_EQ(read.turns.isCompact(), speakers <= limit);
        EXPECT_EQ(read.generatedNotes->sources.isCompact(), speakers <= limit);
        EXPECT_EQ(read.turns.toList(), turns);
        EXPECT_EQ(read.generatedNotes->sources.toList(), plainSources);
        EXPECT_EQ(read.turns.speakerLabels(), meeting.turns.speakerLabels());
        EXPECT_EQ(MeetingRepository::encode(read), stored);

        // A turn added to a compact list with this many labels finds its
        // speaker among them, or is one more than it can keep.
        TurnList more = read.turns;
        more.append(TranscriptTurn(QUuid::createUuid(), 1e6, 1e6 + 1, QStringLiteral("Speaker 12345"),
                                   QStringLiteral("again")));
        more.append(TranscriptTurn(QUuid::createUuid(), 1e6 + 2, 1e6 + 3, QStringLiteral("Someone new"),
                                   QStringLiteral("hello")));
        EXPECT_FALSE(more.isCompact());
        EXPECT_EQ(more.size(), read.turns.size() + 2);
        EXPECT_EQ(more.speakerOf(more.size() - 2), QStringLiteral("Speaker 12345"));
        EXPECT_EQ(more.speakerOf(more.size() - 1), QStringLiteral("Someone new"));
    }
}
