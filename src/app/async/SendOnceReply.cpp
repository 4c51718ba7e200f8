/*
 * Carries one HTTP/1.1 request over its own socket as a chain of signal handlers. begin() fixes
 * the body length and connects, sendHead() writes the request head, and sendBody() refills the
 * socket as it drains. received() gathers bytes in m_incoming, from which readHead() picks the
 * framing and readContent() fills m_content for readData(). Outcomes other than abort() go through
 * end(), which sets m_done at once by stop() and leaves conclude() to the event loop, so handlers
 * test m_done before they act.
 */
#include "async/SendOnceReply.h"

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace kolvi {
namespace {

// Bytes of the body read ahead of what the socket has sent.
constexpr qint64 sendAhead = 64 * 1024;
// An answer's status line and headers must fit in this.
constexpr qsizetype headLimit = 64 * 1024;

// Headers this reply writes itself.
bool ownHeader(const QByteArray &name)
{
    // The caller's values for these are dropped. sendHead() writes Host, Content-Length and
    // Connection from the reply's own state; Transfer-Encoding and Expect are left out, as the
    // body goes out by its counted length without waiting for an interim answer.
    for (const char *own : {"host", "content-length", "connection", "transfer-encoding", "expect"}) {
        if (name.compare(own, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The error Qt gives a finished answer with an error status.
QNetworkReply::NetworkError statusError(int status)
{
    // Exact codes come first, then the ranges: 502 becomes UnknownServerError and 422
    // UnknownContentError. Anything below 400 is no error, so a 302 ends as a success that the
    // caller must look at.
    switch (status) {
    case 400: return QNetworkReply::ProtocolInvalidOperationError;
    case 401: return QNetworkReply::AuthenticationRequiredError;
    case 403: return QNetworkReply::ContentAccessDenied;
    case 404: return QNetworkReply::ContentNotFoundError;
    case 405: return QNetworkReply::ContentOperationNotPermittedError;
    case 407: return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409: return QNetworkReply::ContentConflictError;
    case 410: return QNetworkReply::ContentGoneError;
    case 418: return QNetworkReply::ProtocolInvalidOperationError;
    case 500: return QNetworkReply::InternalServerError;
    case 501: return QNetworkReply::OperationNotImplementedError;
    case 503: return QNetworkReply::ServiceUnavailableError;
    default:
        if (status >= 500)
            return QNetworkReply::UnknownServerError;
        if (status >= 400)
            return QNetworkReply::UnknownContentError;
        return QNetworkReply::NoError;
    }
}

QString qtText(const char *context, const char *text)
{
    // Looks the text up under Qt's own context names, so an installed Qt translation applies;
    // without one the English text comes back.
    return QCoreApplication::translate(context, text);
}

QString cancelledText()
{
    return qtText("QNetworkReply", "Operation canceled");
}

QByteArray methodOf(QNetworkAccessManager::Operation operation, const QNetworkRequest &request)
{
    switch (operation) {
    case QNetworkAccessManager::HeadOperation: return "HEAD";
    case QNetworkAccessManager::GetOperation: return "GET";
    case QNetworkAccessManager::PutOperation: return "PUT";
    case QNetworkAccessManager::PostOperation: return "POST";
    case QNetworkAccessManager::DeleteOperation: return "DELETE";
    case QNetworkAccessManager::CustomOperation:
    case QNetworkAccessManager::UnknownOperation:
        break;
    }
    return request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
}

} // namespace

// Creates and wires the socket but does not connect it. A POST or PUT without a device still
// counts as having a body, so that its head says "Content-Length: 0".
SendOnceReply::SendOnceReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request,
                             QIODevice *body, std::chrono::milliseconds transferTimeout, const QNetworkProxy &proxy,
                             QObject *parent)
    : QNetworkReply(parent)
    , m_method(methodOf(operation, request))
    , m_hasBody(body != nullptr || operation == QNetworkAccessManager::PostOperation
                || operation == QNetworkAccessManager::PutOperation)
    , m_socket(request.url().scheme() == u"https" ? new QSslSocket(this) : new QTcpSocket(this))
    , m_idle(new QTimer(this))
    , m_body(body)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    // QIODevice refuses to read from a device that is not open, so readData() would not be reached
    // without this.
    open(QIODevice::ReadOnly);

    m_socket->setProxy(proxy);
    if (auto *secure = qobject_cast<QSslSocket *>(m_socket)) {
        secure->setSslConfiguration(request.sslConfiguration());
        // With TLS the head has to wait for the handshake; connected() already fires when the bare
        // TCP connection stands.
        connect(secure, &QSslSocket::encrypted, this, &SendOnceReply::sendHead);
    } else {
        connect(m_socket, &QTcpSocket::connected, this, &SendOnceReply::sendHead);
    }
    // This keeps an upload moving: each write the socket completes restarts the idle timer and
    // makes room for the next piece.
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        progressed();
        sendBody();
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &SendOnceReply::received);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &SendOnceReply::socketFailed);
    connect(m_socket, &QTcpSocket::disconnected, this, &SendOnceReply::socketFailed);

    m_idle->setSingleShot(true);
    // Without a time-out the interval stays 0, which begin() and progressed() read as "never start
    // the timer".
    if (transferTimeout.count() > 0) {
        m_idle->setInterval(transferTimeout);
        connect(m_idle, &QTimer::timeout, this,
                [this] { end(OperationCanceledError, cancelledText()); });
    }
    // Begun from the event loop, as Qt's replies are, so that the caller can
    // connect to every signal first.
    QMetaObject::invokeMethod(this, &SendOnceReply::begin, Qt::QueuedConnection);
}

SendOnceReply::~SendOnceReply() = default;

void SendOnceReply::begin()
{
    // The reply may have been aborted between its construction and this queued call.
    if (m_done)
        return;
    // The length must be known before the head is written. A device with random access gives what
    // lies beyond its position: 1000 bytes at position 200 make 800. A sequential one cannot tell,
    // so the request has to declare it.
    const QVariant declared = request().header(QNetworkRequest::ContentLengthHeader);
    if (!m_body)
        m_bodyLength = 0;
    else if (!m_body->isSequential())
        m_bodyLength = m_body->size() - m_body->pos();
    else if (declared.isValid())
        m_bodyLength = declared.toLongLong();
    else
        return end(ProtocolInvalidOperationError, qtText("QNetworkAccessManager", "Request body of unknown length"));
    if (m_body && !m_body->isReadable())
        return end(ProtocolInvalidOperationError, qtText("QNetworkAccessManager", "Request body is not readable"));
    // A sequential device can run dry before its declared length; its readyRead then resumes the
    // sending.
    if (m_body && m_body->isSequential())
        connect(m_body, &QIODevice::readyRead, this, &SendOnceReply::sendBody);
    if (m_idle->interval() > 0)
        m_idle->start();
    if (auto *secure = qobject_cast<QSslSocket *>(m_socket))
        secure->connectToHostEncrypted(url().host(), static_cast<quint16>(url().port(443)));
    else
        m_socket->connectToHost(url().host(), static_cast<quint16>(url().port(80)));
}

void SendOnceReply::sendHead()
{
    progressed();
    const QUrl target = url();
    // The encoded form is plain ASCII, so toLatin1() loses nothing and no space can split the
    // request line. Path /v1 with query a=b gives "POST /v1?a=b HTTP/1.1".
    QByteArray path = target.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    QByteArray head = m_method + ' ' + path;
    if (target.hasQuery())
        head += '?' + target.query(QUrl::FullyEncoded).toLatin1();
    head += " HTTP/1.1\r\nHost: ";
    const QByteArray host = target.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 address has colons of its own; the brackets keep them apart from the one before the
    // port.
    head += host.contains(':') ? '[' + host + ']' : host;
    if (target.port() >= 0)
        head += ':' + QByteArray::number(target.port());
    head += "\r\n";
    for (const QByteArray &name : request().rawHeaderList()) {
        if (!ownHeader(name))
            head += name + ": " + request().rawHeader(name) + "\r\n";
    }
    if (!request().hasRawHeader("User-Agent"))
        head += "User-Agent: Mozilla/5.0\r\n"; // what Qt's own layer sends
    if (m_hasBody)
        head += "Content-Length: " + QByteArray::number(m_bodyLength) + "\r\n";
    // Asking the server to close after its answer is also what ends a body that has neither a
    // length nor chunks (Framing::UntilClose).
    head += "Connection: close\r\n\r\n";
    m_socket->write(head);
    sendBody();
}

void SendOnceReply::sendBody()
{
    // Called after the head, after each completed write and when a sequential body has more, so it
    // may find the reply done, the device gone or the socket not connected.
    if (m_done || !m_body || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Reading pauses once 64 KiB wait in the socket. A file of 150 KiB is read as 64, 64 and 22
    // KiB, and never past m_bodyLength, even if it has grown, because the head has already
    // announced that length.
    while (m_bodySent < m_bodyLength && m_socket->bytesToWrite() < sendAhead) {
        QByteArray piece = m_body->read(std::min(sendAhead, m_bodyLength - m_bodySent));
        // An empty read means "not yet" only for an open sequential device. Otherwise the body is
        // shorter than announced, and the request cannot be completed.
        if (piece.isEmpty()) {
            if (m_body->isSequential() && m_body->isOpen())
                return; // more comes with the device's readyRead
            return end(UnknownNetworkError, qtText("QNetworkAccessManager", "Request body ended early"));
        }
        m_bodySent += piece.size();
        m_socket->write(piece);
    }
    // Counts the bytes handed to the socket, not those the server has received.
    Q_EMIT uploadProgress(m_bodySent, m_bodyLength);
}

void SendOnceReply::received()
{
    if (m_done)
        return;
    progressed();
    m_incoming += m_socket->readAll();
    // One arrival can hold the head and the start of the body, so the content is read in the same
    // call. The m_done test that follows covers a slot that aborts the reply during
    // metaDataChanged().
    if (!m_headRead && !readHead())
        return;
    if (!m_done && readContent())
        succeed();
}

// Takes the status line and headers; false while they are incomplete (or
// the reply failed on them).
bool SendOnceReply::readHead()
{
    // Each round takes one complete head; another is needed only after an interim answer. An
    // incomplete head stays in m_incoming and is searched again from its start when more arrives.
    for (;;) {
        const qsizetype end = m_incoming.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_incoming.size() > headLimit)
                corrupted();
            return false;
        }
        const QList<QByteArray> lines = m_incoming.left(end).split('\n');
        const QByteArray statusLine = lines.first().trimmed();
        const QList<QByteArray> parts = statusLine.split(' ');
        bool numeric = false;
        const int status = parts.value(1).toInt(&numeric);
        // value(1) is empty when the line has no second word, so toInt() fails and a line without
        // a status is rejected too.
        if (!statusLine.startsWith("HTTP/1.") || !numeric || status < 100 || status > 999) {
            corrupted();
            return false;
        }
        // Removes the head and its four closing bytes; what is left is the next head or the start
        // of the body.
        m_incoming.remove(0, end + 4);
        if (status < 200)
            continue; // an interim answer (100 Continue): the real one follows

        // In "HTTP/1.1 404 Not Found" the spaces are at 8 and 12, so the reason starts at 13.
        // Without a second space the search gives -1 and the whole line would be taken, hence the
        // clearing below.
        QByteArray reason = statusLine.mid(statusLine.indexOf(' ', statusLine.indexOf(' ') + 1) + 1);
        if (parts.size() < 3)
            reason.clear();
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QString::fromLatin1(reason));
        QByteArray transferEncoding;
        QByteArray contentLength;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            // Repeated headers are joined into one value: lines with a and b read back as "a, b".
            const QByteArray existing = rawHeader(name);
            setRawHeader(name, existing.isEmpty() ? value : existing + ", " + value);
            if (name.compare("transfer-encoding", Qt::CaseInsensitive) == 0)
                transferEncoding = value.toLower();
            else if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                contentLength = value;
        }
        m_headRead = true;
        // The order matters. These answers have no body even if they state a Content-Length, and
        // waiting for it would hang; chunked coding overrides a Content-Length; with neither,
        // m_framing keeps its initial UntilClose.
        if (m_method == "HEAD" || status == 204 || status == 304) {
            m_framing = Framing::Length;
            m_contentLeft = 0;
        } else if (transferEncoding.contains("chunked")) {
            m_framing = Framing::Chunked;
            m_contentLeft = -1;
        } else if (!contentLength.isEmpty()) {
            bool valid = false;
            m_contentLeft = contentLength.toLongLong(&valid);
            if (!valid || m_contentLeft < 0) {
                corrupted();
                return false;
            }
            m_framing = Framing::Length;
        }
        // Emitted once the framing is settled. A slot may abort the reply, and the result then
        // keeps received() from reading on.
        Q_EMIT metaDataChanged();
        return !m_done;
    }
}

