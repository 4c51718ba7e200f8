#pragma once

#include "BatchTranscription.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QTcpSocket;
class QTemporaryFile;
class QTimer;

namespace kolvi {
class ThreadWake;
}

namespace parvox {

class HttpServer;

// One HTTP connection of the engine, serving one request: the health probe,
// a batch upload (its body stored in a temporary file as it arrives, so a
// long recording never sits in memory, then transcribed on a thread of its
// own), or the opening request of a WebSocket session, which it hands to
// the server untouched. A request that comes from a web page (it carries
// "Origin", or "Host" is not this machine's address with the engine's port)
// is refused with 403 before anything is done for it. It deletes itself when
// the connection ends; a transcription still running for a client that went
// away is stopped.
class HttpConnection : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype maxHeadBytes = 16 * 1024;

    HttpConnection(QTcpSocket *socket, HttpServer &server);
    ~HttpConnection() override;

private:
    struct Head {
        QByteArray method;
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
        QByteArray header(const QByteArray &name) const;
        qsizetype count(const QByteArray &name) const;
    };

    bool fromWebPage(const Head &head) const;

    void readable();
    void readHead();
    void route(const Head &head);
    void startUpload(const Head &head);
    void readBody();
    void startTranscription();
    void respond(int status, const QByteArray &body, const QByteArray &contentType = "text/plain; charset=utf-8");
    void stopTranscription();
    void transcriptionDone();

    QTcpSocket *m_socket;
    HttpServer &m_server;
    QTimer *m_idle;
    enum class State { Head, Body, Transcribing, Answered } m_state = State::Head;
    bool m_head = false; // a HEAD request: answered without a body

    std::unique_ptr<QTemporaryFile> m_body;
    qint64 m_bodyRemaining = 0;
    // Bytes of a refused request's body still to come: read and dropped, so
    // the connection is closed only once the client has sent them and the
    // answer is not lost to a reset.
    qint64 m_unreadBody = 0;
    QByteArray m_boundary;
    bool m_recognising = false; // holds one of the server's recognitions
    std::atomic<bool> m_cancelled{false};
    std::thread m_transcription;
    std::mutex m_answerLock;
    std::optional<BatchAnswer> m_answer; // left by the transcription's thread
    kolvi::ThreadWake *m_wake;
};

} // namespace parvox
