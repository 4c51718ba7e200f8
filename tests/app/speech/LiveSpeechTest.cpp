/*
 * Runs LiveSpeech sessions against a scripted engine inside the test process and compares what
 * both ends saw. A test usually sets the engine's script, connects through the fixture, appends
 * numbered audio blocks and then finishes or cancels. The engine's messages, requests and close
 * code show what was sent, while a shared Log holds the events and failures the two handlers
 * received. The rule checked throughout is that a failure before the session is connected comes
 * out of connect alone, a later one goes to the failure handler once and is thrown again by
 * finish, and a cancellation is never reported.
 */
#include "async/LoopbackGuard.h"
#include "async/OperationCancelled.h"
#include "FakePortListeners.h"
#include "Settle.h"
#include "speech/LiveSpeech.h"
#include "speech/SpeechFailure.h"
#include "speech/URLSpeechSocket.h"
#include "SpeechEngineStandIn.h"

#include "json/JsonReader.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace kolvi;
using namespace kolvi::testing;
using namespace std::chrono_literals;
using Engine = kolvi::standin::SpeechEngineStandIn;
using Action = Engine::Action;

namespace {

// Compared word for word with the session's failure, so a change to the message in LiveSpeech has
// to be made here too.
const QString fellBehind = QStringLiteral(
    "The speech engine fell behind the recording. Live transcription stopped; retry from saved audio after the "
    "meeting.");
const QString finishTimedOut =
    QStringLiteral("Speech engine did not finish in time. Retry transcription from saved audio.");

// What a session handed to its two handlers. Failures may come from any
// thread; events come on the test's thread.
struct Log {
    QList<SpeechEvent> events;
    // Guards failures only. The events list is read and written without it, which holds as long as
    // events stay on the test's thread.
    std::mutex lock;
    std::vector<std::exception_ptr> failures;

    // Hands out a copy taken under the lock, so a test can poll it and look through the result
    // while another thread may still be adding a failure.
    std::vector<std::exception_ptr> reported()
    {
        std::lock_guard guard(lock);
        return failures;
    }

    QStringList eventTypes() const
    {
        QStringList types;
        for (const SpeechEvent &event : events)
            types.append(event.type);
        return types;
    }
};

// A free coroutine with by-value parameters, because these are kept in the coroutine's own frame.
// A lambda's captures stay in the lambda object and could be gone before the coroutine ends.
QCoro::Task<void> logEvent(std::shared_ptr<Log> log, SpeechEvent event)
{
    log->events.append(std::move(event));
    co_return;
}

// Borrows Settled's own way of turning an exception into text, so reported failures and thrown
// ones can be compared as strings. The result is dereferenced unchecked, so the argument must hold
// an exception.
QString messageOf(std::exception_ptr error)
{
    return *Settled<Done>{std::nullopt, std::move(error)}.failure();
}

// A block of PCM whose first four bytes number it.
QByteArray block(quint32 number, qsizetype size = 3200)
{
    // The rest of the block is filled with a byte derived from the number, so a comparison also
    // notices mixed-up contents. Block 300 is filled with 49 (300 - 251) and begins with the bytes
    // 2C 01 00 00. The size must be at least 4, or writing the number runs past the end.
    QByteArray bytes(size, static_cast<char>(number % 251));
    qToLittleEndian(number, bytes.data());
    return bytes;
}

// Undoes block(): reads the number back from the first four bytes, without checking that there are
// that many.
quint32 numberOf(const QByteArray &block)
{
    return qFromLittleEndian<quint32>(block.constData());
}

// GoogleTest builds a new fixture for each test, so every test starts with its own engine and an
// empty log. Tests with several rounds replace the log between them, and a late report from an
// earlier session then still lands in the earlier log.
struct LiveSpeechSession : ::testing::Test {
    Engine engine;
    std::shared_ptr<Log> log = std::make_shared<Log>();

    // The engine has to listen before a session is made, since the session's address comes from
    // baseUrl(). A fatal failure here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(engine.listen()); }

    // Builds the session directly on a socket, without the check of who owns the port. Callers
    // override single limits by name, as in {.finishTimeout = 300ms}, and the others keep their
    // defaults.
    std::shared_ptr<LiveSpeech> session(LiveSpeech::Limits limits = {})
    {
        return LiveSpeech::create(std::make_unique<URLSpeechSocket>(LiveSpeech::realtimeURL(engine.baseUrl())),
                                  limits);
    }

