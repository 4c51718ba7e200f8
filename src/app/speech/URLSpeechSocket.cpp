#include "speech/URLSpeechSocket.h"

#include "speech/SpeechFailure.h"

#include <QNetworkProxy>
#include <QNetworkRequest>

#include <optional>
#include <utility>

namespace kolvi {
namespace {

using namespace std::chrono_literals;

// How long one wait lasts before its condition is looked at again; the
// wake-ups end waits sooner, this only bounds each of them.
constexpr auto recheck = 1s;

} // namespace

URLSpeechSocket::URLSpeechSocket(QUrl url, std::shared_ptr<const PortListeners> listeners, QObject *parent)
    : QObject(parent)
    , m_url(std::move(url))
    , m_guard(std::move(listeners))
{
    m_socket.setProxy(QNetworkProxy::NoProxy);
    // Engine events are small; a peer sending more than this is misbehaving.
    m_socket.setMaxAllowedIncomingMessageSize(16 * 1024 * 1024);
    m_socket.setMaxAllowedIncomingFrameSize(16 * 1024 * 1024);
    QObject::connect(&m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
        if (m_closed)
            return;
        m_inbox.push_back(SpeechMessage::text(text.toUtf8()));
        m_readable.notify();
    });
    QObject::connect(&m_socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &bytes) {
        if (m_closed)
            return;
        m_inbox.push_back(SpeechMessage::binary(bytes));
        m_readable.notify();
    });
    QObject::connect(&m_socket, &QWebSocket::bytesWritten, &m_writable, &Wakeup::notify);
    QObject::connect(&m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this] {
        // The socket's own description of what failed, as the platform gives it.
        if (m_socket.state() == QAbstractSocket::UnconnectedState)
            markClosed(m_socket.errorString());
        else if (m_closeReason.isEmpty())
            m_closeReason = m_socket.errorString();
    });
    QObject::connect(&m_socket, &QWebSocket::disconnected, this,
                     [this] { markClosed(QStringLiteral("The speech engine closed the connection.")); });
}

URLSpeechSocket::~URLSpeechSocket()
{
    // Nothing may reach the wake-ups and the queue, which go first.
    m_socket.disconnect();
}

void URLSpeechSocket::resume()
{
    if (const std::optional<QString> refusal = m_guard.refusal(m_url)) {
        markClosed(*refusal);
        return;
    }
    m_socket.open(QNetworkRequest(m_url));
}

QCoro::Task<void> URLSpeechSocket::send(SpeechMessage message)
{
    if (m_closed)
        throwClosed();
    if (message.kind == SpeechMessage::Kind::Text)
        m_socket.sendTextMessage(QString::fromUtf8(message.data));
    else
        m_socket.sendBinaryMessage(message.data);
    // Taken only once it left for the network: a peer that stops reading
    // fills the system's buffers and then holds the sender here.
    while (m_socket.bytesToWrite() > 0 && !m_closed)
        co_await m_writable.wait(recheck);
    if (m_closed)
        throwClosed();
}

QCoro::Task<SpeechMessage> URLSpeechSocket::receive()
{
    for (;;) {
        if (!m_inbox.empty()) {
            SpeechMessage message = std::move(m_inbox.front());
            m_inbox.pop_front();
            co_return message;
        }
        if (m_closed)
            throwClosed();
        co_await m_readable.wait(recheck);
    }
}

void URLSpeechSocket::cancel()
{
    if (m_socket.state() == QAbstractSocket::ConnectedState)
        m_socket.close(QWebSocketProtocol::CloseCodeGoingAway);
    else
        m_socket.abort();
    markClosed(QStringLiteral("The connection to the speech engine was closed."));
}

void URLSpeechSocket::markClosed(const QString &reason)
{
    if (!m_closed) {
        m_closed = true;
        if (m_closeReason.isEmpty())
            m_closeReason = reason;
    }
    m_readable.notify();
    m_writable.notify();
}

void URLSpeechSocket::throwClosed() const
{
    throw SpeechFailure(m_closeReason);
}

} // namespace kolvi
