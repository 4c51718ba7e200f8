#pragma once

#include <QCoroTask>
#include <QUrl>

#include <chrono>
#include <memory>

class QNetworkAccessManager;
class QObject;

namespace kolvi {

class PortListeners;

// The one health check of the engines: a plain GET of the health address that
// counts as healthy exactly when it is answered with HTTP status 200 within
// the time limit, which bounds the whole check. The address's port must be listened on by a socket of this
// user: a listener of another user is never sent anything and counts as not
// healthy, so audio, transcripts and keys never reach another user's program.
class HealthProbe {
public:
    HealthProbe(std::shared_ptr<const PortListeners> listeners, std::chrono::milliseconds timeout, QObject *parent);

    QCoro::Task<bool> healthy(QUrl url);

    // Whether a socket of this user listens on `port`.
    bool ownListener(quint16 port) const;

private:
    std::shared_ptr<const PortListeners> m_listeners;
    std::chrono::milliseconds m_timeout;
    QNetworkAccessManager *m_network;
};

} // namespace kolvi
