#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>

#include <chrono>

class QTcpSocket;
class QTimer;

namespace kolvi {

// A request sent exactly once.
//
// Qt's own HTTP layer sends a request again, on a new connection, when the
// server closes the connection before it answered: a GET always, a POST when
// the connection dropped while it was being sent or answered. A long upload
// would be transcribed twice, a notes pass run twice, a tool run on the
// user's account twice. This reply speaks HTTP/1.1 itself, over one socket
// of its own ("Connection: close"; TLS for https, verified as Qt verifies
// it, with the request's TLS configuration), and never sends anything again:
// a connection that ends before the whole answer arrived fails with the
// transport error, as Qt words it ("Connection closed", "Connection
// refused"...).
//
// The body is read from `body` in pieces while the socket drains, so a
// large file is never held in memory; its length is the device's size
// (from its position) or, for a sequential device, the request's
// Content-Length. Redirects are handed back as the answer, never followed.
// `transferTimeout` aborts the request when nothing moved for that long
// (0: never); a timeout or abort() ends it with OperationCanceledError, as
// Qt does. The answer is kept whole and read through the QIODevice
// interface; the status, reason and headers are set as Qt sets them.
//
// The private network managers (PrivateNetwork.h) hand out these replies;
// nothing else needs to make one.
class SendOnceReply final : public QNetworkReply {
    Q_OBJECT

public:
    // `proxy` is the socket's: NoProxy, or DefaultProxy for the
    // application's (an https request then goes through its tunnel).
    SendOnceReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request, QIODevice *body,
                  std::chrono::milliseconds transferTimeout, const QNetworkProxy &proxy, QObject *parent = nullptr);
    ~SendOnceReply() override;

    void abort() override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    enum class Framing { Length, Chunked, UntilClose };

    void begin();
    void sendHead();
    void sendBody();
    void received();
    bool readHead();
    bool readContent();
    bool readChunks();
    void socketFailed();
    void progressed();
    void succeed();
    void end(NetworkError code, const QString &text);
    void corrupted();
    void stop();
    void conclude(NetworkError code, const QString &text);

    QByteArray m_method;
    bool m_hasBody = false; // a body goes with the request, even an empty one
    QTcpSocket *m_socket;
    QTimer *m_idle;
    QPointer<QIODevice> m_body;
    qint64 m_bodyLength = 0;
    qint64 m_bodySent = 0;
    QByteArray m_incoming;  // received, not yet taken apart
    bool m_headRead = false;
    Framing m_framing = Framing::UntilClose;
    qint64 m_contentLeft = 0; // Length: bytes to come; Chunked: of the current chunk, -1 between chunks
    QByteArray m_content;     // the answer's body
    qint64 m_readAt = 0;
    bool m_done = false;
};

} // namespace kolvi
