// The built speech engine answers misuse of its realtime protocol with an
// "error" event and goes on with the session.

#include "EngineProcess.h"
#include "speech/LiveSpeech.h"
#include "speech/SpeechEvent.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

// A WebSocket session written by hand, to send what the application never
// would.
struct RawSession {
    QWebSocket socket;
    QList<SpeechEvent> events;
    bool closed = false;

    explicit RawSession(const QUrl &engine)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this](const QString &text) { events.append(SpeechEvent::decode(text.toUtf8())); });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
        socket.open(LiveSpeech::realtimeURL(engine));
    }

    // Waits for the greeting and configures the session as the application does.
    void configure()
    {
        ASSERT_EQ(next().type, QStringLiteral("session.created"));
        send(LiveSpeech::sessionUpdateText());
        ASSERT_EQ(next().type, QStringLiteral("session.updated"));
    }

    bool waitForClose() { return QTest::qWaitFor([this] { return closed; }, 20000); }

    // The next event, waiting for it.
    SpeechEvent next()
    {
        if (!QTest::qWaitFor([this] { return !events.isEmpty(); }, 60000))
            return SpeechEvent{QStringLiteral("(nothing)"), {}, {}, {}, {}, {}};
        return events.takeFirst();
    }

    void send(const QByteArray &text) { socket.sendTextMessage(QString::fromUtf8(text)); }
};

// A session ended by a limit leaves the engine serving the next one.
void expectOtherSessionsGoOn(EngineProcess &engine)
{
    RawSession next(engine.baseUrl());
    next.configure();
    EXPECT_TRUE(engine.running());
}

// Sends `request` as it is and gives back all the engine answers until it
// closes the connection.
QByteArray exchange(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(10000))
        return "(no connection)";
    socket.write(request);
    QByteArray answer;
    const QDeadlineTimer deadline(30000);
    while (socket.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(100);
        answer += socket.readAll();
    }
    return answer + socket.readAll();
}

struct Misuse {
    const char *what;
    bool configureFirst;
    QByteArray text; // a text message, or a binary one when empty
    QString error;
};

} // namespace

TEST(ParvoxProtocol, MisuseIsAnsweredWithAnErrorEventAndTheSessionGoesOn)
{
    EngineProcess engine;
    ASSERT_TRUE(engine.started());
    const Misuse cases[] = {
        {"audio first", false, {}, QStringLiteral("Audio before \"session.update\" is ignored")},
        {"not JSON", false, "hello", QStringLiteral("Messages must be JSON objects with a text \"type\"")},
        {"no type", false, R"({"session":{}})", QStringLiteral("Messages must be JSON objects with a text \"type\"")},
        {"commit first", false, R"({"type":"input_audio_buffer.commit"})",
         QStringLiteral("The first message must be \"session.update\", not \"input_audio_buffer.commit\"")},
        {"another rate", false, R"({"type":"session.update","session":{"sample_rate":44100}})",
         QStringLiteral("Only 16000 Hz audio is supported, not 44100 Hz")},
        {"endpointing as text", false, R"({"type":"session.update","session":{"endpointing_ms":"800"}})",
         QStringLiteral("Invalid session.update")},
        {"unknown type", true, R"({"type":"response.create"})", QStringLiteral("Unknown message type \"response.create\"")},
        {"second update", true, LiveSpeech::sessionUpdateText(), QStringLiteral("The session is already configured")},
    };
    for (const Misuse &misuse : cases) {
        SCOPED_TRACE(misuse.what);
        RawSession session(engine.baseUrl());
        ASSERT_EQ(session.next().type, QStringLiteral("session.created"));
        if (misuse.configureFirst) {
            session.send(LiveSpeech::sessionUpdateText());
            ASSERT_EQ(session.next().type, QStringLiteral("session.updated"));
        }
        if (misuse.text.isEmpty())
            session.socket.sendBinaryMessage(QByteArray(3200, '\0'));
        else
            session.send(misuse.text);
        const SpeechEvent error = session.next();
        EXPECT_EQ(error.type, QStringLiteral("error"));
        ASSERT_TRUE(error.error.has_value());
        EXPECT_TRUE(error.error->message.startsWith(misuse.error)) << error.error->message.toStdString();
        // The session goes on as if the message had not come.
        if (!misuse.configureFirst) {
            session.send(LiveSpeech::sessionUpdateText());
            EXPECT_EQ(session.next().type, QStringLiteral("session.updated"));
        }
        session.send(LiveSpeech::commitText());
        EXPECT_EQ(session.next().type, QStringLiteral("input_audio_buffer.committed"));
    }
    EXPECT_TRUE(engine.running());
}

