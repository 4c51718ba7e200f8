#include "async/PrivateNetwork.h"

#include "async/LoopbackGuard.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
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

} // namespace

QNetworkAccessManager *newPrivateNetworkManager(ProxyUse proxy, QObject *parent,
                                                std::shared_ptr<const PortListeners> listeners)
{
    auto *manager = newGuardedNetworkManager(LoopbackGuard(std::move(listeners)), parent);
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
