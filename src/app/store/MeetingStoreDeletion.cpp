/*
 * Moves meetings between the library and Recently deleted, and erases them from there for good.
 * Each operation takes its meetings one by one and collects failures for a single error text, so
 * one bad meeting does not hold up the others. Deleting and restoring then bring the list, the
 * selection and the pending receipt in line with what was moved. Each registers the other as its
 * undo step, which lets undo and redo alternate. Edits that reached no disk wait in
 * m_unsavedDeleted between a deletion and the restore or erasure that ends it.
 */
#include "store/MeetingStore.h"

#include "base/Uuid.h"
#include "store/StoreTexts.h"
#include "store/UndoManager.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace kolvi {
namespace {

// Used for both directions, so the step keeps the deletion's name whether it is being undone or
// redone: 1 gives "Delete Meeting", 3 gives "Delete 3 Meetings".
QString deletionActionName(qsizetype count)
{
    return count == 1 ? QStringLiteral("Delete Meeting") : QStringLiteral("Delete %1 Meetings").arg(count);
}

QString failureReport(const QString &firstLine, const QStringList &lines)
{
    return firstLine + u'\n' + lines.join(u'\n');
}

} // namespace

// The first reason that applies wins, and nothing means the deletion may go ahead. A running
// recording protects only its own meeting, whereas m_busy blocks every deletion.
std::optional<QString> MeetingStore::deletionBlocker(const QSet<QUuid> &ids) const
{
    if (ids.isEmpty())
        return QStringLiteral("Select a meeting first.");
    if (m_recordingID && ids.contains(*m_recordingID))
        return QStringLiteral("Stop recording before deleting this meeting.");
    if (m_busy)
        return QStringLiteral("Wait for the current transcription or notes to finish, then delete.");
    return std::nullopt;
}

// Dereferences m_repository unchecked, so callers must have ruled out a missing library first.
void MeetingStore::reloadDeleted()
{
    m_deletedMeetings = m_repository->loadDeleted(m_options.now());
    Q_EMIT deletedMeetingsChanged();
}

// `asRestore` says what the registered step will do, not what has just happened: deleteMeetings()
// passes true and restoreMeetings() passes false.
void MeetingStore::registerDeletionUndo(UndoManager *undoManager, const QList<QUuid> &ids, bool asRestore)
{
    if (!undoManager)
        return;
    // The step may run long after this call. QPointer turns null when its object is destroyed:
    // without the store the step does nothing, and without the manager it still runs but registers
    // no counterpart.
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
    undoManager->setActionName(deletionActionName(ids.size()));
}

QList<QUuid> MeetingStore::deleteMeetings(const QSet<QUuid> &ids, UndoManager *undoManager)
{
    if (const auto blocker = deletionBlocker(ids)) {
        setError(*blocker);
        return {};
    }
    if (!m_repository) {
        setError(StoreTexts::storageUnavailableSentence());
        return {};
    }

    // Walking the list instead of the set gives the receipt its library order and drops ids that
    // are not in the library.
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
        // A last attempt to save pending edits while the meeting is still in the library;
        // persist() reports through m_saveFailures, which is why that is read again after the
        // move.
        if (m_saveFailures.contains(id))
            persist(id);
        try {
            m_repository->moveToDeleted(id, m_options.now());
        } catch (const Failure &failure) {
            const Meeting *found = meeting(id);
            failures.append((found ? found->title : QStringLiteral("A meeting")) + QStringLiteral(": ")
                            + failure.message());
            // A meeting that could not be moved never enters `moved`, so it stays in the list.
            continue;
        }
        moved.append(id);
        // The list is trimmed only after this loop, so meeting(id) still finds the record to copy.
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

    const QSet<QUuid> movedSet(moved.cbegin(), moved.cend());
    m_meetings.removeIf([&movedSet](const Meeting &m) { return movedSet.contains(m.id); });
    Q_EMIT meetingsChanged();
    // The selection goes to whatever now stands where the first target stood. Of five meetings,
    // deleting indexes 1 and 3 selects index 1, formerly index 2; deleting only index 4 gives
    // min(4, 3), the new last one.
    if (m_selectedID && movedSet.contains(*m_selectedID)) {
        if (m_meetings.isEmpty())
            setSelectedID(std::nullopt);
        else
            setSelectedID(m_meetings[std::min(firstIndex, m_meetings.size() - 1)].id);
    }
    setLibrarySelection(m_selectedID ? QSet<QUuid>{*m_selectedID} : QSet<QUuid>{});
    reloadDeleted();
    // The receipt lists only meetings that really moved, and it replaces any earlier one.
    setPendingUndo(DeletionReceipt{newUuid(), moved});
    registerDeletionUndo(undoManager, moved, true);
    return moved;
}

QList<QUuid> MeetingStore::restoreMeetings(const QList<QUuid> &ids, UndoManager *undoManager)
{
    if (!m_repository) {
        setError(StoreTexts::storageUnavailableSentence());
        return {};
    }
    // Supplies titles for the failure report; an id not listed here is reported as "A meeting".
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
            // An entry still here could not be written to the folder beforehand. It holds the
            // later edits, so it replaces the record just read from disk and is saved again below.
            if (const auto unsaved = m_unsavedDeleted.find(id); unsaved != m_unsavedDeleted.end()) {
                meeting = *unsaved;
                m_unsavedDeleted.erase(unsaved);
                unsavedRestored.append(id);
            }
            restored.append(std::move(meeting));
        } catch (const Failure &failure) {
            const auto listed = std::find_if(listedBefore.cbegin(), listedBefore.cend(),
                                             [&id](const DeletedMeeting &d) { return d.id() == id; });
            failures.append((listed != listedBefore.cend() ? listed->meeting.title : QStringLiteral("A meeting"))
                            + QStringLiteral(": ") + failure.message());
        }
    }
    if (!failures.isEmpty())
        setError(failureReport(QStringLiteral("Some meetings could not be restored."), failures));
    reloadDeleted();
    // The receipt goes only when the request covers all its meetings: with A and B in it,
    // restoring A alone keeps it.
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
    // Newest first; the stable sort leaves meetings with equal creation times in their present
    // order.
    std::stable_sort(m_meetings.begin(), m_meetings.end(),
                     [](const Meeting &a, const Meeting &b) { return a.createdAt > b.createdAt; });
    // The restored meetings must be back in the list before persist(), which saves a meeting as it
    // is in memory.
    Q_EMIT meetingsChanged();
    // Edits that could not be saved before the deletion get their next try.
    for (const QUuid &id : unsavedRestored)
        persist(id);
    setSelectedID(restoredIDs.first());
    setLibrarySelection(QSet<QUuid>(restoredIDs.cbegin(), restoredIDs.cend()));
    registerDeletionUndo(undoManager, restoredIDs, false);
    return restoredIDs;
}

// Registers no undo step, since nothing remains to bring back.
void MeetingStore::eraseDeleted(const QList<QUuid> &ids)
{
    if (!m_repository) {
        setError(StoreTexts::storageUnavailableSentence());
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
    // One erased meeting is enough to drop the receipt, unlike in restoreMeetings(), because the
    // deletion it stands for can no longer be undone as a whole.
    if (m_pendingUndo && std::any_of(m_pendingUndo->meetingIDs.cbegin(), m_pendingUndo->meetingIDs.cend(),
                                     [&ids](const QUuid &id) { return ids.contains(id); }))
        setPendingUndo(std::nullopt);
    reloadDeleted();
}

} // namespace kolvi
