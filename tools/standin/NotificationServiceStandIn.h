#pragma once

#include "BusSignals.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace kolvi::standin {

// A stand-in for the desktop's notification service, for tests: on a bus of
// the test's choosing it owns org.freedesktop.Notifications, answers Notify,
// CloseNotification, GetCapabilities and GetServerInformation as a server
// does, records every call, and sends ActionInvoked and NotificationClosed
// when the test plays the user. It shows nothing.
class NotificationServiceStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notified {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        uint id = 0;        // the id answered
        QString sender;     // the caller's unique bus name
    };

    // Connects to the bus at this address under a connection of its own.
    explicit NotificationServiceStandIn(const QString &busAddress, QObject *parent = nullptr);
    ~NotificationServiceStandIn() override;

    // Takes the service's name and serves it; false when the bus cannot be
    // reached or the name is taken.
    bool start();
    // Gives the name up (the service goes away); the connection stays.
    void stop();

    QDBusConnection connection() const { return m_bus; }

    // What GetCapabilities answers.
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
    QList<Notified> notified;
    QList<uint> closeRequests;

    // The user chose an action of a notification (ActionInvoked).
    void invokeAction(uint id, const QString &actionKey);
    // The notification is gone (NotificationClosed): 1 expired, 2 dismissed,
    // 3 closed by a call.
    void closeNotification(uint id, uint reason);

public Q_SLOTS:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout,
                const QDBusMessage &message);
    void CloseNotification(uint id);
    QStringList GetCapabilities();
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);

private:
    QString m_connectionName;
    QDBusConnection m_bus;
    bool m_serving = false;
    uint m_nextId = 1;
};

} // namespace kolvi::standin
