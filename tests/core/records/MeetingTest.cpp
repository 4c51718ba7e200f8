/*
 * Checks how a meeting is stored and how its transcript is built from timed words. The storage
 * tests encode a fixture, decode it and encode it again, comparing bytes, so a loss on the way in
 * or out shows. Two walkers help them: forEveryTime overwrites or collects the times of a record,
 * and collectStrings gathers the texts of its JSON to prove that the fixture marked them. A time
 * field added to the record must be added to forEveryTime as well, or the bit-for-bit test passes
 * without covering it. The remaining tests cover defaults, display text, speaker names and the
 * grouping of words into turns.
 */
#include "base/Uuid.h"
#include "GoldenFile.h"
#include "json/JsonReader.h"
#include "json/JsonWriter.h"
#include "library/MeetingRepository.h"
#include "MeetingFixtures.h"
#include "records/Meeting.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

using namespace kolvi;

namespace {

// A word made without a speaker has no number at all, which grouping treats differently from
// speaker 0.
TranscriptWord word(const char *text, double start, double end, std::optional<qint64> speaker = std::nullopt)
{
    return TranscriptWord{QString::fromUtf8(text), start, end, speaker};
}

// Calls `visit` on every number of seconds and every date the record holds.
void forEveryTime(Meeting &meeting, const std::function<void(double &)> &visit)
{
    // A Timestamp hands out its seconds by value, so the date is rebuilt from whatever the visitor
    // leaves in the double. A visitor that only reads gets the same date back.
    const auto visitDate = [&visit](Timestamp &date) {
        double seconds = date.secondsSinceReference();
        visit(seconds);
        date = Timestamp(seconds);
    };
    visitDate(meeting.createdAt);
    if (meeting.source)
        visitDate(meeting.source->importedAt);
    for (TranscriptTurn &turn : meeting.turns) {
        visit(turn.start);
        visit(turn.end);
    }
    if (meeting.generatedNotes) {
        visitDate(meeting.generatedNotes->createdAt);
        for (NoteSource &source : meeting.generatedNotes->sources) {
            visit(source.start);
            visit(source.end);
        }
    }
}

std::vector<std::uint64_t> timeBits(const Meeting &meeting)
{
    // Bits are compared instead of doubles because == takes 0.0 and -0.0 as equal and would hide a
    // lost sign. The order of the walk is fixed, so the same position in two results means the
    // same field.
    std::vector<std::uint64_t> bits;
    // The walk needs writable references, so it runs on a copy and the caller's record stays as it
    // was.
    Meeting copy = meeting;
    forEveryTime(copy, [&bits](double &seconds) { bits.push_back(std::bit_cast<std::uint64_t>(seconds)); });
    return bits;
}

// Every string value of a JSON value, with the key it is held under ("" in
// a list) and, for the members of `textMaps`, every key too.
void collectStrings(const QJsonValue &value, const QString &key, QList<std::pair<QString, QString>> &out)
{
    if (value.isString()) {
        out.append({key, value.toString()});
    } else if (value.isArray()) {
        // Elements pass on the key of their list, so a name in "attendees" is reported under
        // "attendees".
        for (const QJsonValue &element : value.toArray())
            collectStrings(element, key, out);
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // The keys of this map are speaker labels, which are stored text like any value; the
            // keys of other objects are plain member names and are left out.
            if (key == QStringLiteral("speakerNames"))
                out.append({key, it.key()});
            collectStrings(it.value(), it.key(), out);
        }
    }
}

} // namespace

TEST(Meeting, StoredFormMatchesTheGoldenFileAndRoundTripsByteForByte)
{
    const QByteArray encoded = MeetingRepository::encode(fixtures::fullMeeting());
    EXPECT_EQ(encoded, fixtures::goldenFile(QStringLiteral(KOLVI_TEST_DATA "/full-meeting.json"), encoded));
    const Meeting decoded = MeetingRepository::decode(encoded);
    EXPECT_EQ(MeetingRepository::encode(decoded), encoded);
    // The fixture is built a second time here, so it must give the same ids and dates on each
    // call.
    EXPECT_EQ(JsonWriter::encode(decoded), JsonWriter::encode(fixtures::fullMeeting()));
    // Absent fields are left out and not written as null. The search covers the whole record, so
    // no text in the fixture may contain that word either.
    EXPECT_FALSE(encoded.contains("null"));
}

