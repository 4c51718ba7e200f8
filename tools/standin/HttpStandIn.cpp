/*
 * Runs a small HTTP server on top of Qt's TCP or TLS server and gives each connection one scripted
 * answer. Accepted sockets carry their own state as dynamic properties: the bytes gathered so far,
 * whether the head was offered for an upgrade, whether a request was taken and whether a reply was
 * begun. Data flows from accept() through read() and parseRequest() to answer(), unless handOver()
 * gives the socket away first. Everything is driven by signals, so an event loop must run.
 */
#include "HttpStandIn.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <optional>
#include <utility>

namespace kolvi::standin {
namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // Clients go by the number, so a code without an entry still gets a well-formed status line.
    default: return "Status";
    }
}

// Parses one request from the start of `buffer`; nothing when more bytes are
// needed. Handles Content-Length and chunked bodies.
std::optional<HttpRequest> parseRequest(const QByteArray &buffer)
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    // value() yields an empty field where the request line is too short.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    HttpRequest request;
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }

    qsizetype at = headerEnd + 4;
    if (request.header("transfer-encoding").toLower().contains("chunked")) {
        for (;;) {
            const qsizetype sizeEnd = buffer.indexOf("\r\n", at);
            if (sizeEnd < 0)
                return std::nullopt;
            bool ok = false;
            // The size is hexadecimal, and an extension after a semicolon is dropped: "1A;x" means
            // 26 bytes.
            const qsizetype size = buffer.mid(at, sizeEnd - at).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok)
                return request; // malformed: take what we have
            // A chunk counts only with both its line ends. For "5\r\nhello\r\n" at offset 0,
            // sizeEnd is 1 and 1 + 2 + 5 + 2 = 10 bytes are needed; the next chunk then starts at
            // 10.
            if (buffer.size() < sizeEnd + 2 + size + 2)
                return std::nullopt;
            if (size == 0)
                return request;
            request.body += buffer.mid(sizeEnd + 2, size);
            at = sizeEnd + 2 + size + 2;
        }
    }
    // A missing header converts to 0, so a request without a body is complete once its head is.
    const qsizetype length = request.header("content-length").toLongLong();
    if (buffer.size() - at < length)
        return std::nullopt;
    request.body = buffer.mid(at, length);
    return request;
}

} // namespace

QByteArray HttpRequest::header(const QByteArray &name) const
{
    // The comparison is exact. Parsing lowered the stored names, so a name with capitals finds
    // nothing.
    for (const auto &[key, value] : headers) {
        if (key == name)
            return value;
    }
    return {};
}

bool HttpRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first == name)
            return true;
    }
    return false;
}

HttpResponse HttpResponse::json(QByteArray body, int status)
{
    HttpResponse response;
    response.status = status;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = std::move(body);
    return response;
}

HttpResponse HttpResponse::redirect(const QByteArray &location, int status)
{
    HttpResponse response;
    response.status = status;
    response.headers = {{"Location", location}};
    return response;
}

HttpStandIn::HttpStandIn(Handler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &HttpStandIn::accept);
}

HttpStandIn::~HttpStandIn() = default;

bool HttpStandIn::listen(quint16 port)
{
    return m_server->listen(QHostAddress::LocalHost, port);
}

bool HttpStandIn::listenEncrypted(const QSslConfiguration &tls, quint16 port)
{
    auto *server = new QSslServer(this);
    server->setSslConfiguration(tls);
    // Connections come out of it once their handshake is done.
    connect(server, &QSslServer::pendingConnectionAvailable, this, &HttpStandIn::accept);
    // The plain server made by the constructor is replaced, so port() and accept() work on the TLS
    // one from here on.
    delete m_server;
    m_server = server;
    m_encrypted = true;
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 HttpStandIn::port() const
{
    return m_server->serverPort();
}

QUrl HttpStandIn::baseUrl() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(m_encrypted ? u"https" : u"http").arg(port()));
}

