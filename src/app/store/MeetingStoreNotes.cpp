// Drafting grounded notes for a meeting with the local notes server, with
// progress and cancellation.

#include "store/MeetingStore.h"

#include "async/CancelToken.h"
#include "async/Latch.h"
#include "async/OperationCancelled.h"
#include "notes/NoteGrounding.h"
#include "notes/NotesClient.h"
#include "notes/NotesFailure.h"
#include "store/FailureText.h"

#include <QPointer>
#include <QThread>

namespace kolvi {

// An absent or unknown ID falls back to the selected meeting. A busy store, a running recording or
// an empty transcript makes the call return without an error.
void MeetingStore::generateNotes(std::optional<QUuid> meetingID)
{
    Q_ASSERT(thread() == QThread::currentThread());
    const Meeting *target = meetingID ? meeting(*meetingID) : nullptr;
    if (!target && m_selectedID)
        target = meeting(*m_selectedID);
    if (m_busy || m_recording || !target || target->turns.isEmpty())
        return;
    setBusy(true);
    setError(std::nullopt);
    setNotesMeetingID(target->id);
    setNotesProgress(QStringLiteral("Starting local notes model\u2026"));
    m_notesTask = CancelToken::make();
    // The raised generation number separates this run's progress lines from those of earlier runs.
    runNotes(target->id, m_notesTask, ++m_notesGeneration);
}

// Only signals the token; runNotes notices it, reports the cancellation and resets the state.
void MeetingStore::cancelNotes()
{
    if (m_notesTask)
        m_notesTask->cancel();
}

// Works on a draft held outside the meeting and stores it only after the last checks, so a failure
// or cancellation before that leaves the earlier notes in place. After each co_await the store may
// be gone, hence the repeated checks of self.
QCoro::Task<> MeetingStore::runNotes(QUuid meetingID, std::shared_ptr<CancelToken> token, quint64 generation)
{
    const QPointer<MeetingStore> self(this);
    try {
        // Speaker naming right after a recording changes the transcript's
        // names: the draft waits for it rather than failing as changed.
        if (const std::shared_ptr<Latch> naming = m_attributions.value(meetingID)) {
            // The result of the wait is ignored: when the time runs out, drafting goes ahead with
            // the names as they are.
            co_await naming->wait(m_options.attributionWait);
            if (!self)
                co_return;
        }
        if (token->isCancelled())
            throw OperationCancelled();
        const Meeting *source = meeting(meetingID);
        if (!source)
            throw NotesFailure::sourceChanged();
        NotesClient client(m_options.notesBaseURL,
                           m_options.notesKeyFile ? m_options.notesKeyFile : NotesClient::defaultKeyFile(),
                           m_options.portListeners);
        // Progress lines belong to this generation only.
        auto progress = [self, generation, meetingID](int step, int total) {
            if (self && self->m_notesGeneration == generation && self->m_notesTask
                && self->m_notesMeetingID == meetingID)
                self->setNotesProgress(QStringLiteral("Generating part %1 of %2\u2026").arg(step).arg(total));
        };
        const GeneratedNotes draft = co_await client.generate(*source, token, progress);
        if (!self)
            co_return;
        if (token->isCancelled())
            throw OperationCancelled();
        // Looked up afresh, because the list may have changed during the wait. A differing hash
        // means the draft rests on a transcript that is no longer current, so it is dropped.
        const Meeting *current = meeting(meetingID);
        if (!current || NoteGrounding::hash(NoteGrounding::sources(*current)) != draft.transcriptHash)
            throw NotesFailure::sourceChanged();
        // Archiving comes before the overwrite; if it throws, the earlier draft stays.
        if (current->generatedNotes && m_repository)
            m_repository->archiveBeforeTranscription(*current);
        if (Meeting *found = findMeeting(meetingID)) {
            found->generatedNotes = draft;
            changed(meetingID);
            persist(meetingID);
        }
    } catch (...) {
        if (!self)
            co_return;
        // A cancelled token counts even if the error that surfaced was of another kind.
        bool cancelled = token->isCancelled();
        try {
            // Rethrown only to learn its type; after the inner handlers, current_exception() is
            // the outer error again.
            throw;
        } catch (const OperationCancelled &) {
            cancelled = true;
        } catch (...) {
        }
        setError(cancelled ? QStringLiteral("Notes generation cancelled. The previous draft was kept.")
                           : QStringLiteral("Notes generation failed: ") + failureText(std::current_exception()));
    }
    // Reached after success, failure and cancellation alike, so the store never stays busy.
    setBusy(false);
    setNotesMeetingID(std::nullopt);
    m_notesTask.reset();
    setNotesProgress(QString());
}

} // namespace kolvi
