#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QSslConfiguration;
class QTcpServer;
class QTcpSocket;

namespace kolvi::standin {

struct HttpRequest {
    QByteArray method;
    QByteArray target; // path and query, as sent
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case, in order
    QByteArray body;

    // The first header of that (lower-case) name, or an empty value.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

struct HttpResponse {
    enum class Ending {
        Complete,          // the whole answer, then the connection closes
        CloseWithoutReply, // the connection is reset without a byte of answer
        HangUp,            // the connection is closed in order without a byte of answer
        Silent,            // nothing is ever sent; the connection stays open
    };

    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::chrono::milliseconds delay{0}; // before the answer (or the close)
    Ending ending = Ending::Complete;
    // When set, the whole answer as it goes on the wire (status line,
    // headers, body), in place of the fields above; then the connection
    // closes.
    std::optional<QByteArray> raw;

    static HttpResponse json(QByteArray body, int status = 200);
    static HttpResponse redirect(const QByteArray &location, int status = 302);
};

// A minimal HTTP/1.1 server on 127.0.0.1 for tests, plain or over TLS. It
// reads each request whole (Content-Length or chunked body), records it, and
// answers with what the handler returns; every connection serves one
// request.
class HttpStandIn : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;
    // Offered every request that asks to switch protocols ("Upgrade"), once
    // its head has arrived and before any of it is read from the socket. To
    // take the connection over it returns a function, which is then given
    // the socket with its request still unread (the socket is the callee's
    // from then on); an empty function answers the request as HTTP.
    using UpgradeHandler = std::function<std::function<void(QTcpSocket *)>(const HttpRequest &head)>;

    explicit HttpStandIn(Handler handler, QObject *parent = nullptr);
    ~HttpStandIn() override;

    // Listens on 127.0.0.1 at `port` (0: any free port). False when taken.
    bool listen(quint16 port = 0);
    // The same over TLS, with the certificate and key of `tls`.
    bool listenEncrypted(const QSslConfiguration &tls, quint16 port = 0);
    quint16 port() const;
    // http://127.0.0.1:<port>, or https:// over TLS
    QUrl baseUrl() const;

    void setHandler(Handler handler);
    void setUpgradeHandler(UpgradeHandler handler);
    const QList<HttpRequest> &requests() const { return m_requests; }
    // Requests whose client closed the connection before any answer was sent.
    int abandoned() const { return m_abandoned; }

Q_SIGNALS:
    void requestReceived(const kolvi::standin::HttpRequest &request);
    void requestAbandoned();

private:
    void accept();
    void read(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const HttpRequest &request);
    bool handOver(QTcpSocket *socket);

    Handler m_handler;
    UpgradeHandler m_upgradeHandler;
    QTcpServer *m_server;
    bool m_encrypted = false;
    QList<HttpRequest> m_requests;
    int m_abandoned = 0;
};

} // namespace kolvi::standin