    // `alsoOnError` runs inside the failure handler.
    QCoro::Task<void> connect(const std::shared_ptr<LiveSpeech> &live, std::function<void()> alsoOnError = {})
    {
        // The handlers capture this copy and not the fixture, so they keep writing to the log that
        // was current at connect time, even after a test has put a new one in its place.
        std::shared_ptr<Log> events = log;
        return live->connect([events](SpeechEvent event) { return logEvent(events, std::move(event)); },
                             [events, alsoOnError](std::exception_ptr error) {
                                 // Runs before the failure is stored and before the log's lock is
                                 // taken. Once reported() is no longer empty, the extra callback
                                 // has therefore already finished, and it may itself read the log.
                                 if (alsoOnError)
                                     alsoOnError();
                                 std::lock_guard guard(events->lock);
                                 events->failures.push_back(std::move(error));
                             });
    }

    // The binary messages the engine kept, by their numbers.
    std::vector<quint32> blocksReceived() const
    {
        // Text messages such as the session update and the commit are skipped. The order of
        // arrival is kept, so the result can be checked for gaps.
        std::vector<quint32> numbers;
        for (const Engine::Message &message : engine.messages()) {
            if (message.binary)
                numbers.push_back(numberOf(message.data));
        }
        return numbers;
    }

    // A connected session whose engine has stopped reading.
    std::shared_ptr<LiveSpeech> connectedToAStalledEngine(std::function<void()> alsoOnError = {})
    {
        Engine::Script stalls;
        // The order matters: the engine first confirms the session, so that connect succeeds, and
        // only then stops reading. Whatever the client sends afterwards piles up.
        stalls.onSessionUpdate = {Action::event("session.updated"), Action::stopReading()};
        engine.setScript(stalls);
        const auto live = session();
        // GoogleTest's ASSERT macros need a function returning void, so this can only be an
        // EXPECT. Callers check the phase themselves before they go on.
        EXPECT_EQ(settle(connect(live, std::move(alsoOnError))).failure(), std::nullopt);
        return live;
    }

    bool engineSawClose(int code)
    {
        // Waits up to ten seconds for a close code and reads it only if one came. False can mean
        // either that the engine saw no close or that it saw a different code.
        return QTest::qWaitFor([&] { return engine.closeCode().has_value(); }, 10000) && *engine.closeCode() == code;
    }
};

} // namespace

