#pragma once

#include "DesktopNotifications.h"

#include <QDBusConnection>
#include <QSet>
#include <QStringList>

#include <chrono>

class QDBusServiceWatcher;

namespace kolvi {

// The freedesktop notification service (org.freedesktop.Notifications on
// the session bus). Its signals are broadcast to every client, so only those
// sent by the current owner of the service's name and naming a notification
// this object created are reported; a new owner of the name starts with
// none of ours. Bodies are escaped when the server reads markup in them.
class FreedesktopNotifications final : public DesktopNotifications {
    Q_OBJECT

public:
    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");

    explicit FreedesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                                      std::chrono::milliseconds callLimit = std::chrono::seconds(5),
                                      QObject *parent = nullptr);
    ~FreedesktopNotifications() override;

    QCoro::Task<std::optional<quint32>> notify(DesktopNotification notification) override;
    void close(quint32 id) override;
    QCoro::Task<bool> reachable() override;
    // GNOME's switch for the application (GnomeNotificationSetting).
    bool switchedOff(const QString &applicationId) const override;

    // The text with "&", "<" and ">" written as entities, so that a server
    // that reads markup in bodies shows it as it is.
    static QString escapeMarkup(const QString &text);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    void ownerChanged();
    QCoro::Task<bool> readsMarkup();

    QDBusConnection m_bus;
    std::chrono::milliseconds m_callLimit;
    QDBusServiceWatcher *m_watcher;
    QSet<quint32> m_ours;
    // The current server's answer to "does it read markup in bodies", once
    // asked.
    std::optional<bool> m_bodyMarkup;
};

} // namespace kolvi
