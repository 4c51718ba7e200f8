/*
 * Serves one HTTP request on a socket and then closes it, or hands the socket over unread when the
 * request opens a WebSocket. Arriving bytes go to readable(), which acts by m_state: the head is
 * parsed and routed, an upload's body is stored in a temporary file, and a thread transcribes that
 * file while the event loop runs on. The thread leaves its result in m_answer under a lock, and a
 * wake-up brings transcriptionDone() to send it. m_recognising records that this connection holds
 * one of the server's recognition slots, which must be given back once.
 */
#include "HttpConnection.h"

#include "HttpServer.h"

#include "base/ThreadWake.h"

#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace parvox {
namespace {

using namespace std::chrono_literals;

// The longest a client may keep a connection without sending a byte.
constexpr auto idleLimit = 60s;

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 426: return "Upgrade Required";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 507: return "Insufficient Storage";
    default: return "Error";
    }
}

// The boundary parameter of a multipart/form-data content type.
QByteArray multipartBoundary(const QByteArray &contentType)
{
    // For example, multipart/form-data; boundary="abc" gives abc. An empty result stands for a
    // wrong type, a missing boundary or an overlong one, and startUpload() answers them all with
    // 415.
    const QList<QByteArray> parts = contentType.split(';');
    if (parts.isEmpty() || parts.front().trimmed().toLower() != "multipart/form-data")
        return {};
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray param = parts[i].trimmed();
        const qsizetype equals = param.indexOf('=');
        if (equals < 0 || param.left(equals).trimmed().toLower() != "boundary")
            continue;
        QByteArray value = param.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        // 70 characters is the limit the MIME standard sets for a boundary.
        return value.size() <= 70 ? value : QByteArray();
    }
    return {};
}

// The names this machine's engine is reached by, with the engine's port.
// Anything else in "Host" is a name that a web page had resolve to this
// machine (DNS rebinding).
bool isOwnHost(const QByteArray &host, quint16 port)
{
    // The port is required: with port 17863, localhost:17863 passes and a bare localhost does not.
    const QByteArray suffix = ':' + QByteArray::number(port);
    if (!host.endsWith(suffix))
        return false;
    const QByteArray name = host.chopped(suffix.size()).toLower();
    return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

} // namespace

QByteArray HttpConnection::Head::header(const QByteArray &name) const
{
    // Names are compared exactly, so callers pass them in lower case, as readHead() stores them.
    // The first of several equal headers wins, and an absent one looks like an empty one.
    for (const auto &[key, value] : headers) {
        if (key == name)
            return value;
    }
    return {};
}

qsizetype HttpConnection::Head::count(const QByteArray &name) const
{
    return std::count_if(headers.cbegin(), headers.cend(), [&name](const auto &header) { return header.first == name; });
}

// Only this machine's own programs may use the engine: a browser marks
// every request a web page makes across sites with "Origin" (a WebSocket, a
// form posted to the upload), and a page that had its own name resolve to
// this machine sends that name in "Host".
bool HttpConnection::fromWebPage(const Head &head) const
{
    // Counting catches an Origin header even when its value is empty, and refuses a request with
    // two Host headers, of which header() would show just the first.
    return head.count("origin") > 0 || head.count("host") != 1 || !isOwnHost(head.header("host"), m_server.port());
}

HttpConnection::HttpConnection(QTcpSocket *socket, HttpServer &server)
    : QObject(&server)
    , m_socket(socket)
    , m_server(server)
    , m_idle(new QTimer(this))
    , m_wake(new kolvi::ThreadWake(this))
{
    connect(m_wake, &kolvi::ThreadWake::woken, this, &HttpConnection::transcriptionDone);
    socket->setParent(this);
    m_idle->setSingleShot(true);
    m_idle->setInterval(idleLimit);
    connect(m_idle, &QTimer::timeout, this, [this] {
        // startTranscription() stops this timer, but readable() starts it again if the client
        // sends more bytes meanwhile. The state check keeps a client that waits for its answer
        // from being cut off. m_socket is null after a handover to a WebSocket session.
        if (m_socket && m_state != State::Transcribing)
            m_socket->abort();
    });
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::readable);
    // A client that hangs up during transcription thereby cancels it, through the destructor.
    connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    m_idle->start();
    // A socket that closed before the connections above were made will not signal it again, so the
    // object has to arrange its own end.
    if (socket->state() != QAbstractSocket::ConnectedState)
        QTimer::singleShot(0, this, &QObject::deleteLater);
}