TEST(LiveSpeech, RealtimeAddressKeepsHostAndPort)
{
    // The base address gives only its host, its port and the choice of scheme: https becomes wss,
    // and the other schemes here become ws. Its own path is replaced, so /api/v2 disappears and a
    // trailing slash doesn't turn into two.
    const struct {
        const char *base;
        const char *expected;
    } cases[] = {
        {"http://127.0.0.1:17863", "ws://127.0.0.1:17863/v1/audio/transcriptions/realtime"},
        {"http://127.0.0.1:17863/", "ws://127.0.0.1:17863/v1/audio/transcriptions/realtime"},
        {"https://engine.local:8443/api/v2", "wss://engine.local:8443/v1/audio/transcriptions/realtime"},
        {"ftp://localhost", "ws://localhost/v1/audio/transcriptions/realtime"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(LiveSpeech::realtimeURL(QUrl(QString::fromUtf8(c.base))), QUrl(QString::fromUtf8(c.expected)))
            << c.base;
    }
    // Pins the length of the compact JSON that the next test spells out in full. A single added
    // space would make it 129.
    EXPECT_EQ(LiveSpeech::sessionUpdateText().size(), 128);
}

TEST_F(LiveSpeechSession, SendsTheProtocolAndDeliversEveryEventInOrder)
{
    Engine::Script script;
    // A partial result in a binary frame while audio comes in, then the
    // final ones once the audio is committed.
    script.afterAudioBlock[2] = {Action::binary(R"({"type":"transcript.text.delta","delta":"hel"})")};
    // The unknown key in the completed event must not make it unreadable. The last event follows
    // the acknowledgement, which is what ends finish, so it has to be missing from the log below.
    script.onCommit = {
        Action::event("transcript.text.delta"),
        Action::text(R"({"type":"transcript.text.completed","transcript":"hello there","audio_processed":1.5,)"
                     R"("words":[{"word":"hello","start":0.1,"end":0.5,"speaker":0},)"
                     R"({"word":"there","start":0.5,"end":0.9,"speaker":0}],"unknown":{}})"),
        Action::event("input_audio_buffer.committed"),
        Action::event("after.the.acknowledgement"),
    };
    engine.setScript(script);

    const auto live = session();
    live->append(block(99)); // before connect: dropped
    ASSERT_EQ(settle(connect(live)).failure(), std::nullopt);
    EXPECT_EQ(live->phase(), LiveSpeech::Phase::Connected);
    // The blocks are 1000, 2000 and 3000 bytes long, so two blocks joined into one message or one
    // block split in two would show up in the comparison.
    for (quint32 n = 1; n <= 3; ++n)
        live->append(block(n, 1000 * n));
    ASSERT_EQ(settle(live->finish()).failure(), std::nullopt);
    EXPECT_EQ(live->phase(), LiveSpeech::Phase::Closed);
    live->append(block(100)); // after the end: dropped

    // The close is the last thing the client sends, so waiting for it first makes sure the
    // engine's list of messages is complete before it is compared.
    ASSERT_TRUE(engineSawClose(1001));
    // Each entry is the binary flag and the data. Blocks 99 and 100 are absent because they were
    // appended outside the connected phase.
    const QList<Engine::Message> expected = {
        {false, QByteArrayLiteral(R"({"type":"session.update","session":{"sample_rate":16000,"word_timestamps":true,)"
                                  R"("speaker_diarization":true,"endpointing_ms":800}})")},
        {true, block(1, 1000)},
        {true, block(2, 2000)},
        {true, block(3, 3000)},
        {false, QByteArrayLiteral(R"({"type":"input_audio_buffer.commit"})")},
    };
    EXPECT_EQ(engine.messages(), expected);
    ASSERT_EQ(engine.requests().size(), 1);
    EXPECT_EQ(engine.requests().first().target, QByteArray(Engine::realtimePath));

    EXPECT_EQ(log->eventTypes(),
              (QStringList{QStringLiteral("transcript.text.delta"), QStringLiteral("transcript.text.delta"),
                           QStringLiteral("transcript.text.completed"), QStringLiteral("input_audio_buffer.committed")}));
    // This delta came in a binary frame, so engine events are parsed the same way whichever kind
    // of frame carries them.
    EXPECT_EQ(log->events[0].delta, QStringLiteral("hel"));
    const SpeechEvent &final = log->events[2];
    EXPECT_EQ(final.transcript, QStringLiteral("hello there"));
    EXPECT_EQ(final.audio_processed, 1.5);
    ASSERT_TRUE(final.words);
    EXPECT_EQ(final.words->at(1), (TranscriptWord{QStringLiteral("there"), 0.5, 0.9, 0}));
    EXPECT_TRUE(log->reported().empty());
}

TEST_F(LiveSpeechSession, FinishWithoutAudioSendsOnlyTheCommit)
{
    const auto live = session();
    ASSERT_EQ(settle(connect(live)).failure(), std::nullopt);
    ASSERT_EQ(settle(live->finish()).failure(), std::nullopt);
    // The first message is the session update from the handshake and the second is the commit. No
    // empty audio message goes out between them.
    ASSERT_EQ(engine.messages().size(), 2);
    EXPECT_EQ(engine.messages()[1].data, LiveSpeech::commitText());
    EXPECT_EQ(log->eventTypes(), QStringList{QStringLiteral("input_audio_buffer.committed")});
}

TEST_F(LiveSpeechSession, IsUsedOnce)
{
    const auto fresh = session();
    // A finish that comes too early fails without using up the session: it stays Idle, and the
    // connect below still works.
    EXPECT_EQ(settle(fresh->finish()).failure(), QStringLiteral("No active speech session to finish"));
    EXPECT_EQ(fresh->phase(), LiveSpeech::Phase::Idle);

    ASSERT_EQ(settle(connect(fresh)).failure(), std::nullopt);
    EXPECT_EQ(settle(connect(fresh)).failure(), QStringLiteral("Speech session has already been used"));
    EXPECT_EQ(fresh->phase(), LiveSpeech::Phase::Connected) << "a refused second connect changes nothing";
    ASSERT_EQ(settle(fresh->finish()).failure(), std::nullopt);
    EXPECT_EQ(engine.sessionCount(), 1) << "never reconnects";

    // A session that failed reports that failure from then on.
    Engine::Script silent;
    // The handshake expects session.created first, so this event fails the connect at once and no
    // time-out has to pass.
    silent.onOpen = {Action::event("hello")};
    engine.setScript(silent);
    const auto failed = session();
    EXPECT_EQ(settle(connect(failed)).failure(), QStringLiteral("Speech session did not start"));
    // The second attempt repeats the stored failure. The "already been used" message is for a
    // session that has not failed.
    EXPECT_EQ(settle(connect(failed)).failure(), QStringLiteral("Speech session did not start"));
    EXPECT_EQ(settle(failed->finish()).failure(), QStringLiteral("Speech session did not start"));
    EXPECT_TRUE(log->reported().empty());
}

TEST_F(LiveSpeechSession, HandshakeFailuresAreThrownNotReported)
{
    const QString closed = QStringLiteral("The speech engine closed the connection.");
    struct Case {
        const char *name;
        QList<Action> onOpen;
        QList<Action> onSessionUpdate;
        // Left empty where the text comes from the socket or the JSON reader and is not the
        // session's own wording.
        std::optional<QString> failure; // nothing: any failure but the time-out
        // False where the engine ends the connection itself, since the client then has no
        // going-away close to send.
        bool engineSeesGoingAway;
    };
    // The two action lists are what the engine does on open and after the session update. An empty
    // list means it stays silent at that step, so the first two cases stall at different points
    // and must give the same time-out.
    const QList<Case> cases = {
        {"silence", {}, {}, QStringLiteral("Speech engine setup timed out. Audio can still be recorded locally."), true},
        {"silence after the update", {Action::event("session.created")}, {},
         QStringLiteral("Speech engine setup timed out. Audio can still be recorded locally."), true},
        {"another first event", {Action::event("session.updated")}, {}, QStringLiteral("Speech session did not start"),
         true},
        {"another second event", {Action::event("session.created")}, {Action::event("session.created")},
         QStringLiteral("Speech settings were rejected"), true},
        {"an error with a message", {Action::text(R"({"type":"error","error":{"message":"No model loaded"}})")}, {},
         QStringLiteral("No model loaded"), true},
        {"an error without one", {Action::event("session.created")}, {Action::event("error")},
         QStringLiteral("Speech engine rejected the request"), true},
        {"an early close", {Action::close(1011)}, {}, closed, false},
        {"a dropped connection", {Action::abort()}, {}, std::nullopt, false},
        {"not JSON", {Action::text("session.created")}, {}, std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Engine::Script script;
        script.onOpen = c.onOpen;
        script.onSessionUpdate = c.onSessionUpdate;
        engine.setScript(script);
        // A short limit keeps the silent cases quick. The other cases have to fail for their own
        // reason before it runs out.
        const auto live = session({.handshakeTimeout = 400ms});
        QElapsedTimer clock;
        clock.start();
        const auto outcome = settle(connect(live));
        ASSERT_TRUE(outcome.error);
        if (c.failure) {
            EXPECT_EQ(outcome.failure(), c.failure);
        } else {
            EXPECT_NE(outcome.failure(), QStringLiteral("Speech engine setup timed out. Audio can still be recorded locally."));
        }
        EXPECT_EQ(live->phase(), LiveSpeech::Phase::Closed);
        // finish on a session that never connected throws the failure connect threw, not the "No
        // active speech session" message of an idle one.
        EXPECT_EQ(settle(live->finish()).failure(), outcome.failure()) << "the first failure stays";
        if (c.engineSeesGoingAway) {
            EXPECT_TRUE(engineSawClose(1001));
        }
    }
    // The log is shared by the whole loop, so this covers every case: a failed handshake reaches
    // the caller through connect and must not reach the failure handler as well.
    EXPECT_TRUE(log->reported().empty());
    EXPECT_TRUE(log->events.empty());
}

TEST_F(LiveSpeechSession, AnEngineThatIsNotThereFailsTheConnectAtOnce)
{
    // Listening briefly and closing again yields a port number that was free a moment ago and that
    // nobody answers on now.
    QTcpServer gone;
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
    const QUrl base(QStringLiteral("http://127.0.0.1:%1").arg(gone.serverPort()));
    gone.close();
    const auto live = LiveSpeech::create(std::make_unique<URLSpeechSocket>(LiveSpeech::realtimeURL(base)), {});
    const auto outcome = settle(connect(live));
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.threw<SpeechFailure>());
    // The refused connection itself must be the failure. Seeing the time-out text would mean the
    // session had sat out the handshake limit.
    EXPECT_NE(outcome.failure(), QStringLiteral("Speech engine setup timed out. Audio can still be recorded locally."));
}

TEST_F(LiveSpeechSession, AnEnginePortOfAnotherUserIsSentNothing)
{
    auto listeners = std::make_shared<FakePortListeners>();
    const int port = engine.baseUrl().port();
    listeners->owners[static_cast<quint16>(port)] = ListenerOwner::OtherUser;
    // This create() takes the base address and the port check, unlike the fixture's session(),
    // which passes a ready-made socket.
    const auto refused = LiveSpeech::create(engine.baseUrl(), listeners);
    const auto outcome = settle(connect(refused));
    EXPECT_TRUE(outcome.threw<SpeechFailure>());
    EXPECT_EQ(outcome.failure(),
              LoopbackGuard::refusalMessage(port));
    EXPECT_EQ(refused->phase(), LiveSpeech::Phase::Closed);
    // Gives a connection that should not exist time to show up. Without the wait, the two zero
    // checks could pass simply by being too early.
    QTest::qWait(100);
    EXPECT_TRUE(engine.requests().isEmpty());
    EXPECT_EQ(engine.sessionCount(), 0);
    EXPECT_TRUE(log->reported().empty());

    // Only the owner changes and the same port now works, which shows that the refusal above came
    // from the ownership check and not from the address or the engine.
    listeners->owners[static_cast<quint16>(port)] = ListenerOwner::CurrentUser;
    const auto own = LiveSpeech::create(engine.baseUrl(), listeners);
    ASSERT_EQ(settle(connect(own)).failure(), std::nullopt);
    EXPECT_EQ(settle(own->finish()).failure(), std::nullopt);
    EXPECT_EQ(engine.sessionCount(), 1);
}

TEST_F(LiveSpeechSession, ARedirectIsNotFollowed)
{
    // The target is the engine's own realtime path with a query added, so a client that followed
    // the redirect would be seen as a second request.
    engine.setRealtimeRedirect("/v1/audio/transcriptions/realtime?elsewhere");
    const auto live = session({.handshakeTimeout = 5s});
    const auto outcome = settle(connect(live));
    ASSERT_TRUE(outcome.error);
    EXPECT_NE(outcome.failure(), QStringLiteral("Speech engine setup timed out. Audio can still be recorded locally."));
    QTest::qWait(100);
    EXPECT_EQ(engine.requests().size(), 1);
    EXPECT_EQ(engine.sessionCount(), 0);
}

TEST_F(LiveSpeechSession, AnEngineFailureDuringTheRecordingIsReportedOnceAndThrownByFinish)
{
    struct Case {
        const char *name;
        QList<Action> actions;
        std::optional<QString> failure;
        bool engineSeesGoingAway;
    };
    const QList<Case> cases = {
        {"an error event", {Action::text(R"({"type":"error","error":{"message":"Decoder crashed"}})")},
         QStringLiteral("Decoder crashed"), true},
        {"an error event without an error object", {Action::event("error")},
         QStringLiteral("Speech engine rejected the request"), true},
        {"an unreadable event", {Action::text(R"({"type":7})")}, std::nullopt, true},
        {"a close", {Action::close(1000)}, QStringLiteral("The speech engine closed the connection."), false},
        {"a dropped connection", {Action::abort()}, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log = std::make_shared<Log>();
        Engine::Script script;
        // The delta goes out just before the failing action, so each case also checks that an
        // event ahead of the failure is still delivered and that nothing is delivered after it.
        script.afterAudioBlock[2] = QList<Action>{Action::event("transcript.text.delta")} + c.actions;
        engine.setScript(script);
        const auto live = session();
        ASSERT_EQ(settle(connect(live)).failure(), std::nullopt);
        for (quint32 n = 1; n <= 5; ++n)
            live->append(block(n));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !log->reported().empty(); }, 10000));
        // Leaves time for a second report to arrive, so that the count of one below means
        // something.
        QTest::qWait(50);
        const auto reported = log->reported();
        ASSERT_EQ(reported.size(), 1u);
        if (c.failure) {
            EXPECT_EQ(messageOf(reported.front()), *c.failure);
        }
        EXPECT_EQ(log->eventTypes(), QStringList{QStringLiteral("transcript.text.delta")});
        EXPECT_EQ(live->phase(), LiveSpeech::Phase::Closed);
        live->append(block(6));
        // The handler's failure and the one finish throws must read the same, and calling finish
        // must not report it again.
        EXPECT_EQ(settle(live->finish()).failure(), messageOf(reported.front()));
        EXPECT_EQ(log->reported().size(), 1u);
        if (c.engineSeesGoingAway) {
            EXPECT_TRUE(engineSawClose(1001));
        }
    }
}

