#pragma once

#include "HttpStandIn.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <deque>
#include <optional>

class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace kolvi::standin {

// A stand-in for the local speech engine, for tests: on 127.0.0.1 it answers
// GET "/health", the batch upload (POST "/v1/audio/transcriptions") and the
// realtime WebSocket session on "/v1/audio/transcriptions/realtime".
//
// The realtime session follows a script of what the engine does when the
// session opens, when the client's "session.update" and
// "input_audio_buffer.commit" texts arrive, and after the n-th audio block.
// By default it answers like a healthy engine ("session.created",
// "session.updated", and "input_audio_buffer.committed" after the commit);
// tests change the script for partial and final results, errors, silence
// (an empty list), early closes, and an engine that stops reading so that
// the client's writes back up. Everything the client sends is recorded.
class SpeechEngineStandIn : public QObject {
    Q_OBJECT

public:
    static constexpr const char *realtimePath = "/v1/audio/transcriptions/realtime";
    static constexpr const char *batchPath = "/v1/audio/transcriptions";

    // One step of the engine's side of a session.
    struct Action {
        enum class Kind {
            Text,         // send a text message
            Binary,       // send a binary message
            Close,        // close the WebSocket with a close code, not waiting for the client's answer
            CloseAndWait, // send a close message and read on until the client answers it
            Abort,        // drop the connection without a close message
            StopReading,  // stop reading the socket: the client's sends back up
            Wait,         // wait before the next action
        };
        Kind kind = Kind::Text;
        QByteArray payload;
        int closeCode = 1000;
        std::chrono::milliseconds delay{0};

        static Action text(QByteArray json) { return {Kind::Text, std::move(json), 1000, {}}; }
        static Action binary(QByteArray json) { return {Kind::Binary, std::move(json), 1000, {}}; }
        static Action close(int code) { return {Kind::Close, {}, code, {}}; }
        // The closing handshake as the protocol has it: the engine sends its
        // close message and leaves the connection to end once the client
        // has answered with its own (or has dropped the connection).
        static Action closeAndWait(int code) { return {Kind::CloseAndWait, {}, code, {}}; }
        static Action abort() { return {Kind::Abort, {}, 1000, {}}; }
        static Action stopReading() { return {Kind::StopReading, {}, 1000, {}}; }
        static Action wait(std::chrono::milliseconds delay) { return {Kind::Wait, {}, 1000, delay}; }
        // {"type":<type>} and nothing else.
        static Action event(const QByteArray &type);
    };

    struct Script {
        QList<Action> onOpen{Action::event("session.created")};
        QList<Action> onSessionUpdate{Action::event("session.updated")};
        QMap<int, QList<Action>> afterAudioBlock; // by the block's number, from 1
        QList<Action> onCommit{Action::event("input_audio_buffer.committed")};
    };

    // One message the client sent in a realtime session.
    struct Message {
        bool binary = false;
        QByteArray data;
        friend bool operator==(const Message &, const Message &) = default;
    };

    explicit SpeechEngineStandIn(QObject *parent = nullptr);
    ~SpeechEngineStandIn() override;

    // Listens on 127.0.0.1 at `port` (0: any free port). False when taken.
    bool listen(quint16 port = 0);
    // http://127.0.0.1:<port>
    QUrl baseUrl() const;

    void setScript(Script script) { m_script = std::move(script); }
    // The realtime path answers its upgrade with a redirect to `location`.
    void setRealtimeRedirect(QByteArray location) { m_redirect = std::move(location); }
    // What the batch upload answers (default: 200 with {"text":""}).
    void setBatchAnswer(HttpResponse response) { m_batchAnswer = std::move(response); }
    // Keep the bytes of audio blocks (default) or only count them.
    void setKeepAudio(bool keep) { m_keepAudio = keep; }

    // Runs actions in the current session now, after those still running.
    void act(QList<Action> actions);
    // Starts reading the socket again after StopReading.
    void resumeReading();

    // Every HTTP request, including the WebSocket upgrades.
    const QList<HttpRequest> &requests() const { return m_http.requests(); }
    int sessionCount() const { return m_sessions; }
    bool sessionOpen() const;
    // The latest session: the text messages, and the binary ones while the
    // audio is kept, in order.
    const QList<Message> &messages() const { return m_messages; }
    qint64 audioBlocks() const { return m_audioBlocks; }
    // Bytes the client sent that wait unread, as they do once the session
    // has stopped reading.
    qint64 bytesWaiting() const;
    qint64 audioBytes() const { return m_audioBytes; }
    // The close code of the client's close message, once the session ended;
    // none when the connection ended without one.
    std::optional<int> closeCode() const { return m_closeCode; }

Q_SIGNALS:
    void sessionOpened();
    void messageReceived();
    void sessionEnded();

private:
    HttpResponse answerHttp(const HttpRequest &request);
    void takeSession();
    void received(bool binary, const QByteArray &data);
    void runNext();

    HttpStandIn m_http;
    QWebSocketServer *m_webSockets;
    Script m_script;
    std::optional<QByteArray> m_redirect;
    HttpResponse m_batchAnswer;
    bool m_keepAudio = true;

    QPointer<QWebSocket> m_session;
    QPointer<QTcpSocket> m_connection; // under m_session
    QList<QPointer<QTcpSocket>> m_connections; // every one handed over
    std::deque<Action> m_pending;
    bool m_running = false;
    int m_sessions = 0;
    QList<Message> m_messages;
    qint64 m_audioBlocks = 0;
    qint64 m_audioBytes = 0;
    bool m_closing = false; // the stand-in closed the session itself
    std::optional<int> m_clientCloseCode;
    std::optional<int> m_closeCode;
};

} // namespace kolvi::standin