// Takes what arrived of the body; true once it is whole.
bool SendOnceReply::readContent()
{
    const qsizetype before = m_content.size();
    bool whole = false;
    switch (m_framing) {
    case Framing::Length: {
        // Takes no more than the announced length: with 10 bytes to come and 14 received, 4 stay
        // in m_incoming. A length of 0 is whole at once.
        const qint64 take = std::min<qint64>(m_contentLeft, m_incoming.size());
        m_content += m_incoming.left(take);
        m_incoming.remove(0, take);
        m_contentLeft -= take;
        whole = m_contentLeft == 0;
        break;
    }
    case Framing::Chunked:
        whole = readChunks();
        break;
    // Never whole from here; socketFailed() completes such an answer when the connection closes.
    case Framing::UntilClose:
        m_content += m_incoming;
        m_incoming.clear();
        break;
    }
    if (m_content.size() != before) {
        Q_EMIT readyRead();
        // Received plus outstanding bytes always add up to the Content-Length; the other framings
        // report -1 for an unknown total.
        Q_EMIT downloadProgress(m_content.size(), m_framing == Framing::Length ? m_content.size() + m_contentLeft : -1);
    }
    return whole && !m_done;
}

// Chunked transfer coding: sizes in hexadecimal, each chunk followed by a
// line end, a last chunk of size 0 and then trailers up to an empty line.
bool SendOnceReply::readChunks()
{
    // m_contentLeft holds the state between arrivals: above 0 inside a chunk, 0 awaiting its line
    // end, -1 awaiting a size line, -2 in the trailers. "5", "hello", "0" and an empty line take
    // it from -1 to 5, 0, -1 and -2, and then the body is whole.
    for (;;) {
        if (m_contentLeft == -2) { // trailers after the last chunk
            const qsizetype lineEnd = m_incoming.indexOf("\r\n");
            if (lineEnd < 0) {
                if (m_incoming.size() > headLimit)
                    corrupted();
                return false;
            }
            m_incoming.remove(0, lineEnd + 2);
            if (lineEnd == 0)
                return true;
            continue;
        }
        if (m_contentLeft < 0) {
            const qsizetype lineEnd = m_incoming.indexOf("\r\n");
            if (lineEnd < 0) {
                if (m_incoming.size() > headLimit)
                    corrupted();
                return false;
            }
            bool valid = false;
            // Whatever follows a semicolon is an extension and is ignored: "1a;x=1" is a chunk of
            // 26 bytes.
            const qint64 size = m_incoming.left(lineEnd).split(';').first().trimmed().toLongLong(&valid, 16);
            if (!valid || size < 0) {
                corrupted();
                return false;
            }
            m_incoming.remove(0, lineEnd + 2);
            m_contentLeft = size == 0 ? -2 : size;
            continue;
        }
        // Inside a chunk: its bytes, then its line end (0 bytes left).
        const qint64 take = std::min<qint64>(m_contentLeft, m_incoming.size());
        m_content += m_incoming.left(take);
        m_incoming.remove(0, take);
        m_contentLeft -= take;
        // The line end may arrive later than the chunk's last byte. m_contentLeft then stays 0,
        // and the next call takes nothing and tests again.
        if (m_contentLeft > 0 || m_incoming.size() < 2)
            return false;
        if (!m_incoming.startsWith("\r\n")) {
            corrupted();
            return false;
        }
        m_incoming.remove(0, 2);
        m_contentLeft = -1;
    }
}

