/*
 * Decides whether a meeting shows its steps, its draft or an empty state, and builds the texts of
 * the first and the last. content() picks the view from the status, the draft and the audio;
 * rows() works out the processing and audio flags once and passes them to the helpers that make
 * the single rows. The helpers test their cases in order of precedence, so moving a test changes
 * which text wins. Nothing is kept between calls.
 */
#include "notes/ProcessingSteps.h"

#include "PlatformTexts.h"
#include "notes/WriteNotesState.h"
#include "presentation/NotesDownloadText.h"
#include "records/MeetingStatus.h"

namespace kolvi::ProcessingSteps {

bool processingStatus(const QString &status)
{
    return status == MeetingStatus::finishingTranscript || status == MeetingStatus::transcribing
        || status == MeetingStatus::preparingAudio;
}

Content content(const Meeting &meeting, bool writing)
{
    // The order matters: running work shows the steps even when a draft exists, and a draft shows
    // even when the meeting has no audio file. A meeting with audio but no draft ends at the steps
    // again.
    if (processingStatus(meeting.status) || writing)
        return Content::Steps;
    if (meeting.generatedNotes)
        return Content::Draft;
    if (!meeting.audioFilename)
        return Content::Empty;
    return Content::Steps;
}

namespace {

Row audioRow(const Meeting &meeting, bool audioSaved)
{
    // A file named meeting.wav gets the text about separate tracks; any other name gets the
    // platform's text.
    if (audioSaved)
        return {StepState::Done, QStringLiteral("Audio saved"),
                meeting.audioFilename == QStringLiteral("meeting.wav")
                    ? QStringLiteral("Microphone and meeting audio kept as separate tracks")
                    : platformText(PlatformText::AudioSavedLocally)};
    if (meeting.status == MeetingStatus::recordingDidNotStart)
        return {StepState::Failed, QStringLiteral("No audio was saved"), meeting.status};
    return {StepState::Working, QStringLiteral("Saving audio"), meeting.status};
}

Row transcriptRow(const Meeting &meeting, const Inputs &in, bool processing, bool audioSaved)
{
    using MeetingPresentation::clock;
    // A shortfall comes first, so it shows even while the status says processing or when turns
    // exist.
    if (in.shortfall)
        return {StepState::Attention, QStringLiteral("Transcript stops early"),
                QStringLiteral("Ends at ") + clock(in.shortfall->end) + QStringLiteral(" of ") + clock(in.shortfall->audio)
                    + QStringLiteral(". The audio is complete; transcribe it again from the meeting menu for the full text.")};
    // Tested before the turns, so turns already present don't read as finished while work is still
    // running.
    if (processing)
        return {StepState::Working, QStringLiteral("Finishing transcript"), QStringLiteral("Working through the saved audio")};
    if (!meeting.turns.isEmpty())
        return {StepState::Done, QStringLiteral("Transcript finished"), QStringLiteral("You can read and correct it now")};
    if (audioSaved)
        return {StepState::Attention, QStringLiteral("No transcript yet"),
                QStringLiteral("Use Transcribe saved audio again from the meeting menu")};
    // Without saved audio there is nothing to transcribe again, so the row waits and gives no
    // advice.
    return {StepState::Waiting, QStringLiteral("No transcript yet"), QString()};
}

Row notesRow(const Inputs &in)
{
    using Kind = NotesModelState::Kind;
    // Writing wins over the model's state and is the one case that offers Cancel; the rows built
    // below keep WriteNotes.
    if (in.writing)
        return {StepState::Working, QStringLiteral("Writing notes"),
                in.notesProgress.isEmpty() ? QStringLiteral("Summary, decisions and to-dos") : in.notesProgress, true,
                Accessory::Cancel};
    Row row{StepState::Waiting, QStringLiteral("Notes"), QString(), true, Accessory::WriteNotes};
    switch (in.notesModel.kind()) {
    case Kind::Downloading:
        row.state = StepState::Working;
        row.title = QStringLiteral("Downloading the notes model");
        break;
    case Kind::Failed:
        row.state = StepState::Attention;
        row.title = QStringLiteral("Notes model download didn't finish");
        row.detail = in.notesModel.text();
        // Returns here to keep the failure text, which the code after the switch would replace.
        return row;
    case Kind::Verifying:
        row.state = StepState::Working;
        row.title = QStringLiteral("Checking the notes model");
        break;
    case Kind::NotNeeded:
    case Kind::Missing:
    case Kind::Ready:
        break;
    }
    // A detail from the download wins over the size hint, which in turn wins over the general
    // text.
    if (const std::optional<QString> detail = NotesDownloadText::detail(in.notesModel))
        row.detail = *detail + QStringLiteral(". You can keep working; notes start when it finishes.");
    else if (in.notesNeedDownload)
        row.detail = QStringLiteral("Summary, decisions and to-dos. Downloads a ") + WriteNotesState::modelSize()
                     + QStringLiteral(" notes model the first time.");
    else
        row.detail = QStringLiteral("Summary, decisions and to-dos, each linked to the words they came from");
    return row;
}

} // namespace

QList<Row> rows(const Meeting &meeting, const Inputs &in)
{
    const bool processing = processingStatus(meeting.status);
    // A filename alone is not enough: with the status preparingAudio a named file still counts as
    // unsaved, and its row reads "Saving audio".
    const bool audioSaved = meeting.audioFilename && meeting.status != MeetingStatus::recordingDidNotStart
                            && meeting.status != MeetingStatus::preparingAudio;
    QList<Row> list{audioRow(meeting, audioSaved), transcriptRow(meeting, in, processing, audioSaved)};
    // Without a notes row the transcript row ends the list and has to be marked as last.
    if (in.notesAvailable)
        list.append(notesRow(in));
    else
        list.last().last = true;
    return list;
}

EmptyState emptyState(const Meeting &meeting, const Inputs &in)
{
    const bool turns = !meeting.turns.isEmpty();
    if (in.notesAvailable)
        return {turns ? QStringLiteral("No summary yet.") : QStringLiteral("No transcript yet."),
                {QStringLiteral("A summary, decisions and to-dos can be drafted from the transcript, each linked to the "
                                "words they came from.")},
                true};
    EmptyState state{turns ? QStringLiteral("The transcript is on the right.") : QStringLiteral("No transcript yet."),
                     {}, false};
    // The reason comes before the renaming hint: two lines when it is given, one when it is not.
    if (in.notesUnavailableReason)
        state.lines.append(*in.notesUnavailableReason);
    state.lines.append(QStringLiteral("Select a speaker's name to rename them. Export saves the transcript as text."));
    return state;
}

} // namespace kolvi::ProcessingSteps