TEST_F(LiveSpeechSession, AnErrorRightBehindTheHandshakeIsReportedNotAlsoThrown)
{
    // The engine sends its error in the same breath as "session.updated".
    Engine::Script script;
    script.onSessionUpdate = {Action::event("session.updated"),
                              Action::text(R"({"type":"error","error":{"message":"Boom"}})")};
    engine.setScript(script);
    const auto live = session();
    // By the time the error is handled, session.updated has already completed the handshake. So
    // connect succeeds, and the error counts as a failure of a running session.
    EXPECT_EQ(settle(connect(live)).failure(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log->reported().empty(); }, 10000));
    QTest::qWait(50);
    ASSERT_EQ(log->reported().size(), 1u);
    EXPECT_EQ(messageOf(log->reported().front()), QStringLiteral("Boom"));
    EXPECT_EQ(settle(live->finish()).failure(), QStringLiteral("Boom"));
}

TEST_F(LiveSpeechSession, FinishFailsAfterTheIdleLimitOrTheOverallCap)
{
    // An engine that never acknowledges and says nothing.
    Engine::Script silent;
    // An unchanged script acknowledges the commit, as the test without audio relies on. Clearing
    // the list leaves finish waiting with nothing to reset its idle limit.
    silent.onCommit = {};
    engine.setScript(silent);
    auto live = session({.finishTimeout = 300ms});
    ASSERT_EQ(settle(connect(live)).failure(), std::nullopt);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(settle(live->finish()).failure(), finishTimedOut);
    EXPECT_GE(clock.elapsed(), 300);
    ASSERT_EQ(log->reported().size(), 1u);
    EXPECT_EQ(messageOf(log->reported().front()), finishTimedOut);
    EXPECT_TRUE(engineSawClose(1001));

    // An engine that stays busy: an event every 100 ms keeps the idle limit
    // from firing, and the cap ends it.
    log = std::make_shared<Log>();
    Engine::Script busy;
    busy.onCommit = {};
    // Forty rounds of 100 ms make about four seconds of events. Each gap is well under the 400 ms
    // idle limit, and the whole outlasts the 1200 ms cap, so only the cap can end the finish.
    for (int i = 0; i < 40; ++i)
        busy.onCommit += {Action::wait(100ms), Action::event("transcript.text.delta")};
    engine.setScript(busy);
    live = session({.finishTimeout = 400ms, .finishCap = 1200ms});
    ASSERT_EQ(settle(connect(live)).failure(), std::nullopt);
    clock.restart();
    EXPECT_EQ(settle(live->finish()).failure(), finishTimedOut);
    EXPECT_GE(clock.elapsed(), 1200);
    // About twelve events fit into 1200 ms. Asking for six leaves room for a slow machine and
    // still shows that events kept arriving while finish waited.
    EXPECT_GE(log->events.size(), 6);
    ASSERT_EQ(log->reported().size(), 1u);
    EXPECT_EQ(messageOf(log->reported().front()), finishTimedOut);
}