HttpConnection::~HttpConnection()
{
    // The thread uses members of this object, so it must have ended before they are destroyed.
    stopTranscription();
}

void HttpConnection::stopTranscription()
{
    if (m_transcription.joinable()) {
        // The flag comes before the join, which blocks until transcribeUpload() returns; without
        // it the event loop would wait for the whole transcription.
        m_cancelled = true;
        m_transcription.join();
    }
    if (m_recognising) {
        m_recognising = false;
        m_server.endRecognition();
    }
}

void HttpConnection::readable()
{
    m_idle->start();
    switch (m_state) {
    case State::Head:
        readHead();
        break;
    case State::Body:
        readBody();
        break;
    case State::Transcribing:
    case State::Answered: {
        // Nothing more is expected: whatever comes is dropped.
        const qint64 skipped = m_socket->skip(m_socket->bytesAvailable());
        // Counts down the rest of a refused body: with 1000 bytes due and 400 skipped, 600 remain.
        // The connection closes at zero, because closing with unread data can make TCP reset it
        // and lose the answer on its way to the client.
        if (m_unreadBody > 0) {
            m_unreadBody -= std::min(m_unreadBody, skipped);
            if (m_unreadBody == 0 && m_state == State::Answered)
                m_socket->disconnectFromHost();
        }
        break;
    }
    }
}

void HttpConnection::readHead()
{
    // The head stays in the socket until it is whole, so that a WebSocket
    // request can be handed over unread.
    const QByteArray bytes = m_socket->peek(maxHeadBytes);
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    // An incomplete head is simply looked at again, from its first byte, when more data arrives.
    if (end < 0) {
        if (bytes.size() >= maxHeadBytes)
            respond(431, "the request head is too large");
        return;
    }
    Head head;
    const QList<QByteArray> lines = bytes.left(end).split('\n');
    const QList<QByteArray> request = lines.front().trimmed().split(' ');
    if (request.size() != 3 || !request[2].startsWith("HTTP/1.")) {
        m_socket->skip(end + 4);
        respond(400, "malformed request line");
        return;
    }
    head.method = request[0];
    // The query is cut off before routing: /a?b=1 becomes /a.
    head.path = request[1].left(request[1].indexOf('?') < 0 ? request[1].size() : request[1].indexOf('?'));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Splitting at the line feed leaves a carriage return at the end, which the trimming
        // removes.
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            m_socket->skip(end + 4);
            respond(400, "malformed header line");
            return;
        }
        head.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    // A flag for the HEAD method, not the parsed head; respond() uses it to leave out the body.
    m_head = head.method == "HEAD";

    // Refused before anything else is done for it.
    if (fromWebPage(head)) {
        // The head and its blank line (the 4 bytes) are taken off first, so that what remains in
        // the socket is body and can be counted against m_unreadBody.
        m_socket->skip(end + 4);
        if (head.method == "POST" || head.method == "PUT")
            m_unreadBody = std::max<qint64>(0, head.header("content-length").toLongLong());
        respond(403, "the engine serves this computer's programs only");
        return;
    }

    if (head.path == HttpServer::realtimePath && head.method == "GET"
        && head.header("upgrade").toLower() == "websocket") {
        // Tests for a free slot while a refusal can still be sent as a plain HTTP answer.
        if (!m_server.beginRecognition()) {
            m_socket->skip(end + 4);
            respond(503, "the engine is busy with other sessions");
            return;
        }
        // Held again by the session the server makes of this request.
        m_server.endRecognition();
        // Cuts the ties before the handover: without this, later data would still reach
        // readable(), and deleting this object would delete its child, the socket.
        m_socket->disconnect(this);
        m_socket->setParent(nullptr);
        QTcpSocket *socket = m_socket;
        m_socket = nullptr;
        m_server.upgrade(socket);
        deleteLater();
        return;
    }
    m_socket->skip(end + 4);
    if (head.method == "POST" || head.method == "PUT")
        m_unreadBody = std::max<qint64>(0, head.header("content-length").toLongLong());
    route(head);
}

void HttpConnection::route(const Head &head)
{
    if (head.path == HttpServer::healthPath) {
        if (head.method != "GET" && head.method != "HEAD")
            respond(405, "use GET");
        else
            respond(200, R"({"status":"ok"})", "application/json");
        return;
    }
    if (head.path == HttpServer::realtimePath) {
        respond(426, "open a WebSocket here");
        return;
    }
    if (head.path == HttpServer::batchPath) {
        if (head.method != "POST")
            respond(405, "use POST");
        else
            startUpload(head);
        return;
    }
    respond(404, "no such path");
}

