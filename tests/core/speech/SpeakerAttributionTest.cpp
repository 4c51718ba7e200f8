/*
 * Tests how the user's own voice is found by comparing two recordings of one call, the microphone
 * and the system sound. The code under test works in steps: turnLevels measures the loudness of
 * each turn in both files, localSpeaker picks the label that is mostly louder in the microphone,
 * and names adds names for that label and possibly one other. The first tests feed hand-made
 * levels to the later steps. The fixture tests write real WAV files into a temporary folder and
 * start from the measuring step, including times and files that are out of range or damaged.
 */
#include "audio/WavReader.h"
#include "speech/SpeakerAttribution.h"
#include "TestFiles.h"
#include "WavFixtures.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace kolvi;
using SpeakerAttribution::TurnLevels;

namespace {

using Labels = QMap<QString, QString>;

// Both levels are on a scale where 1 is full amplitude, the same scale that full() gives for
// samples.
TurnLevels levels(const char *speaker, float microphone, float call)
{
    return {QString::fromUtf8(speaker), microphone, call};
}

// Turns of one label: `mic` turns clearly louder in the microphone, `call`
// turns louder in the call.
QList<TurnLevels> turnsOf(const char *speaker, int mic, int call)
{
    // The two levels are 20 times apart and the louder one is far above the quiet mark, so these
    // turns are judged and their side is never in doubt. Cases about the limits use their own
    // values instead.
    QList<TurnLevels> turns;
    for (int i = 0; i < mic; ++i)
        turns.append(levels(speaker, 0.2f, 0.01f));
    for (int i = 0; i < call; ++i)
        turns.append(levels(speaker, 0.01f, 0.2f));
    return turns;
}

} // namespace

