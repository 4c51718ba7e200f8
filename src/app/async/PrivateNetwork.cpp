#include "async/PrivateNetwork.h"

#include "async/LoopbackPostReply.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkRequest>

namespace kolvi {
namespace {

// A cookie jar that accepts nothing, so no call carries state into the next.
class NoCookies : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
};

// Qt's HTTP layer sends a request again when the server closes the
// connection before answering; a POST to this machine (an upload to
// transcribe, a notes pass) must reach the server at most once, so those go
// through a reply that sends them exactly once. Everything else is Qt's.
class PrivateManager : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *body) override
    {
        const QUrl url = request.url();
        const bool loopback = url.scheme() == u"http"
            && (url.host().compare(u"localhost", Qt::CaseInsensitive) == 0 || QHostAddress(url.host()).isLoopback());
        if (operation != PostOperation || !loopback)
            return QNetworkAccessManager::createRequest(operation, request, body);
        const int timeout = request.transferTimeout() > 0 ? request.transferTimeout() : transferTimeout();
        return new LoopbackPostReply(request, body, std::chrono::milliseconds(timeout), this);
    }
};

} // namespace

QNetworkAccessManager *newPrivateNetworkManager(ProxyUse proxy, QObject *parent)
{
    auto *manager = new PrivateManager(parent);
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

} // namespace kolvi
