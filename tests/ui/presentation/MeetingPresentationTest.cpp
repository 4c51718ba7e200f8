/*
 * Checks the words and colours a meeting is presented with, from its badge to the heading of its
 * day. Small helpers build meetings that have just the parts a rule looks at, and tables pair them
 * with the expected result. The badge rules are tried in order and the first match wins, so many
 * rows satisfy later rules as well. The day headings depend on ICU's default locale and time zone,
 * which those tests set for each case.
 */
#include "FixedLocale.h"
#include "MeetingFixtures.h"
#include "presentation/MeetingPresentation.h"
#include "records/MeetingStatus.h"

#include <gtest/gtest.h>

using namespace kolvi;
using Color = StatusBadge::Color;

namespace {

// Every turn gets a fresh id, so turns with the same speaker and text remain separate turns.
TranscriptTurn turn(const char *speaker, const char *text = "words", double start = 0, double end = 1)
{
    return TranscriptTurn(QUuid::createUuid(), start, end, QString::fromUtf8(speaker), QString::fromUtf8(text));
}

// By default the draft holds one summary item besides the to-dos, so draft(0) is a draft with
// content but nothing to do.
GeneratedNotes draft(int todos, int others = 1)
{
    GeneratedNotes notes;
    for (int i = 0; i < others; ++i)
        notes.items.append(fixtures::noteItem(NoteItem::Kind::Summary, "A summary point."));
    for (int i = 0; i < todos; ++i)
        notes.items.append(fixtures::noteItem(NoteItem::Kind::Action, "Send the numbers."));
    return notes;
}

// A meeting with the parts a badge looks at.
Meeting meeting(const QString &status, int turns = 0, bool withDraft = false, bool withAudio = true)
{
    Meeting m(QStringLiteral("Weekly sync"));
    m.status = status;
    // All turns carry one speaker label, since the badge cases vary only in how many turns there
    // are.
    for (int i = 0; i < turns; ++i)
        m.turns.append(turn("Speaker 1"));
    if (withDraft)
        m.generatedNotes = draft(0);
    // Audio is there unless a case turns it off. The rows that expect "Empty" must pass false, or
    // they would come out as "Audio only".
    if (withAudio)
        m.audioFilename = QStringLiteral("meeting.wav");
    return m;
}

// One row of the badge table: a meeting, what the store is doing at that moment, and the badge
// that must result. The three flags are off by default, which stands for an idle store.
struct BadgeCase {
    const char *name;
    Meeting meeting;
    bool recordingThis = false; // the store records this meeting
    bool recordingFlag = false; // the store's recording flag alone
    bool writingNotes = false;  // the store writes this meeting's notes
    StatusBadge expected;
};

StatusBadge badge(const char16_t *text, Color color, bool hollow)
{
    return StatusBadge{QString::fromUtf16(text), color, hollow};
}

class Badge : public ::testing::TestWithParam<BadgeCase> {};

TEST_P(Badge, FirstRuleThatHoldsGivesTheBadge)
{
    const BadgeCase &c = GetParam();
    MeetingPresentation::StoreActivity store;
    // Either flag makes the store record, but an id remains only with recordingThis. With
    // recordingFlag alone the store records without an id, so the first rule fails and the
    // meeting's status decides: preparingMicrophone gives "Working".
    store.recording = c.recordingFlag || c.recordingThis;
    if (c.recordingThis || c.recordingFlag)
        store.recordingID = c.recordingThis ? c.meeting.id : QUuid::createUuid();
    if (c.recordingFlag && !c.recordingThis)
        store.recordingID.reset(); // the flag is set before the id is known
    // The draft's presence plays no part here: this id is what says that notes are being written
    // now.
    store.notesMeetingID = c.writingNotes ? std::optional<QUuid>(c.meeting.id) : std::nullopt;
    EXPECT_EQ(MeetingPresentation::badge(c.meeting, store), c.expected);
}

// The numbers in the rows are those of the rules, in the order they are tried. The first row also
// has turns, a draft and notes being written, yet recording wins. Moving a rule up or down shows
// in rows like this one or retryWithDraft, where the draft beats the retry status. The names
// become part of the test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, Badge,
    ::testing::Values(
        // 1: both the flag and the id.
        BadgeCase{"recording", meeting(MeetingStatus::recordingLive, 3, true), true, false, true,
                  badge(u"Recording", Color::Rec, false)},
        BadgeCase{"recordingFlagWithoutId", meeting(MeetingStatus::preparingMicrophone), false, true, false,
                  badge(u"Working", Color::Amber, true)},
        BadgeCase{"afterRecording", meeting(MeetingStatus::finishingTranscript, 2), false, false, false,
                  badge(u"Working", Color::Amber, true)},
        // 2: even with a draft already there.
        BadgeCase{"writingNotes", meeting(MeetingStatus::savedLive, 4, true), false, false, true,
                  badge(u"Writing notes", Color::Amber, true)},
        // 3
        BadgeCase{"preparingAudio", meeting(MeetingStatus::preparingAudio), false, false, false,
                  badge(u"Working", Color::Amber, true)},
        BadgeCase{"transcribing", meeting(MeetingStatus::transcribing, 0, true), false, false, false,
                  badge(u"Working", Color::Amber, true)},
        // 4
        BadgeCase{"didNotStart", meeting(MeetingStatus::recordingDidNotStart, 0, false, false), false, false, false,
                  badge(u"No audio saved", Color::Rec, false)},
        // 5: prefix or lower-case substrings anywhere.
        BadgeCase{"interrupted", meeting(MeetingStatus::interrupted, 3, true), false, false, false,
                  badge(u"Needs attention", Color::Rec, true)},
        BadgeCase{"captureIncomplete", meeting(MeetingStatus::captureIncomplete, 3), false, false, false,
                  badge(u"Needs attention", Color::Rec, true)},
        BadgeCase{"transcriptionNeedsAttention", meeting(MeetingStatus::transcriptionNeedsAttention), false, false,
                  false, badge(u"Needs attention", Color::Rec, true)},
        BadgeCase{"importNeedsAttention", meeting(MeetingStatus::importNeedsAttention), false, false, false,
                  badge(u"Needs attention", Color::Rec, true)},
        BadgeCase{"capitalisedIsNotTheSubstring", meeting(QStringLiteral("Incomplete"), 0, false, false), false,
                  false, false, badge(u"Empty", Color::Faint, true)},
        // 6 and 6': only while no draft exists.
        BadgeCase{"needsTranscript", meeting(MeetingStatus::savedRetryTranscription), false, false, false,
                  badge(u"Needs transcript", Color::Amber, true)},
        BadgeCase{"transcriptIncomplete", meeting(MeetingStatus::savedRetryTranscription, 2), false, false, false,
                  badge(u"Transcript incomplete", Color::Amber, true)},
        BadgeCase{"retryWithDraft", meeting(MeetingStatus::savedRetryTranscription, 2, true), false, false, false,
                  badge(u"Notes ready", Color::Ok, false)},
        // 7, 8
        BadgeCase{"notesReady", meeting(MeetingStatus::savedLive, 5, true), false, false, false,
                  badge(u"Notes ready", Color::Ok, false)},
        BadgeCase{"transcriptOnly", meeting(MeetingStatus::savedLive, 5), false, false, false,
                  badge(u"Transcript only", Color::Faint, true)},
        BadgeCase{"scheduledWithTurns", meeting(MeetingStatus::scheduled, 1, false, false), false, false, false,
                  badge(u"Transcript only", Color::Faint, true)},
        // 9, 10
        BadgeCase{"scheduled", meeting(MeetingStatus::scheduled, 0, false, false), false, false, false,
                  badge(u"Scheduled", Color::Faint, true)},
        BadgeCase{"cancelled", meeting(MeetingStatus::cancelled, 0, false, false), false, false, false,
                  badge(u"Cancelled", Color::Faint, true)},
        // 11, 12
        BadgeCase{"readyWithoutAudio", meeting(MeetingStatus::ready, 0, false, false), false, false, false,
                  badge(u"Empty", Color::Faint, true)},
        BadgeCase{"granolaWithoutAudio", meeting(MeetingStatus::importedGranola, 0, false, false), false, false,
                  false, badge(u"Empty", Color::Faint, true)},
        BadgeCase{"readyWithAudio", meeting(MeetingStatus::ready), false, false, false,
                  badge(u"Audio only", Color::Faint, true)}),
    [](const ::testing::TestParamInfo<BadgeCase> &param) { return std::string(param.param.name); });