void HttpConnection::startUpload(const Head &head)
{
    // The end of the body is found by counting bytes, so a chunked upload cannot be taken.
    if (!head.header("transfer-encoding").isEmpty() && head.header("transfer-encoding").toLower() != "identity") {
        respond(411, "send the upload with a Content-Length");
        return;
    }
    bool ok = false;
    const qint64 length = head.header("content-length").toLongLong(&ok);
    if (!ok || length < 0) {
        respond(411, "send the upload with a Content-Length");
        return;
    }
    // Checked before a byte is stored. The length is that of the whole multipart body, not of the
    // audio alone.
    if (length > m_server.config().maxUploadBytes) {
        respond(413, QByteArray("the upload is larger than the engine takes (")
                         + QByteArray::number(m_server.config().maxUploadBytes) + " bytes)");
        return;
    }
    m_boundary = multipartBoundary(head.header("content-type"));
    if (m_boundary.isEmpty()) {
        respond(415, "send the audio as multipart/form-data with a boundary");
        return;
    }
    // The slot is taken after the cheap checks and is held while the body arrives, not just during
    // transcription. From here on, respond() or stopTranscription() gives it back.
    if (!m_server.beginRecognition()) {
        respond(503, "the engine is busy with other sessions");
        return;
    }
    m_recognising = true;
    m_body = std::make_unique<QTemporaryFile>();
    if (!m_body->open()) {
        respond(507, "the engine could not store the upload");
        return;
    }
    m_bodyRemaining = length;
    // m_bodyRemaining does the counting now; respond() copies it back if the upload fails midway.
    m_unreadBody = 0;
    m_state = State::Body;
    // Part of the body may have come with the head and would raise no new signal. An empty body
    // goes straight on to transcription.
    readBody();
}

void HttpConnection::readBody()
{
    while (m_bodyRemaining > 0 && m_socket->bytesAvailable() > 0) {
        const QByteArray piece = m_socket->read(std::min<qint64>(m_bodyRemaining, 1024 * 1024));
        if (m_body->write(piece) != piece.size()) {
            respond(507, "the engine could not store the upload");
            return;
        }
        m_bodyRemaining -= piece.size();
    }
    if (m_bodyRemaining == 0) {
        // The thread gets the file by name, so bytes still in this object's buffer would be lost
        // to it.
        if (!m_body->flush()) {
            respond(507, "the engine could not store the upload");
            return;
        }
        startTranscription();
    }
}

void HttpConnection::startTranscription()
{
    m_state = State::Transcribing;
    // The client has nothing left to send, so its silence is no reason to close.
    m_idle->stop();
    const QString file = m_body->fileName();
    m_transcription = std::thread([this, file] {
        BatchAnswer answer = transcribeUpload(file, m_boundary, *m_server.pool(), m_cancelled);
        {
            std::lock_guard guard(m_answerLock);
            m_answer = std::move(answer);
        }
        // The connection waits for this thread before it goes.
        m_wake->wake();
    });
}

void HttpConnection::transcriptionDone()
{
    std::optional<BatchAnswer> answer;
    {
        std::lock_guard guard(m_answerLock);
        answer.swap(m_answer);
    }
    // A wake-up without an answer is ignored.
    if (!answer || m_state != State::Transcribing)
        return;
    // The join comes first: the temporary file must outlast the thread that reads it, and
    // respond() keeps the slot as long as the thread is joinable. The wait is short, since waking
    // is the last thing the thread does.
    m_transcription.join();
    m_body.reset();
    respond(answer->status, answer->body, answer->contentType);
}

void HttpConnection::respond(int status, const QByteArray &body, const QByteArray &contentType)
{
    // A thread that has not been joined still counts as a recognition, and its slot is left to
    // stopTranscription().
    if (m_recognising && !m_transcription.joinable()) {
        m_recognising = false;
        m_server.endRecognition();
    }
    m_body.reset();
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\nContent-Type: "
        + contentType + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    // The answer to HEAD is the head GET would have, without the body.
    if (!m_head)
        bytes += body;
    m_socket->write(bytes);
    if (m_state == State::Body)
        m_unreadBody = m_bodyRemaining;
    m_state = State::Answered;
    // What is left of the body may already be buffered, so readable() is called directly instead
    // of waiting for a signal. It needs the Answered state set above.
    if (m_unreadBody > 0)
        readable();
    else
        m_socket->disconnectFromHost();
    // Limits how long a client can hold the connection after its answer by neither sending the
    // rest nor closing.
    m_idle->start();
}

} // namespace parvox
