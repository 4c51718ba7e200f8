/*
 * Runs the speech engine and the notes server as child processes, each known by its port. A launch
 * starts the process, registers it in the process table under a serial number, and polls its
 * health address until it answers, exits or runs out of time. The serial ties later events to one
 * particular run, so a report about an earlier process cannot change the state of its successor.
 * Coroutines here can resume after the supervisor is destroyed, so they keep a QPointer to it and
 * test that after a wait before touching members.
 */
#include "engines/EngineSupervisor.h"

#include "AppPaths.h"
#include "AppSettings.h"
#include "async/Latch.h"
#include "async/Wakeup.h"
#include "engines/EngineLogs.h"
#include "engines/EngineProcessTable.h"
#include "engines/HealthProbe.h"
#include "engines/NotesModel.h"
#include "engines/SpeechModels.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <unistd.h>

namespace kolvi {

using namespace std::chrono_literals;

// Members are initialised in the header's declaration order, not the order written here. m_timings
// must come before m_probe, which reads its timeout, and m_listeners must come after it, because
// it moves away the pointer that m_probe still copies from.
EngineSupervisor::EngineSupervisor(Options options, QObject *parent)
    : QObject(parent)
    , m_enabled(options.enabled)
    , m_layoutOverride(std::move(options.layout))
    , m_host(std::move(options.host))
    , m_timings(options.timings)
    , m_processes(new EngineProcessTable(this))
    , m_probe(std::make_unique<HealthProbe>(options.listeners, m_timings.probeTimeout, this))
    , m_listeners(std::move(options.listeners))
    , m_notesIdleTimer(new QTimer(this))
{
    m_notesIdleTimer->setSingleShot(true);
    m_notesIdleTimer->setTimerType(Qt::CoarseTimer);
    connect(m_notesIdleTimer, &QTimer::timeout, this, &EngineSupervisor::stopNotes);
    // The views' values depend on every published state.
    for (auto changed : {&EngineSupervisor::speechChanged, &EngineSupervisor::notesChanged,
                         &EngineSupervisor::runtimeRootChanged, &EngineSupervisor::notesModelChanged})
        connect(this, changed, this, &EngineSupervisor::statusChanged);

    m_keyFile = options.keyFile.value_or(AppPaths::applicationFolder().value_or(QString())
                                         + QStringLiteral("/notes-service.key"));
    connect(m_processes, &EngineProcessTable::exited, this, &EngineSupervisor::engineExited);

    const auto layout = currentLayout();
    if (layout)
        m_runtimeRoot = layout->root;
    // Speech models are looked at only for a bundled layout; with any other, or with none,
    // m_models keeps its default value. The fields are set directly, without change signals.
    if (layout && layout->bundled)
        m_models = SpeechModels::installed(EngineLayout::speechModelsFolder()) ? ModelState::ready()
                                                                               : ModelState::missing();
    if (layout && layout->bundledNotesBinary(m_host))
        m_notesModel = NotesModel::installedAt(m_host.notesModel.file, m_host.notesModel.bytes) ? NotesModelState::ready() : NotesModelState::missing();
}

EngineSupervisor::~EngineSupervisor()
{
    // Callers waiting for a start in flight resume once this object is gone
    // and find it gone.
    for (const QPointer<Latch> &latch : std::as_const(m_speechStartWaiters)) {
        // The call is queued because a direct one could resume a waiter inside this destructor,
        // where its QPointer is still set: QObject clears those only in its own destructor, which
        // runs later.
        if (latch)
            QMetaObject::invokeMethod(latch, &Latch::open, Qt::QueuedConnection);
    }
    m_processes->shutdown(m_timings.shutdownWait);
}

bool EngineSupervisor::shouldRun()
{
    // Without an application object there are no arguments to read, so only the environment
    // variables decide.
    return shouldRun(QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList());
}

bool EngineSupervisor::shouldRun(const QStringList &arguments)
{
    if (qEnvironmentVariableIsSet("VELLORA_NO_ENGINES") && qEnvironmentVariable("VELLORA_NO_ENGINES") == u"1")
        return false;
    if (arguments.contains(QStringLiteral("--export-ui")))
        return false;
    // Being set is enough here, even to an empty value, whereas VELLORA_NO_ENGINES counts only
    // when it is exactly "1".
    if (qEnvironmentVariableIsSet("XCTestConfigurationFilePath"))
        return false;
    return true;
}

qint64 EngineSupervisor::processId(quint16 port) const
{
    const QProcess *process = m_processes->process(port);
    return process ? process->processId() : 0;
}

std::optional<EngineLayout> EngineSupervisor::currentLayout() const
{
    if (m_layoutOverride)
        return m_layoutOverride;
    return EngineLayout::resolve(*AppSettings::open(), m_host);
}

std::chrono::milliseconds EngineSupervisor::startupLimit(const EngineSpec &spec) const
{
    return m_timings.startupLimit.value_or(spec.startupLimit);
}

QCoro::Task<bool> EngineSupervisor::healthy(quint16 port)
{
    EngineSpec probe;
    probe.port = port;
    probe.healthPath = engineHealthPath;
    return m_probe->healthy(probe.healthURL());
}

// The spec is taken by value so that it lives in the coroutine's frame; a reference could dangle
// once the first wait suspends.
QCoro::Task<EngineState> EngineSupervisor::launch(EngineSpec spec)
{
    QPointer<EngineSupervisor> self(this);
    m_lastStartCrashed = false;

    // An own process already runs on that port: no second one. It gets the
    // same startup wait as a new one, counted from now, so a process that
    // never answers is ended instead of leaving the engine starting for good.
    if (m_processes->isRunning(spec.port))
        co_return co_await awaitStartup(spec, *m_processes->serial(spec.port));
    // Dropping the old entry also retires its serial, so engineExited ignores the late report
    // instead of marking the new process as stopped.
    m_processes->remove(spec.port); // one that has ended but whose exit is still on its way

    const int logFd = EngineLogs::openForAppending(EngineLogs::fileName(spec.port, m_host.speechPort));
    QPointer<QProcess> process =
        m_processes->create(spec.executable, spec.arguments, spec.workingDirectory, spec.environment, logFd);
    process->start();
    if (logFd >= 0)
        ::close(logFd); // the child has its own copy
    const bool started = co_await EngineProcessTable::waitUntilStarted(process, 10s);
    if (!self || !process)
        co_return EngineState::stopped();
    if (!started) {
        // The text is copied before the cleanup, so it describes the failed start and not the
        // kill. This process was never registered, so engineExited plays no part.
        const QString reason = process->errorString();
        if (process->state() != QProcess::NotRunning)
            process->kill();
        process->deleteLater();
        co_return EngineState::failed(spec.name + QStringLiteral(" could not start: ") + reason);
    }
    co_return co_await awaitStartup(spec, m_processes->add(spec.port, process));
}

QCoro::Task<EngineState> EngineSupervisor::awaitStartup(EngineSpec spec, quint64 serial)
{
    QPointer<EngineSupervisor> self(this);
    QPointer<QProcess> process = m_processes->process(spec.port);
    // The exit is noted the moment it is reported, whatever becomes of the
    // process object, and it ends the pause between probes at once.
    Wakeup wake;
    // Empty means still running, false a normal exit and true a crash.
    const auto crashed = std::make_shared<std::optional<bool>>();
    // A process that has already ended will not emit finished again, so its result is read
    // directly in the other branch. A missing process counts as an exit without a crash.
    if (process && process->state() != QProcess::NotRunning) {
        connect(process, &QProcess::finished, &wake, [crashed, &wake](int, QProcess::ExitStatus status) {
            *crashed = status == QProcess::CrashExit;
            wake.notify();
        });
    } else {
        *crashed = process && process->exitStatus() == QProcess::CrashExit;
    }
    const std::chrono::milliseconds limit = startupLimit(spec);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (!self)
            co_return EngineState::stopped();
        // Tested before the serial: the table may have reported this exit first and dropped the
        // entry, and the serial test would then return a plain stop instead of the failure.
        if (crashed->has_value()) {
            // The exit of a registered process always goes through the exit
            // handling, whichever of the two notices it first; the caller
            // then publishes the text of the failed start.
            engineExited(spec.port, serial);
            m_lastStartCrashed = **crashed;
            co_return EngineState::failed(spec.name + QStringLiteral(" stopped while starting. See its log in Settings."));
        }
        if (m_processes->serial(spec.port) != serial)
            co_return EngineState::stopped(); // stopped or shut down meanwhile
        if (std::chrono::milliseconds(clock.elapsed()) >= limit) {
            // Unregistered before it is stopped, so that its exit is not taken for an unexpected
            // one and no restart follows.
            m_processes->remove(spec.port, serial);
            EngineProcessTable::stop(process, m_timings.stopWait);
            co_return EngineState::failed(spec.name + QStringLiteral(" did not become ready in time."));
        }
        const bool up = co_await m_probe->healthy(spec.healthURL());
        if (!self)
            co_return EngineState::stopped();
        // Checked again because the process may have exited or been replaced during the probe, and
        // the answer could then come from another listener on the port.
        if (up && !crashed->has_value() && m_processes->serial(spec.port) == serial) {
            m_restarts = 0;
            co_return EngineState::ready(false);
        }
        const auto left = limit - std::chrono::milliseconds(clock.elapsed());
        // The pause never runs past the limit: with a pace of 500 ms and 200 ms left it lasts 200
        // ms, and the next round ends the start. An exit noted during the probe skips the pause.
        if (left > 0ms && !crashed->has_value())
            co_await wake.wait(std::min(m_timings.pace, left));
    }
}

