/*
 * Plays a speech engine over HTTP and WebSocket on one port. HttpStandIn receives every
 * connection: plain requests go to answerHttp(), while upgrades on the realtime path are passed to
 * the WebSocket server and come back through takeSession(). From then on events in the session,
 * such as its opening, a message or an audio block, put scripted actions into one queue, which
 * runNext() works off in order. Only the newest session is followed, and its counters and records
 * start afresh.
 */
#include "SpeechEngineStandIn.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>
#include <QWebSocket>
#include <QWebSocketServer>

namespace kolvi::standin {

SpeechEngineStandIn::Action SpeechEngineStandIn::Action::event(const QByteArray &type)
{
    // The type is inserted as it is, without escaping, so it must hold nothing that JSON would
    // escape.
    return text(R"({"type":")" + type + R"("})");
}

SpeechEngineStandIn::SpeechEngineStandIn(QObject *parent)
    : QObject(parent)
    , m_http([this](const HttpRequest &request) { return answerHttp(request); })
    , m_webSockets(new QWebSocketServer(QStringLiteral("speech stand-in"), QWebSocketServer::NonSecureMode, this))
    , m_batchAnswer(HttpResponse::json(R"({"text":""})"))
{
    // An empty function sends the request back to plain HTTP, which is how a configured redirect
    // reaches a client that asked for an upgrade.
    m_http.setUpgradeHandler([this](const HttpRequest &head) -> std::function<void(QTcpSocket *)> {
        const QByteArray path = head.target.split('?').value(0);
        if (path != realtimePath || m_redirect)
            return {};
        return [this](QTcpSocket *socket) {
            // HttpStandIn has let go of the socket by now. It is remembered for the destructor and
            // so that takeSession() can match it to its session.
            m_connections.append(socket);
            m_webSockets->handleConnection(socket);
        };
    });
    QObject::connect(m_webSockets, &QWebSocketServer::newConnection, this, &SpeechEngineStandIn::takeSession);
}

SpeechEngineStandIn::~SpeechEngineStandIn()
{
    // The sessions first: they still use their sockets while they close.
    const QList<QWebSocket *> sessions = findChildren<QWebSocket *>(Qt::FindDirectChildrenOnly);
    for (QWebSocket *session : sessions) {
        // Deleting a session can still emit signals; cut off first, they cannot run the lambdas on
        // an object being destroyed.
        session->disconnect(this);
        delete session;
    }
    // Sockets that are already gone have become null, and deleting null does nothing.
    for (const QPointer<QTcpSocket> &connection : std::as_const(m_connections))
        delete connection.data();
}

bool SpeechEngineStandIn::listen(quint16 port)
{
    return m_http.listen(port);
}

QUrl SpeechEngineStandIn::baseUrl() const
{
    return m_http.baseUrl();
}

bool SpeechEngineStandIn::sessionOpen() const
{
    return m_session && m_session->state() == QAbstractSocket::ConnectedState;
}

qint64 SpeechEngineStandIn::bytesWaiting() const
{
    return m_connection ? m_connection->bytesAvailable() : 0;
}

HttpResponse SpeechEngineStandIn::answerHttp(const HttpRequest &request)
{
    // The query is ignored for matching, so "/health?x=1" is answered like "/health".
    const QByteArray path = request.target.split('?').value(0);
    if (request.method == "GET" && path == "/health")
        return HttpResponse::json(R"({"status":"ok"})");
    if (path == realtimePath && m_redirect)
        return HttpResponse::redirect(*m_redirect);
    if (request.method == "POST" && path == batchPath)
        return m_batchAnswer;
    return HttpResponse::json(R"({"error":"not found"})", 404);
}

void SpeechEngineStandIn::takeSession()
{
    while (QWebSocket *session = m_webSockets->nextPendingConnection()) {
        // An older session is not closed here; its messages and its end are merely no longer
        // noticed.
        if (m_session)
            m_session->disconnect(this);
        session->setParent(this);
        m_session = session;
        // Its own connection, not the one handed over last: the next client
        // may already be connecting while this session's script runs.
        m_connection = nullptr;
        // The peer port tells local clients apart. The loop goes on after a match, so if a port
        // was used again the later socket wins.
        for (const QPointer<QTcpSocket> &connection : std::as_const(m_connections)) {
            if (connection && connection->peerPort() == session->peerPort())
                m_connection = connection;
        }
        // Steps left over from the last session must not run in this one, and a cleared running
        // flag lets the opening script start at once.
        m_pending.clear();
        m_running = false;
        m_closing = false;
        m_clientCloseCode.reset();
        m_closeCode.reset();
        m_messages.clear();
        m_audioBlocks = 0;
        m_audioBytes = 0;
        ++m_sessions;
        QObject::connect(session, &QWebSocket::textMessageReceived, this,
                         [this](const QString &text) { received(false, text.toUtf8()); });
        QObject::connect(session, &QWebSocket::binaryMessageReceived, this,
                         [this](const QByteArray &bytes) { received(true, bytes); });
        // The session answers a close message from the client with its own,
        // which is when the client's close code is known; a session the
        // stand-in closed itself reads nothing more.
        QObject::connect(session, &QWebSocket::aboutToClose, this, [this, session] {
            if (session == m_session && !m_closing)
                m_clientCloseCode = session->closeCode();
        });
        QObject::connect(session, &QWebSocket::disconnected, this, [this, session] {
            if (session != m_session)
                return;
            m_closeCode = m_clientCloseCode;
            Q_EMIT sessionEnded();
        });
        Q_EMIT sessionOpened();
        act(m_script.onOpen);
    }
}

void SpeechEngineStandIn::received(bool binary, const QByteArray &data)
{
    if (binary) {
        ++m_audioBlocks;
        m_audioBytes += data.size();
        if (m_keepAudio)
            m_messages.append({true, data});
        Q_EMIT messageReceived();
        // The counter was raised above, so key 1 stands for the first block. A block without an
        // entry yields an empty list.
        act(m_script.afterAudioBlock.value(static_cast<int>(m_audioBlocks)));
        return;
    }
    m_messages.append({false, data});
    Q_EMIT messageReceived();
    // Text that is not a JSON object gives an empty type: it is recorded but triggers nothing.
    const QByteArray type = QJsonDocument::fromJson(data).object().value(QStringLiteral("type")).toString().toUtf8();
    if (type == "session.update")
        act(m_script.onSessionUpdate);
    else if (type == "input_audio_buffer.commit")
        act(m_script.onCommit);
}

void SpeechEngineStandIn::act(QList<Action> actions)
{
    // New steps go behind those still waiting. With a wait and then text A queued, a text B added
    // now is sent after A.
    for (Action &action : actions)
        m_pending.push_back(std::move(action));
    if (!m_running)
        runNext();
}

void SpeechEngineStandIn::runNext()
{
    m_running = true;
    while (!m_pending.empty()) {
        // Taken out before it runs, so that a step which leads back into act() only appends to the
        // queue.
        const Action action = m_pending.front();
        m_pending.pop_front();
        // Without a session the remaining steps are discarded, waits included.
        if (!m_session)
            continue;
        switch (action.kind) {
        case Action::Kind::Text:
            m_session->sendTextMessage(QString::fromUtf8(action.payload));
            break;
        case Action::Kind::Binary:
            m_session->sendBinaryMessage(action.payload);
            break;
        case Action::Kind::Close:
            // Must precede close(), which announces the closing right away; otherwise the code
            // would be recorded as the client's.
            m_closing = true;
            m_session->close(static_cast<QWebSocketProtocol::CloseCode>(action.closeCode));
            break;
        case Action::Kind::CloseAndWait:
            // Behind whatever the session has sent so far, on the same
            // connection, and without the session knowing: it then takes the
            // client's answer for a close of the client's own.
            if (m_connection) {
                // The code goes out in network byte order, so 1000 becomes the bytes 03 E8 after
                // the two-byte frame header.
                const quint16 code = qToBigEndian(static_cast<quint16>(action.closeCode));
                QByteArray frame("\x88\x02", 2);
                frame.append(reinterpret_cast<const char *>(&code), 2);
                m_connection->write(frame);
            }
            break;
        case Action::Kind::Abort:
            m_session->flush(); // what was sent before still goes out
            m_session->abort();
            break;
        case Action::Kind::StopReading:
            // Nothing more reaches the WebSocket, and the socket takes in
            // only a little: the rest waits in the system's buffers, and
            // once they are full the client cannot send any more.
            if (m_connection) {
                m_connection->setReadBufferSize(4096);
                m_connection->blockSignals(true);
            }
            break;
        case Action::Kind::Wait:
            QTimer::singleShot(action.delay, this, [this] { runNext(); });
            return;
        }
    }
    m_running = false;
}

void SpeechEngineStandIn::resumeReading()
{
    if (!m_connection)
        return;
    // Unblocking has to come first, or the signal emitted below would be swallowed as well.
    m_connection->blockSignals(false);
    // A size of 0 lifts the limit, so the socket takes in everything again.
    m_connection->setReadBufferSize(0);
    // Data that arrived while signals were blocked was never announced, so the WebSocket is told
    // by hand to read it.
    Q_EMIT m_connection->readyRead();
}

} // namespace kolvi::standin