// An absent notes id must not be treated as equal to a null id. If it were, this meeting would be
// shown as "Writing notes".
TEST(Badge, AMissingNotesMeetingNeverMatches)
{
    Meeting m = meeting(MeetingStatus::ready, 0, false, false);
    m.id = QUuid(); // even a meeting without an id
    EXPECT_EQ(MeetingPresentation::badge(m, MeetingPresentation::StoreActivity{}).text, QStringLiteral("Empty"));
}

TEST(SpeakerCount, CountsDistinctLabelsWithoutUnassigned)
{
    Meeting m(QStringLiteral("Call"));
    EXPECT_EQ(MeetingPresentation::speakerCount(m), 0);
    m.turns = {turn("Unassigned"), turn("Unassigned")};
    EXPECT_EQ(MeetingPresentation::speakerCount(m), 0);
    // Five turns carry four different labels. Leaving out "Unassigned" gives 3, and the repeated
    // "Speaker 1" adds nothing.
    m.turns = {turn("Speaker 1"), turn("Unassigned"), turn("Speaker 2"), turn("Speaker 1"), turn("Speaker 3")};
    // Labels count, not names: two labels with the same name are two.
    m.speakerNames = QMap<QString, QString>{{QStringLiteral("Speaker 1"), QStringLiteral("Ana")},
                                            {QStringLiteral("Speaker 2"), QStringLiteral("Ana")}};
    // Counting by name would merge the two speakers called Ana and give 2.
    EXPECT_EQ(MeetingPresentation::speakerCount(m), 3);
}