// Reached from the table's signal and from awaitStartup. The first call removes the entry, so a
// second one for the same exit returns at once.
void EngineSupervisor::engineExited(quint16 port, quint64 serial)
{
    // One that is no longer registered was stopped by the supervisor itself.
    if (m_processes->serial(port) != serial)
        return;
    m_processes->remove(port, serial);
    if (port != m_host.speechPort) {
        setNotes(EngineState::stopped());
        return;
    }
    setSpeech(EngineState::failed(QStringLiteral("The speech engine stopped unexpectedly.")));
    // The delay grows with each attempt: with the default unit of 2 s the restarts wait 2, 4 and 6
    // s, and a fourth exit without a ready start between is left failed. Nothing is scheduled
    // during a recording; recordingEnded starts the engine afterwards.
    if (m_enabled && !m_recording && m_restarts < 3) {
        ++m_restarts;
        QTimer::singleShot(m_timings.restartUnit * m_restarts, this, &EngineSupervisor::startSpeechInBackground);
    }
}

QCoro::Task<> EngineSupervisor::refresh()
{
    QPointer<EngineSupervisor> self(this);
    const quint16 speechPort = m_host.speechPort;
    const quint16 notesPort = m_host.notesPort;
    const bool speechUp = co_await healthy(speechPort);
    if (!self)
        co_return;
    const bool notesUp = co_await healthy(notesPort);
    if (!self)
        co_return;
    if (speechUp)
        setSpeech(EngineState::ready(!m_processes->has(speechPort)));
    else if (m_speech.is(EngineState::Kind::Ready) && !m_processes->isRunning(speechPort))
        setSpeech(EngineState::stopped());
    if (notesUp)
        setNotes(EngineState::ready(!m_processes->has(notesPort)));
    else if ((m_notes.is(EngineState::Kind::Ready) || m_notes.is(EngineState::Kind::Unknown))
             && !m_processes->isRunning(notesPort))
        setNotes(EngineState::stopped());
}

