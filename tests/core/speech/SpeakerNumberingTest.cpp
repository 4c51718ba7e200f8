/*
 * Checks how transcript words without a speaker number get 1 or 2 from the loudness of two tracks,
 * the microphone and the call. The tests build up from one comparison of levels, through one
 * utterance and a recording split at pauses, to WAV files in a directory, and end with the choice
 * of the user's label. In the middle steps a scripted measure stands in for the audio and notes
 * the spans it is asked for, so both the stretches measured and the numbers given are checked.
 */
#include "speech/SpeakerNumbering.h"
#include "TestFiles.h"
#include "WavFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace kolvi;
using SpeakerNumbering::TrackLevels;

namespace {

// Without the last argument the word has no number yet, which is what makes it a candidate for
// numbering.
TranscriptWord word(const char *text, double start, double end, std::optional<qint64> speaker = std::nullopt)
{
    return TranscriptWord{QString::fromUtf8(text), start, end, speaker};
}

QList<std::optional<qint64>> numbers(const QList<TranscriptWord> &words)
{
    QList<std::optional<qint64>> result;
    for (const TranscriptWord &w : words)
        result.append(w.speaker);
    return result;
}

// Levels where the call is the louder from 5 s on, and the spans asked for.
struct Recording {
    QList<QPair<double, double>> spans;
    // The lambda captures this object, so the Recording must outlive it, and every call adds to
    // the same list. Only the start of a span decides the levels: one from 5.2 gets 0.01 against
    // 0.2 and so number 2, one from 0 gets number 1.
    SpeakerNumbering::Measure measure()
    {
        return [this](double from, double to) {
            spans.append({from, to});
            return from >= 5 ? TrackLevels{0.01f, 0.2f} : TrackLevels{0.2f, 0.01f};
        };
    }
};

} // namespace

TEST(SpeakerNumbering, TheLouderTrackGivesTheNumber)
{
    struct Case {
        const char *name;
        TrackLevels levels;
        qint64 expected;
    };
    // The call has to be strictly louder to give 2. Ties, silence on both tracks and a missing
    // call level all fall to 1.
    for (const Case &c : {
             Case{"the microphone louder", {0.2f, 0.01f}, 1},
             Case{"the call louder", {0.01f, 0.2f}, 2},
             Case{"the call louder by a hair", {0.1f, 0.1001f}, 2},
             Case{"equal levels", {0.1f, 0.1f}, 1},
             Case{"both silent", {0.0f, 0.0f}, 1},
             Case{"no call track", {0.0f, std::nullopt}, 1},
         })
        EXPECT_EQ(SpeakerNumbering::numberFor(c.levels), c.expected) << c.name;
}

TEST(SpeakerNumbering, AFinalResultIsOneUtterance)
{
    // The engine's own numbers stay, and the span is that of the words that
    // had none.
    QList<TranscriptWord> words = {word("well", 4.0, 4.5, 7), word("see", 5.2, 5.6), word("you", 5.7, 6.4),
                                   word("then", 6.1, 6.3)};
    Recording recording;
    EXPECT_TRUE(SpeakerNumbering::numberUtterance(words, recording.measure()));
    EXPECT_EQ(numbers(words), (QList<std::optional<qint64>>{7, 2, 2, 2}));
    // The span starts at the first word without a number and ends at the latest end, 6.4 of "you",
    // not at the 6.3 of the last word. Had "well" counted, the span would start at 4.0, below 5,
    // and the number would be 1.
    EXPECT_EQ(recording.spans, (QList<QPair<double, double>>{{5.2, 6.4}}));
    // Numbering changes the speaker and leaves text and times as they were.
    EXPECT_EQ(words[1].word, QStringLiteral("see"));
    EXPECT_EQ(words[1].start, 5.2);

    // Nothing to number: nothing measured.
    EXPECT_FALSE(SpeakerNumbering::numberUtterance(words, recording.measure()));
    QList<TranscriptWord> none;
    EXPECT_FALSE(SpeakerNumbering::numberUtterance(none, recording.measure()));
    // Still the one span of the first call, so neither of the two calls without work asked for
    // levels.
    EXPECT_EQ(recording.spans.size(), 1);
}

