#include "speech/URLSpeechSocket.h"

#include "speech/SpeechFailure.h"
#include "speech/WebSocketClose.h"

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

// How long a closing handshake under way may still take once the socket has
// been let go of.
constexpr auto closingLimit = 5s;

const QString closedHere = QStringLiteral("The connection to the speech engine was closed.");

} // namespace

URLSpeechSocket::URLSpeechSocket(QUrl url, std::shared_ptr<const PortListeners> listeners, QObject *parent)
    : QObject(parent)
    , m_url(std::move(url))
    , m_guard(std::move(listeners))
    , m_socket(std::make_unique<QWebSocket>())
{
    m_socket->setProxy(QNetworkProxy::NoProxy);
    // Engine events are small; a peer sending more than this is misbehaving.
    m_socket->setMaxAllowedIncomingMessageSize(16 * 1024 * 1024);
    m_socket->setMaxAllowedIncomingFrameSize(16 * 1024 * 1024);
    QObject::connect(m_socket.get(), &QWebSocket::textMessageReceived, this, [this](const QString &text) {
        if (m_closed)
            return;
        m_inbox.push_back(SpeechMessage::text(text.toUtf8()));
        m_readable.notify();
    });
    QObject::connect(m_socket.get(), &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &bytes) {
        if (m_closed)
            return;
        m_inbox.push_back(SpeechMessage::binary(bytes));
        m_readable.notify();
    });
    QObject::connect(m_socket.get(), &QWebSocket::bytesWritten, &m_writable, &Wakeup::notify);
    QObject::connect(m_socket.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this] {
        // The socket's own description of what failed, as the platform gives it.
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            markClosed(m_socket->errorString());
        else if (m_closeReason.isEmpty())
            m_closeReason = m_socket->errorString();
    });
    QObject::connect(m_socket.get(), &QWebSocket::disconnected, this,
                     [this] { markClosed(QStringLiteral("The speech engine closed the connection.")); });
}

URLSpeechSocket::~URLSpeechSocket()
{
    letGo();
}

void URLSpeechSocket::resume()
{
    if (m_closed)
        return;
    if (const std::optional<QString> refusal = m_guard.refusal(m_url)) {
        markClosed(*refusal);
        return;
    }
    m_socket->open(QNetworkRequest(m_url));
}

QCoro::Task<void> URLSpeechSocket::send(SpeechMessage message)
{
    if (m_closed)
        throwClosed();
    if (message.kind == SpeechMessage::Kind::Text)
        m_socket->sendTextMessage(QString::fromUtf8(message.data));
    else
        m_socket->sendBinaryMessage(message.data);
    // Taken only once it left for the network: a peer that stops reading
    // fills the system's buffers and then holds the sender here.
    while (!m_closed && m_socket->bytesToWrite() > 0)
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
    letGo();
    markClosed(closedHere);
}

void URLSpeechSocket::end(std::chrono::milliseconds engineFirst)
{
    letGo(engineFirst);
    markClosed(closedHere);
}

// Hands the WebSocket on to end by itself. cancel() and end() mark this
// socket closed right after, and every wait here looks at that before it
// would touch the WebSocket again.
void URLSpeechSocket::letGo(std::chrono::milliseconds engineFirst)
{
    if (!m_socket)
        return;
    // Nothing it still does may reach the queue and the wake-ups.
    m_socket->disconnect(this);
    m_socket->disconnect(&m_writable);
    closeWebSocket(std::move(m_socket), QWebSocketProtocol::CloseCodeGoingAway, closingLimit, engineFirst);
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
