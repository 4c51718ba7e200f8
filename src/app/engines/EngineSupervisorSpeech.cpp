// The speech engine's start, its model install and the user's actions
// around them.

#include "engines/EngineSupervisor.h"

#include "AppSettings.h"
#include "async/Latch.h"
#include "files/FileFailure.h"
#include "files/FileSystem.h"
#include "engines/EngineProcessTable.h"
#include "engines/SpeechModels.h"

#include <QProcess>
#include <QTimer>

#include <algorithm>

namespace kolvi {

using namespace std::chrono_literals;

namespace {

double installedFraction(const QString &folder)
{
    return std::min(double(SpeechModels::bytesOnDisk(folder)) / double(SpeechModels::expectedBytes), 0.99);
}

} // namespace

void EngineSupervisor::startSpeechInBackground()
{
    // The task runs on by itself; startSpeech() never throws.
    startSpeech();
}

QCoro::Task<> EngineSupervisor::startSpeech()
{
    if (m_speechStartRunning) {
        co_await waitForSpeechStart();
        co_return;
    }
    QPointer<EngineSupervisor> self(this);
    m_speechStartRunning = true;
    try {
        co_await runSpeechStart();
    } catch (...) {
        // Nothing below throws; a failure would only leave the state as it is.
    }
    if (!self)
        co_return;
    m_speechStartRunning = false;
    const QList<QPointer<Latch>> waiters = std::exchange(m_speechStartWaiters, {});
    for (const QPointer<Latch> &latch : waiters) {
        if (latch)
            QMetaObject::invokeMethod(latch, &Latch::open, Qt::QueuedConnection);
    }
}

QCoro::Task<bool> EngineSupervisor::waitForSpeechStart()
{
    if (!m_speechStartRunning)
        co_return true;
    // The latch belongs to this wait, not to the supervisor, so that it
    // outlives a supervisor destroyed meanwhile.
    QPointer<Latch> latch = new Latch;
    m_speechStartWaiters.append(latch);
    const bool ended = co_await latch->wait(m_timings.startWait);
    latch->deleteLater();
    co_return ended;
}

QCoro::Task<> EngineSupervisor::runSpeechStart()
{
    QPointer<EngineSupervisor> self(this);
    const quint16 port = m_host.speechPort;
    if (m_processes->isRunning(port) && !m_speech.is(EngineState::Kind::Ready))
        co_return;

    const bool up = co_await healthy(port);
    if (!self)
        co_return;
    if (up) {
        setSpeech(EngineState::ready(!m_processes->has(port)));
        co_return;
    }
    if (!m_enabled) {
        setSpeech(EngineState::stopped());
        co_return;
    }
    const std::optional<EngineLayout> layout = currentLayout();
    const std::optional<EngineSpec> spec = layout ? layout->speech(m_host) : std::nullopt;
    if (!spec) {
        setSpeech(EngineState::missing(QStringLiteral("Engine files weren't found. Choose the folder in Settings.")));
        co_return;
    }
    setSpeech(EngineState::starting());

    if (layout->bundled && !SpeechModels::installed(EngineLayout::speechModelsFolder())) {
        const bool installed = co_await installModels(*layout);
        if (!self)
            co_return;
        if (!installed) {
            setSpeech(EngineState::stopped());
            co_return;
        }
    }

    EngineState state = co_await launch(*spec);
    if (!self)
        co_return;
    setSpeech(state);

    // A start-up crash of the application's own engine: once per build, the
    // engine is started again on the processor only.
    if (state.is(EngineState::Kind::Failed) && m_lastStartCrashed && layout->bundled && m_host.capable
        && !EngineLayout::processorOnly()) {
        {
            const auto settings = AppSettings::open();
            settings->setValue(EngineLayout::processorOnlyKey, EngineLayout::appVersion());
            settings->sync();
        }
        const std::optional<EngineSpec> fallback = layout->speech(m_host);
        if (!fallback)
            co_return;
        setSpeech(EngineState::starting());
        state = co_await launch(*fallback);
        if (!self)
            co_return;
        setSpeech(state);
    }
}

QCoro::Task<bool> EngineSupervisor::installModels(EngineLayout layout)
{
    QPointer<EngineSupervisor> self(this);
    const std::optional<QString> binary = layout.bundledBinary(m_host);
    if (!binary) {
        setModels(ModelState::failed(QStringLiteral("The speech engine is missing from the app.")));
        co_return false;
    }
    const QString folder = EngineLayout::speechModelsFolder();
    try {
        FileSystem::createDirectories(folder, FileSystem::Access::OwnerOnly);
    } catch (const FileFailure &) {
        // The engine's pull fails there and says so.
    }
    setModels(ModelState::downloading(installedFraction(folder)));

    // The engine writes into the folder while the timer measures it.
    QPointer<QTimer> progress = new QTimer(this);
    connect(progress, &QTimer::timeout, this, &EngineSupervisor::measureModels);
    progress->start(m_timings.progressInterval);

    QMap<QString, QString> environment;
    if (layout.bundled)
        environment.insert(QStringLiteral("PARVOX_MODEL_DIR"), folder);
    bool pulled = true;
    for (const QString &alias : SpeechModels::aliases()) {
        const QStringList arguments{QStringLiteral("pull"), alias, QStringLiteral("--quiet")};
        const int status = co_await run(*binary, arguments, environment, m_timings.pullLimit);
        if (!self)
            co_return false;
        if (status != 0) {
            pulled = false;
            break;
        }
    }
    delete progress.data();
    if (!pulled) {
        setModels(ModelState::failed(
            QStringLiteral("The speech model didn't finish downloading. Check your internet connection and try again.")));
        co_return false;
    }
    setModels(SpeechModels::installed(folder)
                  ? ModelState::ready()
                  : ModelState::failed(QStringLiteral("The speech model download couldn't be verified. Try again.")));
    co_return m_models.is(ModelState::Kind::Ready);
}

void EngineSupervisor::measureModels()
{
    if (!m_models.is(ModelState::Kind::Downloading))
        return;
    // Never backwards: the engine may remove partial files as it goes.
    const double fraction = installedFraction(EngineLayout::speechModelsFolder());
    if (fraction > m_models.fraction())
        setModels(ModelState::downloading(fraction));
}

void EngineSupervisor::tryFastMode()
{
    {
        const auto settings = AppSettings::open();
        settings->remove(EngineLayout::processorOnlyKey);
        settings->sync();
    }
    restartFast();
}

QCoro::Task<> EngineSupervisor::restartFast()
{
    QPointer<EngineSupervisor> self(this);
    // A start in flight ends first, so its process is the one stopped here.
    co_await waitForSpeechStart();
    if (!self)
        co_return;
    QPointer<QProcess> old = m_processes->remove(m_host.speechPort);
    if (old && old->state() != QProcess::NotRunning) {
        // The old engine still answers while it winds down; it must be gone
        // before the start below, or that start would take it for a running
        // engine.
        old->terminate();
        if (!co_await EngineProcessTable::waitUntilExited(old, m_timings.stopWait) && old) {
            old->kill();
            co_await EngineProcessTable::waitUntilExited(old, 5s);
        }
        if (!self)
            co_return;
    }
    setSpeech(EngineState::stopped());
    co_await startSpeech();
}

void EngineSupervisor::setRuntimeRoot(const QString &folder)
{
    {
        const auto settings = AppSettings::open();
        settings->setValue(EngineLayout::runtimeRootKey, folder);
        settings->sync();
    }
    setRuntimeRootValue(folder);
    startSpeechInBackground();
}

void EngineSupervisor::retryModels()
{
    setModels(ModelState::missing());
    startSpeechInBackground();
}

} // namespace kolvi
