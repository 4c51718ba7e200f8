#pragma once

#include <QObject>
#include <QPointer>

namespace kolvi {

// What the menus use of the application's updater, read by name so that any
// updater object fits: its boolean properties "isAvailable" and
// "canCheckForUpdates" (with their change signals) and its invokable
// "checkForUpdates()", which starts a check the user asked for. Without an
// updater, updates are unavailable and no check can start.
class UpdaterLink : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY changed)

public:
    explicit UpdaterLink(QObject *updater = nullptr, QObject *parent = nullptr);

    bool isAvailable() const;
    bool canCheckForUpdates() const;
    // Starts a user-initiated check when one can start; else nothing.
    Q_INVOKABLE void checkForUpdates();

Q_SIGNALS:
    void changed();

private:
    bool flag(const char *name) const;
    void follow(const char *name);

    QPointer<QObject> m_updater;
};

} // namespace kolvi
