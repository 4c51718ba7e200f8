/*
 * Compares the Markdown made from a whole meeting, and from a generated draft alone, with exact
 * expected text. Fixtures and the local helpers build the records, markdown() turns them into
 * text, and the tests check the full string, its ending or single blank-line-separated blocks.
 * Whole-string checks are deliberate where spacing matters, since a lost newline changes how
 * Markdown is read. The last test ties the text to generatedNotesAreStale(): the warning above a
 * draft must appear exactly when the draft's stored hash no longer fits the meeting.
 */
#include "GoldenFile.h"
#include "MeetingFixtures.h"
#include "notes/NoteGrounding.h"
#include "records/Meeting.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace kolvi;
using fixtures::noteItem;

namespace {

QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

// 2025-03-04T09:05:00Z
constexpr Timestamp marchFourth(762'771'900.0);

// The single source S1 starts at 75.4 seconds, which the quote lines show as 01:15. Items that
// cite another label therefore exercise the fallback for a missing source.
GeneratedNotes draft(QList<NoteItem> items, std::optional<qint64> dropped = std::nullopt)
{
    GeneratedNotes notes;
    notes.items = std::move(items);
    notes.sources
        = {NoteSource{u8("S1"), fixtures::fixedUuid(1), 75.4, 80, u8("Ana"), u8("Yes. I'll send it Friday.")}};
    notes.transcriptHash = QString(64, u'0');
    notes.model = u8("Model X");
    notes.createdAt = marchFourth;
    notes.chunks = 1;
    notes.promptVersion = GeneratedNotes::currentPromptVersion;
    notes.droppedItems = dropped;
    return notes;
}

// Ends with one newline, not two. The parts that can follow, the removed-points line and the
// sections, bring their own leading newline, and that makes the blank line between them.
const QString header = u8("## Generated draft\n\nModel: Model X \u00B7 2025-03-04T09:05:00Z\n\n"
                          "Review the meaning and assignments; exact supporting quotes were checked.\n");

// A meeting with every part of the export: a source, a named speaker, a
// corrected turn, an outdated draft with all three kinds of point (one quote
// citing a source the draft lacks, an owner given as empty text), and
// imported content with Markdown in it.
Meeting richMeeting()
{
    Meeting meeting = fixtures::fullMeeting();
    meeting.importedContent = u8("## Agenda\n- *Budget* \U0001F600\n- Hiring <team> & [links](x)");
    // 3725.9 seconds is 62 minutes and 5.9 seconds, so the export has a turn past the hour with a
    // fraction close to the next second.
    meeting.turns.append(TranscriptTurn(fixtures::fixedUuid(13), 3725.9, 3730, u8("Speaker 1"), u8("Last words.")));
    GeneratedNotes &notes = *meeting.generatedNotes;
    notes.items.prepend(noteItem(NoteItem::Kind::Summary, "The team reviewed the Q3 budget.",
        {NoteEvidence{u8("S1"), u8("agreed on the budget")},
            NoteEvidence{u8("S7"), u8("a source the draft does not have")}}));
    notes.items.append(noteItem(NoteItem::Kind::Action, "Book the review room.",
        {NoteEvidence{u8("S2"), u8("report by Friday")}}, u8(""), u8("Friday")));
    return meeting;
}

// Empty parts are kept: four newlines in a row give an empty block, and three at the end of the
// text leave a last block of one newline.
QStringList blocks(const QString &text)
{
    return text.split(u8("\n\n"));
}

} // namespace

TEST(MeetingMarkdown, RichMeetingMatchesTheGoldenFile)
{
    const Meeting meeting = richMeeting();
    // The golden text must include the outdated warning, so a fixture whose draft had become
    // current should stop here instead of failing as a text difference.
    ASSERT_TRUE(meeting.generatedNotesAreStale());
    const QByteArray text = meeting.markdown().toUtf8();
    EXPECT_EQ(text, fixtures::goldenFile(QStringLiteral(KOLVI_TEST_DATA "/rich-meeting.md"), text));
}

TEST(MeetingMarkdown, MinimalMeetingHasFourBlocks)
{
    Meeting meeting(u8("Standup"));
    meeting.createdAt = marchFourth;
    // Empty notes and an empty transcript keep their headings. "## Notes", a blank line, the empty
    // text and another blank line give the four newlines before "## Transcript"; after that
    // heading come a blank line, nothing, and the closing newline.
    EXPECT_EQ(meeting.markdown(), u8("# Standup\n\n2025-03-04T09:05:00Z\n\n## Notes\n\n\n\n## Transcript\n\n\n"));
    meeting.notes = u8("My *own* notes");
    EXPECT_EQ(blocks(meeting.markdown()),
        (QStringList{u8("# Standup"), u8("2025-03-04T09:05:00Z"), u8("## Notes"), u8("My *own* notes"),
            u8("## Transcript"), u8("\n")}));
    meeting.importedContent = u8("Imported");
    EXPECT_TRUE(meeting.markdown().endsWith(u8("\n\n## Transcript\n\n\n\n## Imported source content\n\nImported\n")));
}

