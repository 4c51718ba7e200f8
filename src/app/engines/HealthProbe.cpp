#include "engines/HealthProbe.h"

#include "PortListeners.h"
#include "async/PrivateNetwork.h"
#include "base/SignalWait.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace kolvi {

HealthProbe::HealthProbe(std::shared_ptr<const PortListeners> listeners, std::chrono::milliseconds timeout,
                         QObject *parent)
    : m_listeners(std::move(listeners))
    , m_timeout(timeout)
    , m_network(newPrivateNetworkManager(ProxyUse::Never, parent, m_listeners))
{
}

bool HealthProbe::ownListener(quint16 port) const
{
    return m_listeners && m_listeners->owner(port) == ListenerOwner::CurrentUser;
}

QCoro::Task<bool> HealthProbe::healthy(QUrl url)
{
    const int port = url.port();
    if (port <= 0 || port > 0xFFFF || !ownListener(quint16(port)))
        co_return false;
    QNetworkRequest request = privateRequest(url);
    request.setTransferTimeout(int(m_timeout.count()));
    // Nothing of the probe is touched after the wait: its owner may be gone.
    QPointer<QNetworkReply> reply = m_network->get(request);
    // The transfer's own limit is the same, so its end and the wait's may
    // come in one turn of the event loop: the wait resumes once.
    const bool finished = co_await SignalWait(reply.data(), &QNetworkReply::finished, m_timeout);
    if (!reply)
        co_return false;
    const bool ready = finished && reply->error() == QNetworkReply::NoError
        && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    if (!finished)
        reply->abort();
    reply->deleteLater();
    co_return ready;
}

} // namespace kolvi
