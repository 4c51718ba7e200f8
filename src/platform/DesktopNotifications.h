#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace kolvi {

// One notification as the desktop shows it. Texts are plain text: the
// service seam makes them safe for servers that read markup.
struct DesktopNotification {
    struct Action {
        QString key;   // "default" is the click on the notification itself
        QString label; // what the button says
    };

    QString appName;
    QString icon; // an icon-theme name or a file URL; may be empty
    QString title;
    QString body;
    QList<Action> actions;
    QVariantMap hints;      // the protocol's hints ("urgency", "sound-name"...)
    int expireTimeout = -1; // milliseconds; -1 is the server's choice, 0 never
};

// The desktop's notification service: shows notifications now (it cannot
// schedule them) and reports what the user does with them. Only
// notifications shown through this object are reported. Main thread.
class DesktopNotifications : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~DesktopNotifications() override;

    // Shows the notification. Answers its id, or nothing when no service
    // took it (none runs, it refused, it did not answer in time). Never
    // throws.
    virtual QCoro::Task<std::optional<quint32>> notify(DesktopNotification notification) = 0;
    // Takes a notification shown through this object off the screen.
    virtual void close(quint32 id) = 0;
    // Whether a notification service answers now.
    virtual QCoro::Task<bool> reachable() = 0;
    // Whether the desktop's own settings keep the notifications of the
    // application with this id (its desktop entry's name) off, as GNOME's
    // switch for each application does; false where the desktop keeps no
    // such setting.
    virtual bool switchedOff(const QString &applicationId) const = 0;

Q_SIGNALS:
    // The user chose the action with this key on one of our notifications.
    void actionInvoked(quint32 id, const QString &actionKey);
    // One of our notifications is gone (dismissed, expired, closed, or its
    // service went away).
    void closed(quint32 id);
};

} // namespace kolvi
