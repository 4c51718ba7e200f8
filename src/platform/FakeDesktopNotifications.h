#pragma once

#include "DesktopNotifications.h"

#include <QStringList>

namespace kolvi {

// A notification service in memory for tests: it keeps what was shown and
// closed, can be made unreachable, and lets a test play the user's actions.
class FakeDesktopNotifications final : public DesktopNotifications {
    Q_OBJECT

public:
    using DesktopNotifications::DesktopNotifications;

    struct Shown {
        quint32 id;
        DesktopNotification notification;
    };

    QList<Shown> shown;
    QList<quint32> closedIds;
    // While false, notify() answers nothing and reachable() false.
    bool serviceUp = true;
    // The applications whose notifications the desktop's settings keep off.
    QStringList offFor;

    QCoro::Task<std::optional<quint32>> notify(DesktopNotification notification) override;
    void close(quint32 id) override;
    QCoro::Task<bool> reachable() override;
    bool switchedOff(const QString &applicationId) const override { return offFor.contains(applicationId); }

    // The user picks an action; reported as a service reports it.
    void invoke(quint32 id, const QString &actionKey);

private:
    quint32 m_nextId = 1;
};

} // namespace kolvi
