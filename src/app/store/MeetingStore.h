#pragma once

#include "ProcPortListeners.h"
#include "audio/CaptureMode.h"
#include "base/Timestamp.h"
#include "library/MeetingHistory.h"
#include "library/MeetingRepository.h"
#include "library/MeetingTrash.h"
#include "records/CalendarEvent.h"
#include "records/Meeting.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace kolvi {

class CaptureLevels;
class ConnectionStore;
class UndoManager;

// One completed deletion, for the undo toast: a fresh id per deletion and
// the meetings it moved, in library order.
struct DeletionReceipt {
    QUuid id;
    QList<QUuid> meetingIDs;

    friend bool operator==(const DeletionReceipt &, const DeletionReceipt &) = default;
};

// The one store of meetings that every view reads and calls. It lives on the
// main thread, holds the whole library in memory, is the only writer of
// meeting records, and announces every change of its published state with a
// signal. A change to one meeting is announced with meetingChanged(id), a
// change of the list itself (insertion, removal, order) with
// meetingsChanged().
//
// Asynchronous operations follow the rules in Async.h.
class MeetingStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool recording READ recording WRITE setRecording NOTIFY recordingChanged)
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY busyChanged)
    Q_PROPERTY(bool runtimeReady READ runtimeReady WRITE setRuntimeReady NOTIFY runtimeReadyChanged)
    Q_PROPERTY(bool notesRuntimeReady READ notesRuntimeReady WRITE setNotesRuntimeReady NOTIFY
                   notesRuntimeReadyChanged)
    Q_PROPERTY(QString partial READ partial WRITE setPartial NOTIFY partialChanged)
    Q_PROPERTY(QString notesProgress READ notesProgress WRITE setNotesProgress NOTIFY notesProgressChanged)

public:
    struct Options {
        // A folder to keep the library in instead of the default one; the
        // connector files then go into "connections" beside it.
        std::optional<QString> storageRoot;
        // The local speech engine; its health is probed at <base>/health.
        QUrl speechBaseURL = QUrl(QStringLiteral("http://127.0.0.1:17863"));
        // The health address of the local notes server.
        QUrl notesHealthURL = QUrl(QStringLiteral("http://127.0.0.1:17864/health"));
        // Whose sockets listen on the engines' ports: an engine port held by
        // another user's program counts as no engine, and is sent nothing.
        std::shared_ptr<const PortListeners> portListeners = systemPortListeners();
        // Whether the sound server offers a monitor of the default output,
        // which decides the first capture mode.
        bool meetingAudioAvailable = true;
        // The current time, for the purge and the deletion markers.
        std::function<Timestamp()> now = Timestamp::now;
    };

    // Opens the library and recovers it (see the start-up steps in the .cpp).
    // Never fails: every failure ends in error().
    explicit MeetingStore(Options options, QObject *parent = nullptr);
    ~MeetingStore() override;

    // --- published state ------------------------------------------------
    CaptureMode captureMode() const { return m_captureMode; }
    void setCaptureMode(CaptureMode mode);

    const QList<Meeting> &meetings() const { return m_meetings; }

    const std::optional<QUuid> &selectedID() const { return m_selectedID; }
    void setSelectedID(std::optional<QUuid> id);

    const QSet<QUuid> &librarySelection() const { return m_librarySelection; }
    void setLibrarySelection(QSet<QUuid> ids);

    const QList<DeletedMeeting> &deletedMeetings() const { return m_deletedMeetings; }
    const std::optional<DeletionReceipt> &pendingUndo() const { return m_pendingUndo; }
    void setPendingUndo(std::optional<DeletionReceipt> receipt);

    bool recording() const { return m_recording; }
    void setRecording(bool recording);
    bool busy() const { return m_busy; }
    void setBusy(bool busy);
    bool runtimeReady() const { return m_runtimeReady; }
    void setRuntimeReady(bool ready);
    bool notesRuntimeReady() const { return m_notesRuntimeReady; }
    void setNotesRuntimeReady(bool ready);
    const std::optional<Timestamp> &recordingStartedAt() const { return m_recordingStartedAt; }
    void setRecordingStartedAt(std::optional<Timestamp> at);
    const QString &partial() const { return m_partial; }
    void setPartial(QString text);
    const QList<TranscriptTurn> &partialTurns() const { return m_partialTurns; }
    void setPartialTurns(QList<TranscriptTurn> turns);
    const std::optional<QString> &error() const { return m_error; }
    void setError(std::optional<QString> error);
    const QHash<QUuid, QString> &saveFailures() const { return m_saveFailures; }
    const QString &notesProgress() const { return m_notesProgress; }
    void setNotesProgress(QString text);
    const std::optional<QUuid> &notesMeetingID() const { return m_notesMeetingID; }
    void setNotesMeetingID(std::optional<QUuid> id);

    // --- other state ----------------------------------------------------
    ConnectionStore &connections() const { return *m_connections; }
    CaptureLevels &levels() const { return *m_levels; }
    const std::optional<MeetingRepository> &repository() const { return m_repository; }
    // The meeting being recorded; set by the recording's start and stop.
    const std::optional<QUuid> &recordingID() const { return m_recordingID; }
    void setRecordingID(std::optional<QUuid> id) { m_recordingID = id; }
    const QUrl &speechBaseURL() const { return m_options.speechBaseURL; }

    // --- derived values -------------------------------------------------
    // The first meeting with the selected id.
    std::optional<Meeting> selected() const;
    bool showingLiveMeeting() const { return m_selectedID && m_selectedID == m_recordingID; }
    // The meeting's audio file, when it names a plain file inside the
    // meeting's folder and that file exists.
    std::optional<QString> audioPath(const Meeting &meeting) const;
    // The first meeting with this id, or nothing.
    const Meeting *meeting(const QUuid &id) const;

    // --- persistence ----------------------------------------------------
    // Makes, saves and selects a new meeting. Throws SpeechFailure without a
    // library and the save's own failure when it cannot be written.
    Meeting create(const QString &title);
    // Saves one meeting as it is in memory. Never throws and never touches
    // error(): a failure is kept in saveFailures() until a later save of that
    // meeting succeeds, and the change stays in memory.
    void persist(const QUuid &id);
    // Saves every meeting whose last save failed (also deleted meetings whose
    // latest edits could not be saved before they were moved); true when none
    // is left.
    bool retrySaving();

    // --- edits ----------------------------------------------------------
    // Each names the meeting it belongs to, so an edit that arrives after the
    // selection changed still lands in its own meeting. An unknown id does
    // nothing.
    void setTitle(const QString &title, const QUuid &meetingID);
    void setNotes(const QString &notes, const QUuid &meetingID);
    void editTurn(const QUuid &turnID, const QString &text, const QUuid &meetingID);
    void nameSpeaker(const QString &label, const QString &name, const QUuid &meetingID);
    // Restores parts of a saved version. Throws SpeechFailure,
    // MeetingHistoryError or the repository's failure; then nothing changed.
    void restoreHistory(const MeetingHistoryEntry &entry, const MeetingRestoreOptions &options,
                        const Meeting &expectedCurrent);
    // Writes the meeting as Markdown to `path`, atomically; a failure ends in
    // error().
    void exportMarkdown(const QUuid &meetingID, const QString &path);

    // --- deletion, undo, Recently deleted --------------------------------
    std::optional<QString> deletionBlocker(const QSet<QUuid> &ids) const;
    QList<QUuid> deleteMeetings(const QSet<QUuid> &ids, UndoManager *undoManager);
    QList<QUuid> restoreMeetings(const QList<QUuid> &ids, UndoManager *undoManager);
    void eraseDeleted(const QList<QUuid> &ids);

    // --- imported meetings and calendar events --------------------------
    void reconcileCalendar(const QList<CalendarEvent> &events);
    bool useCalendarEvent(const CalendarEvent &event);
    bool saveImported(const Meeting &meeting);

    // --- engine probes --------------------------------------------------
    // One GET of the engine's health address with a two-second limit; the
    // flag is true exactly for status 200 and is assigned (and announced)
    // every time. Nothing is reported otherwise.
    QCoro::Task<> checkRuntime();
    QCoro::Task<> checkNotesRuntime();