void EngineSupervisor::shutdown()
{
    // Otherwise the idle stop could still fire after the engines have been shut down.
    m_notesIdleTimer->stop();
    m_processes->shutdown(m_timings.shutdownWait);
}

QCoro::Task<int> EngineSupervisor::run(QString executable, QStringList arguments, QMap<QString, QString> environment,
                                       std::chrono::milliseconds limit)
{
    auto *process = new QProcess;
    process->setProgram(executable);
    process->setArguments(arguments);
    EngineProcessTable::applyEnvironment(*process, environment);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    EngineProcessTable::prepareChild(*process, -1);
    process->start();
    int status = -1;
    if (co_await EngineProcessTable::waitUntilStarted(process, 10s)) {
        if (co_await EngineProcessTable::waitUntilExited(process, limit)) {
            // After a crash exitCode() holds the signal number, so a program ended by signal 9
            // returns 137.
            status = process->exitStatus() == QProcess::CrashExit ? 128 + process->exitCode() : process->exitCode();
        } else {
            process->kill();
            // The result is ignored on purpose: status stays -1 for a program that overran its
            // limit, even though it then died by a signal.
            co_await EngineProcessTable::waitUntilExited(process, 5s);
        }
    }
    // Deleted once it has surely ended, so that its destructor never blocks.
    if (process->state() == QProcess::NotRunning)
        process->deleteLater();
    else
        connect(process, &QProcess::finished, process, &QObject::deleteLater);
    co_return status;
}

void EngineSupervisor::setSpeech(EngineState state)
{
    // Stored before the signal, so that slots reading speech() see the new value. Setting an equal
    // state still emits.
    m_speech = std::move(state);
    Q_EMIT speechChanged();
}

void EngineSupervisor::setNotes(EngineState state)
{
    m_notes = std::move(state);
    Q_EMIT notesChanged();
}

void EngineSupervisor::setRuntimeRootValue(std::optional<QString> root)
{
    // An unchanged root emits nothing, unlike the other setters.
    if (m_runtimeRoot == root)
        return;
    m_runtimeRoot = std::move(root);
    Q_EMIT runtimeRootChanged();
}

// modelsChanged is not among the signals the constructor forwards to statusChanged, so a listener
// to that one alone is not told.
void EngineSupervisor::setModels(ModelState state)
{
    m_models = std::move(state);
    Q_EMIT modelsChanged();
}

// Also called for accepted progress reports of a download, so slots on notesModelChanged and
// statusChanged run repeatedly while it lasts.
void EngineSupervisor::setNotesModel(NotesModelState state)
{
    m_notesModel = std::move(state);
    Q_EMIT notesModelChanged();
}

} // namespace kolvi