// Whatever double a record holds, the stored record reads back to the same
// bits: whole numbers beyond 64-bit integers (a hand-edited file, an
// engine's word time) included.
TEST(Meeting, EveryTimeAndDateReadsBackBitForBit)
{
    constexpr double max = std::numeric_limits<double>::max();
    // The list gathers edges of the number format. 18446744073709551616 is 2^64, one more than an
    // unsigned 64-bit integer can hold, and 9223372036854775808 is 2^63, one more than a signed
    // one can. The smallest normal number stands beside its lower neighbour, which is subnormal,
    // and zero appears with both signs.
    std::vector<double> values = {
        18446744073709551616.0, 36893488147419103232.0, 123456789012345683968.0, 1e21, 99999999999999991611392.0,
        9007199254740993.0, 9223372036854775808.0, max, std::numeric_limits<double>::min(),
        std::numeric_limits<double>::denorm_min(), -0.0, 0.0, std::nextafter(18446744073709551616.0, max),
        std::nextafter(std::numeric_limits<double>::min(), 0.0),
    };
    // The size is taken once before the loop, because the loop appends to the list it walks and
    // would otherwise not end.
    for (std::size_t i = 0, n = values.size(); i < n; ++i)
        values.push_back(-values[i]);
    // A fixed seed gives the same values on every run, so a failure can be repeated.
    std::mt19937_64 random(7);
    for (int i = 0; i < 2'000; ++i) {
        // Random bits read as a double spread over all exponents, from tiny to huge. Patterns that
        // mean NaN or infinity are dropped, since the encoder refuses them.
        const double any = std::bit_cast<double>(random());
        if (std::isfinite(any))
            values.push_back(any);
    }

    // Each record takes the values in turn, starting a little further on
    // each time, so every value goes through the record in two places.
    Meeting meeting = fixtures::fullMeeting();
    const std::size_t times = timeBits(meeting).size();
    // The step is at most the number of time fields, so no value is skipped. With 10 fields it
    // would be 6: the first record takes values 0 to 9 and the second 6 to 15.
    for (std::size_t offset = 0; offset < values.size(); offset += times / 2 + 1) {
        std::size_t next = offset;
        // The remainder wraps the last record round to the first values, so its fields are all
        // filled even when the list runs out.
        forEveryTime(meeting, [&](double &seconds) { seconds = values[next++ % values.size()]; });
        const QByteArray stored = MeetingRepository::encode(meeting);
        // Declared outside the macro, which runs its statement in a scope of its own; the decoded
        // record is needed afterwards.
        Meeting back;
        ASSERT_NO_THROW(back = MeetingRepository::decode(stored)) << stored.constData();
        ASSERT_EQ(timeBits(back), timeBits(meeting)) << stored.constData();
        EXPECT_EQ(MeetingRepository::encode(back), stored);
    }
}

