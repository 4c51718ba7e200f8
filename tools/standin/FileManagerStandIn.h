#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace kolvi::standin {

// A stand-in for the desktop's file manager, for tests: on a bus of the
// test's choosing it owns org.freedesktop.FileManager1 and records every
// ShowItems call as a file manager would receive it; with `failure` set it
// answers each call with that D-Bus error instead. It shows nothing.
class FileManagerStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    struct Shown {
        QStringList uris;
        QString startupId;
    };

    // Connects to the bus at this address under a connection of its own.
    explicit FileManagerStandIn(const QString &busAddress, QObject *parent = nullptr);
    ~FileManagerStandIn() override;

    // Takes the service's name and serves it; false when the bus cannot be
    // reached or the name is taken.
    bool start();

    QList<Shown> shown;
    // The error name every call is answered with, when set.
    std::optional<QString> failure;

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &startupId, const QDBusMessage &message);

private:
    QString m_connectionName;
    QDBusConnection m_bus;
    bool m_serving = false;
};

} // namespace kolvi::standin