// The parts are joined with a middle dot, and "No transcript yet" appears only when there is no
// other part to show. A calendar meeting without turns therefore reads just "From calendar".
TEST(Subtitle, JoinsThePartsThatApplyInOrder)
{
    struct Case {
        const char *name;
        Meeting meeting;
        const char *subtitle;
    };
    // Each argument switches one part of the subtitle on or off, so a row shows at a glance which
    // parts it has.
    const auto make = [](std::optional<QString> audio, std::optional<QString> provider, QList<TranscriptTurn> turns,
                         std::optional<GeneratedNotes> notes) {
        Meeting m(QStringLiteral("Call"));
        m.audioFilename = std::move(audio);
        // Without a provider the meeting has no source at all. With one, only the provider differs
        // between rows, so it alone decides whether "From calendar" appears.
        if (provider)
            m.source = MeetingSource(*provider, QStringLiteral("account"), QStringLiteral("calendar"),
                                     QStringLiteral("event"), std::nullopt, std::nullopt, std::nullopt, false);
        m.turns = std::move(turns);
        m.generatedNotes = std::move(notes);
        return m;
    };
    // Imported audio is recognised by this exact file name. The last row's capitalised
    // "Imported.wav" does not count.
    const QString imported = QStringLiteral("imported.wav");
    const QString recorded = QStringLiteral("meeting.wav");
    const QList<TranscriptTurn> two{turn("Speaker 1"), turn("Speaker 2")};
    // Speakers and to-dos have a singular form for 1, and a draft without to-dos adds no part.
    // Turns that are all "Unassigned" give no speaker count, but they are still a transcript, so
    // the text falls back to "Transcript".
    const Case cases[] = {
        {"importedTwoSpeakers", make(imported, std::nullopt, two, std::nullopt), "Imported audio \u00B7 2 speakers"},
        {"oneSpeakerThreeTodos", make(recorded, std::nullopt, {turn("Speaker 1")}, draft(3)),
         "1 speaker \u00B7 3 to-dos"},
        {"oneTodo", make(recorded, std::nullopt, two, draft(1)), "2 speakers \u00B7 1 to-do"},
        {"calendarNotRecorded", make(std::nullopt, QStringLiteral("googlecalendar"), {}, std::nullopt),
         "From calendar"},
        {"eventKit", make(imported, QStringLiteral("eventkit"), {}, std::nullopt),
         "Imported audio \u00B7 From calendar"},
        {"granolaIsNotACalendar", make(std::nullopt, QStringLiteral("granola_mcp"), {}, std::nullopt),
         "No transcript yet"},
        {"draftWithoutTodosUnassignedTurns", make(recorded, std::nullopt, {turn("Unassigned")}, draft(0)),
         "Transcript"},
        {"nothing", make(recorded, std::nullopt, {}, std::nullopt), "No transcript yet"},
        {"importedFileNameOnly", make(QStringLiteral("Imported.wav"), std::nullopt, {}, std::nullopt),
         "No transcript yet"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MeetingPresentation::subtitle(c.meeting), QString::fromUtf8(c.subtitle));
    }
}

