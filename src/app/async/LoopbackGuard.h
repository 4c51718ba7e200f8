#pragma once

#include "PortListeners.h"

#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QNetworkReply;
class QNetworkRequest;
class QObject;

namespace kolvi {

// Keeps the application's calls to its local engines away from sockets of
// other users. The engines listen on fixed loopback ports without any
// authentication, so on a machine shared by several users another user's
// program could take such a port first and then receive microphone audio,
// transcripts and the notes key. Before a connection to a loopback address
// is opened, the guard asks who listens on its port: another user's socket
// counts as no engine at all, and the call fails as a refused connection
// without a byte being sent.
//
// Every client of a local engine goes through it: the HTTP calls of the
// private network managers (newPrivateNetworkManager) and the live
// session's WebSocket. The check comes right before the connection is
// opened; a listener that changes hands in the instant between the two is
// not caught.
class LoopbackGuard {
public:
    // Null `listeners` stand for this machine's (systemPortListeners).
    explicit LoopbackGuard(std::shared_ptr<const PortListeners> listeners);

    // Whether `url` names this machine through its loopback interface: an
    // address in 127.0.0.0/8, ::1, such an IPv4 address mapped into IPv6,
    // or the name "localhost".
    static bool isLoopback(const QUrl &url);

    // Why no connection to `url` may be opened: the failure sentence when
    // another user's socket listens on its loopback port; nothing for any
    // other address, or when the port is free or the user's own.
    std::optional<QString> refusal(const QUrl &url) const;

    // For a request the guard refuses, a reply that has already failed
    // (ConnectionRefusedError with the sentence; its signals come from the
    // event loop) and was never sent; null for any other request.
    QNetworkReply *refusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request,
                                QObject *parent) const;

    // The failure sentence of a call refused on `port`.
    static QString refusalMessage(int port);

private:
    std::shared_ptr<const PortListeners> m_listeners;
};

} // namespace kolvi
