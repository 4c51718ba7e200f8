#pragma once

#include "PortListeners.h"
#include "audio/CaptureMode.h"
#include "audio/RecorderFactory.h"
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
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QThreadPool;

namespace kolvi {

class CancelToken;
class CaptureLevels;
class HealthProbe;
class ConnectionStore;
class Latch;
class LibraryOpening;
class LiveSpeech;
class PendingReminders;
class SpeechClient;
struct SpeechEvent;
struct SpeechResponse;
class UndoManager;
namespace SpeakerAttribution {
struct TurnLevels;
}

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
        // The library's reading, when the program started it ahead of the
        // store: taken when it reads the library the store opens, dropped
        // otherwise.
        std::shared_ptr<LibraryOpening> opening;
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
        // Makes the recorders of each recording.
        RecorderFactory recorders = RecorderFactory::soundServer();
        // The reminders of calendar calls; none when no reminder service
        // runs.
        std::shared_ptr<PendingReminders> reminders;
        // How long a recorder's start or stop may take before the sound
        // server counts as not answering (they run off the main thread).
        std::chrono::milliseconds recorderDeadline{std::chrono::seconds(20)};
        // The local notes server and its service key file (the default
        // key file when none is given).
        QUrl notesBaseURL = QUrl(QStringLiteral("http://127.0.0.1:17864"));
        std::optional<QString> notesKeyFile;
        // How long notes generation waits for the speaker naming of its
        // meeting that is still running.
        std::chrono::milliseconds attributionWait{std::chrono::seconds(60)};
    };

    // The call under way now, when there is one.
    using CalendarLookup = std::function<std::optional<CalendarEvent>()>;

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
    // The store's clock: the views read the current time here (day headings,
    // deletion dates), so that a picture made with a fixed clock stays the same.
    Timestamp now() const { return m_options.now(); }
    // Installed by the shell; asked only when a recording starts.
    void setCalendarLookup(CalendarLookup lookup) { m_calendarLookup = std::move(lookup); }
    // Whether a live transcription session is open for the recording.
    bool hasLiveSession() const { return m_live != nullptr; }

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

    // --- recording --------------------------------------------------------
    // Starts recording into a calendar meeting that fits or a new meeting,
    // with a live transcript when the speech engine answers. Never throws;
    // the outcome is recording(), error() and the meeting's status. Does
    // nothing while recording or busy, or without a library.
    QCoro::Task<> startRecording();
    // Ends the recording, lets the live session deliver its last results,
    // writes the final status and starts speaker naming. `captureError` is
    // the capture's failure when the capture caused the stop. With
    // `liveWait`, the live session gets at most that long to finish (the
    // audio is safe once the recorders stopped). Never throws.
    QCoro::Task<> stopRecording(std::optional<QString> captureError = std::nullopt,
                                std::optional<std::chrono::milliseconds> liveWait = std::nullopt);
    // Whether a stop is under way: recording() is already false while the
    // recorders and the live transcript are finished and the final status
    // is written.
    bool stopping() const { return m_stopping; }
    // Waits for the stop under way, if any, to end; from now on its live
    // transcript gets at most `liveWait` to finish (the audio is safe once
    // the recorders stopped), and the recorders their deadline each. Never
    // throws.
    QCoro::Task<> finishStop(std::chrono::milliseconds liveWait);
    // Names the user's speaker label (and a sole other attendee's) from the
    // loudness of the microphone and call tracks, in the background.
    void attributeSpeakers(const QUuid &meetingID);
    // Whether speaker naming of this meeting is still measuring.
    bool attributing(const QUuid &meetingID) const { return m_attributions.contains(meetingID); }

    // --- transcription of saved audio -------------------------------------
    // Transcribes the meeting's saved audio again, keeping the current record
    // as a saved version first. Never throws.
    QCoro::Task<> retryTranscription(QUuid meetingID);
    // Makes a new meeting from an audio file and transcribes it. Never throws.
    QCoro::Task<> importAudio(QString path);

    // --- notes --------------------------------------------------------------
    // Drafts grounded notes for the meeting (the selected one when the id is
    // none or unknown) and returns at once. Does nothing while busy or
    // recording, or for a meeting without turns.
    void generateNotes(std::optional<QUuid> meetingID = std::nullopt);
    // Cancels the running notes generation, if any.
    void cancelNotes();
    bool notesRunning() const { return m_notesTask != nullptr; }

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
    // bench/store measures the handling of live events directly.
    friend struct LiveEventsBench;

    void openLibrary();
    void recoverInterrupted(QStringList &repairFailures);
    Meeting *findMeeting(const QUuid &id);
    // The first meeting linked to this outside record.
    Meeting *findBySourceKey(const QString &key);
    void changed(const QUuid &id);
    void scheduleCompaction();
    void compactMeetings();
    void setSaveFailure(const QUuid &id, std::optional<QString> failure);
    bool saveDeleted(const Meeting &meeting);
    // Writes a deleted meeting's edits kept in memory into its folder in
    // Recently deleted; true when nothing is left in memory for it.
    bool placeUnsavedDeleted(const QUuid &id);
    void reloadDeleted();
    void registerDeletionUndo(UndoManager *undoManager, const QList<QUuid> &ids, bool asRestore);

    // Recording (MeetingStoreRecording.cpp, MeetingStoreLive.cpp).
    struct Handle {
        MeetingStore *store;
    };
    CaptureRecorder::ErrorHandler captureErrorHandler(const QUuid &meetingID) const;
    // What became of a recorder's start or stop: the text of what it threw
    // (or of a failure of its own when it did not answer in time), and
    // whether the recorder was abandoned: a start that missed its deadline
    // goes on alone on its thread, which stops the recorder once the start
    // returns; nothing else may touch that recorder again.
    struct RecorderOutcome {
        std::optional<QString> failure;
        bool abandoned = false;
    };
    // Runs a recorder's start or stop off the main thread, waiting at most
    // the recorder deadline.
    QCoro::Task<RecorderOutcome> runRecorder(std::shared_ptr<CaptureRecorder> recorder, bool start, QString path,
                                             std::shared_ptr<LiveSpeech> session, QUuid meetingID);
    // Stops a recorder that is no longer wanted (after a start that failed);
    // never one that was abandoned.
    QCoro::Task<> dropRecorder(std::shared_ptr<CaptureRecorder> recorder, QUuid meetingID);
    // The end of a stop: the waiters of finishStop() are woken.
    void stopEnded();
    // Cuts the live session being finished by a stop once `deadline` passes.
    void limitLiveFinish(std::chrono::steady_clock::time_point deadline);
    QCoro::Task<> failStart(QUuid meetingID, bool chosen, QString description);
    void setStatus(const QUuid &meetingID, const QString &status);
    void receive(const SpeechEvent &event, const QUuid &meetingID);
    void appendFinalizedTurns(const QList<TranscriptTurn> &turns, const QUuid &meetingID);
    void liveFailed(const QUuid &meetingID, const LiveSpeech *session, const QString &description);
    QCoro::Task<> captureFailed(QUuid meetingID, QString description);
    QCoro::Task<> measureSpeakers(QUuid meetingID, QList<TranscriptTurn> turns, QString folder,
                                  std::shared_ptr<Latch> done);
    void applySpeakerNames(const QUuid &meetingID, const QList<SpeakerAttribution::TurnLevels> &levels,
                           const QList<TranscriptTurn> &basedOn);
    // Names the user's label (and a sole other attendee's) among `labels`.
    void saveSpeakerNames(const QUuid &meetingID, const QSet<QString> &labels, const std::optional<QString> &user);
    static QCoro::Task<> deliverEvent(std::weak_ptr<Handle> handle, QUuid meetingID, SpeechEvent event);

    // Transcription and notes.
    // Gives the answer's words without a speaker number the number of the
    // track that carries them, from the meeting's saved tracks; nothing
    // when the store went meanwhile.
    QCoro::Task<std::optional<SpeechResponse>> numberAnswer(QUuid meetingID, SpeechResponse answer);
    void applyAnswer(const QUuid &meetingID, const SpeechResponse &answer, bool removeNames);
    QCoro::Task<> runNotes(QUuid meetingID, std::shared_ptr<CancelToken> token, quint64 generation);
    Options m_options;
    std::unique_ptr<CaptureLevels> m_levels;
    std::unique_ptr<ConnectionStore> m_connections;
    std::optional<MeetingRepository> m_repository;
    // Both engine probes: one request, 2 seconds at most.
    std::unique_ptr<HealthProbe> m_probe;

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

    // What callbacks from other threads hold (weakly) to reach the store.
    std::shared_ptr<Handle> m_handle;
    CalendarLookup m_calendarLookup;
    std::shared_ptr<CaptureRecorder> m_recorder;       // microphone recorder
    std::shared_ptr<CaptureRecorder> m_systemRecorder; // meeting recorder
    std::shared_ptr<LiveSpeech> m_live;
    // A stop under way: the live session it finishes (once it got there),
    // and who waits for the stop.
    bool m_stopping = false;
    std::shared_ptr<LiveSpeech> m_finishing;
    // When the live transcript of the stop under way began to finish, and
    // the shortest wait a quit allowed it meanwhile: counted from then.
    std::chrono::steady_clock::time_point m_finishingSince;
    std::optional<std::chrono::milliseconds> m_finishWait;
    QList<QPointer<Latch>> m_stopWaiters;
    // A capture failure reported while the start of its recording was still
    // under way: the start stops the recording as soon as it completes.
    std::optional<QString> m_captureFailedDuringStart;
    SpeechClient *m_speech = nullptr;
    std::unique_ptr<QThreadPool> m_attributionPool;
    // Speaker naming under way, by meeting; opened when it ends.
    QHash<QUuid, std::shared_ptr<Latch>> m_attributions;
    // Meetings whose latest transcript has speaker numbers taken from the
    // microphone and call tracks, until their speakers are named.
    QSet<QUuid> m_numberedFromTracks;
    std::shared_ptr<CancelToken> m_notesTask;
    quint64 m_notesGeneration = 0;
    bool m_compactionScheduled = false;
};

} // namespace kolvi
