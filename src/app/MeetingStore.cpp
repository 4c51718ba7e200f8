/*
 * Keeps the meetings in memory, saves them through a repository on disk and announces changes by
 * signals. Start-up loads the library and settles meetings that were left unfinished. After that
 * an edit changes the record in memory, signals it and saves it; a failed save is noted per
 * meeting and can be retried, while the edit stays in memory. Deleting and restoring move meetings
 * between the library and Recently deleted, each registering the other as its undo, and edits that
 * could not be written are held aside until they can be placed. The repository is empty when the
 * library folder could not be opened, so operations that need it check it first.
 */
#include "MeetingStore.h"

#include "AppPaths.h"
#include "CaptureLevels.h"
#include "DurableWAV.h"
#include "FileSystem.h"
#include "MeetingStatus.h"
#include "PrivateNetwork.h"
#include "SpeechFailure.h"
#include "TextEquality.h"
#include "UndoManager.h"
#include "Uuid.h"
#include "connectors/ConnectionStore.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <utility>

namespace kolvi {
namespace {

const QString storageUnavailable = QStringLiteral("Meeting storage is unavailable");
const QString storageUnavailableSentence = QStringLiteral("Meeting storage is unavailable.");

// The files a recording leaves behind, by the audio file name the meeting
// records: a meeting recording has its two tracks beside the mix.
QStringList filesToRepair(const std::optional<QString> &audioFilename)
{
    // A meeting without an audio file name, or with any other name, gives an empty list and so has
    // nothing to repair.
    if (audioFilename == QStringLiteral("meeting.wav"))
        return {QStringLiteral("meeting.wav"), QStringLiteral("microphone.wav"), QStringLiteral("system.wav")};
    if (audioFilename == QStringLiteral("microphone.wav"))
        return {QStringLiteral("microphone.wav")};
    return {};
}

QString deletionActionName(qsizetype count)
{
    return count == 1 ? QStringLiteral("Delete Meeting") : QStringLiteral("Delete %1 Meetings").arg(count);
}

QString failureReport(const QString &firstLine, const QStringList &lines)
{
    return firstLine + u'\n' + lines.join(u'\n');
}

// The speech engine's health address: the base address's path plus "/health".
QUrl healthURL(QUrl base)
{
    // An empty path becomes "/health" and "/v1" becomes "/v1/health"; a path that already ends in
    // "/" gets no second one.
    QString path = base.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    base.setPath(path + QStringLiteral("health"));
    return base;
}

} // namespace

// Creates the helpers first and opens the library last. The starting capture mode is read from
// m_options because the parameter has been moved from by then.
MeetingStore::MeetingStore(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_captureMode(m_options.meetingAudioAvailable ? CaptureMode::Meeting : CaptureMode::Microphone)
{
    m_levels = std::make_unique<CaptureLevels>();
    // The connector files live beside an overriding library folder, else in
    // the application's own folder.
    std::optional<QString> connectionsRoot;
    // A library at /data/lib gives /data/connections. Without cleanPath(), "/data/lib/" would
    // count as the folder itself and the connections would land inside the library.
    if (m_options.storageRoot)
        connectionsRoot = QFileInfo(QDir::cleanPath(*m_options.storageRoot)).dir().filePath(QStringLiteral("connections"));
    m_connections = std::make_unique<ConnectionStore>(connectionsRoot);
    m_network = newPrivateNetworkManager(ProxyUse::Never, this);
    openLibrary();
}

// Defaulted here, where CaptureLevels and ConnectionStore are complete types, as their unique_ptr
// members need in order to delete them.
MeetingStore::~MeetingStore() = default;

// Start-up: open the library, load every readable record, mark meetings left
// in the middle of an operation as interrupted (repairing their audio), select
// the first meeting, erase Recently deleted items older than 30 days and list
// the rest. Failures end in error(); the store then works in memory.
void MeetingStore::openLibrary()
{
    try {
        std::optional<QString> folder = m_options.storageRoot;
        if (!folder)
            folder = AppPaths::defaultLibraryFolder();
        if (!folder)
            throw SpeechFailure(QStringLiteral("The user's data folder is unavailable."));
        // If this throws, m_repository stays empty, and later operations report that storage is
        // unavailable.
        m_repository.emplace(*folder);
        // Records that cannot be read come back in a list of their own, so one bad record does not
        // keep the others from loading.
        MeetingRepository::LoadResult loaded = m_repository->loadRecovering();

        m_meetings = std::move(loaded.meetings);
        Q_EMIT meetingsChanged();
        QString report;
        if (!loaded.unreadable.isEmpty())
            report = QString::number(loaded.unreadable.size())
                + QStringLiteral(" meeting record(s) could not be read. Their files have been preserved in meeting storage.");

        QStringList repairFailures;
        // Runs after m_meetings is filled, because it changes those entries in place and persist()
        // looks them up there.
        recoverInterrupted(repairFailures);
        if (!repairFailures.isEmpty()) {
            const QString repair =
                QStringLiteral("Some interrupted audio could not be repaired automatically. Existing files were preserved: ")
                + repairFailures.join(QStringLiteral("; "));
            // error() holds one text, so both reports are joined before it is set.
            report = report.isEmpty() ? repair : report + u'\n' + repair;
        }
        if (!report.isEmpty())
            setError(report);

        setSelectedID(m_meetings.isEmpty() ? std::nullopt : std::optional<QUuid>(m_meetings.first().id));
        // Expired items are erased before the list is read, so that it does not show meetings that
        // are already gone.
        m_repository->eraseExpired(m_options.now(), MeetingRepository::deletedRetention);
        reloadDeleted();
    } catch (const Failure &failure) {
        setError(QStringLiteral("Could not open meeting storage: ") + failure.message());
    }
    // Outside the try block, so the checked meetings match the selection after a failed start as
    // well.
    setLibrarySelection(m_selectedID ? QSet<QUuid>{*m_selectedID} : QSet<QUuid>{});
}

void MeetingStore::recoverInterrupted(QStringList &repairFailures)
{
    for (qsizetype i = 0; i < m_meetings.size(); ++i) {
        Meeting &meeting = m_meetings[i];
        if (!MeetingStatus::inProgress.contains(meeting.status))
            continue;
        const QString folder = m_repository->directory(meeting.id);
        // A missing or unrepairable file is only reported. The loop goes on with the other tracks,
        // and the meeting is still marked as interrupted below.
        for (const QString &file : filesToRepair(meeting.audioFilename)) {
            const QString path = folder + u'/' + file;
            if (!FileSystem::exists(path)) {
                repairFailures.append(meeting.title + QStringLiteral(": missing ") + file);
                continue;
            }
            try {
                DurableWAV::repair(path);
            } catch (const Failure &) {
                repairFailures.append(meeting.title + QStringLiteral(": ") + file);
            }
        }
        meeting.status = MeetingStatus::interrupted;
        // Copied so that nothing after the signal depends on the reference into the list.
        const QUuid id = meeting.id;
        changed(id);
        persist(id);
    }
}

// --- published state -----------------------------------------------------

void MeetingStore::setCaptureMode(CaptureMode mode)
{
    m_captureMode = mode;
    Q_EMIT captureModeChanged();
}

// This setter and setLibrarySelection() call each other, and their conditions end the exchange.
// With A selected and checked, selecting B sets the checks to {B}; that call finds B already
// selected and stops.
void MeetingStore::setSelectedID(std::optional<QUuid> id)
{
    m_selectedID = id;
    Q_EMIT selectedIDChanged();
    // A selected meeting is always among the checked ones; no selection, no
    // checks.
    if (m_selectedID && !m_librarySelection.contains(*m_selectedID))
        setLibrarySelection({*m_selectedID});
    else if (!m_selectedID && !m_librarySelection.isEmpty())
        setLibrarySelection({});
}

void MeetingStore::setLibrarySelection(QSet<QUuid> ids)
{
    m_librarySelection = std::move(ids);
    Q_EMIT librarySelectionChanged();
    // A single checked meeting is the selected one.
    if (m_librarySelection.size() == 1 && m_selectedID != *m_librarySelection.cbegin())
        setSelectedID(*m_librarySelection.cbegin());
}

void MeetingStore::setPendingUndo(std::optional<DeletionReceipt> receipt)
{
    m_pendingUndo = std::move(receipt);
    Q_EMIT pendingUndoChanged();
}

void MeetingStore::setRecording(bool recording)
{
    m_recording = recording;
    Q_EMIT recordingChanged();
}

void MeetingStore::setBusy(bool busy)
{
    m_busy = busy;
    Q_EMIT busyChanged();
}

void MeetingStore::setRuntimeReady(bool ready)
{
    m_runtimeReady = ready;
    Q_EMIT runtimeReadyChanged();
}

void MeetingStore::setNotesRuntimeReady(bool ready)
{
    m_notesRuntimeReady = ready;
    Q_EMIT notesRuntimeReadyChanged();
}

void MeetingStore::setRecordingStartedAt(std::optional<Timestamp> at)
{
    m_recordingStartedAt = at;
    Q_EMIT recordingStartedAtChanged();
}

void MeetingStore::setPartial(QString text)
{
    m_partial = std::move(text);
    Q_EMIT partialChanged();
}

void MeetingStore::setPartialTurns(QList<TranscriptTurn> turns)
{
    m_partialTurns = std::move(turns);
    Q_EMIT partialTurnsChanged();
}

// Holds a single message, and a later call replaces the earlier one. Operations on several
// meetings therefore collect their failures and report them together.
void MeetingStore::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    Q_EMIT errorChanged();
}

void MeetingStore::setNotesProgress(QString text)
{
    m_notesProgress = std::move(text);
    Q_EMIT notesProgressChanged();
}

void MeetingStore::setNotesMeetingID(std::optional<QUuid> id)
{
    m_notesMeetingID = id;
    Q_EMIT notesMeetingIDChanged();
}

// A text records or replaces the meeting's failure; nothing clears it. Clearing an id that had no
// failure emits no signal, so ordinary successful saves stay quiet.
void MeetingStore::setSaveFailure(const QUuid &id, std::optional<QString> failure)
{
    if (failure)
        m_saveFailures.insert(id, *failure);
    else if (!m_saveFailures.remove(id))
        return;
    Q_EMIT saveFailuresChanged();
}

// --- derived values --------------------------------------------------------

const Meeting *MeetingStore::meeting(const QUuid &id) const
{
    // The pointer leads into m_meetings and holds only until the list changes. Callers that remove
    // or add meetings must look the id up again.
    const auto it = std::find_if(m_meetings.cbegin(), m_meetings.cend(), [&id](const Meeting &m) { return m.id == id; });
    return it == m_meetings.cend() ? nullptr : &*it;
}

Meeting *MeetingStore::findMeeting(const QUuid &id)
{
    // The non-const begin() detaches a list whose data is shared, so a pointer obtained earlier
    // from meeting() may no longer lead into m_meetings.
    const auto it = std::find_if(m_meetings.begin(), m_meetings.end(), [&id](const Meeting &m) { return m.id == id; });
    return it == m_meetings.end() ? nullptr : &*it;
}

void MeetingStore::changed(const QUuid &id)
{
    Q_EMIT meetingChanged(id);
}

// Returns a copy, which stays valid when the list changes later. A selected id that is not in the
// list gives nothing.
std::optional<Meeting> MeetingStore::selected() const
{
    if (!m_selectedID)
        return std::nullopt;
    if (const Meeting *found = meeting(*m_selectedID))
        return *found;
    return std::nullopt;
}

std::optional<QString> MeetingStore::audioPath(const Meeting &meeting) const
{
    if (!m_repository || !meeting.audioFilename)
        return std::nullopt;
    const QString &name = *meeting.audioFilename;
    // Only a plain name of a file inside the meeting's own folder.
    if (name.isEmpty() || name == u'.' || name == QStringLiteral("..") || name.contains(u'/'))
        return std::nullopt;
    const QString path = m_repository->directory(meeting.id) + u'/' + name;
    // A folder or a missing file gives nothing, so a returned path was a file at the moment of the
    // call.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

// --- persistence -------------------------------------------------------------

Meeting MeetingStore::create(const QString &title)
{
    // Unlike the edits, which note a failure, this throws, since there is no meeting yet to attach
    // a failure to.
    if (!m_repository)
        throw SpeechFailure(storageUnavailable);
    Meeting meeting(title);
    // Saved before it enters the list: if the save throws, the list and the selection are
    // unchanged.
    m_repository->save(meeting);
    m_meetings.prepend(meeting);
    Q_EMIT meetingsChanged();
    setSelectedID(meeting.id);
    return meeting;
}

// Writes the record as it now stands in memory and turns the outcome into the meeting's entry in
// m_saveFailures. Callers learn of a failure there, not by an exception. An id that is not in the
// list changes nothing, not even an old failure.
void MeetingStore::persist(const QUuid &id)
{
    const Meeting *found = meeting(id);
    if (!found)
        return;
    if (!m_repository) {
        setSaveFailure(id, storageUnavailable);
        return;
    }
    try {
        m_repository->save(*found);
        setSaveFailure(id, std::nullopt);
    } catch (const Failure &failure) {
        setSaveFailure(id, failure.message());
    } catch (const std::exception &failure) {
        // Never thrown by design; kept from escaping a call that never throws.
        setSaveFailure(id, QString::fromUtf8(failure.what()));
    }
}

bool MeetingStore::retrySaving()
{
    // A copy of the ids, because persist() removes entries from m_saveFailures while the loop
    // runs. For a deleted meeting persist() finds no record and returns; its failure is cleared by
    // placeUnsavedDeleted().
    const QList<QUuid> failed = m_saveFailures.keys();
    for (const QUuid &id : failed)
        persist(id);
    // Deleted meetings whose latest edits are still only in memory.
    for (const QUuid &id : m_unsavedDeleted.keys())
        placeUnsavedDeleted(id);
    return m_saveFailures.isEmpty();
}

// Writes edits held in memory into the deleted meeting's folder. True means nothing is waiting any
// more, which includes an id that had nothing waiting.
bool MeetingStore::placeUnsavedDeleted(const QUuid &id)
{
    const auto unsaved = m_unsavedDeleted.constFind(id);
    if (unsaved == m_unsavedDeleted.cend())
        return true;
    if (!saveDeleted(*unsaved))
        return false;
    // The copy in memory is dropped only after the write succeeded, since until then it is the
    // only one with the latest edits.
    m_unsavedDeleted.remove(id);
    setSaveFailure(id, std::nullopt);
    return true;
}

// Reports failure as false, because the caller keeps the edits and can try again. m_repository
// must be set; entries are put in m_unsavedDeleted only after a move through the repository, so it
// is.
bool MeetingStore::saveDeleted(const Meeting &meeting)
{
    try {
        m_repository->saveDeleted(meeting);
        return true;
    } catch (const Failure &) {
        return false;
    }
}

// --- edits -------------------------------------------------------------------

void MeetingStore::setTitle(const QString &title, const QUuid &meetingID)
{
    // A title of nothing but spaces is ignored, and the meeting keeps its old one.
    const QString trimmed = title.trimmed();
    Meeting *found = findMeeting(meetingID);
    if (trimmed.isEmpty() || !found)
        return;
    found->title = trimmed;
    changed(meetingID);
    persist(meetingID);
}

void MeetingStore::setNotes(const QString &notes, const QUuid &meetingID)
{
    Meeting *found = findMeeting(meetingID);
    if (!found)
        return;
    found->notes = notes;
    changed(meetingID);
    persist(meetingID);
}

void MeetingStore::editTurn(const QUuid &turnID, const QString &text, const QUuid &meetingID)
{
    Meeting *found = findMeeting(meetingID);
    if (!found)
        return;
    const auto turn = std::find_if(found->turns.begin(), found->turns.end(),
                                   [&turnID](const TranscriptTurn &t) { return t.id == turnID; });
    if (turn != found->turns.end()) {
        // Typing the original text again removes the edit, so the turn counts as unedited instead
        // of holding an equal copy.
        if (textEquals(text, turn->originalText))
            turn->editedText.reset();
        else
            turn->editedText = text;
        changed(meetingID);
    }
    // Reached for an unknown turn too: the meeting is then saved without a change signal.
    persist(meetingID);
}

void MeetingStore::nameSpeaker(const QString &label, const QString &name, const QUuid &meetingID)
{
    Meeting *found = findMeeting(meetingID);
    if (!found)
        return;
    if (!found->speakerNames)
        found->speakerNames.emplace();
    QMap<QString, QString> &names = *found->speakerNames;
    const QString trimmed = name.trimmed();
    // The label is one key, however its text is composed.
    for (auto it = names.begin(); it != names.end();) {
        if (textEquals(it.key(), label))
            it = names.erase(it);
        else
            ++it;
    }
    // An empty name or the label itself means no name, and the erasing above has already removed
    // the old one. Naming "Speaker 1" as "Ada" stores one entry; naming it "Speaker 1" again
    // leaves none.
    if (!trimmed.isEmpty() && !textEquals(trimmed, label))
        names.insert(label, trimmed);
    changed(meetingID);
    persist(meetingID);
}

void MeetingStore::restoreHistory(const MeetingHistoryEntry &entry, const MeetingRestoreOptions &options,
                                  const Meeting &expectedCurrent)
{
    const QUuid id = expectedCurrent.id;
    if (m_busy || m_recording || !m_repository || !findMeeting(id))
        throw SpeechFailure(QStringLiteral("Finish the current operation before restoring a meeting."));
    // The version was chosen against expectedCurrent. If the meeting has changed since then,
    // restoring would overwrite edits that the choice did not take into account.
    if (MeetingRestoration::revision(*findMeeting(id)) != MeetingRestoration::revision(expectedCurrent))
        throw MeetingHistoryError(MeetingHistoryError::Kind::Changed);
    // Edits that exist only in memory get one more try at being saved. If that fails too, the
    // restore stops, because it would replace them without a copy on disk.
    if (m_saveFailures.contains(id)) {
        persist(id);
        if (m_saveFailures.contains(id))
            throw SpeechFailure(QStringLiteral("Save this meeting's pending edits before restoring a version."));
    }
    // The record in memory is replaced only after the repository call returns. If it throws, the
    // list keeps the current meeting.
    Meeting restored = m_repository->restore(entry, options, expectedCurrent);
    *findMeeting(id) = std::move(restored);
    changed(id);
}

void MeetingStore::exportMarkdown(const QUuid &meetingID, const QString &path)
{
    const Meeting *found = meeting(meetingID);
    if (!found)
        return;
    try {
        // A failure goes to error() and not to m_saveFailures, since the meeting's own record is
        // not affected.
        FileSystem::writeAtomically(path, found->markdown().toUtf8());
    } catch (const Failure &failure) {
        setError(failure.message());
    }
}

// --- deletion, undo, Recently deleted --------------------------------------------

std::optional<QString> MeetingStore::deletionBlocker(const QSet<QUuid> &ids) const
{
    if (ids.isEmpty())
        return QStringLiteral("Select a meeting first.");
    // Checked before the busy state so that the recorded meeting gets the more precise message. A
    // recording alone does not block deleting other meetings, but a busy store blocks every
    // deletion.
    if (m_recordingID && ids.contains(*m_recordingID))
        return QStringLiteral("Stop recording before deleting this meeting.");
    if (m_busy)
        return QStringLiteral("Wait for the current transcription or notes to finish, then delete.");
    return std::nullopt;
}

// The caller must have made sure that m_repository is set.
void MeetingStore::reloadDeleted()
{
    m_deletedMeetings = m_repository->loadDeleted(m_options.now());
    Q_EMIT deletedMeetingsChanged();
}

// Registers the opposite of what was just done: asRestore is true after a deletion and false after
// a restore. The action calls a method that registers its own opposite in turn, so the steps can
// alternate.
void MeetingStore::registerDeletionUndo(UndoManager *undoManager, const QList<QUuid> &ids, bool asRestore)
{
    if (!undoManager)
        return;
    // The action may run after the store or the manager is gone. A missing store makes it do
    // nothing; a missing manager arrives as null, and then no further step is registered.
    QPointer<MeetingStore> self(this);
    QPointer<UndoManager> manager(undoManager);
    if (asRestore) {
        undoManager->registerUndo(this, [self, manager, ids] {
            if (self)
                self->restoreMeetings(ids, manager.data());
        });
    } else {
        const QSet<QUuid> set(ids.cbegin(), ids.cend());
        undoManager->registerUndo(this, [self, manager, set] {
            if (self)
                self->deleteMeetings(set, manager.data());
        });
    }
    // The same name serves both directions, as both concern one deletion: 1 gives "Delete
    // Meeting", 3 gives "Delete 3 Meetings".
    undoManager->setActionName(deletionActionName(ids.size()));
}

QList<QUuid> MeetingStore::deleteMeetings(const QSet<QUuid> &ids, UndoManager *undoManager)
{
    if (const auto blocker = deletionBlocker(ids)) {
        setError(*blocker);
        return {};
    }
    if (!m_repository) {
        setError(storageUnavailableSentence);
        return {};
    }

    // Targets are gathered in list order, and ids that are not in the list drop out. firstIndex
    // remembers where the topmost one stood, for choosing the next selection.
    QList<QUuid> targets;
    qsizetype firstIndex = -1;
    for (qsizetype i = 0; i < m_meetings.size(); ++i) {
        if (ids.contains(m_meetings[i].id)) {
            targets.append(m_meetings[i].id);
            if (firstIndex < 0)
                firstIndex = i;
        }
    }
    firstIndex = std::max<qsizetype>(firstIndex, 0);

    QList<QUuid> moved;
    QStringList failures;
    for (const QUuid &id : targets) {
        // One more try before the move, so that the folder goes to Recently deleted with the
        // latest edits if possible.
        if (m_saveFailures.contains(id))
            persist(id);
        // Each meeting is moved on its own: a failure is noted with its title and the rest still
        // go. The entries stay in m_meetings until the loop is over, so meeting(id) still finds
        // them.
        try {
            m_repository->moveToDeleted(id, m_options.now());
        } catch (const Failure &failure) {
            const Meeting *found = meeting(id);
            failures.append((found ? found->title : QStringLiteral("A meeting")) + QStringLiteral(": ")
                            + failure.message());
            continue;
        }
        moved.append(id);
        if (m_saveFailures.contains(id)) {
            // The latest edits never reached the disk. Keep them with the
            // deleted meeting, on disk when its folder takes them, else in
            // memory (still listed as a save failure) until a retry or a
            // restore can place them.
            m_unsavedDeleted.insert(id, *meeting(id));
            placeUnsavedDeleted(id);
        }
    }
    if (!failures.isEmpty())
        setError(failureReport(QStringLiteral("Some meetings could not be deleted. Their files were left in place."),
                               failures));
    if (moved.isEmpty())
        return {};

    // Only meetings whose files were really moved leave the list; the failed ones stay visible.
    const QSet<QUuid> movedSet(moved.cbegin(), moved.cend());
    m_meetings.removeIf([&movedSet](const Meeting &m) { return movedSet.contains(m.id); });
    Q_EMIT meetingsChanged();
    // Selects what now stands where the topmost target was. Deleting indices 1 and 3 of 5 selects
    // new index 1, the former index 2; deleting index 4 of 5 leaves 4 meetings, and min(4, 3)
    // selects the last.
    if (m_selectedID && movedSet.contains(*m_selectedID)) {
        if (m_meetings.isEmpty())
            setSelectedID(std::nullopt);
        else
            setSelectedID(m_meetings[std::min(firstIndex, m_meetings.size() - 1)].id);
    }
    // The checks are reset because they may still hold ids that are no longer in the list.
    setLibrarySelection(m_selectedID ? QSet<QUuid>{*m_selectedID} : QSet<QUuid>{});
    reloadDeleted();
    // Only the moved meetings are listed, so undoing does not ask for those that failed. The
    // receipt replaces an earlier pending one.
    setPendingUndo(DeletionReceipt{newUuid(), moved});
    registerDeletionUndo(undoManager, moved, true);
    return moved;
}

QList<QUuid> MeetingStore::restoreMeetings(const QList<QUuid> &ids, UndoManager *undoManager)
{
    if (!m_repository) {
        setError(storageUnavailableSentence);
        return {};
    }
    const QList<DeletedMeeting> listedBefore = m_deletedMeetings;
    QList<Meeting> restored;
    QList<QUuid> unsavedRestored;
    QStringList failures;
    for (const QUuid &id : ids) {
        // Edits kept in memory go into the folder first, so they come back
        // with it.
        placeUnsavedDeleted(id);
        try {
            Meeting meeting = m_repository->restoreDeleted(id);
            // Still here only if the edits could not be written above. The copy in memory is then
            // newer than the record just read from disk and takes its place.
            if (const auto unsaved = m_unsavedDeleted.find(id); unsaved != m_unsavedDeleted.end()) {
                meeting = *unsaved;
                m_unsavedDeleted.erase(unsaved);
                // Saved later, once the meeting is back in m_meetings, because persist() looks it
                // up there.
                unsavedRestored.append(id);
            }
            restored.append(std::move(meeting));
        } catch (const Failure &failure) {
            // A deleted meeting is not in m_meetings, so its title for the message comes from the
            // Recently deleted list.
            const auto listed = std::find_if(listedBefore.cbegin(), listedBefore.cend(),
                                             [&id](const DeletedMeeting &d) { return d.id() == id; });
            failures.append((listed != listedBefore.cend() ? listed->meeting.title : QStringLiteral("A meeting"))
                            + QStringLiteral(": ") + failure.message());
        }
    }
    if (!failures.isEmpty())
        setError(failureReport(QStringLiteral("Some meetings could not be restored."), failures));
    reloadDeleted();
    // The offer to undo goes away only when the request covers all of its meetings. With A and B
    // on the receipt, restoring A alone keeps the offer for B.
    if (m_pendingUndo && std::all_of(m_pendingUndo->meetingIDs.cbegin(), m_pendingUndo->meetingIDs.cend(),
                                     [&ids](const QUuid &id) { return ids.contains(id); }))
        setPendingUndo(std::nullopt);
    if (restored.isEmpty())
        return {};

    QList<QUuid> restoredIDs;
    for (Meeting &meeting : restored) {
        restoredIDs.append(meeting.id);
        // Never two meetings with one id, even if the list still held it.
        const QUuid id = meeting.id;
        m_meetings.removeIf([&id](const Meeting &m) { return m.id == id; });
        m_meetings.append(std::move(meeting));
    }
    // Newest first. The stable sort keeps meetings with equal creation times in their present
    // order.
    std::stable_sort(m_meetings.begin(), m_meetings.end(),
                     [](const Meeting &a, const Meeting &b) { return a.createdAt > b.createdAt; });
    Q_EMIT meetingsChanged();
    // Edits that could not be saved before the deletion get their next try.
    for (const QUuid &id : unsavedRestored)
        persist(id);
    // The first restored meeting becomes the selected one, and then all restored ones are checked.
    setSelectedID(restoredIDs.first());
    setLibrarySelection(QSet<QUuid>(restoredIDs.cbegin(), restoredIDs.cend()));
    registerDeletionUndo(undoManager, restoredIDs, false);
    return restoredIDs;
}

// Erases each meeting on its own, so a failure does not stop the others. Edits held in memory are
// dropped only after their meeting was erased.
void MeetingStore::eraseDeleted(const QList<QUuid> &ids)
{
    if (!m_repository) {
        setError(storageUnavailableSentence);
        return;
    }
    QStringList failures;
    for (const QUuid &id : ids) {
        try {
            m_repository->eraseDeleted(id);
            // Erased for good: there is nothing left to save.
            if (m_unsavedDeleted.remove(id))
                setSaveFailure(id, std::nullopt);
        } catch (const Failure &failure) {
            failures.append(failure.message());
        }
    }
    if (!failures.isEmpty())
        setError(failureReport(QStringLiteral("Some meetings could not be erased."), failures));
    // One erased meeting is enough to withdraw the offer, unlike in restoreMeetings(), because the
    // deletion could no longer be undone as a whole.
    if (m_pendingUndo && std::any_of(m_pendingUndo->meetingIDs.cbegin(), m_pendingUndo->meetingIDs.cend(),
                                     [&ids](const QUuid &id) { return ids.contains(id); }))
        setPendingUndo(std::nullopt);
    reloadDeleted();
}

// --- imported meetings and calendar events -----------------------------------------

Meeting *MeetingStore::findBySourceKey(const QString &key)
{
    // Meetings without a source are passed over, so one made by hand is not taken for an imported
    // one.
    const auto it = std::find_if(m_meetings.begin(), m_meetings.end(),
                                 [&key](const Meeting &m) { return m.source && textEquals(m.source->key(), key); });
    return it == m_meetings.end() ? nullptr : &*it;
}

// Refreshes meetings already linked to one of these events. Events without a meeting are skipped;
// this creates nothing.
void MeetingStore::reconcileCalendar(const QList<CalendarEvent> &events)
{
    for (const CalendarEvent &event : events) {
        Meeting *linked = findBySourceKey(event.source.key());
        if (!linked)
            continue;
        linked->source = event.source;
        // A meeting with audio keeps its status, which tells of its recording; only one without
        // audio follows the event between scheduled and cancelled.
        if (!linked->audioFilename)
            linked->status = event.source.cancelled ? MeetingStatus::cancelled : MeetingStatus::scheduled;
        const QUuid id = linked->id;
        changed(id);
        persist(id);
    }
}

bool MeetingStore::useCalendarEvent(const CalendarEvent &event)
{
    // An event that already has a meeting only selects it, so using the event twice makes no
    // second meeting.
    if (const Meeting *linked = findBySourceKey(event.source.key())) {
        setSelectedID(linked->id);
        return true;
    }
    return saveImported(event.makeMeeting());
}

// Updates the meeting that has the same source key, or adds a new one. True means the result is on
// disk; after false, error() holds the reason.
bool MeetingStore::saveImported(const Meeting &incoming)
{
    if (m_recording) {
        setError(QStringLiteral("Finish recording before importing a meeting."));
        return false;
    }
    if (!m_repository) {
        setError(storageUnavailableSentence);
        return false;
    }
    const QString couldNotSave = QStringLiteral("Could not save imported meeting: ");
    if (Meeting *existing = incoming.source ? findBySourceKey(incoming.source->key()) : nullptr) {
        // The present state is archived before the imported content is replaced. If that fails,
        // the meeting is left untouched.
        try {
            m_repository->archiveBeforeTranscription(*existing);
        } catch (const Failure &failure) {
            setError(couldNotSave + failure.message());
            return false;
        }
        // Only the source and the imported content are taken over; the title, notes and transcript
        // of the existing meeting stay.
        existing->source = incoming.source;
        existing->importedContent = incoming.importedContent;
        const QUuid id = existing->id;
        changed(id);
        persist(id);
        setSelectedID(id);
        // persist() does not throw, so its outcome is read from m_saveFailures. On failure the new
        // content stays in memory, where retrySaving() can write it.
        if (const auto failure = m_saveFailures.constFind(id); failure != m_saveFailures.cend()) {
            setError(QStringLiteral("Imported changes have not been saved: ") + *failure);
            return false;
        }
        return true;
    }
    // A new meeting is saved before it enters the list, as in create(), so a failed import leaves
    // nothing behind in the list.
    try {
        m_repository->save(incoming);
    } catch (const Failure &failure) {
        setError(couldNotSave + failure.message());
        return false;
    }
    m_meetings.prepend(incoming);
    Q_EMIT meetingsChanged();
    setSelectedID(incoming.id);
    return true;
}

// --- engine probes ---------------------------------------------------------------

QCoro::Task<> MeetingStore::checkRuntime()
{
    // The store may be destroyed while the probe waits. The guarded pointer lives in the
    // coroutine's own frame and can be tested afterwards without touching the store.
    QPointer<MeetingStore> self(this);
    const bool ready = co_await probe(healthURL(m_options.speechBaseURL));
    if (self)
        self->setRuntimeReady(ready);
}

QCoro::Task<> MeetingStore::checkNotesRuntime()
{
    QPointer<MeetingStore> self(this);
    const bool ready = co_await probe(m_options.notesHealthURL);
    if (self)
        self->setNotesRuntimeReady(ready);
}

// Asks one address whether its engine answers. The URL is taken by value so that the coroutine
// owns it across the wait.
QCoro::Task<bool> MeetingStore::probe(QUrl url)
{
    using namespace std::chrono_literals;
    static constexpr auto limit = 2000ms;
    // Nothing of the store is touched after the wait: the store may be gone.
    QPointer<QNetworkReply> reply = m_network->get(privateRequest(url));
    const bool finished = co_await qCoro(reply.data()).waitForFinished(limit);
    // The pointer has become null if the reply was deleted during the wait; then there is nothing
    // to read or clean up.
    if (!reply)
        co_return false;
    // Only status 200 counts as ready. Another success such as 204, an error or a wait past 2
    // seconds gives false.
    const bool ready = finished && reply->error() == QNetworkReply::NoError
        && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    // Ends a request that ran past the limit, so it does not go on in the background. The result
    // was computed before, so aborting does not affect it.
    if (!finished)
        reply->abort();
    reply->deleteLater();
    co_return ready;
}

} // namespace kolvi
