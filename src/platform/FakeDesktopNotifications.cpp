/*
 * Keeps notifications in lists and echoes closing and actions as signals, synchronously, within
 * the call.
 */
#include "FakeDesktopNotifications.h"

namespace kolvi {

QCoro::Task<std::optional<quint32>> FakeDesktopNotifications::notify(DesktopNotification notification)
{
    if (!serviceUp)
        co_return std::nullopt;
    // Ids run 1, 2, 3 and so on; a call refused while the service is down uses none up.
    const quint32 id = m_nextId++;
    shown.append(Shown{id, std::move(notification)});
    co_return id;
}

void FakeDesktopNotifications::close(quint32 id)
{
    closedIds.append(id);
    Q_EMIT closed(id);
}

QCoro::Task<bool> FakeDesktopNotifications::reachable()
{
    co_return serviceUp;
}

void FakeDesktopNotifications::invoke(quint32 id, const QString &actionKey)
{
    Q_EMIT actionInvoked(id, actionKey);
}

} // namespace kolvi
