/*
 * Keeps the write-notes button's state current and runs its action as a coroutine. pressAsync()
 * checks that the action is possible, then hands over to the static write(), which works on
 * guarded pointers and a copied id because the store, the engines or this model may be gone after
 * a wait.
 */
#include "notes/WriteNotesButtonModel.h"

#include <exception>

namespace kolvi {

WriteNotesButtonModel::WriteNotesButtonModel(QObject *parent)
    : MeetingViewModel(parent)
{
    // A default WriteNotesState has no disabled reason and would read as enabled; this pass
    // disables the button while there is no meeting.
    update();
}

void WriteNotesButtonModel::update()
{
    WriteNotesState::Inputs in;
    if (const Meeting *shown = meeting()) {
        in.hasTurns = !shown->turns.isEmpty();
        in.hasDraft = shown->generatedNotes.has_value();
    }
    if (MeetingStore *s = store()) {
        in.recording = s->recording();
        in.busy = s->busy();
    }
    if (EngineSupervisor *e = engines()) {
        in.notesEngine = e->notes();
        in.notesModel = e->notesModel();
        in.notesNeedDownload = e->notesNeedDownload();
    }
    m_state = WriteNotesState::of(in);
    Q_EMIT changed();
}

void WriteNotesButtonModel::follow(MeetingStore &store)
{
    connect(&store, &MeetingStore::recordingChanged, this, [this] { update(); });
    connect(&store, &MeetingStore::busyChanged, this, [this] { update(); });
}

void WriteNotesButtonModel::press()
{
    pressAsync();
}

QCoro::Task<> WriteNotesButtonModel::pressAsync()
{
    // This function is not a coroutine itself, so a refused press returns one that ends at once.
    if (!enabled() || !store() || !engines() || !meeting())
        return []() -> QCoro::Task<> { co_return; }();
    return write(store(), engines(), id());
}

QCoro::Task<> WriteNotesButtonModel::write(QPointer<MeetingStore> store, QPointer<EngineSupervisor> engines,
                                           QUuid meetingID)
{
    try {
        if (store->notesRuntimeReady()) {
            store->generateNotes(meetingID);
            co_return;
        }
        const bool started = co_await engines->startNotes();
        // Both pointers may have been cleared during the wait.
        if (!store || !engines)
            co_return;
        if (started) {
            co_await store->checkNotesRuntime();
            if (store)
                store->generateNotes(meetingID);
        } else if (!engines->notesModel().is(NotesModelState::Kind::Failed)) {
            // A failed model already shows its own text as the button's hint, so only other causes
            // get this message.
            store->setError(QStringLiteral("The notes model didn't start. Check Settings \u203A Engines."));
        }
    } catch (const std::exception &failure) {
        if (store)
            store->setError(QString::fromStdString(failure.what()));
    }
}

} // namespace kolvi
