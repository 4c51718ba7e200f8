#pragma once

#include <QCoroTask>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace kolvi {

// The engine processes the application launched, by port, with the
// processes it let go of that have not exited yet.
//
// A QProcess kills its child and blocks until it exits when it is destroyed,
// so a process taken out of the table is not destroyed there: it lives on,
// unregistered, until it exits, and is deleted then. Every process has a
// serial number, so an exit is matched to the very launch it belongs to and a
// stale exit is never taken for the exit of a newer process on that port.
// Lives on the main thread.
class EngineProcessTable : public QObject {
    Q_OBJECT

public:
    explicit EngineProcessTable(QObject *parent = nullptr);
    ~EngineProcessTable() override;

    // A new process, owned by the table but not registered yet: its
    // environment is the application's with `environment` added (left
    // unchanged when that is empty), its input the null device, and its output
    // and errors go to `logFd` (left as the application's when -1). It gets
    // SIGTERM when the application dies.
    QProcess *create(const QString &executable, const QStringList &arguments, const QString &workingDirectory,
                     const QMap<QString, QString> &environment, int logFd);

    // Registers a started process for `port` and returns its serial number.
    quint64 add(quint16 port, QProcess *process);

    bool has(quint16 port) const { return m_entries.contains(port); }
    // The registered process, when there is one.
    QProcess *process(quint16 port) const;
    std::optional<quint64> serial(quint16 port) const;
    bool isRunning(quint16 port) const;

    // Takes the entry of `port` out of the table (only when it is still the
    // launch `serial`, if given) and returns its process, which stays alive
    // until it exits. Nothing when there was no such entry.
    QPointer<QProcess> remove(quint16 port, std::optional<quint64> serial = std::nullopt);

    // Asks every process, registered or let go, to end (SIGTERM), waits at
    // most `wait` in all for them, then kills what still runs. Empties the
    // table, so no exit is reported afterwards. Blocks: for quitting.
    void shutdown(std::chrono::milliseconds wait);

    // Waits until the process has started (true) or failed to start, at most
    // `limit`.
    static QCoro::Task<bool> waitUntilStarted(QPointer<QProcess> process, std::chrono::milliseconds limit);
    // Waits until the process is no longer running (true), at most `limit`.
    static QCoro::Task<bool> waitUntilExited(QPointer<QProcess> process, std::chrono::milliseconds limit);
    // Asks a process to end (SIGTERM) and kills it when it still runs after
    // `grace`.
    static void stop(QProcess *process, std::chrono::milliseconds grace);

    // Applies the environment rule of create() to a process.
    static void applyEnvironment(QProcess &process, const QMap<QString, QString> &environment);
    // Makes the child get SIGTERM when the application dies, and sends its
    // output to `logFd` when that is not -1.
    static void prepareChild(QProcess &process, int logFd);

Q_SIGNALS:
    // A registered process exited; queued, so it always comes after the code
    // that was running when the process ended.
    void exited(quint16 port, quint64 serial);

private:
    struct Entry {
        QProcess *process = nullptr;
        quint64 serial = 0;
    };

    void finished(QProcess *process);

    QHash<quint16, Entry> m_entries;
    quint64 m_nextSerial = 1;
};

} // namespace kolvi