// The connection failed or closed: the end of an answer that runs until the
// close, or a transport failure.
void SendOnceReply::socketFailed()
{
    // One close can raise both errorOccurred and disconnected; whichever comes second stops here.
    if (m_done)
        return;
    // The last bytes can come together with the close, and they may complete the answer, so they
    // are read before it is judged a failure.
    if (m_socket->bytesAvailable() > 0)
        received();
    if (m_done)
        return;
    // m_framing is UntilClose from the start, so only m_headRead tells such an answer from a
    // connection that ended before any head.
    if (m_headRead && m_framing == Framing::UntilClose) {
        readContent();
        return succeed();
    }
    // These codes are all network or proxy errors, which failedInTransport() separates from the
    // status errors of succeed(). UnknownSocketError is also what a socket holds when no error was
    // recorded.
    switch (m_socket->error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return end(ConnectionRefusedError, qtText("QHttp", "Connection refused"));
    case QAbstractSocket::SslHandshakeFailedError:
        return end(SslHandshakeFailedError, qtText("QHttp", "SSL handshake failed: %1").arg(m_socket->errorString()));
    case QAbstractSocket::ProxyConnectionRefusedError:
        return end(ProxyConnectionRefusedError, qtText("QHttp", "Proxy connection refused"));
    case QAbstractSocket::ProxyConnectionClosedError:
        return end(ProxyConnectionClosedError, qtText("QHttp", "Proxy connection closed prematurely"));
    case QAbstractSocket::ProxyNotFoundError:
        return end(ProxyNotFoundError, qtText("QHttp", "Proxy host not found"));
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return end(ProxyTimeoutError, qtText("QHttp", "Proxy server connection timed out"));
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return end(ProxyAuthenticationRequiredError, qtText("QHttp", "Proxy requires authentication"));
    case QAbstractSocket::HostNotFoundError:
        return end(HostNotFoundError, qtText("QHttp", "Host %1 not found").arg(url().host()));
    case QAbstractSocket::SocketTimeoutError:
        return end(TimeoutError, qtText("QAbstractSocket", "Socket operation timed out"));
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::UnknownSocketError:
        return end(RemoteHostClosedError, qtText("QHttp", "Connection closed"));
    default:
        return end(UnknownNetworkError, m_socket->errorString());
    }
}

