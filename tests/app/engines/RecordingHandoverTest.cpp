// The hand-over around a recording and the automatic restarts of the speech
// engine.

#include "EngineFixture.h"
#include "HttpStandIn.h"
#include "Settle.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace kolvi;
using namespace kolvi::testing;
using namespace std::chrono_literals;
using kolvi::standin::HttpRequest;
using kolvi::standin::HttpResponse;
using kolvi::standin::HttpStandIn;

namespace {

// EngineState::failed carries its message and the comparisons include it, so this text must match
// the supervisor's word for word.
const QString stoppedUnexpectedly = QStringLiteral("The speech engine stopped unexpectedly.");

// The notes server's launch with the fake engine in its notes mode.
EngineSpec notesSpec(const EngineFixture &fixture)
{
    EngineSpec spec;
    spec.name = QStringLiteral("Notes engine");
    spec.executable = fakeEngine();
    // The process learns its port here and the supervisor from spec.port; both take it from
    // fixture.notesPort, so they can't drift apart.
    spec.arguments = {QStringLiteral("--model"), QStringLiteral("m.gguf"), QStringLiteral("--port"),
                      QString::number(fixture.notesPort)};
    spec.workingDirectory = fixture.temp.path();
    spec.port = fixture.notesPort;
    spec.healthPath = QStringLiteral("/health");
    spec.startupLimit = 5s;
    return spec;
}

EngineSupervisor::Options developerOptions(EngineFixture &fixture, bool enabled = true)
{
    auto options = fixture.options(QString(), enabled);
    options.layout = EngineLayout{fixture.makeDeveloperFolder(), false};
    // The pauses before the first, second and third restart come to 300, 600 and 900 ms. The fixed
    // waits in the tests below are measured against this unit, so a longer unit needs longer
    // waits.
    options.timings.restartUnit = 300ms;
    return options;
}

} // namespace

// An engine that dies at every start is restarted after 1, 2 and 3 units,
// then left failed.
TEST(EngineRestarts, ThreeRestartsAfterGrowingPausesAndNoFourth)
{
    EngineFixture fixture;
    fixture.behave(QStringLiteral("serve"), QStringLiteral("signalAtStart"), SIGKILL);
    EngineSupervisor supervisor(developerOptions(fixture));
    QElapsedTimer clock;
    clock.start();
    QList<qint64> starts;
    QList<qint64> failures;
    // Connected before startSpeech(), so that the first "starting" is recorded too and starts[0]
    // is the launch that no pause came before.
    QObject::connect(&supervisor, &EngineSupervisor::speechChanged, &supervisor, [&] {
        if (supervisor.speech() == EngineState::starting())
            starts.append(clock.elapsed());
        if (supervisor.speech() == EngineState::failed(stoppedUnexpectedly))
            failures.append(clock.elapsed());
    });
    supervisor.startSpeech();
    // Four of each, because the first launch and its three restarts all begin and then fail.
    EXPECT_TRUE(waitUntil([&] { return starts.size() == 4 && failures.size() == 4; }, 15s));
    // A fourth pause would last 4 × 300 = 1200 ms.
    QTest::qWait(2000); // longer than a fourth restart would wait
    EXPECT_EQ(starts.size(), 4);
    EXPECT_EQ(supervisor.restarts(), 3);
    EXPECT_TRUE(supervisor.speech().is(EngineState::Kind::Failed));
    ASSERT_EQ(failures.size(), 4);
    // Restart n is measured from the failure just before it: starts[1] - failures[0] must be at
    // least 280 ms, starts[2] - failures[1] at least 580 and starts[3] - failures[2] at least 880.
    // The 20 ms allow for a timer that fires a little early.
    for (int n = 1; n <= 3; ++n)
        EXPECT_GE(starts[n] - failures[n - 1], n * 300 - 20) << "restart " << n;
    // The dumps come from the engine processes themselves, so they confirm the launches
    // independently of the signals.
    EXPECT_EQ(fixture.dumps(QStringLiteral("serve")).size(), 4);
}

