#pragma once

#include <QWebSocketProtocol>

#include <chrono>
#include <memory>

class QWebSocket;

namespace kolvi {

// Ends a WebSocket connection and lets go of its socket without cutting a
// closing handshake short.
//
// A connected socket is closed with `code`. A socket whose closing handshake
// is already under way is left to finish it: Qt answers a peer's close
// message at once, and an answer (or a close of our own) that waits behind
// data the peer has not read yet leaves once the peer reads again. A socket
// that never got connected is aborted. A socket still closing is deleted
// once its connection has ended, or aborted and deleted when `limit` passes
// first, so a peer that never completes the handshake holds it no longer.
//
// The caller disconnects what it connected to the socket first; it is used
// on the socket's thread and never touched by the caller again.
void closeWebSocket(std::unique_ptr<QWebSocket> socket, QWebSocketProtocol::CloseCode code,
                    std::chrono::milliseconds limit);

} // namespace kolvi
