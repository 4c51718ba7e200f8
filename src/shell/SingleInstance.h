#pragma once

#include "LibraryLock.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

namespace kolvi {

// One process per library. The first process takes the lock of the library
// folder (LibraryLock) and answers "Activate" calls on the session bus under the
// application's id; a later interactive launch on the same library asks it
// to show its window and ends. The window export never asks anyone: it only
// fails when the library is held, so that start-up recovery never runs on a
// library another process is recording into.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    static inline const QString objectPath = QStringLiteral("/Instance");
    static inline const QString interfaceName = QStringLiteral("org.kolvi.Instance");

    // `serviceName` is the application's id; empty turns the bus side off.
    SingleInstance(QString libraryFolder, QString serviceName, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The lock file of a library folder.
    static QString lockPath(const QString &libraryFolder);

    // Takes the library's lock (creating the folder, and any missing folder
    // above it, for the user alone: 0700); false when another live process
    // holds it or the folder cannot take the file. The lock of a process that
    // died is gone with it.
    bool lock();
    // Why lock() failed, for the user.
    const QString &lockFailure() const noexcept { return m_lockFailure; }

    // Answers activation calls for this library on `bus` from now on;
    // false when the bus is not there or another process owns the name.
    bool listen(const QDBusConnection &bus);

    // Asks the process that owns the name and holds `libraryFolder` to show
    // its window; true only when it said it did. Waits for the answer at
    // most `timeout`, without running the event loop.
    static bool activateOther(const QString &libraryFolder, const QString &serviceName, const QDBusConnection &bus,
                              std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // Called over the bus: true (and activationRequested()) when `library`
    // is this process's library.
    bool activate(const QString &library);

Q_SIGNALS:
    void activationRequested();

private:
    QString m_library;
    QString m_serviceName;
    std::unique_ptr<LibraryLock> m_lock;
    QString m_lockFailure;
    QObject *m_exported = nullptr;
    QString m_connectionName;
};

} // namespace kolvi
