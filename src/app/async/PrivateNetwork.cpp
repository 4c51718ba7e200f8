#include "async/PrivateNetwork.h"

#include "async/LoopbackGuard.h"
#include "async/LoopbackPostReply.h"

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
// at most once, so those go through a reply that sends them exactly once.
// Everything else is Qt's.
class PrivateManager final : public QNetworkAccessManager {
public:
    PrivateManager(LoopbackGuard guard, QObject *parent)
        : QNetworkAccessManager(parent)
        , m_guard(std::move(guard))
    {
    }

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *body) override
    {
        if (QNetworkReply *refused = m_guard.refusedReply(operation, request, this))
            return refused;
        const QUrl url = request.url();
        if (operation != PostOperation || url.scheme() != u"http" || !LoopbackGuard::isLoopback(url))
            return QNetworkAccessManager::createRequest(operation, request, body);
        const int timeout = request.transferTimeout() > 0 ? request.transferTimeout() : transferTimeout();
        return new LoopbackPostReply(request, body, std::chrono::milliseconds(timeout), this);
    }

private:
    LoopbackGuard m_guard;
};

} // namespace

QNetworkAccessManager *newPrivateNetworkManager(ProxyUse proxy, QObject *parent,
                                                std::shared_ptr<const PortListeners> listeners)
{
    auto *manager = new PrivateManager(LoopbackGuard(std::move(listeners)), parent);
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

ReplyDisposal::~ReplyDisposal()
{
    if (reply)
        reply->deleteLater();
}

} // namespace kolvi
