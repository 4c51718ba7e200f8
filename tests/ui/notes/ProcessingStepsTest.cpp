// The Summary tab's choice of content and the rows of its processing steps.

#include "../presentation/FixedLocale.h"
#include "notes/ProcessingSteps.h"
#include "records/MeetingStatus.h"

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::ProcessingSteps;

namespace {

// Checks the functions that turn a meeting and an Inputs value into the Summary tab's rows, its
// choice of content and its empty state, with no store or window involved. Small builders make the
// inputs: this one sets the status, the audio name and a number of turns, and notesOffered() is
// the base that writing() and model() vary. Each RowsCase pairs such inputs with the full list of
// expected rows, which one parameterised test compares field by field. The content and empty-state
// tests call their functions directly.
Meeting meeting(const QString &status, std::optional<QString> audio, int turns)
{
    Meeting m(QStringLiteral("Weekly sync"));
    m.status = status;
    m.audioFilename = std::move(audio);
    for (int i = 0; i < turns; ++i)
        m.turns.append(TranscriptTurn(QUuid::createUuid(), i * 10.0, i * 10.0 + 9, QStringLiteral("Speaker 1"),
                                      QStringLiteral("words")));
    return m;
}

// Notes are offered and their model is ready. A default Inputs offers no notes, so cases using it
// expect two rows, with the transcript row last.
Inputs notesOffered()
{
    Inputs in;
    in.notesAvailable = true;
    in.notesModel = NotesModelState::ready();
    return in;
}

// The name affects the result: this one gives the detail about separate tracks, while
// "microphone.wav" gives "Saved on this computer".
const QString wav = QStringLiteral("meeting.wav");
// The detail of a waiting notes row whose model is ready. With a download still needed, the row
// describes the download instead.
const QString summaryLinked = QStringLiteral("Summary, decisions and to-dos, each linked to the words they came from");

// The name becomes part of the test's name through the function at the end of the table, so it
// must be unique and have no spaces.
struct RowsCase {
    const char *name;
    Meeting meeting;
    Inputs inputs;
    QList<Row> rows;
};

class StepRows : public ::testing::TestWithParam<RowsCase> {
protected:
    // The expected texts hold formatted numbers such as "1.18 GB". A fixed locale and time zone
    // keep them the same on every computer.
    kolvi::testing::FixedLocale locale{"en_US", "UTC"};
};

TEST_P(StepRows, AreDerivedFromTheMeetingAndTheStores)
{
    const RowsCase &c = GetParam();
    const QList<Row> got = rows(c.meeting, c.inputs);
    // Fatal, because the loop reads both lists at the same index.
    ASSERT_EQ(got.size(), c.rows.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        // The enums are compared as integers so that a failure prints readable values; the index
        // after it tells which row differs.
        EXPECT_EQ(int(got[i].state), int(c.rows[i].state)) << i;
        EXPECT_EQ(got[i].title, c.rows[i].title) << i;
        EXPECT_EQ(got[i].detail, c.rows[i].detail) << i;
        EXPECT_EQ(got[i].last, c.rows[i].last) << i;
        EXPECT_EQ(int(got[i].accessory), int(c.rows[i].accessory)) << i;
    }
}

// An empty progress is a valid input: the row then falls back to "Summary, decisions and to-dos"
// as its detail.
Inputs writing(QString progress)
{
    Inputs in = notesOffered();
    in.writing = true;
    in.notesProgress = std::move(progress);
    return in;
}

// The flag is separate from the state. The missing and downloading cases set it, while the failed
// and verifying cases leave it false and are told apart by the state alone.
Inputs model(NotesModelState state, bool needDownload = false)
{
    Inputs in = notesOffered();
    in.notesModel = std::move(state);
    in.notesNeedDownload = needDownload;
    return in;
}

// Starts from a default Inputs, so no notes row follows. The transcript ends at 65 seconds, shown
// as 1:05, of 3725 seconds, which is 3600 + 120 + 5 and shown as 1:02:05.
Inputs shortfall()
{
    Inputs in;
    in.shortfall = MeetingPresentation::Shortfall{65.0, 3725.0};
    return in;
}

// Neither this row nor the next is marked as last, since in most cases another row follows them.
const Row audioSaved{StepState::Done, QStringLiteral("Audio saved"),
                     QStringLiteral("Microphone and meeting audio kept as separate tracks")};
const Row transcriptDone{StepState::Done, QStringLiteral("Transcript finished"),
                         QStringLiteral("You can read and correct it now")};

// The notes row closes the list, so last is fixed to true. The default accessory holds for
// waiting, failed and downloading rows alike; the two writing cases pass Cancel.
Row notesRow(StepState state, const char *title, QString detail, Accessory accessory = Accessory::WriteNotes)
{
    return {state, QString::fromUtf8(title), std::move(detail), true, accessory};
}

// Works on its own copy, so the shared transcriptDone keeps last unset for the other cases.
Row lastRow(Row row)
{
    row.last = true;
    return row;
}

// The first cases vary the audio and the transcript, the later ones the notes row of one finished
// meeting. Status outranks the file name: DidNotStart has an audio name and still expects "No
// audio was saved". NoTranscriptWithAudio and StopsEarly share a status; the second has two turns
// and a shortfall, so its transcript row reports an early end instead of a missing transcript.
// Sizes are decimal: 1,180,000,000 bytes read as 1.18 GB.
INSTANTIATE_TEST_SUITE_P(
    Table, StepRows,
    ::testing::Values(
        RowsCase{"Finished", meeting(MeetingStatus::savedLive, wav, 2), notesOffered(),
                 {audioSaved, transcriptDone, notesRow(StepState::Waiting, "Notes", summaryLinked)}},
        RowsCase{"MicrophoneOnlyAudioIsSavedHere", meeting(MeetingStatus::savedLive, QStringLiteral("microphone.wav"), 2), Inputs{},
                 {{StepState::Done, QStringLiteral("Audio saved"), QStringLiteral("Saved on this computer")},
                  lastRow(transcriptDone)}},
        // An import in progress: the audio is not saved yet, whatever the
        // file name says.
        RowsCase{"PreparingAudio", meeting(MeetingStatus::preparingAudio, QStringLiteral("imported.wav"), 0), Inputs{},
                 {{StepState::Working, QStringLiteral("Saving audio"), QStringLiteral("Preparing audio")},
                  {StepState::Working, QStringLiteral("Finishing transcript"),
                   QStringLiteral("Working through the saved audio"), true}}},
        RowsCase{"DidNotStart", meeting(MeetingStatus::recordingDidNotStart, wav, 0), Inputs{},
                 {{StepState::Failed, QStringLiteral("No audio was saved"), MeetingStatus::recordingDidNotStart},
                  {StepState::Waiting, QStringLiteral("No transcript yet"), QString(), true}}},
        RowsCase{"NoTranscriptWithAudio", meeting(MeetingStatus::savedRetryTranscription, wav, 0), Inputs{},
                 {audioSaved,
                  {StepState::Attention, QStringLiteral("No transcript yet"),
                   QStringLiteral("Use Transcribe saved audio again from the meeting menu"), true}}},
        RowsCase{"BeingTranscribed", meeting(MeetingStatus::transcribing, wav, 0), Inputs{},
                 {audioSaved, {StepState::Working, QStringLiteral("Finishing transcript"),
                               QStringLiteral("Working through the saved audio"), true}}},
        // Without notes the transcript row is the last, also when it says
        // the transcript stops early.
        RowsCase{"StopsEarly", meeting(MeetingStatus::savedRetryTranscription, wav, 2), shortfall(),
                 {audioSaved,
                  {StepState::Attention, QStringLiteral("Transcript stops early"),
                   QStringLiteral("Ends at 1:05 of 1:02:05. The audio is complete; transcribe it again from the "
                                  "meeting menu for the full text."),
                   true}}},
        RowsCase{"WritingWithoutProgress", meeting(MeetingStatus::savedLive, wav, 2), writing(QString()),
                 {audioSaved, transcriptDone,
                  notesRow(StepState::Working, "Writing notes", QStringLiteral("Summary, decisions and to-dos"),
                           Accessory::Cancel)}},
        RowsCase{"WritingWithProgress", meeting(MeetingStatus::savedLive, wav, 2),
                 writing(QStringLiteral("Generating part 1 of 4\u2026")),
                 {audioSaved, transcriptDone,
                  notesRow(StepState::Working, "Writing notes", QStringLiteral("Generating part 1 of 4\u2026"),
                           Accessory::Cancel)}},
        RowsCase{"ModelFailed", meeting(MeetingStatus::savedLive, wav, 2),
                 model(NotesModelState::failed(QStringLiteral("The download broke off: disk full."))),
                 {audioSaved, transcriptDone,
                  notesRow(StepState::Attention, "Notes model download didn't finish",
                           QStringLiteral("The download broke off: disk full."))}},
        RowsCase{"Downloading", meeting(MeetingStatus::savedLive, wav, 2),
                 model(NotesModelState::downloading(1'180'000'000), true),
                 {audioSaved, transcriptDone,
                  notesRow(StepState::Working, "Downloading the notes model",
                           QStringLiteral("1.18 GB of 2.74 GB \u00B7 only needed once. You can keep working; notes "
                                          "start when it finishes."))}},
        RowsCase{"Verifying", meeting(MeetingStatus::savedLive, wav, 2), model(NotesModelState::verifying()),
                 {audioSaved, transcriptDone,
                  notesRow(StepState::Working, "Checking the notes model",
                           QStringLiteral("Checking the download. You can keep working; notes start when it "
                                          "finishes."))}},
        RowsCase{"NeedsDownload", meeting(MeetingStatus::savedLive, wav, 2), model(NotesModelState::missing(), true),
                 {audioSaved, transcriptDone,
                  notesRow(StepState::Waiting, "Notes",
                           QStringLiteral("Summary, decisions and to-dos. Downloads a 2.74 GB notes model the first "
                                          "time."))}}),
    [](const ::testing::TestParamInfo<RowsCase> &param) { return std::string(param.param.name); });

// The order of precedence is: notes being written or a meeting still in progress show the steps,
// then a draft is shown, then saved audio shows the steps again, and what remains is the empty
// state.
TEST(SummaryContent, StepsWhileWorkingThenTheDraftThenTheEmptyState)
{
    Meeting withDraft = meeting(MeetingStatus::savedLive, wav, 2);
    // An empty draft is enough, because the choice depends on whether a draft exists and not on
    // what it holds.
    withDraft.generatedNotes = GeneratedNotes();
    // Writing notes for a meeting with a draft shows the steps, not the
    // draft, until the store is done.
    EXPECT_EQ(content(withDraft, true), Content::Steps);
    EXPECT_EQ(content(withDraft, false), Content::Draft);
    // No notes are being written now, but a transcript still being finished also hides the
    // existing draft.
    withDraft.status = MeetingStatus::finishingTranscript;
    EXPECT_EQ(content(withDraft, false), Content::Steps);

    EXPECT_EQ(content(meeting(MeetingStatus::savedLive, wav, 2), false), Content::Steps);
    // Without audio: the empty state, also after a failed start.
    EXPECT_EQ(content(meeting(MeetingStatus::ready, std::nullopt, 0), false), Content::Empty);
    // The row table covers this status with an audio name; here there is none, so there are no
    // steps to show.
    EXPECT_EQ(content(meeting(MeetingStatus::recordingDidNotStart, std::nullopt, 0), false), Content::Empty);
    // An import without its file name yet is still processing.
    EXPECT_EQ(content(meeting(MeetingStatus::preparingAudio, std::nullopt, 0), false), Content::Steps);
}

TEST(SummaryContent, TheEmptyStateOffersNotesOnlyWhereTheyAreAvailable)
{
    // Has turns but no audio, which leads to the empty state while there is still a transcript to
    // write notes from.
    const Meeting imported = meeting(MeetingStatus::importedGranola, std::nullopt, 2);
    EmptyState state = emptyState(imported, notesOffered());
    EXPECT_EQ(state.heading, QStringLiteral("No summary yet."));
    EXPECT_TRUE(state.offersNotes);
    // Without turns the heading speaks of the missing transcript, even though notes are offered.
    EXPECT_EQ(emptyState(meeting(MeetingStatus::ready, std::nullopt, 0), notesOffered()).heading,
              QStringLiteral("No transcript yet."));

    // notesAvailable keeps its default here, and only the reason is set.
    Inputs unavailable;
    unavailable.notesUnavailableReason = QStringLiteral("Notes need a faster computer.");
    state = emptyState(imported, unavailable);
    // With no notes to offer, the heading points to the transcript instead of announcing a missing
    // summary.
    EXPECT_EQ(state.heading, QStringLiteral("The transcript is on the right."));
    EXPECT_FALSE(state.offersNotes);
    // The whole list is compared, so the order counts: the reason comes first, then what can still
    // be done with the transcript.
    EXPECT_EQ(state.lines, (QStringList{QStringLiteral("Notes need a faster computer."),
                                        QStringLiteral("Select a speaker's name to rename them. Export saves the "
                                                       "transcript as text.")}));
}

} // namespace
