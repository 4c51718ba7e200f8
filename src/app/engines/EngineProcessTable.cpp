#include "engines/EngineProcessTable.h"

#include "async/Wakeup.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <QProcessEnvironment>

#include <csignal>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

namespace kolvi {

EngineProcessTable::EngineProcessTable(QObject *parent)
    : QObject(parent)
{
}

EngineProcessTable::~EngineProcessTable()
{
    // Children still running are asked to end before their QProcess kills them.
    shutdown(std::chrono::milliseconds(3000));
}

void EngineProcessTable::applyEnvironment(QProcess &process, const QMap<QString, QString> &environment)
{
    if (environment.isEmpty())
        return;
    QProcessEnvironment merged = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        merged.insert(it.key(), it.value());
    process.setProcessEnvironment(merged);
}

void EngineProcessTable::prepareChild(QProcess &process, int logFd)
{
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec: only async-signal-safe calls.
    // The signal comes when the thread that started the child ends; engines
    // are started on the main thread, so that is when the application ends,
    // also by a crash.
    process.setChildProcessModifier([parent, logFd] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) // the application died before the line above
            ::_exit(127);
        if (logFd >= 0) {
            ::dup2(logFd, STDOUT_FILENO);
            ::dup2(logFd, STDERR_FILENO);
        }
    });
}

QProcess *EngineProcessTable::create(const QString &executable, const QStringList &arguments,
                                     const QString &workingDirectory, const QMap<QString, QString> &environment,
                                     int logFd)
{
    auto *process = new QProcess(this);
    process->setProgram(executable);
    process->setArguments(arguments);
    process->setWorkingDirectory(workingDirectory);
    applyEnvironment(*process, environment);
    // Never a pipe: QProcess would buffer an unread engine's output without
    // limit. The child either writes to its log or to the application's own
    // output.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    prepareChild(*process, logFd);
    // The object may be gone by the time the queued call runs (deleted once it
    // was let go of and had ended).
    connect(
        process, &QProcess::finished, this,
        [this, guarded = QPointer<QProcess>(process)] {
            if (guarded)
                finished(guarded);
        },
        Qt::QueuedConnection);
    return process;
}

quint64 EngineProcessTable::add(quint16 port, QProcess *process)
{
    const quint64 serial = m_nextSerial++;
    m_entries.insert(port, Entry{process, serial});
    return serial;
}

QProcess *EngineProcessTable::process(quint16 port) const
{
    const auto it = m_entries.constFind(port);
    return it == m_entries.cend() ? nullptr : it->process;
}

std::optional<quint64> EngineProcessTable::serial(quint16 port) const
{
    const auto it = m_entries.constFind(port);
    if (it == m_entries.cend())
        return std::nullopt;
    return it->serial;
}

bool EngineProcessTable::isRunning(quint16 port) const
{
    const QProcess *registered = process(port);
    return registered && registered->state() != QProcess::NotRunning;
}

QPointer<QProcess> EngineProcessTable::remove(quint16 port, std::optional<quint64> serial)
{
    const auto it = m_entries.find(port);
    if (it == m_entries.end() || (serial && it->serial != *serial))
        return nullptr;
    QProcess *process = it->process;
    m_entries.erase(it);
    // One that already ended is deleted now (later, through the event loop);
    // one that runs is deleted when its exit arrives.
    if (process->state() == QProcess::NotRunning)
        process->deleteLater();
    return process;
}

void EngineProcessTable::finished(QProcess *process)
{
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (it->process == process) {
            Q_EMIT exited(it.key(), it->serial);
            return;
        }
    }
    process->deleteLater();
}

QCoro::Task<bool> EngineProcessTable::waitUntilStarted(QPointer<QProcess> process, std::chrono::milliseconds limit)
{
    // A program may start and end before this wait looks again, so the start
    // itself is noted, not only the state.
    Wakeup wake;
    const auto started = std::make_shared<bool>(false);
    if (process) {
        connect(process, &QProcess::started, &wake, [started, &wake] {
            *started = true;
            wake.notify();
        });
        connect(process, &QProcess::errorOccurred, &wake, &Wakeup::notify);
    }
    const QDeadlineTimer deadline(limit);
    while (process && process->state() == QProcess::Starting && !deadline.hasExpired())
        co_await wake.wait(std::chrono::milliseconds(deadline.remainingTime()));
    co_return *started || (process && process->state() == QProcess::Running);
}

QCoro::Task<bool> EngineProcessTable::waitUntilExited(QPointer<QProcess> process, std::chrono::milliseconds limit)
{
    Wakeup wake;
    if (process)
        connect(process, &QProcess::finished, &wake, &Wakeup::notify);
    const QDeadlineTimer deadline(limit);
    while (process && process->state() != QProcess::NotRunning && !deadline.hasExpired())
        co_await wake.wait(std::chrono::milliseconds(deadline.remainingTime()));
    co_return !process || process->state() == QProcess::NotRunning;
}

void EngineProcessTable::stop(QProcess *process, std::chrono::milliseconds grace)
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    QTimer::singleShot(grace, process, [process] {
        if (process->state() != QProcess::NotRunning)
            process->kill();
    });
}

void EngineProcessTable::shutdown(std::chrono::milliseconds wait)
{
    m_entries.clear();
    const QList<QProcess *> processes = findChildren<QProcess *>(Qt::FindDirectChildrenOnly);
    for (QProcess *process : processes) {
        if (process->state() != QProcess::NotRunning)
            process->terminate();
    }
    const QDeadlineTimer deadline(wait);
    for (QProcess *process : processes) {
        if (process->state() != QProcess::NotRunning && !process->waitForFinished(int(deadline.remainingTime()))) {
            process->kill();
            process->waitForFinished(1000);
        }
    }
}

} // namespace kolvi