TEST_F(LiveSpeechSession, AnEngineThatClosesInsteadOfAcknowledgingFailsTheFinishAtOnce)
{
    Engine::Script closes;
    closes.onCommit = {Action::event("transcript.text.completed"), Action::close(1000)};
    engine.setScript(closes);
    const auto live = session(); // the idle limit is 30 s
    ASSERT_EQ(settle(connect(live)).failure(), std::nullopt);
    live->append(block(1));
    QElapsedTimer clock;
    clock.start();
    const auto outcome = settle(live->finish());
    // Far below the idle limit, so the close itself must have ended the finish.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(outcome.failure(), QStringLiteral("The speech engine closed the connection."));
    EXPECT_EQ(log->eventTypes(), QStringList{QStringLiteral("transcript.text.completed")});
    ASSERT_EQ(log->reported().size(), 1u);
    EXPECT_EQ(messageOf(log->reported().front()), outcome.failure());
}

TEST_F(LiveSpeechSession, CancelEndsTheSessionQuietly)
{
    // While connecting: the engine never starts the session.
    Engine::Script silent;
    silent.onOpen = {};
    silent.onCommit = {};
    engine.setScript(silent);
    auto live = session();
    // The timer is set before settle, because settle does not return until connect is over. The
    // lambda holds its own reference, so the session is still there when it fires.
    QTimer::singleShot(100ms, [live] { live->cancel(); });
    auto outcome = settle(connect(live));
    EXPECT_TRUE(outcome.threw<OperationCancelled>());

    // While finishing: the engine never acknowledges.
    Engine::Script neverAcknowledges;
    neverAcknowledges.onCommit = {};
    engine.setScript(neverAcknowledges);
    // A session can be used only once, so the second half needs a new one. The log is the same, so
    // the check at the end covers both cancellations.
    live = session();
    ASSERT_EQ(settle(connect(live)).failure(), std::nullopt);
    live->append(block(1));
    QTimer::singleShot(100ms, [live] { live->cancel(); });
    outcome = settle(live->finish());
    EXPECT_TRUE(outcome.threw<OperationCancelled>());
    EXPECT_TRUE(engineSawClose(1001));
    EXPECT_TRUE(log->reported().empty());
    EXPECT_EQ(live->phase(), LiveSpeech::Phase::Closed);
}