TEST(SpeakerAttribution, LocalSpeakerNeedsThreeJudgedTurnsMostlyLouderInTheMicrophone)
{
    struct Case {
        const char *name;
        QList<TurnLevels> turns;
        std::optional<QString> expected;
    };
    const QString zero = QStringLiteral("Speaker 0");
    // The cases fix the limits from both sides. A turn is judged when the louder of its two levels
    // is at least 0.003, and counts for the microphone when that level is more than three times
    // the call level: 0.031 against 0.01 does, 0.03 does not. A label needs three judged turns,
    // and a microphone share of 2/3 fails where 3/4 passes. In the case with two qualifying
    // labels, the second has 4 of 5, or 0.8, and the tie gives no answer.
    const QList<Case> cases = {
        {"three times the call level is not more than it", QList<TurnLevels>(3, levels("Speaker 0", 0.03f, 0.01f)),
         std::nullopt},
        {"just above three times the call level", QList<TurnLevels>(3, levels("Speaker 0", 0.031f, 0.01f)), zero},
        {"two of three (0.67) is not enough", turnsOf("Speaker 0", 2, 1), std::nullopt},
        {"three of four (0.75) is", turnsOf("Speaker 0", 3, 1), zero},
        {"two judged turns are never enough", turnsOf("Speaker 0", 2, 0), std::nullopt},
        {"quiet turns are not judged",
         turnsOf("Speaker 0", 2, 0) + QList<TurnLevels>(4, levels("Speaker 0", 0.0029f, 0.0f)), std::nullopt},
        {"the louder level decides what is quiet",
         turnsOf("Speaker 0", 2, 0) + QList<TurnLevels>{levels("Speaker 0", 0.001f, 0.0031f)}, std::nullopt},
        {"a level of exactly the quiet mark is judged",
         turnsOf("Speaker 0", 2, 0) + QList<TurnLevels>{levels("Speaker 0", 0.003f, 0.0f)}, zero},
        {"the other labels do not count against it", turnsOf("Speaker 0", 3, 0) + turnsOf("Speaker 1", 0, 9), zero},
        {"two labels that qualify give none", turnsOf("Speaker 0", 3, 0) + turnsOf("Speaker 1", 4, 1), std::nullopt},
        {"Unassigned is a label like any other", turnsOf("Unassigned", 3, 0), QStringLiteral("Unassigned")},
        {"no turns", {}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SpeakerAttribution::localSpeaker(c.turns), c.expected) << c.name;
}

TEST(SpeakerAttribution, NamesAreAddedButNeverChanged)
{
    const QString you = QStringLiteral("You");
    const QList<QString> ana{QStringLiteral("Ana")};
    const QList<TurnLevels> twoLabels = turnsOf("Speaker 0", 3, 0) + turnsOf("Speaker 1", 0, 3);
    // A label that is measured but never judged still counts as remaining.
    const QList<TurnLevels> quietOther = turnsOf("Speaker 0", 3, 0) + QList<TurnLevels>{levels("Speaker 1", 0, 0)};
    // Speaker 1 and Speaker 2 both remain after the local speaker is found, so one attendee cannot
    // be matched to either with certainty.
    const QList<TurnLevels> threeLabels = twoLabels + turnsOf("Speaker 2", 0, 2);
    struct Case {
        const char *name;
        QList<TurnLevels> turns;
        Labels existing;
        QList<QString> attendees;
        Labels expected;
    };
    // An attendee's name is given only when a local speaker was found, exactly one other measured
    // label remains, that label has no name, and there is exactly one attendee whose name is not
    // yet used. Labels that have a name but no turns, such as Speaker 7, do not count as
    // remaining, yet their names do count as taken. "You" and "Ana" are each used at most once.
    const QList<Case> cases = {
        {"the user and the one attendee", twoLabels, {}, ana,
         {{QStringLiteral("Speaker 0"), you}, {QStringLiteral("Speaker 1"), QStringLiteral("Ana")}}},
        {"a quiet other label", quietOther, {}, ana,
         {{QStringLiteral("Speaker 0"), you}, {QStringLiteral("Speaker 1"), QStringLiteral("Ana")}}},
        {"no local speaker changes nothing", turnsOf("Speaker 0", 2, 1), {{QStringLiteral("Speaker 1"), QStringLiteral("Bo")}},
         ana, {{QStringLiteral("Speaker 1"), QStringLiteral("Bo")}}},
        {"You is taken, the attendee may still be named", twoLabels, {{QStringLiteral("Speaker 7"), you}}, ana,
         {{QStringLiteral("Speaker 7"), you}, {QStringLiteral("Speaker 1"), QStringLiteral("Ana")}}},
        {"the local label keeps its name", twoLabels, {{QStringLiteral("Speaker 0"), QStringLiteral("Me")}}, {},
         {{QStringLiteral("Speaker 0"), QStringLiteral("Me")}}},
        {"two remaining labels: no attendee name", threeLabels, {}, ana, {{QStringLiteral("Speaker 0"), you}}},
        {"two attendees: no attendee name", twoLabels, {}, {QStringLiteral("Ana"), QStringLiteral("Bo")},
         {{QStringLiteral("Speaker 0"), you}}},
        {"a named remaining label keeps its name", twoLabels, {{QStringLiteral("Speaker 1"), QStringLiteral("Bo")}},
         ana, {{QStringLiteral("Speaker 0"), you}, {QStringLiteral("Speaker 1"), QStringLiteral("Bo")}}},
        {"the attendee's name is already used", twoLabels, {{QStringLiteral("Speaker 9"), QStringLiteral("Ana")}}, ana,
         {{QStringLiteral("Speaker 0"), you}, {QStringLiteral("Speaker 9"), QStringLiteral("Ana")}}},
        {"names compare exactly", twoLabels, {{QStringLiteral("Speaker 9"), QStringLiteral("you")}},
         {QStringLiteral("ana")},
         {{QStringLiteral("Speaker 0"), you}, {QStringLiteral("Speaker 1"), QStringLiteral("ana")},
          {QStringLiteral("Speaker 9"), QStringLiteral("you")}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SpeakerAttribution::names(c.turns, c.existing, you, c.attendees), c.expected) << c.name;
}

namespace {

// Samples per second. It sizes the buffers and turns seconds into sample indexes, so 4 s is index
// 64,000.
constexpr int rate = 16000;

// A square wave of the given amplitude, whose level is amplitude / 32768.
void fill(std::vector<qint16> &samples, double from, double to, qint16 amplitude)
{
    // The range is half open, so filling 0 to 4 s and then 4 to 8 s never touches the same sample
    // twice. There is no bounds check: the end must lie within the vector.
    for (auto i = static_cast<std::size_t>(from * rate); i < static_cast<std::size_t>(to * rate); ++i)
        samples[i] = static_cast<qint16>(i % 2 == 0 ? amplitude : -amplitude);
}

float full(qint16 amplitude)
{
    return static_cast<float>(amplitude / 32768.0);
}

TranscriptTurn turn(double start, double end, const char *speaker)
{
    // The id and the words are fillers, since the expected results depend on the times and the
    // speaker alone.
    return TranscriptTurn(QUuid::createUuid(), start, end, QString::fromUtf8(speaker), QStringLiteral("words"));
}

// Ten seconds of a call: the user speaks from 0 to 4 s (loud in the
// microphone, faint echo in the call), the other person from 4 to 8 s.
struct AttributionFiles : ::testing::Test {
    QTemporaryDir dir;
    // Both vectors start as zeros and the constructor fills them only up to 8 s, so the last two
    // seconds stay silent in both files.
    std::vector<qint16> microphone = std::vector<qint16>(10 * rate);
    std::vector<qint16> call = std::vector<qint16>(10 * rate);

    AttributionFiles()
    {
        // Levels are 20 times apart in each half: 8000 against 400 while the user speaks, 300
        // against 6000 for the other person. Even the faintest, 300 / 32768 or about 0.009, lies
        // above the quiet mark of 0.003.
        fill(microphone, 0, 4, 8000);
        fill(call, 0, 4, 400);
        fill(microphone, 4, 8, 300);
        fill(call, 4, 8, 6000);
    }

    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }

    // Writes a header that announces exactly the bytes that follow. Tests that need a header at
    // odds with its content build the file themselves.
    void write(const char *name, const std::vector<qint16> &samples, const QByteArray &extraId = {},
               const QByteArray &extra = {})
    {
        const QByteArray data = fixtures::pcmBytes(samples);
        testfiles::writeFile(path(name), fixtures::wavHeader(static_cast<quint32>(data.size()), extraId, extra) + data);
    }
};

} // namespace

TEST_F(AttributionFiles, MeasuresEachTurnInBothFilesAndNamesTheUser)
{
    write("microphone.wav", microphone);
    // The call file has an odd-sized chunk before its samples.
    write("system.wav", call, "LIST", QByteArray("INFOISFT\x05\0\0\0Kolvi", 17));

    // Nine turns go in and eight results come out: the one of 0.4 s is left out, while the one of
    // exactly 0.5 s is measured. A long turn beyond the end stays in the list with zero levels.
    // Turns may overlap, as the third does with the first two.
    const QList<TranscriptTurn> turns = {
        turn(0, 2, "Speaker 0"),     turn(2, 4, "Speaker 0"),  turn(0.5, 3.5, "Speaker 0"),
        turn(4, 6, "Speaker 1"),     turn(6, 8, "Speaker 1"),
        turn(3, 5, "Speaker 1"),     // half the user, half the other person
        turn(10.0, 10.4, "Speaker 2"), // shorter than half a second: not measured
        turn(9.0, 9.5, "Speaker 2"),  // silence in both files
        turn(20, 30, "Speaker 3"),    // beyond the end of the audio
    };
    const auto measured = SpeakerAttribution::turnLevels(turns, dir.path());
    ASSERT_TRUE(measured);
    const QList<TurnLevels> expected = {
        {QStringLiteral("Speaker 0"), full(8000), full(400)},
        {QStringLiteral("Speaker 0"), full(8000), full(400)},
        {QStringLiteral("Speaker 0"), full(8000), full(400)},
        {QStringLiteral("Speaker 1"), full(300), full(6000)},
        {QStringLiteral("Speaker 1"), full(300), full(6000)},
        {QStringLiteral("Speaker 1"),
         static_cast<float>(std::sqrt((8000.0 * 8000 + 300.0 * 300) / 2) / 32768.0),
         static_cast<float>(std::sqrt((400.0 * 400 + 6000.0 * 6000) / 2) / 32768.0)},
        {QStringLiteral("Speaker 2"), 0, 0},
        {QStringLiteral("Speaker 3"), 0, 0},
    };
    // Stops here on a different count, since the loop below indexes both lists by the expected
    // size.
    ASSERT_EQ(measured->size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*measured)[i].speaker, expected[i].speaker);
        EXPECT_FLOAT_EQ((*measured)[i].microphone, expected[i].microphone);
        EXPECT_FLOAT_EQ((*measured)[i].call, expected[i].call);
    }

    const Labels named = SpeakerAttribution::names(*measured, {}, QStringLiteral("You"), {QStringLiteral("Ana")});
    // Three labels besides the user's: no attendee name.
    EXPECT_EQ(named, (Labels{{QStringLiteral("Speaker 0"), QStringLiteral("You")}}));
}

