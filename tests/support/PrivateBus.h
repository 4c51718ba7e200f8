#pragma once

// A D-Bus bus of the test's own (a dbus-daemon started for it), for tests
// that put stand-in desktop services on a bus and must never meet another
// test's or the user's.

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace kolvi::testing {

// The bus, stopped with the object; its address is empty when dbus-daemon
// is missing or did not start (the test then skips).
class PrivateBus {
public:
    PrivateBus()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty())
            return;
        m_daemon.start(program, {QStringLiteral("--config-file=/usr/share/dbus-1/session.conf"),
                                 QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                 QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000))
            return;
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    const QString &address() const { return m_address; }

    // A new connection to the bus under a name of its own.
    QDBusConnection connect()
    {
        return QDBusConnection::connectToBus(m_address, QStringLiteral("private-bus-test-%1").arg(++s_connections));
    }

private:
    static inline int s_connections = 0;
    QProcess m_daemon;
    QString m_address;
};

} // namespace kolvi::testing