// Stored texts are never altered: a record whose every text begins with,
// ends with or is nothing but invisible format characters (a byte-order
// mark above all) reads back to the same texts.
TEST(Meeting, EveryTextReadsBackExactly)
{
    for (const QString &run : fixtures::formatCharacterRuns()) {
        // The run is invisible when printed, so a failure shows its UTF-8 bytes instead.
        const QByteArray hex = run.toUtf8().toHex(' ');
        const Meeting meeting = fixtures::fullMeetingWithFormatCharacters(run);
        const QByteArray stored = MeetingRepository::encode(meeting);
        const Meeting back = MeetingRepository::decode(stored);
        EXPECT_EQ(fixtures::everyText(back), fixtures::everyText(meeting)) << hex.constData();
        EXPECT_EQ(MeetingRepository::encode(back), stored) << hex.constData();
    }

    // Every text of the stored form was reached, all but UUIDs and kinds
    // (checked with a visible mark: QJsonDocument drops a leading U+FEFF).
    const QString mark = QStringLiteral("\u00A7");
    QList<std::pair<QString, QString>> strings;
    collectStrings(QJsonDocument::fromJson(JsonWriter::encode(fixtures::fullMeetingWithFormatCharacters(mark))).object(),
                   QString(), strings);
    // Guards the loop below, which would pass without checking anything if the walk had found no
    // strings.
    EXPECT_GT(strings.size(), 30);
    for (const auto &[key, text] : strings) {
        // A text member added to the record but not marked by the fixture fails here, which is the
        // sign to extend the fixture.
        if (!parseUuid(text) && key != QStringLiteral("kind")) {
            EXPECT_TRUE(text.contains(mark)) << key.toStdString() << ": " << text.toStdString();
        }
    }
}

TEST(Meeting, NewMeetingHasOnlyItsRequiredFields)
{
    const Timestamp before = Timestamp::now();
    const Meeting meeting(QStringLiteral("Standup"));
    EXPECT_FALSE(meeting.id.isNull());
    EXPECT_NE(meeting.id, Meeting(QStringLiteral("Standup")).id);
    EXPECT_EQ(meeting.title, QStringLiteral("Standup"));
    EXPECT_GE(meeting.createdAt, before);
    EXPECT_TRUE(meeting.turns.isEmpty());
    EXPECT_EQ(meeting.notes, QString());
    EXPECT_EQ(meeting.status, QStringLiteral("Ready"));

    const QByteArray json = JsonWriter::encode(meeting);
    // The names are searched without quotes, so a longer name that contains one, such as
    // "sources", is ruled out as well.
    for (const char *absent : {"audioFilename", "speakerNames", "source", "importedContent", "generatedNotes",
                               "attendees"})
        EXPECT_FALSE(json.contains(absent)) << absent;
    const Meeting back = decodeJson<Meeting>(json);
    EXPECT_FALSE(back.audioFilename || back.speakerNames || back.source || back.importedContent
                 || back.generatedNotes || back.attendees);
}

TEST(Meeting, RefusesToEncodeANumberThatIsNotFinite)
{
    Meeting meeting = fixtures::fullMeeting();
    meeting.turns[1].end = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(MeetingRepository::encode(meeting), EncodingFailure);
    // Starts from a fresh record, so that the NaN set above cannot be what causes the second
    // failure.
    meeting = fixtures::fullMeeting();
    meeting.createdAt = Timestamp(std::numeric_limits<double>::infinity());
    EXPECT_THROW(MeetingRepository::encode(meeting), EncodingFailure);
}