TEST_F(AttributionFiles, TimesOutsideTheAudioNeverReadOutsideTheFiles)
{
    write("microphone.wav", microphone);
    write("system.wav", call);
    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double huge = std::numeric_limits<double>::max();
    // Turns with a NaN or infinite time are left out, so ten turns give six results. Finite times
    // stay and are cut to the audio: -huge to 2 s becomes 0 to 2 s, and 9.5 s to huge becomes the
    // silent last half second. The cut has to come before a time becomes an integer index: 1e18 s
    // times 16,000 is 1.6e22, more than 64 bits hold, and such a conversion is undefined in C++.
    const QList<TranscriptTurn> turns = {
        turn(nan, 2, "not finite"),
        turn(0, nan, "not finite"),
        turn(-infinity, 2, "not finite"),
        turn(0, infinity, "not finite"),
        turn(huge / 2, huge, "far beyond the end"),
        turn(1e18, 1e19, "past any sample index"),
        turn(-huge, -1e300, "before the start"),
        turn(-huge, 2, "clamped to the start"),
        turn(9.5, huge, "clamped to the end"),
        turn(-5, -4, "before the start"),
    };
    const auto measured = SpeakerAttribution::turnLevels(turns, dir.path());
    ASSERT_TRUE(measured);
    const QList<TurnLevels> expected = {
        {QStringLiteral("far beyond the end"), 0, 0},
        {QStringLiteral("past any sample index"), 0, 0},
        {QStringLiteral("before the start"), 0, 0},
        {QStringLiteral("clamped to the start"), full(8000), full(400)},
        {QStringLiteral("clamped to the end"), 0, 0},
        {QStringLiteral("before the start"), 0, 0},
    };
    EXPECT_EQ(*measured, expected);
}

