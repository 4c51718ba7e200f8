/*
 * Checks how closeWebSocket disposes of a socket handed over to it, depending on how far its
 * connection has got. A socket still connecting is dropped at once, and one already in a closing
 * handshake may finish it, but only up to the given limit. The tests hold a QPointer to see when
 * the socket is destroyed, and watch the other end to see what arrived.
 */
#include "speech/LiveSpeech.h"
#include "speech/WebSocketClose.h"
#include "SpeechEngineStandIn.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <gtest/gtest.h>

using namespace kolvi;
using namespace std::chrono_literals;
using Engine = kolvi::standin::SpeechEngineStandIn;
using Action = Engine::Action;

namespace {

// Returns while the connection is still being made; callers wait for the state they need. The
// proxy is switched off so that a system setting cannot come between the test and the local port.
std::unique_ptr<QWebSocket> openSocket(const QUrl &url)
{
    auto socket = std::make_unique<QWebSocket>();
    socket->setProxy(QNetworkProxy::NoProxy);
    socket->open(url);
    return socket;
}

} // namespace

TEST(WebSocketClose, ASocketThatNeverGotConnectedIsDroppedAtOnce)
{
    // A peer that takes the connection and never answers the upgrade.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    auto socket = openSocket(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(silent.serverPort())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.hasPendingConnections(); }, 10000));
    QTcpSocket *peer = silent.nextPendingConnection();
    // Bytes at the peer show that TCP is connected and the upgrade was sent, so the socket is now
    // waiting only for an answer that never comes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer->bytesAvailable() > 0; }, 10000)) << "the upgrade request";
    ASSERT_EQ(socket->state(), QAbstractSocket::ConnectingState);

    // Ownership moves away in the next call; the QPointer turns null once the socket is destroyed.
    QPointer<QWebSocket> handedOver = socket.get();
    // The limit of 60 s is far above the 10 s waited below, so the test fails if the limit is used
    // up on a socket that has no handshake to finish.
    closeWebSocket(std::move(socket), QWebSocketProtocol::CloseCodeGoingAway, 60s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return handedOver.isNull(); }, 10000)) << "waited for a handshake";
    EXPECT_TRUE(QTest::qWaitFor([&] { return peer->state() == QAbstractSocket::UnconnectedState; }, 10000));
}

TEST(WebSocketClose, AClosingHandshakeUnderWayIsLeftToFinishWithinTheLimit)
{
    // The generous limit leaves the handshake time to finish; the short one must run out, as the
    // engine does not read until after it.
    const struct {
        const char *name;
        std::chrono::milliseconds limit;
        bool engineReadsAgain;
    } cases[] = {
        {"the engine reads again", 60s, true},
        {"the engine never does", 300ms, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An engine that has stopped reading, and a client whose audio waits
        // for it: more than the system's buffers between the two hold.
        Engine engine;
        ASSERT_TRUE(engine.listen());
        Engine::Script script;
        script.onOpen = {Action::event("session.created"), Action::stopReading()};
        engine.setScript(script);
        auto socket = openSocket(LiveSpeech::realtimeURL(engine.baseUrl()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return socket->state() == QAbstractSocket::ConnectedState; }, 10000));
        // 16 MiB, or 16,777,216 bytes.
        const QByteArray audio(16 * 1024 * 1024, '\x01');
        socket->sendBinaryMessage(audio);
        ASSERT_TRUE(QTest::qWaitFor([&] { return engine.bytesWaiting() > 0; }, 10000));

        // The engine closes; the client's answer waits behind the audio.
        engine.act({Action::closeAndWait(1000)});
        ASSERT_TRUE(QTest::qWaitFor([&] { return socket->state() == QAbstractSocket::ClosingState; }, 10000));
        // Unsent bytes prove that the handshake is really stuck behind the audio when the socket
        // is handed over.
        ASSERT_GT(socket->bytesToWrite(), 0);

        QPointer<QWebSocket> handedOver = socket.get();
        QElapsedTimer clock;
        // Started before the handover, so the measured time cannot come out shorter than the
        // limit.
        clock.start();
        closeWebSocket(std::move(socket), QWebSocketProtocol::CloseCodeGoingAway, c.limit);
        if (c.engineReadsAgain) {
            engine.resumeReading();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !engine.sessionOpen(); }, 20000));
            // All the audio arrives first, and then the client's answer with the engine's own
            // 1000, not the GoingAway code (1001) passed to closeWebSocket.
            EXPECT_EQ(engine.audioBytes(), audio.size());
            EXPECT_EQ(engine.closeCode(), 1000) << "the answer to the engine's close";
            EXPECT_TRUE(QTest::qWaitFor([&] { return handedOver.isNull(); }, 10000));
        } else {
            // Given up at the limit: the engine finds the connection dropped.
            ASSERT_TRUE(QTest::qWaitFor([&] { return handedOver.isNull(); }, 20000));
            EXPECT_GE(clock.elapsed(), 300);
            engine.resumeReading();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !engine.sessionOpen(); }, 20000));
            // Some audio was still unsent when the socket was dropped, and the close frame queued
            // behind it was lost too, hence no code.
            EXPECT_LT(engine.audioBytes(), audio.size());
            EXPECT_EQ(engine.closeCode(), std::nullopt);
        }
    }
}
