#pragma once

#include "ProcPortListeners.h"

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

// A network manager for the application's own calls: it never follows a
// redirect (the 3xx answer is handed back as the final one), keeps no cookies
// and no cache, and uses a proxy only when asked. A POST to a loopback
// address is sent exactly once (LoopbackPostReply): a connection that closes
// before the answer fails with the transport error, never sends it again. A
// request to a loopback port on which another user's socket listens fails
// without being sent (LoopbackGuard). Owned by `parent`.
QNetworkAccessManager *newPrivateNetworkManager(ProxyUse proxy, QObject *parent,
                                                std::shared_ptr<const PortListeners> listeners = systemPortListeners());

// A request that refuses redirects whatever manager sends it.
QNetworkRequest privateRequest(const QUrl &url);

// `base` with `path` added to its path with exactly one "/" between them, so
// a base with or without a trailing slash gives the same address.
QUrl appendingPath(const QUrl &base, const QString &path);

// Why a request ended without an answer, in the network's words. Qt reports
// its own transfer time-out as a cancelled operation; callers check their
// own cancellation first, so that case is called what it is.
QString transportErrorText(const QNetworkReply &reply);

// Hands a reply to the event loop for deletion once a coroutine is done
// with it: a reply may still be emitting finished() when its awaiter
// resumes (an aborted request resumes it from there).
struct ReplyDisposal {
    QPointer<QObject> reply;
    ~ReplyDisposal();
};

} // namespace kolvi