TEST_F(LiveSpeechSession, AnEngineThatStopsReadingFallsBehindAfter128WaitingBlocks)
{
    // Declared ahead of the call because the handler refers to it. The handler first runs once the
    // recorder has overfilled the queue, and by then the variable has been assigned.
    std::shared_ptr<LiveSpeech> live;
    // The handler runs without the session's lock held: it may use the session.
    live = connectedToAStalledEngine([&live] {
        // If the session called its handler with its own lock held, this call could block forever.
        // The phase check shows that the session is already closed when the handler runs.
        live->append(block(0));
        EXPECT_EQ(live->phase(), LiveSpeech::Phase::Closed);
    });
    ASSERT_EQ(live->phase(), LiveSpeech::Phase::Connected);

    // The recorder's thread appends big blocks until the session gives up.
    std::atomic<bool> stop{false};
    std::atomic<quint32> appended{0};
    std::thread recorder([&] {
        // The upper bound ends the thread even if the session never gives up. 20000 blocks of 64
        // KiB are 1250 MiB, far more than the connection can be expected to hold.
        for (quint32 n = 0; n < 20000 && !stop; ++n) {
            live->append(block(n, 64 * 1024));
            appended = n + 1;
            std::this_thread::sleep_for(100us);
        }
    });
    // The result is kept and checked only after the join. A failed ASSERT returns from the test at
    // once, and destroying a thread that has not been joined ends the whole process.
    const bool failed = QTest::qWaitFor([&] { return !log->reported().empty(); }, 60000);
    // Blocks after the failure are dropped without error.
    QTest::qWait(50);
    stop = true;
    recorder.join();
    ASSERT_TRUE(failed);
    const auto reported = log->reported();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(messageOf(reported.front()), fellBehind);
    EXPECT_EQ(live->phase(), LiveSpeech::Phase::Closed);
    EXPECT_EQ(settle(live->finish()).failure(), fellBehind);

    // Once the engine reads again it finds the blocks that were sent, in
    // order, and then the close: the 128 waiting blocks never went out.
    engine.resumeReading();
    ASSERT_TRUE(engineSawClose(1001));
    const std::vector<quint32> received = blocksReceived();
    ASSERT_FALSE(received.empty());
    // Numbering began at 0, so the position has to equal the number. This catches a lost, repeated
    // or reordered block among those sent.
    for (std::size_t i = 0; i < received.size(); ++i)
        ASSERT_EQ(received[i], i);
    // Counts the blocks that were sent, the 128 left waiting and the one that found the queue
    // full. If 40 had arrived, at least 169 must have been appended. Less-or-equal is needed
    // because the recorder goes on for a while after the failure.
    EXPECT_LE(received.size() + LiveSpeech::queueCapacity + 1, appended.load());
    EXPECT_EQ(log->reported().size(), 1u);
}

