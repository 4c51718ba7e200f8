#pragma once

#include "PortListeners.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QObject;

namespace kolvi {

// Whether requests may go through the system's proxy settings. Calls to the
// local engines never do; calls to an outside service may.
enum class ProxyUse { Never, System };

// Which requests are sent exactly once (SendOnceReply): a connection that
// closes before the answer fails with the transport error and nothing is
// sent again. POSTs to this machine always are; with Every, so are the GETs
// and POSTs to anywhere (a service whose every call acts on the user's
// account). Other requests are Qt's, which sends a request again on a new
// connection when the first one dropped.
enum class SendOnce { LoopbackPosts, Every };

// A network manager for the application's own calls: it never follows a
// redirect (the 3xx answer is handed back as the final one), keeps no cookies
// and no cache, uses a proxy only when asked, and sends the requests
// `sendOnce` names exactly once. A request to a loopback port on which
// another user's socket listens fails without being sent (LoopbackGuard).
// Owned by `parent`.
QNetworkAccessManager *newPrivateNetworkManager(ProxyUse proxy, QObject *parent,
                                                std::shared_ptr<const PortListeners> listeners = systemPortListeners(),
                                                SendOnce sendOnce = SendOnce::LoopbackPosts);

// A request that refuses redirects whatever manager sends it.
QNetworkRequest privateRequest(const QUrl &url);

// `base` with `path` added to its path with exactly one "/" between them, so
// a base with or without a trailing slash gives the same address.
QUrl appendingPath(const QUrl &base, const QString &path);

// Why a request ended without an answer, in the network's words. Qt reports
// its own transfer time-out as a cancelled operation; callers check their
// own cancellation first, so that case is called what it is.
QString transportErrorText(const QNetworkReply &reply);

// Whether a finished reply failed in the network (no connection, a dropped
// connection, a time-out, an abort, a proxy or TLS failure, an answer that is
// not HTTP) rather than by the status it answered with. An answer whose
// status came but whose body broke off failed in the network.
bool failedInTransport(const QNetworkReply &reply);

// Waits until the reply has finished and is done announcing it: the awaiter
// resumes from the event loop, never from inside the reply's finished()
// (which an abort, a time-out or a body guard emits from deep inside the
// reply and its manager). Whatever the awaiter then releases (the reply, its
// manager, the client owning both) is no longer in use. A reply that is
// destroyed first ends the wait too.
QCoro::Task<void> finished(QPointer<QNetworkReply> reply);

// Hands a reply to the event loop for deletion once a coroutine is done
// with it.
struct ReplyDisposal {
    QPointer<QObject> reply;
    ~ReplyDisposal();
};

} // namespace kolvi
