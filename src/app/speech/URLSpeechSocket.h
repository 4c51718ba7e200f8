#pragma once

#include "PortListeners.h"
#include "async/LoopbackGuard.h"
#include "async/Wakeup.h"
#include "speech/SpeechSocket.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QWebSocket>

#include <chrono>
#include <deque>
#include <memory>

namespace kolvi {

// The speech socket over a QWebSocket to the engine's address: created
// unconnected, it connects on resume(), never through a proxy (the engine
// runs on this machine) and never following a redirect. Incoming messages
// are queued by the socket's signals and taken in order by receive().
//
// When another user's socket listens on the engine's loopback port,
// resume() opens no connection: the socket is closed at once with the
// guard's sentence, which the next send() or receive() throws.
//
// cancel(), end() and the destructor let go of the WebSocket without
// cutting a closing handshake short (closeWebSocket): the engine still gets
// the answer to a close message that came in just before, however soon the
// session is done with its socket, and after end() one that comes within
// the engine's moment. Only a connection that never got as far as the
// WebSocket is dropped outright.
class URLSpeechSocket : public QObject, public SpeechSocket {
    Q_OBJECT

public:
    explicit URLSpeechSocket(QUrl url, std::shared_ptr<const PortListeners> listeners = systemPortListeners(),
                             QObject *parent = nullptr);
    ~URLSpeechSocket() override;

    const QUrl &url() const noexcept { return m_url; }

    void resume() override;
    QCoro::Task<void> send(SpeechMessage message) override;
    QCoro::Task<SpeechMessage> receive() override;
    void cancel() override;
    void end(std::chrono::milliseconds engineFirst) override;

private:
    void markClosed(const QString &reason);
    [[noreturn]] void throwClosed() const;
    void letGo(std::chrono::milliseconds engineFirst = {});

    QUrl m_url;
    LoopbackGuard m_guard;
    std::unique_ptr<QWebSocket> m_socket; // until cancel() lets go of it
    std::deque<SpeechMessage> m_inbox;
    bool m_closed = false;
    QString m_closeReason;
    Wakeup m_readable;
    Wakeup m_writable;
};

} // namespace kolvi