TEST_F(LiveSpeechSession, ConcurrentFailuresAreReportedExactlyOnce)
{
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        log = std::make_shared<Log>();
        const auto live = connectedToAStalledEngine();
        ASSERT_EQ(live->phase(), LiveSpeech::Phase::Connected);

        // Several capture threads run into the full queue while the engine
        // sends an error and the owner cancels.
        std::atomic<bool> stop{false};
        std::vector<std::thread> recorders;
        for (int t = 0; t < 4; ++t) {
            // The thread index is captured by value, since the loop changes it while the threads
            // run. The rest is shared by reference and outlives the join.
            recorders.emplace_back([&, t] {
                // Each thread gets its own series of numbers: thread 1 appends 1, 5, 9 and so on.
                for (quint32 n = 0; n < 20000 && !stop; ++n)
                    live->append(block(n * 4 + static_cast<quint32>(t), 64 * 1024));
            });
        }
        // The delay grows from 0 to 75 ms over the rounds, which shifts whether the full queue or
        // the engine's error comes first. Odd rounds add a cancel after 5, 15 or 25 ms.
        QTest::qWait(round * 15);
        engine.act({Action::text(R"({"type":"error","error":{"message":"Engine overloaded"}})")});
        if (round % 2 == 1)
            QTimer::singleShot(round * 5, [live] { live->cancel(); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return live->phase() == LiveSpeech::Phase::Closed; }, 60000));
        QTest::qWait(50);
        stop = true;
        for (std::thread &recorder : recorders)
            recorder.join();

        const auto reported = log->reported();
        // Which cause wins is left to timing, so finish is asked for the outcome the session
        // settled on, and the log is then judged against that.
        const auto finish = settle(live->finish());
        ASSERT_TRUE(finish.error);
        if (finish.threw<OperationCancelled>()) {
            EXPECT_TRUE(reported.empty()) << "a cancellation is never reported";
        } else {
            ASSERT_EQ(reported.size(), 1u);
            EXPECT_EQ(messageOf(reported.front()), finish.failure()) << "the first failure is the one reported";
            EXPECT_TRUE(finish.failure() == fellBehind || finish.failure() == QStringLiteral("Engine overloaded"));
        }
        engine.resumeReading();
    }
}