void HttpStandIn::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

void HttpStandIn::setUpgradeHandler(UpgradeHandler handler)
{
    m_upgradeHandler = std::move(handler);
}

void HttpStandIn::accept()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        // "answered" means a request was taken, "replied" that its ending was carried out. A
        // client leaving between the two is counted, also when the response was Silent.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (socket->property("answered").toBool() && !socket->property("replied").toBool()) {
                ++m_abandoned;
                Q_EMIT requestAbandoned();
            }
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void HttpStandIn::read(QTcpSocket *socket)
{
    // Bytes after the first request are drained and dropped.
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    if (m_upgradeHandler && !socket->property("headSeen").toBool()) {
        // Leave the head in the socket until it is whole, so that a
        // connection handed over still holds its request.
        if (!socket->peek(socket->bytesAvailable()).contains("\r\n\r\n"))
            return;
        // Set before the offer, so the upgrade handler is asked at most once per connection, even
        // if the body arrives in later pieces.
        socket->setProperty("headSeen", true);
        if (handOver(socket))
            return;
    }
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const std::optional<HttpRequest> request = parseRequest(buffer);
    if (!request) {
        socket->setProperty("buffer", buffer);
        return;
    }
    socket->setProperty("buffer", QByteArray());
    // Set before the signal and the handler run, so that nothing read later is taken for a second
    // request.
    socket->setProperty("answered", true);
    m_requests.append(*request);
    Q_EMIT requestReceived(*request);
    answer(socket, *request);
}

bool HttpStandIn::handOver(QTcpSocket *socket)
{
    const QByteArray bytes = socket->peek(socket->bytesAvailable());
    // Only the head is parsed. One that announces a body counts as incomplete here, so such a
    // request is answered as HTTP.
    const std::optional<HttpRequest> head = parseRequest(bytes.left(bytes.indexOf("\r\n\r\n") + 4));
    if (!head || !head->hasHeader("upgrade"))
        return false;
    const auto take = m_upgradeHandler(*head);
    if (!take)
        return false;
    m_requests.append(*head);
    Q_EMIT requestReceived(*head);
    // These three steps drop every tie to the socket: no more reads or counting here, no deletion
    // on disconnect, no parent. Only then may the callee own it.
    socket->disconnect(this);
    QObject::disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->setParent(nullptr);
    take(socket);
    return true;
}

void HttpStandIn::answer(QTcpSocket *socket, const HttpRequest &request)
{
    const HttpResponse response = m_handler ? m_handler(request) : HttpResponse{};
    // The client may leave during the delay and the socket be deleted; the pointer then turns
    // null.
    QPointer<QTcpSocket> target(socket);
    auto send = [target, response] {
        if (!target)
            return;
        switch (response.ending) {
        case HttpResponse::Ending::Silent:
            return;
        case HttpResponse::Ending::CloseWithoutReply:
            // Marked before abort(), which emits disconnected at once; otherwise the close would
            // count as abandoned.
            target->setProperty("replied", true);
            target->abort();
            return;
        case HttpResponse::Ending::HangUp:
            target->setProperty("replied", true);
            target->disconnectFromHost();
            return;
        case HttpResponse::Ending::Complete:
            break;
        }
        if (response.raw) {
            target->setProperty("replied", true);
            target->write(*response.raw);
            target->disconnectFromHost();
            return;
        }
        QByteArray bytes = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status)
            + "\r\n";
        for (const auto &[name, value] : response.headers)
            bytes += name + ": " + value + "\r\n";
        bytes += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n";
        bytes += response.body;
        target->setProperty("replied", true);
        target->write(bytes);
        // Closes only after the pending bytes are written, so the answer is not cut short.
        target->disconnectFromHost();
    };
    // With the socket as context, the timer's call is dropped if the socket is gone.
    if (response.delay.count() > 0)
        QTimer::singleShot(response.delay, socket, send);
    else
        send();
}

} // namespace kolvi::standin
