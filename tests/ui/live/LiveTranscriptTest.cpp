// The live view's texts: the title after the clock, the transcript rows, the
// empty state and the footer.

#include "live/LiveTranscript.h"
#include "records/MeetingStatus.h"

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::LiveTranscript;

namespace {

// Calls the text functions of the live view directly, on meetings built in memory, without a store
// or a model. turn() makes a turn of one second with a fresh id, and live() strings such turns
// together under a placeholder title. The results are optional texts, where no value means that
// nothing is shown, or lists of rows compared field by field.
TranscriptTurn turn(double start, const char *speaker, const char *text)
{
    return TranscriptTurn(QUuid::createUuid(), start, start + 1, QString::fromUtf8(speaker), QString::fromUtf8(text));
}

// Turn i starts at second i, so the time on a row tells which turn it came from.
Meeting live(int turns, const QString &status = MeetingStatus::recordingLive)
{
    Meeting m(QStringLiteral("Meeting \u00B7 Mar 12, 2026 at 10:00 AM"));
    m.status = status;
    for (int i = 0; i < turns; ++i)
        m.turns.append(turn(i, "Speaker 1", "words"));
    return m;
}

TEST(LiveTranscript, TheTitleFollowsTheClockUnlessItIsAPlaceholder)
{
    EXPECT_EQ(shownTitle(QStringLiteral("Meeting \u00B7 Mar 12, 2026 at 10:00 AM")), std::nullopt);
    EXPECT_EQ(shownTitle(QStringLiteral("Untitled recording")), std::nullopt);
    EXPECT_EQ(shownTitle(QStringLiteral("Weekly sync")), QStringLiteral("\u00B7 Weekly sync"));
    // Exact tests: no trimming, no case folding.
    EXPECT_EQ(shownTitle(QStringLiteral("untitled recording")), QStringLiteral("\u00B7 untitled recording"));
    // The leading space defeats the placeholder test and is kept, which is why two spaces follow
    // the dot.
    EXPECT_EQ(shownTitle(QStringLiteral(" Meeting \u00B7 x")), QStringLiteral("\u00B7  Meeting \u00B7 x"));
}

TEST(LiveTranscript, ShowsTheNewestFortyFinalTurns)
{
    // One turn more than the limit of 40, so exactly the turn at 00:00 falls out.
    Meeting m = live(41);
    m.turns.last() = turn(3725.9, "Speaker 2", "the last");
    m.speakerNames = QMap<QString, QString>{{QStringLiteral("Speaker 2"), QStringLiteral("Ada")}};
    const QList<Row> rows = finalRows(m);
    ASSERT_EQ(rows.size(), 40);
    EXPECT_EQ(rows.first().time, QStringLiteral("00:01")); // the first stored turn is left out
    // 3725.9 seconds are 62 minutes and 5.9 seconds: the fraction is cut off and minutes run past
    // 59. The last field is false for final rows and true for provisional ones.
    EXPECT_EQ(rows.last(), (Row{QStringLiteral("Ada"), QStringLiteral("62:05"), QStringLiteral("the last"), false}));
    EXPECT_EQ(finalRows(live(3)).size(), 3);
}

TEST(LiveTranscript, ProvisionalRowsComeFromTheTurnsOrTheBareText)
{
    Meeting m = live(1);
    m.speakerNames = QMap<QString, QString>{{QStringLiteral("Speaker 2"), QStringLiteral("Ada")}};
    const QList<TranscriptTurn> partialTurns{turn(5, "Speaker 2", "so the plan"), turn(7, "Speaker 3", "yes")};
    // With turns present the bare text adds no row, and a label without a given name is shown as
    // it is.
    EXPECT_EQ(provisionalRows(m, partialTurns, QStringLiteral("so the plan yes")),
              (QList<Row>{{QStringLiteral("Ada"), QStringLiteral("00:05"), QStringLiteral("so the plan"), true},
                          {QStringLiteral("Speaker 3"), QStringLiteral("00:07"), QStringLiteral("yes"), true}}));
    // Bare text has no known speaker or time, so both stay empty.
    EXPECT_EQ(provisionalRows(m, {}, QStringLiteral("so the")),
              (QList<Row>{{QString(), QString(), QStringLiteral("so the"), true}}));
    EXPECT_TRUE(provisionalRows(m, {}, QString()).isEmpty());
}

TEST(LiveTranscript, EmptyStateAndFooterFollowTheStatusAlone)
{
    EXPECT_EQ(emptyText(live(0), QString()), QStringLiteral("Listening. Words appear here as people talk."));
    EXPECT_EQ(emptyText(live(0, MeetingStatus::recordingOffline), QString()),
              QStringLiteral("Live transcript is off. Your audio is still being saved, and the full transcript can be "
                             "made from it after you stop."));
    // A single provisional text or one final turn is enough to end the empty state.
    EXPECT_EQ(emptyText(live(0), QStringLiteral("hel")), std::nullopt);
    EXPECT_EQ(emptyText(live(1), QString()), std::nullopt);

    EXPECT_TRUE(liveOn(MeetingStatus::recordingLive));
    EXPECT_FALSE(liveOn(MeetingStatus::recordingOffline));
    EXPECT_FALSE(liveOn(MeetingStatus::ready));
    EXPECT_EQ(footer(true), QStringLiteral("Following live"));
    EXPECT_EQ(footer(false), QStringLiteral("Live transcript off \u00B7 audio still saving"));
}

} // namespace