TEST(ParvoxProtocol, TheSessionAnswersTheApplicationsUpdateWithWhatItDoes)
{
    EngineProcess engine;
    ASSERT_TRUE(engine.started());
    RawSession session(engine.baseUrl());
    ASSERT_EQ(session.next().type, QStringLiteral("session.created"));
    QString updated;
    QObject::connect(&session.socket, &QWebSocket::textMessageReceived, [&updated](const QString &text) { updated = text; });
    session.send(LiveSpeech::sessionUpdateText());
    ASSERT_EQ(session.next().type, QStringLiteral("session.updated"));
    // No speaker numbers: the update's diarization cannot be had.
    EXPECT_EQ(updated, QStringLiteral(R"({"session":{"endpointing_ms":800,"sample_rate":16000,)"
                                      R"("speaker_diarization":false,"word_timestamps":true},"type":"session.updated"})"));
}

TEST(ParvoxProtocol, AudioPilingUpBeyondTheBacklogEndsOnlyThatSession)
{
    // One second may wait for the recogniser; five arrive at once.
    EngineProcess engine("max_backlog_seconds: 1");
    ASSERT_TRUE(engine.started());
    RawSession session(engine.baseUrl());
    session.configure();
    const QByteArray block(3200, '\x20');
    for (int i = 0; i < 50; ++i)
        session.socket.sendBinaryMessage(block);
    const SpeechEvent error = session.next();
    EXPECT_EQ(error.type, QStringLiteral("error"));
    ASSERT_TRUE(error.error.has_value());
    EXPECT_EQ(error.error->message, QStringLiteral("The engine fell behind the audio; the session ends"));
    EXPECT_TRUE(session.waitForClose());
    expectOtherSessionsGoOn(engine);
}

