#include "async/PrivateNetwork.h"

#include "async/LoopbackGuard.h"
#include "async/SendOnceReply.h"
#include "async/Wakeup.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <utility>

namespace kolvi {
namespace {

// A cookie jar that accepts nothing, so no call carries state into the next.
class NoCookies : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
};

// Nothing goes to a loopback port that another user's program listens on
// (the guard answers with a failed reply). Qt's HTTP layer sends a request
// again when the server closes the connection before answering; a POST to
// this machine (an upload to transcribe, a notes pass) must reach the server
// at most once, and so must every call to a service that acts on the user's
// account, so those go through a reply that sends them exactly once.
// Everything else is Qt's.
class PrivateManager final : public QNetworkAccessManager {
public:
    PrivateManager(LoopbackGuard guard, SendOnce sendOnce, QObject *parent)
        : QNetworkAccessManager(parent)
        , m_guard(std::move(guard))
        , m_sendOnce(sendOnce)
    {
    }

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *body) override
    {
        if (QNetworkReply *refused = m_guard.refusedReply(operation, request, this))
            return refused;
        const QUrl url = request.url();
        const bool loopback = LoopbackGuard::isLoopback(url);
        const bool once = (operation == PostOperation && url.scheme() == u"http" && loopback)
            || (m_sendOnce == SendOnce::Every && (operation == GetOperation || operation == PostOperation)
                && (url.scheme() == u"http" || url.scheme() == u"https"));
        if (!once)
            return QNetworkAccessManager::createRequest(operation, request, body);
        const int timeout = request.transferTimeout() > 0 ? request.transferTimeout() : transferTimeout();
        // This machine is never reached through a proxy; anywhere else as the
        // manager would (its own setting, or the application's).
        const QNetworkProxy socketProxy = loopback ? QNetworkProxy(QNetworkProxy::NoProxy) : proxy();
        return new SendOnceReply(operation, request, body, std::chrono::milliseconds(timeout), socketProxy, this);
    }

private:
    LoopbackGuard m_guard;
    SendOnce m_sendOnce;
};

} // namespace

QNetworkAccessManager *newPrivateNetworkManager(ProxyUse proxy, QObject *parent,
                                                std::shared_ptr<const PortListeners> listeners, SendOnce sendOnce)
{
    auto *manager = new PrivateManager(LoopbackGuard(std::move(listeners)), sendOnce, parent);
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager->setCookieJar(new NoCookies(manager));
    if (proxy == ProxyUse::Never)
        manager->setProxy(QNetworkProxy::NoProxy);
    return manager;
}

QNetworkRequest privateRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return request;
}

QUrl appendingPath(const QUrl &base, const QString &path)
{
    QString joined = base.path();
    if (!joined.endsWith(u'/'))
        joined += u'/';
    joined += path;
    QUrl url = base;
    url.setPath(joined);
    return url;
}

QString transportErrorText(const QNetworkReply &reply)
{
    if (reply.error() == QNetworkReply::OperationCanceledError)
        return QStringLiteral("The request timed out.");
    return reply.errorString();
}

bool failedInTransport(const QNetworkReply &reply)
{
    const QNetworkReply::NetworkError error = reply.error();
    // Qt numbers the network's and the proxy's failures below 200; from 200
    // on, the failures that an answered status stands for, apart from an
    // answer that could not be read as HTTP.
    return (error != QNetworkReply::NoError && error < 200) || error == QNetworkReply::ProtocolFailure;
}

QCoro::Task<void> finished(QPointer<QNetworkReply> reply)
{
    Wakeup wakeup;
    if (reply && !reply->isFinished()) {
        QObject::connect(reply.data(), &QNetworkReply::finished, &wakeup, &Wakeup::notify);
        QObject::connect(reply.data(), &QObject::destroyed, &wakeup, &Wakeup::notify);
    } else {
        // Through the event loop too, as if it finished now.
        QMetaObject::invokeMethod(&wakeup, &Wakeup::notify, Qt::QueuedConnection);
    }
    // Every reply ends: by its answer, its transfer time-out or an abort.
    // The bound of a wait only makes the loop look again.
    while (!co_await wakeup.wait(std::chrono::minutes(10))) {
        if (!reply || reply->isFinished())
            break;
    }
}

ReplyDisposal::~ReplyDisposal()
{
    if (reply)
        reply->deleteLater();
}

} // namespace kolvi