TEST(MeetingMarkdown, TurnLinesUseNamesCorrectionsAndClockTexts)
{
    Meeting meeting(u8("T"));
    // Speaker 2 has no entry here, so its line falls back to the raw label.
    meeting.speakerNames = QMap<QString, QString>{{u8("Speaker 1"), u8("Ana")}};
    TranscriptTurn corrected(fixtures::fixedUuid(1), 75.4, 80, u8("Speaker 1"), u8("Yea"));
    corrected.editedText = u8("Yes.");
    // 6000 seconds prints as 100:00: minutes run past 59 and no hour field appears.
    meeting.turns = {corrected, TranscriptTurn(fixtures::fixedUuid(2), 6000, 6001, u8("Speaker 2"), u8("Ok"))};
    EXPECT_TRUE(
        meeting.markdown().endsWith(u8("\n\n## Transcript\n\n[01:15] **Ana**: Yes.\n\n[100:00] **Speaker 2**: Ok\n")));
}

TEST(MeetingMarkdown, DraftCountsTheRemovedPoints)
{
    const std::pair<std::optional<qint64>, const char *> cases[] = {
        {std::nullopt, nullptr},
        {0, nullptr},
        {1, "\nRemoved 1 point that didn't match the transcript.\n"},
        {2, "\nRemoved 2 points that didn't match the transcript.\n"},
        {12, "\nRemoved 12 points that didn't match the transcript.\n"},
    };
    for (const auto &[dropped, line] : cases) {
        const QString text = draft({noteItem(NoteItem::Kind::Decision, "D")}, dropped).markdown();
        // A null line stands for no output at all, so the section follows the header directly. An
        // unknown count and a count of zero must both read that way.
        const QString expectedLine = line ? u8(line) : QString();
        EXPECT_EQ(text, header + expectedLine + u8("\n### Decisions\n\n- D\n")) << dropped.value_or(-1);
    }
}

// S1 resolves to its time and speaker, while S9 is not in the draft and prints as 00:00 and
// Unknown with its quote kept. An owner given as empty text still prints its label; an absent due
// date prints nothing.
TEST(MeetingMarkdown, DraftSectionsItemsAndQuotes)
{
    using K = NoteItem::Kind;
    // Only action items: one section; owner and due; a quote citing a source
    // the draft lacks.
    EXPECT_EQ(draft({noteItem(K::Action, "Send it", {NoteEvidence{u8("S1"), u8("I'll send it Friday")}}, u8("Ana"),
                         u8("Friday")),
                        noteItem(K::Action, "Call", {NoteEvidence{u8("S9"), u8("call")}}, u8(""))})
                  .markdown(),
        header
            + u8("\n### Action items\n\n"
                 "- Send it \u2014 Owner: Ana \u2014 Due: Friday\n"
                 "  - [S1 \u00B7 01:15] Ana: \u201CI'll send it Friday\u201D\n"
                 "- Call \u2014 Owner: \n"
                 "  - [S9 \u00B7 00:00] Unknown: \u201Ccall\u201D\n"));
    // Sections in kind order whatever the order of the items.
    EXPECT_EQ(draft({noteItem(K::Action, "A"), noteItem(K::Summary, "S"), noteItem(K::Decision, "D"),
                        noteItem(K::Summary, "S2")})
                  .markdown(),
        header + u8("\n### Summary\n\n- S\n- S2\n\n### Decisions\n\n- D\n\n### Action items\n\n- A\n"));
    // With no items, the removed count still comes first and a fixed sentence takes the place of
    // the sections.
    EXPECT_EQ(draft({}, 3).markdown(),
        header + u8("\nRemoved 3 points that didn't match the transcript.\n")
            + u8("\nNo supported summary items were generated.\n"));
    EXPECT_FALSE(draft({noteItem(K::Decision, "D")}).markdown().contains(u8("No supported")));
}