TEST(PlaceholderTitle, TheRecordingPrefixAndTheUntitledImport)
{
    struct Case {
        const char *title;
        bool placeholder;
    };
    for (const Case &c : {Case{"Meeting \u00B7 Mar 6, 2026 at 10:00", true}, Case{"Meeting \u00B7 ", true},
                          Case{"Untitled recording", true}, Case{"Meeting", false}, Case{"Meeting - Friday", false},
                          Case{"Meeting \u00B7", false}, Case{"Untitled recording 2", false},
                          Case{"untitled recording", false}, Case{"Weekly sync", false}, Case{"", false}}) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(MeetingPresentation::isPlaceholderTitle(QString::fromUtf8(c.title)), c.placeholder);
    }
}

// One moment seen from another, in a given locale and time zone. The same pair of moments can give
// different headings in two zones, so the zone is part of the case.
struct DayCase {
    const char *name;
    const char *locale;
    const char *zone;
    double date; // Unix seconds
    // The current time is passed in rather than read from the system, so the expected headings do
    // not depend on the day the tests run.
    double now;
    const char *heading;
    const char *line;
};

// Calendar days count, not elapsed hours. In New York 1772945940 is 23:59 on March 7 and
// 1773030600 is 00:30 on March 9. Only 84660 seconds lie between them, less than 24 hours because
// of the short Sunday, yet the heading must be "Saturday" and not "Yesterday".
class DayHeading : public ::testing::TestWithParam<DayCase> {};

// For today and yesterday the heading is that word, and the line gives weekday and date without
// the year. For other days, later ones included, the weekday moves into the heading and the line
// gains the year.
TEST_P(DayHeading, TodayYesterdayOrTheWeekdayInTheUsersCalendar)
{
    const DayCase &c = GetParam();
    // This must be in place before the heading is made, and it needs a name: an unnamed temporary
    // would put the old locale back at the end of its own statement.
    kolvi::testing::FixedLocale locale(c.locale, c.zone);
    const auto [heading, line] =
        MeetingPresentation::dayHeading(Timestamp::fromUnixSeconds(c.date), Timestamp::fromUnixSeconds(c.now));
    // Weekdays and dates follow the locale, but "Today" and "Yesterday" stay English, as the row
    // germanToday expects.
    EXPECT_EQ(heading, QString::fromUtf8(c.heading));
    EXPECT_EQ(line, QString::fromUtf8(c.line));
}

// Friday 2026-03-06 10:00 in New York is 1772809200; daylight saving time
// starts there on Sunday 2026-03-08, a day of 23 hours.
INSTANTIATE_TEST_SUITE_P(
    Table, DayHeading,
    ::testing::Values(
        DayCase{"justAfterMidnight", "en_US", "America/New_York", 1772773230, 1772809200, "Today", "Friday, March 6"},
        DayCase{"lastMinuteOfYesterday", "en_US", "America/New_York", 1772773140, 1772809200, "Yesterday",
                "Thursday, March 5"},
        DayCase{"twoDaysAgo", "en_US", "America/New_York", 1772686740, 1772809200, "Wednesday", "March 4, 2026"},
        DayCase{"tomorrow", "en_US", "America/New_York", 1772809200 + 86400, 1772809200, "Saturday",
                "March 7, 2026"},
        DayCase{"yesterdayAcrossTheShortDay", "en_US", "America/New_York", 1772947800, 1773030600, "Yesterday",
                "Sunday, March 8"},
        DayCase{"beforeTheShortDay", "en_US", "America/New_York", 1772945940, 1773030600, "Saturday",
                "March 7, 2026"},
        // 09:30 in New York is 23:30 in Tokyo, where "now" is already the
        // next day.
        DayCase{"sameMomentsInNewYork", "en_US", "America/New_York", 1772807400, 1772809200, "Today",
                "Friday, March 6"},
        DayCase{"sameMomentsInTokyo", "en_US", "Asia/Tokyo", 1772807400, 1772809200, "Yesterday", "Friday, March 6"},
        DayCase{"germanToday", "de_DE", "Europe/Berlin", 1772809200, 1772809200, "Today", "Freitag, 6. M\u00E4rz"},
        DayCase{"germanOlder", "de_DE", "Europe/Berlin", 1772686740 - 86400, 1772809200, "Mittwoch",
                "4. M\u00E4rz 2026"}),
    [](const ::testing::TestParamInfo<DayCase> &param) { return std::string(param.param.name); });

} // namespace