void SendOnceReply::progressed()
{
    // start() begins the full interval again, so the time-out limits silence, not the total time:
    // with 30 seconds and a last movement at second 29, it fires at 59.
    if (!m_done && m_idle->interval() > 0)
        m_idle->start();
}

void SendOnceReply::succeed()
{
    // The answer is complete, yet a status such as 404 still ends the reply with an error; its
    // body stays readable.
    const int status = attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const NetworkError code = statusError(status);
    end(code, code == NoError ? QString()
                               : qtText("QNetworkReply", "Error transferring %1 - server replied: %2")
                                     .arg(url().toString(), attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
}

// Ends the request now and reports it from the event loop: this is reached
// from the socket's and the timer's signals, and whoever awaits the reply may
// delete it (and them) as soon as it finishes.
void SendOnceReply::end(NetworkError code, const QString &text)
{
    // The first outcome wins. stop() runs now so that no further signal is handled before the
    // queued conclude(), which is dropped if the reply is deleted first.
    if (m_done)
        return;
    stop();
    QMetaObject::invokeMethod(this, [this, code, text] { conclude(code, text); }, Qt::QueuedConnection);
}

// An answer that is not HTTP/1.1 as this reply reads it.
void SendOnceReply::corrupted()
{
    end(ProtocolFailure, qtText("QHttp", "Data corrupted"));
}

void SendOnceReply::stop()
{
    m_done = true;
    m_idle->stop();
    // Without this, the abort() in conclude() could call back into socketFailed() through
    // disconnected().
    m_socket->disconnect(this);
    if (m_body)
        m_body->disconnect(this);
}

void SendOnceReply::conclude(NetworkError code, const QString &text)
{
    // Drops the connection and anything still unsent. The error and the finished state are set
    // before the signals, so that slots see the final state, and finished() comes last.
    m_socket->abort();
    if (code != NoError)
        setError(code, text);
    setFinished(true);
    if (code != NoError)
        Q_EMIT errorOccurred(code);
    Q_EMIT finished();
}

// As Qt's replies do, an abort reports at once.
void SendOnceReply::abort()
{
    // Once end() has queued an outcome, that outcome stands and the abort changes nothing.
    if (m_done)
        return;
    stop();
    conclude(OperationCanceledError, cancelledText());
}

qint64 SendOnceReply::bytesAvailable() const
{
    // The base class adds what QIODevice has already pulled into its own buffer, which m_readAt
    // counts as read.
    return m_content.size() - m_readAt + QNetworkReply::bytesAvailable();
}

qint64 SendOnceReply::readData(char *data, qint64 maxSize)
{
    const qint64 take = std::min<qint64>(maxSize, m_content.size() - m_readAt);
    // 0 means nothing yet, -1 that no more will come. Unread content can still be taken after the
    // reply has ended.
    if (take <= 0)
        return m_done ? -1 : 0;
    std::memcpy(data, m_content.constData() + m_readAt, static_cast<std::size_t>(take));
    m_readAt += take;
    return take;
}

} // namespace kolvi
