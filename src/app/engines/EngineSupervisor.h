#pragma once

#include "engines/EngineHost.h"
#include "engines/EngineLayout.h"
#include "engines/EngineSpec.h"
#include "engines/EngineState.h"

#include "PortListeners.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace kolvi {

class EngineProcessTable;
class HealthProbe;
class Latch;
class NotesModelDownload;

// Owns the application's two engine processes: the speech engine and the
// notes server, each on its loopback port. It finds their files, launches
// them, waits for their health answer, installs the speech models, notices
// exits, restarts a speech engine that died on its own and hands the machine
// over to a recording. Lives on the main thread; its states are published
// with change signals for the views. Nothing it does throws: every failure
// ends in a state.
//
// An engine of this user that another program started is used ("adopted")
// but never stopped; a listener of another user counts as no engine at all.
class EngineSupervisor : public QObject {
    Q_OBJECT
    Q_PROPERTY(kolvi::EngineState speech READ speech NOTIFY speechChanged)
    Q_PROPERTY(kolvi::EngineState notes READ notes NOTIFY notesChanged)
    Q_PROPERTY(QString runtimeRoot READ runtimeRootText NOTIFY runtimeRootChanged)
    Q_PROPERTY(kolvi::ModelState models READ models NOTIFY modelsChanged)
    Q_PROPERTY(kolvi::NotesModelState notesModel READ notesModel NOTIFY notesModelChanged)
    // What the views offer and say; read afresh from the layout, the machine
    // and the states above, announced together by statusChanged().
    Q_PROPERTY(bool transcriptsSlow READ transcriptsSlow NOTIFY statusChanged)
    Q_PROPERTY(bool notesAvailable READ notesAvailable NOTIFY statusChanged)
    Q_PROPERTY(QString notesUnavailableReason READ notesUnavailableReasonText NOTIFY statusChanged)
    Q_PROPERTY(bool notesNeedDownload READ notesNeedDownload NOTIFY statusChanged)

public:
    // Time limits; tests shorten them.
    struct Timings {
        std::chrono::milliseconds probeTimeout{1500};     // one health check
        std::chrono::milliseconds pace{500};              // between health checks while starting
        std::optional<std::chrono::milliseconds> startupLimit; // replaces the launch's own 120 s
        std::chrono::milliseconds progressInterval{500};  // between measures of a model install
        std::chrono::milliseconds restartUnit{2000};      // restart n waits n units
        std::chrono::milliseconds stopWait{10'000};       // for a stopped engine to exit, then it is killed
        std::chrono::milliseconds shutdownWait{3000};     // for every own engine at quit, then they are killed
        std::chrono::milliseconds pullLimit{std::chrono::hours(6)}; // one model pull
        std::chrono::milliseconds startWait{std::chrono::hours(7)}; // a caller waiting for the start in flight
        std::chrono::milliseconds notesIdleLimit{std::chrono::minutes(10)}; // an own notes server left unused
        std::chrono::milliseconds downloadStallLimit{std::chrono::minutes(1)}; // no byte of the notes model
    };

    struct Options {
        bool enabled = false;               // whether engines may be started at all
        std::optional<EngineLayout> layout; // used instead of resolving one
        std::optional<QString> keyFile;     // the notes server's key; by default in the application's folder
        // Who listens on the engine ports: only a listener of this user
        // counts as an engine.
        std::shared_ptr<const PortListeners> listeners = systemPortListeners();
        EngineHost host = EngineHost::current();
        Timings timings;
    };

    explicit EngineSupervisor(Options options, QObject *parent = nullptr);
    // Gives its own engines a short bounded wait to exit, then kills them.
    ~EngineSupervisor() override;

    // Whether engines (and the calendar and reminders) may run at all: not
    // when VELLORA_NO_ENGINES is "1", not with the launch argument
    // "--export-ui", not under XCTestConfigurationFilePath. Read afresh.
    static bool shouldRun();
    static bool shouldRun(const QStringList &arguments);

    const EngineState &speech() const noexcept { return m_speech; }
    const EngineState &notes() const noexcept { return m_notes; }
    const std::optional<QString> &runtimeRoot() const noexcept { return m_runtimeRoot; }
    QString runtimeRootText() const { return m_runtimeRoot.value_or(QString()); }
    const ModelState &models() const noexcept { return m_models; }
    const NotesModelState &notesModel() const noexcept { return m_notesModel; }

    bool enabled() const noexcept { return m_enabled; }
    bool recording() const noexcept { return m_recording; }
    int restarts() const noexcept { return m_restarts; }
    bool lastStartCrashed() const noexcept { return m_lastStartCrashed; }
    const QString &keyFile() const noexcept { return m_keyFile; }
    const EngineHost &host() const noexcept { return m_host; }
    // The process id of the application's own engine on `port`; 0 when none.
    qint64 processId(quint16 port) const;

    // The layout in use: the one given at creation, else a resolved one.
    std::optional<EngineLayout> currentLayout() const;

    // Probes both engines again and corrects their states; starts and stops nothing.
    QCoro::Task<> refresh();
    // Ends the application's own engines at quit; their exits change nothing.
    void shutdown();

    // Uses a speech engine of this user that already answers, or launches one,
    // installing the speech models first when the application's own engine
    // needs them. One start runs at a time: a caller that comes while one runs
    // waits for that one to end.
    QCoro::Task<> startSpeech();
    // Leaves the processor-only mode: stops the own speech engine, waits for
    // it to exit and starts it again.
    void tryFastMode();
    // Saves `folder` as the developer engine folder and starts the speech engine.
    void setRuntimeRoot(const QString &folder);
    // Tries the model install again.
    void retryModels();

