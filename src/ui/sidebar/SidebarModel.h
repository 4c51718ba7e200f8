#pragma once

#include "AppRouter.h"
#include "audio/CaptureMode.h"
#include "audio/MeetingAudioCheck.h"
#include "sidebar/ElapsedTime.h"
#include "sidebar/EngineRow.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace kolvi {

class EngineSupervisor;
class MeetingStore;
class RecordingCoordinator;

// What the sidebar shows and does: the record button with its clock, the
// capture-mode menu, the two navigation rows and the engine lines at its
// foot. It holds no state of its own: every value is read from the store,
// the engine supervisor and the router, and every action is a call into
// them.
class SidebarModel : public QObject {
    Q_OBJECT
    // The record button: its look, its words and whether it can be pressed.
    // While recording it stays enabled, so a recording can always be stopped.
    Q_PROPERTY(bool recording READ recording NOTIFY recordingStateChanged)
    Q_PROPERTY(bool recordEnabled READ recordEnabled NOTIFY recordingStateChanged)
    Q_PROPERTY(QString recordTitle READ recordTitle NOTIFY recordingStateChanged)
    Q_PROPERTY(kolvi::ElapsedTime *clock READ clock CONSTANT)
    // The capture-mode menu and the connections button, both closed while a
    // recording or a long operation runs.
    Q_PROPERTY(bool captureEnabled READ captureEnabled NOTIFY recordingStateChanged)
    Q_PROPERTY(bool connectionsEnabled READ connectionsEnabled NOTIFY recordingStateChanged)
    Q_PROPERTY(QString captureLabel READ captureLabel NOTIFY captureModeChanged)
    Q_PROPERTY(bool meetingAudioChosen READ meetingAudioChosen NOTIFY captureModeChanged)
    // The menu's two choices, in this order; the call's is offered only
    // while the sound server last said it can be recorded
    // (checkMeetingAudio()).
    Q_PROPERTY(QString meetingAudioTitle READ meetingAudioTitle CONSTANT)
    Q_PROPERTY(QString microphoneTitle READ microphoneTitle CONSTANT)
    Q_PROPERTY(bool meetingAudioOffered READ meetingAudioOffered NOTIFY meetingAudioOfferedChanged)
    // Navigation.
    Q_PROPERTY(int meetingCount READ meetingCount NOTIFY countsChanged)
    Q_PROPERTY(int deletedCount READ deletedCount NOTIFY countsChanged)
    Q_PROPERTY(bool libraryRowSelected READ libraryRowSelected NOTIFY pageChanged)
    Q_PROPERTY(bool deletedRowSelected READ deletedRowSelected NOTIFY pageChanged)
    // The foot.
    Q_PROPERTY(kolvi::EngineRow speechRow READ speechRow NOTIFY enginesChanged)
    Q_PROPERTY(QString speechModelText READ speechModelText NOTIFY enginesChanged)
    Q_PROPERTY(QString notesDownloadText READ notesDownloadText NOTIFY enginesChanged)
    Q_PROPERTY(bool notesDownloadFailed READ notesDownloadFailed NOTIFY enginesChanged)
    Q_PROPERTY(bool showsNotesRow READ showsNotesRow NOTIFY enginesChanged)
    Q_PROPERTY(kolvi::EngineRow notesRow READ notesRow NOTIFY enginesChanged)
    Q_PROPERTY(QString appName READ appName CONSTANT)
    Q_PROPERTY(QString privacyNote READ privacyNote CONSTANT)

public:
    struct Options {
        // Whether the call can be recorded now (the sound server offers a
        // monitor of the default output); asked again each time the menu is
        // built. None: the call is always offered. Not owned.
        QPointer<MeetingAudioCheck> meetingAudio;
        ElapsedTime::Options clock;
    };

    SidebarModel(MeetingStore &store, EngineSupervisor &engines, AppRouter &router, RecordingCoordinator &recording,
                 QObject *parent = nullptr);
    SidebarModel(MeetingStore &store, EngineSupervisor &engines, AppRouter &router, RecordingCoordinator &recording,
                 Options options, QObject *parent = nullptr);

    bool recording() const;
    bool recordEnabled() const;
    QString recordTitle() const;
    ElapsedTime *clock() { return &m_clock; }
    bool captureEnabled() const;
    bool connectionsEnabled() const;

    QString captureLabel() const;
    bool meetingAudioChosen() const;
    static QString meetingAudioTitle();
    static QString microphoneTitle();
    bool meetingAudioOffered() const;

    int meetingCount() const;
    int deletedCount() const;
    bool libraryRowSelected() const;
    bool deletedRowSelected() const;

    EngineRow speechRow() const;
    // "Downloading speech model 42%" while the speech models download, else empty.
    QString speechModelText() const;
    // The notes model's download line, or empty when none applies.
    QString notesDownloadText() const;
    bool notesDownloadFailed() const;
    // The notes engine row shows when no download line applies and notes can
    // be offered at all.
    bool showsNotesRow() const;
    EngineRow notesRow() const;

    static QString appName();
    static QString privacyNote();

    // Stops the recording, or starts one; does not wait for it.
    Q_INVOKABLE void toggleRecording();
    // Sets the capture mode of the next recording only; the saved preference
    // stays as it is.
    Q_INVOKABLE void chooseCaptureMode(bool meetingAudio);
    // The capture menu is being built: asks the sound server again, without
    // waiting; the choices follow its answer.
    Q_INVOKABLE void checkMeetingAudio();
    Q_INVOKABLE void showLibrary();
    Q_INVOKABLE void showDeleted();
    Q_INVOKABLE void openConnections();

Q_SIGNALS:
    void recordingStateChanged();
    void captureModeChanged();
    void meetingAudioOfferedChanged();
    void countsChanged();
    void pageChanged();
    void enginesChanged();
    // The "Calendar & connections" button was pressed.
    void connectionsRequested();

private:
    void followRecordingStart();

    MeetingStore &m_store;
    EngineSupervisor &m_engines;
    AppRouter &m_router;
    RecordingCoordinator &m_recording;
    Options m_options;
    ElapsedTime m_clock;
};

} // namespace kolvi