// A healthy launch starts the count again.
TEST(EngineRestarts, AnEngineThatDiesAfterAnsweringIsStartedAgain)
{
    EngineFixture fixture;
    // Late enough that even a slow start has answered first.
    fixture.behave(QStringLiteral("serve"), QStringLiteral("dieAfterMs"), 3000);
    EngineSupervisor supervisor(developerOptions(fixture));
    settle(supervisor.startSpeech());
    ASSERT_EQ(supervisor.speech(), EngineState::ready(false));
    const qint64 first = supervisor.processId(fixture.speechPort);
    // Created only after the first launch is ready, so its first entry is the death of that
    // engine.
    StateLog log(supervisor);
    EXPECT_TRUE(waitUntil([&] { return log.states.size() >= 3; }, 20s));
    // The restarted engine dies after 3 s as well, so more states may follow; only the first three
    // are compared.
    EXPECT_EQ(log.describe().mid(0, 3), (QStringList{QStringLiteral("failed(%1)").arg(stoppedUnexpectedly),
                                                    QStringLiteral("starting"), QStringLiteral("ready(adopted: false)")}));
    EXPECT_EQ(supervisor.restarts(), 0);
    EXPECT_NE(supervisor.processId(fixture.speechPort), first);
}

TEST(EngineRestarts, NoneDuringARecordingAndTheEndStartsTheEngine)
{
    EngineFixture fixture;
    fixture.behave(QStringLiteral("serve"), QStringLiteral("dieAfterMs"), 3000);
    EngineSupervisor supervisor(developerOptions(fixture));
    settle(supervisor.startSpeech());
    ASSERT_EQ(supervisor.speech(), EngineState::ready(false));
    // The outer value shows that the task ended without an error; the inner nullopt means there is
    // no warning to show.
    EXPECT_EQ(*settle(supervisor.prepareForRecording()).value, std::nullopt);
    EXPECT_TRUE(supervisor.recording());
    // The engine already running keeps its 3 s, as the failure awaited next shows. Only the one
    // launched after the recording gets 60 s, so it doesn't die while the end of the test is
    // checked.
    fixture.behave(QStringLiteral("serve"), QStringLiteral("dieAfterMs"), 60'000);
    EXPECT_TRUE(waitUntil([&] { return supervisor.speech().is(EngineState::Kind::Failed); }, 20s));
    QTest::qWait(1000); // longer than the first restart would wait
    EXPECT_EQ(supervisor.speech(), EngineState::failed(stoppedUnexpectedly));
    EXPECT_EQ(fixture.dumps(QStringLiteral("serve")).size(), 1);

    // The flag falls at once but the launch goes on in the background, hence the wait for the
    // ready state.
    supervisor.recordingEnded();
    EXPECT_FALSE(supervisor.recording());
    EXPECT_TRUE(waitUntil([&] { return supervisor.speech() == EngineState::ready(false); }, 10s));
    EXPECT_EQ(fixture.dumps(QStringLiteral("serve")).size(), 2);
}

TEST(EngineRestarts, NothingStartsWhenEnginesAreOff)
{
    EngineFixture fixture;
    fixture.behave(QStringLiteral("serve"), QStringLiteral("dieAfterMs"), 3000);
    auto options = developerOptions(fixture, false);
    // Taken out of the options before they are moved into the supervisor on the next line.
    const EngineSpec spec = *options.layout->speech(fixture.host());
    EngineSupervisor supervisor(std::move(options));
    // launch() starts an engine even with engines switched off, which gives the test one that can
    // die. The restart and the two recording calls must then respect the switch.
    EXPECT_EQ(*settle(supervisor.launch(spec)).value, EngineState::ready(false));
    EXPECT_TRUE(waitUntil([&] { return supervisor.speech() == EngineState::failed(stoppedUnexpectedly); }, 20s));
    EXPECT_EQ(*settle(supervisor.prepareForRecording()).value, std::nullopt);
    supervisor.recordingEnded();
    QTest::qWait(1000);
    EXPECT_EQ(supervisor.speech(), EngineState::failed(stoppedUnexpectedly));
    EXPECT_EQ(supervisor.restarts(), 0);
    EXPECT_EQ(fixture.dumps(QStringLiteral("serve")).size(), 1);
}

TEST(RecordingHandover, AnOwnNotesServerIsStoppedAndTheSpeechEngineLeftAlone)
{
    EngineFixture fixture;
    EngineSupervisor supervisor(developerOptions(fixture));
    EXPECT_EQ(*settle(supervisor.launch(notesSpec(fixture))).value, EngineState::ready(false));
    // Read while the server still runs, because processId() gives 0 for the port once the
    // supervisor has let go of it.
    const qint64 pid = supervisor.processId(fixture.notesPort);
    ASSERT_TRUE(alive(pid));
    // The second argument makes the log follow the notes engine instead of the speech engine.
    StateLog notes(supervisor, true);
    EXPECT_EQ(*settle(supervisor.prepareForRecording()).value, std::nullopt);
    // "Stopped" is reported as soon as the server is asked to end; the process itself may live on,
    // so its end is awaited separately.
    EXPECT_EQ(notes.describe(), QStringList{QStringLiteral("stopped")});
    EXPECT_TRUE(waitUntil([&] { return !alive(pid); }, 20s));
    QTest::qWait(300);
    EXPECT_EQ(supervisor.notes(), EngineState::stopped()); // its exit is not reported again
    EXPECT_EQ(supervisor.speech(), EngineState::unknown());
    EXPECT_TRUE(fixture.dumps(QStringLiteral("serve")).isEmpty());
}

TEST(RecordingHandover, AnOutsideNotesServerGetsAWarningAndStaysUp)
{
    EngineFixture fixture;
    HttpStandIn outside([](const HttpRequest &) { return HttpResponse::json("{}"); });
    ASSERT_TRUE(outside.listen(fixture.notesPort));
    EngineSupervisor supervisor(developerOptions(fixture));
    EXPECT_EQ(*settle(supervisor.prepareForRecording()).value,
              QStringLiteral("The notes engine is running outside the app. Stopping it frees memory for live transcription."));
    supervisor.stopNotes(); // nothing of its own to stop
    EXPECT_EQ(supervisor.notes(), EngineState::unknown());
    QTest::qWait(300);
    EXPECT_EQ(supervisor.speech(), EngineState::unknown()); // not looked at on this path
    EXPECT_TRUE(fixture.dumps(QStringLiteral("serve")).isEmpty());
    // One request in all: stopNotes() and the wait after it add none.
    EXPECT_EQ(outside.requests().size(), 1);
}

TEST(RecordingHandover, WithNoNotesServerTheSpeechEngineIsStarted)
{
    EngineFixture fixture;
    // Another user's server on the notes port is no notes server.
    HttpStandIn foreign([](const HttpRequest &) { return HttpResponse::json("{}"); });
    ASSERT_TRUE(foreign.listen(fixture.notesPort));
    // Entered before the supervisor is made, so its first look at the port already finds another
    // user's listener. That listener must get neither a warning nor a request.
    fixture.listeners->owners.insert(fixture.notesPort, ListenerOwner::OtherUser);
    EngineSupervisor supervisor(developerOptions(fixture));
    EXPECT_EQ(*settle(supervisor.prepareForRecording()).value, std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return supervisor.speech() == EngineState::ready(false); }, 10s));
    EXPECT_TRUE(foreign.requests().isEmpty());
}