TEST(ParvoxProtocol, AMessageOverTheSizeLimitClosesOnlyThatSession)
{
    EngineProcess engine;
    ASSERT_TRUE(engine.started());
    RawSession session(engine.baseUrl());
    session.configure();
    session.socket.sendBinaryMessage(QByteArray(5 * 1024 * 1024, '\0'));
    EXPECT_TRUE(session.waitForClose());
    EXPECT_EQ(session.socket.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
    expectOtherSessionsGoOn(engine);
}

// A web page can make a browser open a WebSocket to this computer or post a
// form to it, and can have a name of its own resolve to this computer; the
// engine answers none of them, and gives a session's place to none of them.
TEST(ParvoxProtocol, OnlyThisComputersProgramsAreServed)
{
    EngineProcess engine("max_sessions: 1");
    ASSERT_TRUE(engine.started());
    // The one place is taken: what is refused for coming from a web page is
    // refused before the engine looks for a place.
    RawSession taken(engine.baseUrl());
    taken.configure();

    const QByteArray port = QByteArray::number(engine.port());
    const QByteArray own = "Host: 127.0.0.1:" + port + "\r\n";
    const QByteArray upgrade = "GET /v1/audio/transcriptions/realtime HTTP/1.1\r\nUpgrade: websocket\r\n"
                               "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                               "Sec-WebSocket-Version: 13\r\n";
    const QByteArray form = "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.wav\"\r\n\r\nRIFF\r\n--B--\r\n";
    const QByteArray post = "POST /v1/audio/transcriptions HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B\r\n"
                            "Content-Length: " + QByteArray::number(form.size()) + "\r\n";
    const struct {
        const char *name;
        QByteArray request;
        int status;
    } cases[] = {
        {"the health probe", "GET /health HTTP/1.1\r\n" + own + "\r\n", 200},
        {"by the name localhost", "GET /health HTTP/1.1\r\nHost: localhost:" + port + "\r\n\r\n", 200},
        {"by the IPv6 loopback address", "GET /health HTTP/1.1\r\nHost: [::1]:" + port + "\r\n\r\n", 200},
        {"the name in capitals", "GET /health HTTP/1.1\r\nHost: LocalHost:" + port + "\r\n\r\n", 200},
        {"a name rebound to this computer", "GET /health HTTP/1.1\r\nHost: rebound.example:" + port + "\r\n\r\n", 403},
        {"without the port", "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 403},
        {"another port", "GET /health HTTP/1.1\r\nHost: 127.0.0.1:80\r\n\r\n", 403},
        {"no Host", "GET /health HTTP/1.1\r\n\r\n", 403},
        {"two Hosts", "GET /health HTTP/1.1\r\n" + own + own + "\r\n", 403},
        {"a page's request", "GET /health HTTP/1.1\r\n" + own + "Origin: https://page.example\r\n\r\n", 403},
        {"a sandboxed page's request", "GET /health HTTP/1.1\r\n" + own + "Origin: null\r\n\r\n", 403},
        {"a page's WebSocket", upgrade + own + "Origin: https://page.example\r\n\r\n", 403},
        {"a WebSocket by a rebound name", upgrade + "Host: rebound.example:" + port + "\r\n\r\n", 403},
        {"a page's form", post + own + "Origin: https://page.example\r\n\r\n" + form, 403},
        {"a form by a rebound name", post + "Host: rebound.example:" + port + "\r\n\r\n" + form, 403},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray answer = exchange(engine.port(), c.request);
        ASSERT_TRUE(answer.startsWith("HTTP/1.1 " + QByteArray::number(c.status) + ' ')) << answer.constData();
        if (c.status == 403) {
            EXPECT_TRUE(answer.endsWith("\r\n\r\nthe engine serves this computer's programs only")) << answer.constData();
        }
    }
    // A browser's own WebSocket, with the page's origin, gets no session.
    QWebSocket page(QStringLiteral("https://page.example"));
    bool pageConnected = false;
    QObject::connect(&page, &QWebSocket::connected, [&pageConnected] { pageConnected = true; });
    page.open(LiveSpeech::realtimeURL(engine.baseUrl()));
    EXPECT_TRUE(QTest::qWaitFor([&page] { return page.state() == QAbstractSocket::UnconnectedState; }, 20000));
    EXPECT_FALSE(pageConnected);

    // The session that held the place went on throughout.
    taken.send(LiveSpeech::commitText());
    EXPECT_EQ(taken.next().type, QStringLiteral("input_audio_buffer.committed"));
    EXPECT_FALSE(taken.closed);
}

TEST(ParvoxProtocol, HeadIsAnsweredWithTheHeadAlone)
{
    EngineProcess engine;
    ASSERT_TRUE(engine.started());
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(engine.port()) + "\r\n";
    const QByteArray get = exchange(engine.port(), "GET /health HTTP/1.1\r\n" + host + "\r\n");
    ASSERT_TRUE(get.startsWith("HTTP/1.1 200 ")) << get.constData();
    const QByteArray head = exchange(engine.port(), "HEAD /health HTTP/1.1\r\n" + host + "\r\n");
    // The same head as for GET, the body's length included, and nothing after it.
    EXPECT_EQ(head, get.left(get.indexOf("\r\n\r\n") + 4));
    EXPECT_TRUE(head.contains("\r\nContent-Length: 15\r\n")) << head.constData();
}

// A session nobody speaks on gives its place back: one that never sends its
// settings, and one that falls silent while the engine owes it nothing.
TEST(ParvoxProtocol, SessionsThatNeverSpeakOrFallSilentAreClosed)
{
    EngineProcess engine("max_sessions: 1\nsession_setup_ms: 400\nsession_silence_ms: 2500");
    ASSERT_TRUE(engine.started());

    RawSession unconfigured(engine.baseUrl());
    ASSERT_EQ(unconfigured.next().type, QStringLiteral("session.created"));
    const SpeechEvent setup = unconfigured.next();
    ASSERT_TRUE(setup.error.has_value()) << setup.type.toStdString();
    EXPECT_EQ(setup.error->message, QStringLiteral("No \"session.update\" came within 0.4 s; the session ends"));
    EXPECT_TRUE(unconfigured.waitForClose());
    EXPECT_EQ(unconfigured.socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);

    // Its place is free again; this session is closed once it says nothing.
    RawSession silent(engine.baseUrl());
    silent.configure();
    const SpeechEvent silence = silent.next();
    ASSERT_TRUE(silence.error.has_value()) << silence.type.toStdString();
    EXPECT_EQ(silence.error->message, QStringLiteral("Nothing came for 2.5 s; the session ends"));
    EXPECT_TRUE(silent.waitForClose());
    EXPECT_EQ(silent.socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);

    // One that keeps sending stays, however long; so does one waiting for
    // the engine to recognise what it sent, silent meanwhile.
    RawSession talking(engine.baseUrl());
    talking.configure();
    const QDeadlineTimer talk(6000);
    while (!talk.hasExpired() && !talking.closed) {
        talking.socket.sendBinaryMessage(QByteArray(3200, '\0'));
        QTest::qWait(250);
    }
    EXPECT_FALSE(talking.closed);
    const QByteArray speech = pcm(spokenSentence(0).samples);
    for (int i = 0; i < 3; ++i)
        talking.socket.sendBinaryMessage(speech);
    talking.send(LiveSpeech::commitText());
    SpeechEvent event;
    do
        event = talking.next();
    while (event.type.endsWith(QLatin1String(".delta")) || event.type.endsWith(QLatin1String(".completed")));
    EXPECT_EQ(event.type, QStringLiteral("input_audio_buffer.committed"));
    // Answered, it is the client's turn again.
    const SpeechEvent after = talking.next();
    ASSERT_TRUE(after.error.has_value()) << after.type.toStdString();
    EXPECT_EQ(after.error->message, QStringLiteral("Nothing came for 2.5 s; the session ends"));
    EXPECT_TRUE(talking.waitForClose());
    EXPECT_TRUE(engine.running());
}
