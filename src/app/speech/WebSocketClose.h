#pragma once

#include <QWebSocketProtocol>

#include <chrono>
#include <memory>

class QWebSocket;

namespace kolvi {

// Ends a WebSocket connection and lets go of its socket without cutting a
// closing handshake short.
//
// A connected socket is first given `peerFirst` for the peer to close, as
// the server of a connection does when it is done. Meanwhile the socket
// reads on, so that nothing the peer sends waits unread, and Qt answers the
// peer's close message by itself, with the peer's own close code, and
// closes the connection once the answer is written: the peer gets the
// answer and then the end of the connection. Only a socket still connected
// when `peerFirst` has passed (at once when it is zero) is closed with
// `code`. Qt 6.4 closes the connection as soon as its own close message is
// written, without waiting for the peer's answer: a close message from the
// peer that comes after that, or that has come but waits unread, has the
// system reset the connection, and the peer may lose our close message
// with it. Waiting for the peer's close avoids that.
//
// A socket whose closing handshake is already under way is left to finish
// it: an answer (or a close of our own) that waits behind data the peer has
// not read yet leaves once the peer reads again. A socket that never got
// connected is aborted. A socket still closing is deleted once its
// connection has ended, or aborted and deleted when `limit` passes first
// (counted from our close, or from the handover of a socket already
// closing), so a peer that never completes the handshake holds it no longer.
//
// A socket of the application's thread belongs to the application
// meanwhile: one still open when the program ends is closed with 1001 then.
//
// The caller disconnects what it connected to the socket first; it is used
// on the socket's thread and never touched by the caller again.
void closeWebSocket(std::unique_ptr<QWebSocket> socket, QWebSocketProtocol::CloseCode code,
                    std::chrono::milliseconds limit, std::chrono::milliseconds peerFirst = {});

} // namespace kolvi