TEST_F(AttributionFiles, NothingWithoutBothFilesAndTheirSamples)
{
    const QList<TranscriptTurn> turns = {turn(0, 2, "Speaker 0")};
    write("microphone.wav", microphone);
    EXPECT_EQ(SpeakerAttribution::turnLevels(turns, dir.path()), std::nullopt) << "a microphone-only recording";

    // Only the "fmt " chunk: no samples.
    const QByteArray header = fixtures::wavHeader(0);
    // 36 bytes are the 12-byte RIFF header plus the 24-byte "fmt " chunk, so the file ends just
    // where the next chunk would begin.
    testfiles::writeFile(path("system.wav"), header.left(36));
    EXPECT_EQ(SpeakerAttribution::turnLevels(turns, dir.path()), std::nullopt) << "no data chunk";

    // A chunk whose size points past the end of the file.
    testfiles::writeFile(path("system.wav"), fixtures::wavHeader(32000, "junk", QByteArray(10, 'x')));
    QFile junk(path("system.wav"));
    ASSERT_TRUE(junk.open(QIODevice::ReadWrite));
    // The "junk" chunk starts at byte 36 with its four-letter id, so its little-endian size field
    // is at byte 40.
    junk.seek(40);
    junk.write("\xff\xff\x00\x00", 4); // "junk" claims 65,535 bytes
    // Closing flushes the patched size to disk before turnLevels opens the file by its path.
    junk.close();
    EXPECT_EQ(SpeakerAttribution::turnLevels(turns, dir.path()), std::nullopt) << "a chunk past the end";

    // The file is moved away to free its name for a folder, so the path exists but holds no
    // readable recording.
    ASSERT_TRUE(QDir().mkdir(path("other")));
    ASSERT_TRUE(QFile::rename(path("system.wav"), path("other/system.wav")));
    ASSERT_TRUE(QDir().mkdir(path("system.wav")));
    EXPECT_EQ(SpeakerAttribution::turnLevels(turns, dir.path()), std::nullopt) << "a folder named system.wav";
}

TEST_F(AttributionFiles, AFileShorterThanItsHeaderSaysIsReadAsFarAsItGoes)
{
    write("microphone.wav", microphone);
    // A header that announces ten seconds over one second of samples, as a
    // recording cut short by a crash leaves it; and an odd last byte.
    const QByteArray data = fixtures::pcmBytes(std::span(call).first(rate)) + QByteArray(1, '\x7f');
    testfiles::writeFile(path("system.wav"), fixtures::wavHeader(10 * rate * 2) + data);
    // From 0.5 to 3 s the microphone gives 40,000 samples but the cut call file only 8,000. The
    // level is taken over those 8,000 and stays at 400; dividing by 40,000 would bring it down to
    // about 179.
    const auto measured = SpeakerAttribution::turnLevels({turn(0.5, 3, "Speaker 0")}, dir.path());
    ASSERT_TRUE(measured);
    ASSERT_EQ(measured->size(), 1);
    EXPECT_FLOAT_EQ(measured->first().microphone, full(8000));
    EXPECT_FLOAT_EQ(measured->first().call, full(400)) << "the mean over the samples the file holds";

    const auto reader = WavReader::open(path("system.wav"));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->dataOffset(), 44u);
    // The size reported is the one announced, 320,000 bytes, although the file holds 32,001.
    // Callers must go by what read returns to learn how much is there.
    EXPECT_EQ(reader->dataBytes(), static_cast<quint64>(10 * rate * 2));
    char buffer[8];
    // Offsets count from the start of the samples. At 31,998 just three of the 32,001 bytes are
    // left, so a request for eight returns three, and one at or past the end returns 0.
    EXPECT_EQ(reader->read(rate * 2 - 2, buffer, 8), 3);
    EXPECT_EQ(reader->read(rate * 2 + 1, buffer, 8), 0);
    EXPECT_EQ(reader->read(10 * rate * 2, buffer, 8), 0);
}