Q_SIGNALS:
    void captureModeChanged();
    void meetingsChanged();
    void meetingChanged(const QUuid &id);
    void selectedIDChanged();
    void librarySelectionChanged();
    void deletedMeetingsChanged();
    void pendingUndoChanged();
    void recordingChanged();
    void busyChanged();
    void runtimeReadyChanged();
    void notesRuntimeReadyChanged();
    void recordingStartedAtChanged();
    void partialChanged();
    void partialTurnsChanged();
    void errorChanged();
    void saveFailuresChanged();
    void notesProgressChanged();
    void notesMeetingIDChanged();

private:
    void openLibrary();
    void recoverInterrupted(QStringList &repairFailures);
    Meeting *findMeeting(const QUuid &id);
    // The first meeting linked to this outside record.
    Meeting *findBySourceKey(const QString &key);
    void changed(const QUuid &id);
    void setSaveFailure(const QUuid &id, std::optional<QString> failure);
    bool saveDeleted(const Meeting &meeting);
    // Writes a deleted meeting's edits kept in memory into its folder in
    // Recently deleted; true when nothing is left in memory for it.
    bool placeUnsavedDeleted(const QUuid &id);
    void reloadDeleted();
    void registerDeletionUndo(UndoManager *undoManager, const QList<QUuid> &ids, bool asRestore);
    QCoro::Task<bool> probe(QUrl url);

    Options m_options;
    std::unique_ptr<CaptureLevels> m_levels;
    std::unique_ptr<ConnectionStore> m_connections;
    std::optional<MeetingRepository> m_repository;
    QNetworkAccessManager *m_network = nullptr;

    CaptureMode m_captureMode = CaptureMode::Microphone;
    QList<Meeting> m_meetings;
    std::optional<QUuid> m_selectedID;
    QSet<QUuid> m_librarySelection;
    QList<DeletedMeeting> m_deletedMeetings;
    std::optional<DeletionReceipt> m_pendingUndo;
    bool m_recording = false;
    bool m_busy = false;
    bool m_runtimeReady = false;
    bool m_notesRuntimeReady = false;
    std::optional<Timestamp> m_recordingStartedAt;
    QString m_partial;
    QList<TranscriptTurn> m_partialTurns;
    std::optional<QString> m_error;
    QHash<QUuid, QString> m_saveFailures;
    QString m_notesProgress;
    std::optional<QUuid> m_notesMeetingID;
    std::optional<QUuid> m_recordingID;

    // Meetings deleted while their latest edits could be saved neither in the
    // library nor in Recently deleted: kept here (and in saveFailures) so that
    // a retry or restoring them places the edits instead of losing them.
    QHash<QUuid, Meeting> m_unsavedDeleted;
};

} // namespace kolvi