TEST(Meeting, TimestampIsMinutesAndSecondsTruncated)
{
    struct Case {
        double seconds;
        const char *text;
    };
    // Minutes are not folded into hours: 3725 seconds are 62 * 60 + 5, hence "62:05". Negative and
    // non-finite values give zero, positive infinity included. Finite values too large for a
    // signed 64-bit integer are held at its maximum, 9223372036854775807, which is
    // 153722867280912930 minutes and 7 seconds; 1e300 therefore shows the same text.
    const Case cases[] = {
        {0, "00:00"},
        {59.9, "00:59"},
        {61.99, "01:01"},
        {3725, "62:05"},
        {6000, "100:00"},
        {-3, "00:00"},
        {-0.5, "00:00"},
        {std::nan(""), "00:00"},
        {std::numeric_limits<double>::infinity(), "00:00"},
        {-std::numeric_limits<double>::infinity(), "00:00"},
        {1e300, "153722867280912930:07"},
        {9223372036854775807.0, "153722867280912930:07"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Meeting::timestamp(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

TEST(Meeting, SpeakerNameFallsBackToTheLabel)
{
    Meeting meeting(QStringLiteral("m"));
    EXPECT_EQ(meeting.speakerName(QStringLiteral("Speaker 1")), QStringLiteral("Speaker 1"));
    // A map that is present but empty has to behave like an absent one.
    meeting.speakerNames = QMap<QString, QString>{};
    EXPECT_EQ(meeting.speakerName(QStringLiteral("Speaker 1")), QStringLiteral("Speaker 1"));
    // This map names Speaker 1 but not Speaker 2, who must still fall back to the label. The
    // second key holds its accented letter as one code point, while the lookup below spells it as
    // a letter plus a combining accent.
    meeting.speakerNames = QMap<QString, QString>{{QStringLiteral("Speaker 1"), QStringLiteral("Ana")},
                                                  {QStringLiteral("Jos\u00E9"), QStringLiteral("José B.")}};
    EXPECT_EQ(meeting.speakerName(QStringLiteral("Speaker 1")), QStringLiteral("Ana"));
    EXPECT_EQ(meeting.speakerName(QStringLiteral("Speaker 2")), QStringLiteral("Speaker 2"));
    // Labels compare as equal text, not as equal bytes.
    EXPECT_EQ(meeting.speakerName(QStringLiteral("Jose\u0301")), QStringLiteral("José B."));
}

TEST(TranscriptTurn, TextIsTheCorrectionWhenThereIsOne)
{
    TranscriptTurn turn(fixtures::fixedUuid(1), 1, 2, QStringLiteral("Speaker 0"), QStringLiteral("words"));
    EXPECT_EQ(turn.originalText, QStringLiteral("words"));
    EXPECT_FALSE(turn.editedText.has_value());
    EXPECT_EQ(turn.text(), QStringLiteral("words"));
    // An empty correction still counts: what decides is whether a correction is present, not
    // whether it has text, so a turn can be blanked.
    turn.editedText = QStringLiteral("");
    EXPECT_EQ(turn.text(), QString());
    turn.editedText = QStringLiteral("fixed");
    EXPECT_EQ(turn.text(), QStringLiteral("fixed"));
}

// A word joins the open turn if it has the same speaker number and starts less than two seconds
// after the latest end reached in that turn; otherwise it opens a new one. Joined texts get one
// space between them, and words are taken in the order given, without sorting.
TEST(TranscriptTurn, GroupFoldsWordsIntoTurns)
{
    struct Expected {
        double start;
        double end;
        const char *speaker;
        const char *text;
    };
    struct Case {
        const char *name;
        QList<TranscriptWord> words;
        double offset;
        std::vector<Expected> turns;
    };
    // In the second case "three" starts at 2.8, 1.9 seconds after the end at 0.9, and joins; in
    // the third "four" starts at 5.0, exactly 2.0 after 3.0, and does not. In the overlap case "b"
    // starts before "a", which counts as no gap, and the turn's start stays at 5.0. The offset of
    // 10 moves both sides of the gap test, so 13.4 against 11.5 is still 1.9 and joins.
    const Case cases[] = {
        {"no words", {}, 0, {}},
        {"gaps under two seconds join",
         {word("one", 0.0, 0.4), word("two", 0.5, 0.9), word("three", 2.8, 3.0)},
         0,
         {{0.0, 3.0, "Unassigned", "one two three"}}},
        {"a later word opens a second turn",
         {word("one", 0.0, 0.4), word("two", 0.5, 0.9), word("three", 2.8, 3.0), word("four", 5.0, 5.5)},
         0,
         {{0.0, 3.0, "Unassigned", "one two three"}, {5.0, 5.5, "Unassigned", "four"}}},
        {"a gap of exactly two seconds opens a turn",
         {word("a", 0.0, 1.0), word("b", 3.0, 3.5)},
         0,
         {{0.0, 1.0, "Unassigned", "a"}, {3.0, 3.5, "Unassigned", "b"}}},
        {"speakers 0 0 1 0 give three turns",
         {word("a", 0, 0.5, 0), word("b", 0.6, 1, 0), word("c", 1.1, 1.5, 1), word("d", 1.6, 2, 0)},
         0,
         {{0, 1, "Speaker 0", "a b"}, {1.1, 1.5, "Speaker 1", "c"}, {1.6, 2, "Speaker 0", "d"}}},
        {"an earlier end does not shrink the turn",
         {word("long", 0, 3.0), word("short", 1.0, 2.0)},
         0,
         {{0, 3.0, "Unassigned", "long short"}}},
        {"an overlap joins",
         {word("a", 5.0, 6.0), word("b", 4.0, 4.5)},
         0,
         {{5.0, 6.0, "Unassigned", "a b"}}},
        {"offset shifts times and the gap test",
         {word("a", 1.0, 1.5), word("b", 3.4, 3.6)},
         10.0,
         {{11.0, 13.6, "Unassigned", "a b"}}},
        {"an empty word still adds a space",
         {word("a", 0, 0.5), word("", 0.6, 0.7), word("b", 0.8, 0.9)},
         0,
         {{0, 0.9, "Unassigned", "a  b"}}},
        {"words are kept as given",
         {word(" Hi,", 0, 0.5, 2), word("there ", 0.6, 0.9, 2)},
         0,
         {{0, 0.9, "Speaker 2", " Hi, there "}}},
        {"the gap counts from the extended end",
         {word("a", 0, 1.0), word("b", 2.5, 2.9), word("c", 4.8, 5.0)},
         0,
         {{0, 5.0, "Unassigned", "a b c"}}},
        {"the same label without a number is a different speaker",
         {word("a", 0, 0.5), word("b", 0.6, 0.9, 0)},
         0,
         {{0, 0.5, "Unassigned", "a"}, {0.6, 0.9, "Speaker 0", "b"}}},
    };
    for (const Case &c : cases) {
        const QList<TranscriptTurn> turns = TranscriptTurn::group(c.words, QStringLiteral("Speaker"), c.offset);
        // Stops before the loop below, which indexes the result by the expected count and would
        // run past a shorter one.
        ASSERT_EQ(turns.size(), static_cast<qsizetype>(c.turns.size())) << c.name;
        for (std::size_t i = 0; i < c.turns.size(); ++i) {
            const TranscriptTurn &turn = turns[static_cast<qsizetype>(i)];
            // Compared with a tolerance of a few rounding steps, because adding the offset to a
            // time may round.
            EXPECT_DOUBLE_EQ(turn.start, c.turns[i].start) << c.name;
            EXPECT_DOUBLE_EQ(turn.end, c.turns[i].end) << c.name;
            EXPECT_EQ(turn.speaker, QString::fromUtf8(c.turns[i].speaker)) << c.name;
            EXPECT_EQ(turn.originalText, QString::fromUtf8(c.turns[i].text)) << c.name;
            EXPECT_FALSE(turn.editedText.has_value());
        }
        // Compares each pair of turns once, as ids have to differ within one transcript.
        for (qsizetype i = 0; i < turns.size(); ++i) {
            EXPECT_FALSE(turns[i].id.isNull());
            for (qsizetype j = i + 1; j < turns.size(); ++j)
                EXPECT_NE(turns[i].id, turns[j].id) << c.name;
        }
    }
}

TEST(TranscriptTurn, EqualityComparesTextAsUnicode)
{
    const TranscriptTurn a(fixtures::fixedUuid(1), 1, 2, QStringLiteral("Speaker 0"), QStringLiteral("caf\u00E9"));
    TranscriptTurn b = a;
    // The accented letter is now two code points instead of one, yet the turns stay equal.
    // Equality of turns thus cannot prove that a text was stored unchanged; that takes a
    // comparison of the strings themselves.
    b.originalText = QStringLiteral("cafe\u0301");
    EXPECT_EQ(a, b);
    b.end = 2.5;
    EXPECT_NE(a, b);
    EXPECT_EQ(word("a", 0, 1, 2), word("a", 0, 1, 2));
    // A missing speaker number differs from any given one.
    EXPECT_NE(word("a", 0, 1, 2), word("a", 0, 1));
}
