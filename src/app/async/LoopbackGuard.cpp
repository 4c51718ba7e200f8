/*
 * Decides whether a request may go to a port on this machine, by asking PortListeners who owns the
 * listening socket. refusal() narrows the question step by step: a loopback URL, a usable port,
 * then an owner that is another user. refusedReply() turns the resulting sentence into a
 * QNetworkReply that has already failed, so callers handle it like any network error.
 */
#include "async/LoopbackGuard.h"

#include "PortListeners.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <utility>

namespace kolvi {
namespace {

// The port a connection to `url` goes to, or -1 for a scheme without one.
int connectionPort(const QUrl &url)
{
    const QString scheme = url.scheme();
    int standard = -1;
    if (scheme == u"http" || scheme == u"ws")
        standard = 80;
    else if (scheme == u"https" || scheme == u"wss")
        standard = 443;
    return url.port(standard);
}

// A reply that failed before any connection was made: finished from the
// start, with its error announced from the event loop like any other.
class RefusedReply final : public QNetworkReply {
public:
    RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request, const QString &message,
                 QObject *parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        open(QIODevice::ReadOnly);
        setError(ConnectionRefusedError, message);
        setFinished(true);
        // Queued because nobody can have connected to the reply while it is still being
        // constructed. With `this` as context, deleting the reply first drops the call.
        QMetaObject::invokeMethod(
            this,
            [this] {
                Q_EMIT errorOccurred(ConnectionRefusedError);
                Q_EMIT finished();
            },
            Qt::QueuedConnection);
    }

    void abort() override {}

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

} // namespace

LoopbackGuard::LoopbackGuard(std::shared_ptr<const PortListeners> listeners)
    : m_listeners(listeners ? std::move(listeners) : systemPortListeners())
{
}

bool LoopbackGuard::isLoopback(const QUrl &url)
{
    QString host = url.host().toLower();
    // A fully qualified name may end in a dot, so "localhost." must match as well.
    if (host.endsWith(u'.'))
        host.chop(1);
    if (host == u"localhost" || host.endsWith(u".localhost"))
        return true;
    const QHostAddress address(host);
    if (address.isNull())
        return false;
    // A connection to the wildcard address reaches this machine's listeners too.
    if (address == QHostAddress::LocalHostIPv6 || address == QHostAddress::AnyIPv6)
        return true;
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4); // also for ::ffff:a.b.c.d
    return isIPv4 && ((ipv4 >> 24) == 127 || ipv4 == 0);
}

std::optional<QString> LoopbackGuard::refusal(const QUrl &url) const
{
    if (!isLoopback(url))
        return std::nullopt;
    const int port = connectionPort(url);
    // -1 means that neither the URL nor its scheme gives a port; the range test also keeps the
    // cast to quint16 from wrapping.
    if (port < 0 || port > 0xffff)
        return std::nullopt;
    if (m_listeners->owner(static_cast<quint16>(port)) != ListenerOwner::OtherUser)
        return std::nullopt;
    return refusalMessage(port);
}

QString LoopbackGuard::refusalMessage(int port)
{
    return QStringLiteral("Another user's program is listening on port %1 of this computer, so nothing was sent "
                          "to it.")
        .arg(port);
}

QNetworkReply *LoopbackGuard::refusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request,
                                           QObject *parent) const
{
    if (const std::optional<QString> message = refusal(request.url()))
        return new RefusedReply(operation, request, *message, parent);
    return nullptr;
}

} // namespace kolvi