TEST(SpeakerNumbering, AWholeRecordingFallsIntoUtterancesAtPauses)
{
    // The gaps in the cases are built from this constant, so they lie just above and just below
    // the limit.
    const double pause = SpeakerNumbering::pause;
    // Ordered comparisons with NaN are false, so such a word must neither open a new utterance nor
    // move the span, yet it still gets its utterance's number.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    using Spans = QList<QPair<double, double>>;
    using Numbers = QList<std::optional<qint64>>;
    struct Case {
        const char *name;
        QList<TranscriptWord> words;
        Spans spans;
        Numbers numbers;
    };
    // In the overlap case "next" starts 0.1 s after "long" ends at 8, but 2.1 s after the end of
    // "short", the word just before it; measured from there it would be split off. In the case
    // with a numbered word, 0 counts as a number and stays, and the 2.2 s between the other two
    // words make two spans.
    for (const Case &c : {
             Case{"a pause ends an utterance",
                  {word("a", 0, 1), word("b", 1.1, 4.5), word("c", 4.5 + pause + 0.001, 6)},
                  {{0, 4.5}, {4.5 + pause + 0.001, 6}},
                  {1, 1, 2}},
             Case{"a shorter gap does not",
                  {word("a", 0, 1), word("b", 1.1, 4.5), word("c", 4.5 + pause - 0.01, 6)},
                  {{0, 6}},
                  {1, 1, 1}},
             Case{"the pause counts from the latest end",
                  {word("long", 5, 8), word("short", 5.5, 6), word("next", 8.1, 9)},
                  {{5, 9}},
                  {2, 2, 2}},
             Case{"words with numbers are left out",
                  {word("a", 0, 1), word("b", 2, 3, 0), word("c", 3.2, 4)},
                  {{0, 1}, {3.2, 4}},
                  {1, 0, 1}},
             Case{"a time that is not a number ends nothing",
                  {word("a", 0, 1), word("b", nan, nan), word("c", 1.2, 2)},
                  {{0, 2}},
                  {1, 1, 1}},
         }) {
        SCOPED_TRACE(c.name);
        // Numbering writes into the list, and the case is const, so it works on a copy.
        QList<TranscriptWord> words = c.words;
        Recording recording;
        EXPECT_TRUE(SpeakerNumbering::numberUtterances(words, recording.measure()));
        // The comparison is exact and in order: one measurement for each utterance, from the first
        // start to the latest end.
        EXPECT_EQ(recording.spans, c.spans);
        EXPECT_EQ(numbers(words), c.numbers);
    }
}

TEST(SpeakerNumbering, NumbersFromTheSavedTracks)
{
    // The user speaks from 0 to 2 s, the call from 3 to 5 s; each track
    // carries a faint echo of the other.
    QTemporaryDir dir;
    // Writes six seconds of a 300 Hz tone at 16 kHz, long enough to cover the last word, which
    // ends at 4.8 s.
    auto track = [&](const char *name, double loudFrom, double loudTo, double faintFrom, double faintTo) {
        std::vector<qint16> samples(6 * 16000);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const double t = static_cast<double>(i) / 16000;
            // The loud window is tested first and wins where the two overlap. Both include their
            // start but not their end, so a window from 0 to 0 is empty.
            const double amplitude = t >= loudFrom && t < loudTo ? 8000 : t >= faintFrom && t < faintTo ? 900 : 0;
            samples[i] = static_cast<qint16>(amplitude * std::sin(2 * M_PI * 300 * t));
        }
        // The header takes the size in bytes: 96000 samples of two bytes make 192000.
        testfiles::writeFile(dir.filePath(QString::fromUtf8(name)),
                             fixtures::wavHeader(static_cast<quint32>(samples.size() * 2)) + fixtures::pcmBytes(samples));
    };
    const QList<TranscriptWord> words = {word("please", 0.2, 0.9), word("send", 1.0, 1.8),
                                         word("sure", 3.2, 3.9), word("thing", 4.0, 4.8)};
    using Numbers = QList<std::optional<qint64>>;

    // The directory is still empty here. The files written below add up, so the order of the three
    // stages matters.
    QList<TranscriptWord> numbered = words;
    EXPECT_TRUE(SpeakerNumbering::numberFromTracks(numbered, dir.path())) << "no tracks";
    EXPECT_EQ(numbers(numbered), (Numbers{1, 1, 1, 1}));

    track("microphone.wav", 0, 2, 3, 5);
    // Each stage starts from the words without numbers; those numbered before would be left alone
    // and the check would prove nothing.
    numbered = words;
    EXPECT_TRUE(SpeakerNumbering::numberFromTracks(numbered, dir.path())) << "the microphone alone";
    EXPECT_EQ(numbers(numbered), (Numbers{1, 1, 1, 1}));

    // The faint window is empty, so this track is silent outside 3 to 5 s. There its 8000 stands
    // against the microphone's 900, which turns the last two words to 2.
    track("system.wav", 3, 5, 0, 0);
    numbered = words;
    EXPECT_TRUE(SpeakerNumbering::numberFromTracks(numbered, dir.path())) << "both tracks";
    EXPECT_EQ(numbers(numbered), (Numbers{1, 1, 2, 2}));
}

// A label comes back only when the set holds both "Speaker 1" and "Speaker 2"; other labels beside
// them change nothing.
TEST(SpeakerNumbering, TheUserIsTheMicrophonesNumberOnlyBesideTheCalls)
{
    const QString source = QStringLiteral("Speaker");
    struct Case {
        const char *name;
        QSet<QString> labels;
        std::optional<QString> expected;
    };
    for (const Case &c : {
             Case{"both numbers", {QStringLiteral("Speaker 1"), QStringLiteral("Speaker 2")}, QStringLiteral("Speaker 1")},
             Case{"beside other labels", {QStringLiteral("Speaker 2"), QStringLiteral("Unassigned"), QStringLiteral("Speaker 1")},
                  QStringLiteral("Speaker 1")},
             Case{"the microphone's alone", {QStringLiteral("Speaker 1")}, std::nullopt},
             Case{"the call's alone", {QStringLiteral("Speaker 2")}, std::nullopt},
             Case{"no labels", {}, std::nullopt},
         })
        EXPECT_EQ(SpeakerNumbering::userLabel(c.labels, source), c.expected) << c.name;
}
