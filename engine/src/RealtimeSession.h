#pragma once

#include "RecognitionWorker.h"

#include <QObject>
#include <QWebSocketProtocol>

#include <deque>
#include <memory>
#include <mutex>

class QTimer;
class QWebSocket;

namespace kolvi {
class ThreadWake;
}

namespace parvox {

class HttpServer;

// One realtime transcription session on a WebSocket.
//
// The engine greets with "session.created"; the client's first message must
// be the "session.update" text, answered with "session.updated" (or an
// "error" event, after which the client may try again). Then binary messages
// are 16 kHz mono 16-bit little-endian audio, recognised on a worker thread
// with a decoder of the session's own; partial results go out as
// "….delta" events (the whole hypothesis of the current utterance in
// "transcript", what was added to it in "delta"), final ones as
// "….completed" events with "transcript" and timed "words" (without
// speaker numbers: the engine has no diarization). The text
// "input_audio_buffer.commit" ends the audio so far: every final result is
// sent, then "input_audio_buffer.committed". A message that breaks these
// rules gets an "error" event and changes nothing. A session that has not
// sent its "session.update" within the configured setup time, or that sends
// nothing for the configured silence while the engine owes it nothing (no
// audio waiting, no commit unanswered), gets an "error" event and is closed
// (1008), so that a connection nobody speaks on never keeps a place from the
// next recording. Deletes itself when the connection ends.
// Close code 1013: the server is overloaded, try again later.
inline constexpr auto tryAgainLater = static_cast<QWebSocketProtocol::CloseCode>(1013);

class RealtimeSession : public QObject {
    Q_OBJECT

public:
    static constexpr const char *deltaType = "conversation.item.input_audio_transcription.delta";
    static constexpr const char *completedType = "conversation.item.input_audio_transcription.completed";

    RealtimeSession(QWebSocket *socket, HttpServer &server);
    ~RealtimeSession() override;

private:
    void textReceived(const QString &text);
    void audioReceived(const QByteArray &bytes);
    void configure(const QByteArray &json);
    void deliverOutputs();
    void deliver(const RecognitionWorker::Output &output);
    void sendError(const QString &message);
    void send(const QByteArray &json);
    void closeWith(QWebSocketProtocol::CloseCode code, const QString &reason);
    void end();
    void setupTimedOut();
    void silenceTimedOut();

    QWebSocket *m_socket;
    HttpServer &m_server;
    // The worker's results wait here until the session's thread is woken.
    std::mutex m_outputLock;
    std::deque<RecognitionWorker::Output> m_outputs;
    kolvi::ThreadWake *m_wake;
    std::unique_ptr<RecognitionWorker> m_worker;
    QTimer *m_setup;   // runs until the session is configured
    QTimer *m_silence; // runs from then on, restarted by every message
    int m_commitsOwed = 0; // commits not yet answered with "committed"
    int m_endpointingMs = 800;
    std::string m_partial;
    bool m_ended = false;
    bool m_closing = false; // our close message is out: nothing more is read or sent
};

} // namespace parvox