TEST(MeetingMarkdown, DatesAreUtcToTheWholeSecond)
{
    // Seconds count from the start of 2001 in UTC and are floored, so -0.25 falls in the last
    // second of 2000 where cutting toward zero would give 2001. The far past case is 730,851 days
    // back, the start of year 0, less one second, hence year -1. Values that are not finite have
    // no date and get a fixed text.
    const std::pair<double, const char *> cases[] = {
        {0, "2001-01-01T00:00:00Z"},
        {0.999999, "2001-01-01T00:00:00Z"},
        {-0.25, "2000-12-31T23:59:59Z"},
        {762'771'900.0, "2025-03-04T09:05:00Z"},
        {762'771'959.9999999, "2025-03-04T09:05:59Z"}, // never rounded up to the next second
        {730'900'799.5, "2024-02-29T11:59:59Z"},
        {-978'307'200.0, "1970-01-01T00:00:00Z"},
        {-63'145'526'400.0 - 1, "-0001-12-31T23:59:59Z"},
        {std::numeric_limits<double>::quiet_NaN(), "unknown date"},
        {std::numeric_limits<double>::infinity(), "unknown date"},
    };
    for (const auto &[seconds, text] : cases) {
        Meeting meeting(u8("T"));
        meeting.createdAt = Timestamp(seconds);
        EXPECT_EQ(blocks(meeting.markdown()).value(1), u8(text)) << seconds;
    }
    Meeting sourced(u8("T"));
    sourced.source
        = MeetingSource(u8("eventkit"), u8("a"), u8("c"), u8("r|1"), std::nullopt, std::nullopt, std::nullopt, false);
    sourced.source->importedAt = marchFourth;
    // Source and import time are joined by a single newline, so they form one block, third after
    // title and date.
    EXPECT_EQ(blocks(sourced.markdown()).value(2), u8("Source: eventkit \u00B7 r|1\nImported: 2025-03-04T09:05:00Z"));
}

TEST(MeetingMarkdown, DraftIsOutdatedWhenTheSourcesChange)
{
    Meeting meeting = fixtures::realisticMeeting(30, 5);
    EXPECT_FALSE(Meeting(u8("no draft")).generatedNotesAreStale());
    // The fixture's draft is given the hash of the meeting as it stands. Without this fresh
    // baseline, the cases that expect no change would start out stale.
    meeting.generatedNotes->transcriptHash = NoteGrounding::hash(NoteGrounding::sources(meeting));
    ASSERT_FALSE(meeting.generatedNotesAreStale());
    // Includes the draft heading, so a match also proves that the warning stands directly above
    // it.
    const QString outdated = u8("**Draft is outdated: transcript or speaker names changed.**\n\n## Generated draft");
    EXPECT_FALSE(meeting.markdown().contains(outdated));

    // The flag says whether the change reaches the hashed sources. A turn of blanks adds no
    // source, so the draft stays current; an infinite end time yields no usable hash, and that
    // counts as outdated rather than unchanged.
    const std::vector<std::tuple<const char *, std::function<void(Meeting &)>, bool>> changes = {
        {"title", [](Meeting &m) { m.title = u8("Renamed"); }, false},
        {"personal notes", [](Meeting &m) { m.notes = u8("More"); }, false},
        {"status", [](Meeting &m) { m.status = u8("Ready"); }, false},
        {"source", [](Meeting &m) { m.source = MeetingSource(u8("p"), u8("a"), u8("c"), u8("r"), {}, {}, {}, true); },
            false},
        {"imported content", [](Meeting &m) { m.importedContent = u8("x"); }, false},
        {"a blank turn added",
            [](Meeting &m) { m.turns.append(TranscriptTurn(fixtures::fixedUuid(9), 1, 2, u8("Speaker 0"), u8(" "))); },
            false},
        {"a speaker renamed", [](Meeting &m) { (*m.speakerNames)[u8("Speaker 0")] = u8("Ana"); }, true},
        {"a speaker named", [](Meeting &m) { (*m.speakerNames)[u8("Speaker 1")] = u8("Bo"); }, true},
        {"a turn corrected", [](Meeting &m) { m.turns[2].editedText = u8("Corrected."); }, true},
        {"a turn removed", [](Meeting &m) { m.turns.removeLast(); }, true},
        {"a time that cannot be hashed", [](Meeting &m) { m.turns[0].end = std::numeric_limits<double>::infinity(); },
            true},
    };
    for (const auto &[name, change, stale] : changes) {
        // A fresh copy for each case, so one stale change cannot carry over into the next.
        Meeting changed = meeting;
        change(changed);
        EXPECT_EQ(changed.generatedNotesAreStale(), stale) << name;
        EXPECT_EQ(changed.markdown().contains(outdated), stale) << name;
    }
}