// A stopped notes server is let go of, not killed on the spot: it ends in its
// own time, and its late exit is not taken for the exit of the server
// launched after it on the same port.
TEST(RecordingHandover, AStoppedServerEndsInItsOwnTimeAndItsExitIsItsOwn)
{
    EngineFixture fixture;
    // The delay keeps the old process alive after it was asked to end. Without it that process
    // could be gone before the second launch, and a late exit would never be tested.
    fixture.behave(QStringLiteral("notes"), QStringLiteral("termQuietMs"), 1000);
    EngineSupervisor supervisor(developerOptions(fixture));
    ASSERT_EQ(*settle(supervisor.launch(notesSpec(fixture))).value, EngineState::ready(false));
    const qint64 old = supervisor.processId(fixture.notesPort);
    supervisor.stopNotes();
    EXPECT_EQ(supervisor.notes(), EngineState::stopped());
    // The supervisor gives up the port at once although the process still lives, which leaves the
    // port's entry free for the next launch.
    EXPECT_EQ(supervisor.processId(fixture.notesPort), 0);
    EXPECT_TRUE(alive(old)); // asked to end, not killed

    ASSERT_EQ(*settle(supervisor.launch(notesSpec(fixture))).value, EngineState::ready(false));
    const qint64 current = supervisor.processId(fixture.notesPort);
    ASSERT_NE(current, old);
    // Opened after the second server is ready, so any state in it would come from the exit of the
    // old one.
    StateLog notes(supervisor, true);
    EXPECT_TRUE(waitUntil([&] { return !alive(old); }, 20s));
    QTest::qWait(300);
    EXPECT_TRUE(notes.states.isEmpty());
    EXPECT_EQ(supervisor.processId(fixture.notesPort), current);
    EXPECT_TRUE(alive(current));
}
