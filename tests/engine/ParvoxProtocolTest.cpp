// The built speech engine answers misuse of its realtime protocol with an
// "error" event and goes on with the session.

#include "EngineProcess.h"
#include "speech/LiveSpeech.h"
#include "speech/SpeechEvent.h"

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