    // Before a recording: stops the application's own notes server, or warns
    // of one running outside the application, or else makes sure the speech
    // engine starts. The warning is for the user.
    QCoro::Task<std::optional<QString>> prepareForRecording();
    // After a recording (or a failed start): starts the speech engine when it
    // is not ready.
    void recordingEnded();

    // Makes the notes server ready: uses one of this user that already
    // answers, else (when engines may run and no recording is under way)
    // makes sure of the service key, downloads the notes model when needed
    // and launches the application's own server. True when it is ready at
    // the end. Refused while recording, while a start runs and while the
    // model downloads.
    QCoro::Task<bool> startNotes();
    // Arms the idle stop of the application's own notes server: it is
    // stopped after the idle limit unless this is called again first. Ends a
    // hold. Called when a notes generation ends.
    void scheduleNotesIdleStop();
    // Holds the idle stop while a notes generation runs, until
    // scheduleNotesIdleStop() re-arms it. Called when a generation starts,
    // so that a long one never loses its server halfway.
    void holdNotesIdleStop();
    bool notesIdleStopArmed() const;
    // Stops the application's own notes server; one outside it is left running.
    void stopNotes();
    // Creates the notes server's key file when it is missing or holds no
    // key: 32 random bytes in URL-safe Base64 without padding and a line
    // feed, readable by the user only, written in one step. True when the
    // file holds a key afterwards; the server is never launched otherwise.
    bool ensureKeyFile();
    // Downloads and verifies the notes model when it is not installed; true
    // when it is installed at the end. Refused (false) while one runs.
    QCoro::Task<bool> downloadNotesModel();

    // Transcripts will be slow: the resource layout on a computer that is
    // not capable, or in processor-only mode.
    bool transcriptsSlow() const;
    // Notes can be offered at all.
    bool notesAvailable() const;
    // Why notes are not offered, for the user; nothing when they are.
    std::optional<QString> notesUnavailableReason() const;
    QString notesUnavailableReasonText() const { return notesUnavailableReason().value_or(QString()); }
    // The notes model has to be downloaded before notes can be written.
    bool notesNeedDownload() const;
    // For rendering screens: puts the notes model into the state a keyword
    // names ("downloading", "verifying", "failed"; any other is missing, and
    // "intel" also makes notes unavailable). The four values above follow
    // the keyword from then on.
    void previewNotesDownload(const QString &keyword);

    // Launches one engine and waits until it answers, exits or runs out of
    // time; returns the resulting state, which the caller publishes. An own
    // process already running on the port is waited for instead, as if it had
    // just been launched. Used by the speech and notes starts.
    QCoro::Task<EngineState> launch(EngineSpec spec);

    // Runs a program to its end with its output discarded and returns its exit
    // status; a death by signal gives 128 + the signal, a program that cannot
    // start -1, one that runs past `limit` is killed and gives -1.
    static QCoro::Task<int> run(QString executable, QStringList arguments, QMap<QString, QString> environment,
                                std::chrono::milliseconds limit);

    static inline const QString outsideNotesWarning =
        QStringLiteral("The notes engine is running outside the app. Stopping it frees memory for live transcription.");
    // A notes model download that broke off (or failed for a reason without
    // a sentence of its own).
    static inline const QString notesDownloadStopped = QStringLiteral(
        "The notes model download stopped. Check your internet connection, then try again. It picks up where it left off.");

Q_SIGNALS:
    void speechChanged();
    void notesChanged();
    void runtimeRootChanged();
    void modelsChanged();
    void notesModelChanged();
    void statusChanged();

private:
    QCoro::Task<bool> healthy(quint16 port);
    QCoro::Task<EngineState> awaitStartup(EngineSpec spec, quint64 serial);
    void engineExited(quint16 port, quint64 serial);
    void startSpeechInBackground();
    QCoro::Task<> runSpeechStart();
    QCoro::Task<bool> waitForSpeechStart();
    QCoro::Task<bool> installModels(EngineLayout layout);
    QCoro::Task<> restartFast();
    void measureModels();
    void armNotesIdleStop();
    void notesModelProgress(qint64 bytes, qint64 total);

    void setSpeech(EngineState state);
    void setNotes(EngineState state);
    void setRuntimeRootValue(std::optional<QString> root);
    void setModels(ModelState state);
    void setNotesModel(NotesModelState state);
    std::chrono::milliseconds startupLimit(const EngineSpec &spec) const;

    EngineState m_speech;
    EngineState m_notes;
    std::optional<QString> m_runtimeRoot;
    ModelState m_models;
    NotesModelState m_notesModel;
    bool m_enabled;
    bool m_lastStartCrashed = false;
    int m_restarts = 0;
    bool m_recording = false;
    QString m_keyFile;
    std::optional<EngineLayout> m_layoutOverride;
    EngineHost m_host;
    Timings m_timings;
    EngineProcessTable *m_processes;
    std::unique_ptr<HealthProbe> m_probe;
    std::shared_ptr<const PortListeners> m_listeners;
    bool m_speechStartRunning = false;
    QList<QPointer<Latch>> m_speechStartWaiters;
    QTimer *m_notesIdleTimer;
    bool m_notesIdleHeld = false;
    QPointer<NotesModelDownload> m_notesDownload;
    std::optional<QString> m_notesPreview;
};

} // namespace kolvi
