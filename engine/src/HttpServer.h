#pragma once

#include "EngineConfig.h"

#include <QObject>

#include <memory>

class QTcpServer;
class QTcpSocket;
class QWebSocketServer;

namespace parvox {

class DecoderPool;

// The engine's server on 127.0.0.1: GET "/health", the batch upload
// POST "/v1/audio/transcriptions" and the realtime WebSocket on
// "/v1/audio/transcriptions/realtime". Each connection serves one request
// (or one WebSocket session); recognitions, live and batch together, are
// limited to the configured number at once.
class HttpServer : public QObject {
    Q_OBJECT

public:
    static constexpr const char *healthPath = "/health";
    static constexpr const char *batchPath = "/v1/audio/transcriptions";
    static constexpr const char *realtimePath = "/v1/audio/transcriptions/realtime";
    // One WebSocket message, text or audio; a larger one closes the session.
    static constexpr qint64 maxMessageBytes = 4 * 1024 * 1024;

    HttpServer(const EngineConfig &config, std::shared_ptr<DecoderPool> pool, QObject *parent = nullptr);
    ~HttpServer() override;

    // Listens on the configured port; false (with the reason) when it cannot.
    bool listen(QString *error);
    quint16 port() const;

    const EngineConfig &config() const { return m_config; }
    const std::shared_ptr<DecoderPool> &pool() const { return m_pool; }

    // A recognition may start while fewer than the limit run.
    bool beginRecognition();
    void endRecognition();

    // Takes over a connection whose request (still unread) opens a WebSocket.
    void upgrade(QTcpSocket *socket);

private:
    void accept();
    void takeSessions();

    const EngineConfig m_config;
    const std::shared_ptr<DecoderPool> m_pool;
    QTcpServer *m_server;
    QWebSocketServer *m_webSockets;
    int m_recognitions = 0;
};

} // namespace parvox
