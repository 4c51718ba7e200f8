#include "HttpServer.h"

#include "HttpConnection.h"
#include "RealtimeSession.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

namespace parvox {

HttpServer::HttpServer(const EngineConfig &config, std::shared_ptr<DecoderPool> pool, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_pool(std::move(pool))
    , m_server(new QTcpServer(this))
    , m_webSockets(new QWebSocketServer(QStringLiteral("parvox"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_server, &QTcpServer::newConnection, this, &HttpServer::accept);
    connect(m_webSockets, &QWebSocketServer::newConnection, this, &HttpServer::takeSessions);
}

HttpServer::~HttpServer()
{
    // Sessions and connections first: they give their recognitions back.
    const auto children = findChildren<QObject *>(Qt::FindDirectChildrenOnly);
    for (QObject *child : children) {
        if (qobject_cast<HttpConnection *>(child) || qobject_cast<RealtimeSession *>(child))
            delete child;
    }
}

bool HttpServer::listen(QString *error)
{
    if (m_server->listen(QHostAddress::LocalHost, m_config.port))
        return true;
    if (error)
        *error = m_server->errorString();
    return false;
}

quint16 HttpServer::port() const
{
    return m_server->serverPort();
}

bool HttpServer::beginRecognition()
{
    if (m_recognitions >= m_config.maxSessions)
        return false;
    ++m_recognitions;
    return true;
}

void HttpServer::endRecognition()
{
    --m_recognitions;
}

void HttpServer::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection())
        new HttpConnection(socket, *this);
}

void HttpServer::upgrade(QTcpSocket *socket)
{
    m_webSockets->handleConnection(socket);
}

void HttpServer::takeSessions()
{
    while (QWebSocket *socket = m_webSockets->nextPendingConnection()) {
        if (socket->requestUrl().path() != QLatin1String(realtimePath) || !beginRecognition()) {
            // The head was checked before the upgrade; only a race for the
            // last free place lands here.
            socket->close(tryAgainLater, QStringLiteral("the engine is busy"));
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        new RealtimeSession(socket, *this);
    }
}

} // namespace parvox