TEST_F(LiveSpeechSession, BlocksFromTheCaptureThreadArriveInOrderWhileFinishing)
{
    const auto live = session();
    ASSERT_EQ(settle(connect(live)).failure(), std::nullopt);
    std::atomic<quint32> appended{0};
    std::thread recorder([&] {
        for (quint32 n = 0; n < 100; ++n) {
            live->append(block(n));
            appended = n + 1;
            std::this_thread::sleep_for(200us);
        }
    });
    // Waits until audio is really flowing, so that finish starts while the recorder is still
    // appending.
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.audioBlocks() >= 20; }, 10000));
    const auto outcome = settle(live->finish());
    recorder.join();
    EXPECT_EQ(outcome.failure(), std::nullopt);
    // Blocks appended once finishing began are dropped; the rest went out
    // in order, before the commit.
    const std::vector<quint32> received = blocksReceived();
    // How many of the 100 blocks got in before finishing began depends on timing. At least the 20
    // already seen must be there, and what did arrive must run from 0 without a gap.
    ASSERT_GE(received.size(), 20u);
    for (std::size_t i = 0; i < received.size(); ++i)
        ASSERT_EQ(received[i], i);
    // The commit has to be the very last message, since audio sent after it would not belong to
    // what was committed.
    EXPECT_EQ(engine.messages().last().data, LiveSpeech::commitText());
    EXPECT_TRUE(log->reported().empty());
}

TEST_F(LiveSpeechSession, AnEngineThatClosesRightBehindTheAcknowledgementGetsAnAnswer)
{
    // The engine ends the connection as the protocol has it: its close
    // message comes right behind the acknowledgement, and it waits for the
    // client's. Right behind it in the same write, or an instant later, when
    // the session may already be closing the connection itself.
    const struct {
        const char *name;
        QList<Action> onCommit;
    } cases[] = {
        {"at once", {Action::event("input_audio_buffer.committed"), Action::closeAndWait(1000)}},
        {"a moment later",
         {Action::event("input_audio_buffer.committed"), Action::wait(2ms), Action::closeAndWait(1000)}},
    };
    for (const auto &c : cases) {
        // The outcome depends on which side's close is quicker, so each case is repeated to meet
        // both orders.
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(::testing::Message() << c.name << ", round " << round);
            log = std::make_shared<Log>();
            Engine::Script script;
            script.onCommit = c.onCommit;
            engine.setScript(script);
            // Taken before the connect, so the wait below can tell this round's session from those
            // of earlier rounds.
            const int sessions = engine.sessionCount();
            auto live = session();
            ASSERT_EQ(settle(connect(live)).failure(), std::nullopt);
            live->append(block(1));
            EXPECT_EQ(settle(live->finish()).failure(), std::nullopt) << "the close behind it fails nothing";
            // Lets go of the test's reference right after finish, so the exchange of closes has to
            // complete without the test holding the session.
            live.reset();
            EXPECT_EQ(log->eventTypes(), QStringList{QStringLiteral("input_audio_buffer.committed")});
            EXPECT_TRUE(log->reported().empty());
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return engine.sessionCount() == sessions + 1 && !engine.sessionOpen(); }, 10000));
            // Whichever close went first, the engine got one from the client:
            // its own answered (1000) or the client's going away (1001).
            ASSERT_TRUE(engine.closeCode().has_value()) << "the client dropped the connection";
            EXPECT_TRUE(*engine.closeCode() == 1000 || *engine.closeCode() == 1001) << *engine.closeCode();
        }
    }
}

TEST_F(LiveSpeechSession, AnEngineBehindOnReadingGetsTheAnswerToItsCloseAfterTheSessionIsGone)
{
    // An engine behind on reading acknowledges and closes: the client's
    // answer waits behind audio the engine has not read yet. The session is
    // cancelled and let go of at once; the connection stays until the engine
    // has read the rest and the answer.
    auto live = connectedToAStalledEngine();
    ASSERT_EQ(live->phase(), LiveSpeech::Phase::Connected);
    // More than the system's buffers between the two hold.
    live->append(block(1, 16 * 1024 * 1024));
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.bytesWaiting() > 0; }, 10000));

    // Both in one write: by the time the acknowledgement reaches the session,
    // the client has read the close as well and queued its answer.
    engine.act({Action::event("input_audio_buffer.committed"), Action::closeAndWait(1000)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log->events.isEmpty(); }, 10000));
    EXPECT_EQ(log->eventTypes(), QStringList{QStringLiteral("input_audio_buffer.committed")});
    live->cancel();
    // A weak reference shows when the session is really destroyed without keeping it alive. The
    // wait is needed because something else may still hold it briefly after the reset.
    const std::weak_ptr<LiveSpeech> released = live;
    live.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return released.expired(); }, 10000));

    engine.resumeReading();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engine.sessionOpen(); }, 20000));
    // The large block was still on its way when the session went, so its arrival shows that the
    // connection outlived the session and delivered what was pending.
    EXPECT_EQ(blocksReceived(), std::vector<quint32>{1});
    // Unlike in the test before, only 1000 will do: the client had read the engine's close before
    // the cancel, so its queued answer must not be replaced by a going-away close.
    EXPECT_EQ(engine.closeCode(), 1000) << "the answer to the engine's close";
    EXPECT_TRUE(log->reported().empty());
}
