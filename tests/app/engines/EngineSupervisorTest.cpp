// Launch, health, exits, adoption, refresh and shutdown.

#include "EngineFixture.h"
#include "HttpStandIn.h"
#include "Settle.h"
#include "TestFiles.h"
#include "engines/EngineLogs.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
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

// Full texts as the user sees them. The tests compare whole states with them, so a change of
// wording in the supervisor has to be repeated here.
const QString notReadyInTime = QStringLiteral("Speech engine did not become ready in time.");
const QString stoppedWhileStarting = QStringLiteral("Speech engine stopped while starting. See its log in Settings.");
const QString stoppedUnexpectedly = QStringLiteral("The speech engine stopped unexpectedly.");

// A log that cannot be opened reads as empty, so a missing file shows up as a failed comparison of
// contents.
QByteArray readLog(const QString &name)
{
    QFile file(*EngineLogs::folder() + u'/' + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Creates two supervisors over the same folder, one before and one after the speech models are
// installed, to show that the models state is settled at creation.
TEST(EngineSupervisor, CreationPublishesTheLayoutAndStartsNothing)
{
    EngineFixture fixture;
    const QString resources = fixture.makeResourceFolder();
    {
        EngineSupervisor supervisor(fixture.options(resources));
        EXPECT_EQ(supervisor.runtimeRoot(), resources);
        EXPECT_EQ(supervisor.models(), ModelState::missing());
        EXPECT_EQ(supervisor.speech(), EngineState::unknown());
        EXPECT_EQ(supervisor.notes(), EngineState::unknown());
        EXPECT_EQ(supervisor.notesModel(), NotesModelState::notNeeded()); // no notes server in this folder
        EXPECT_TRUE(supervisor.keyFile().endsWith(QStringLiteral("/Vellora/notes-service.key")));
    }
    // Installed only after the first supervisor is gone, so the second one's ready state comes
    // from what it finds when created.
    EngineFixture::installSpeechModels();
    EngineSupervisor supervisor(fixture.options(resources));
    EXPECT_EQ(supervisor.models(), ModelState::ready());
    // The fake engine's dumps record its runs, and these tests count launches by them. An empty
    // list means that neither supervisor ran "serve".
    EXPECT_TRUE(fixture.dumps(QStringLiteral("serve")).isEmpty());
}

TEST(EngineSupervisor, LaunchesTheEngineAndWaitsForItsHealthAnswer)
{
    EngineFixture fixture;
    const QString resources = fixture.makeResourceFolder();
    EngineFixture::installSpeechModels();
    // The engine keeps its health answer back for 400 ms, so being ready has to come from that
    // answer and not from the process merely running.
    fixture.behave(QStringLiteral("serve"), QStringLiteral("healthDelayMs"), 400);
    fixture.behave(QStringLiteral("serve"), QStringLiteral("output"), QStringLiteral("engine says hello"));
    EngineSupervisor supervisor(fixture.options(resources));
    // Must exist before startSpeech, or the "starting" state would not be recorded.
    StateLog log(supervisor);
    settle(supervisor.startSpeech());
    EXPECT_EQ(log.describe(), (QStringList{QStringLiteral("starting"), QStringLiteral("ready(adopted: false)")}));
    const qint64 pid = supervisor.processId(fixture.speechPort);
    EXPECT_TRUE(alive(pid));

    const auto dumps = fixture.dumps(QStringLiteral("serve"));
    ASSERT_EQ(dumps.size(), 1);
    // mid(1) drops the program itself and leaves only the arguments to compare.
    EXPECT_EQ(dumpedCommandLine(dumps[0]).mid(1), (QStringList{QStringLiteral("serve"), QStringLiteral("--config"),
                                                  resources + QStringLiteral("/config/speech.yaml")}));
    EXPECT_EQ(dumps[0].value(QStringLiteral("cwd")).toString(), resources);
    const QJsonObject environment = dumps[0].value(QStringLiteral("env")).toObject();
    EXPECT_EQ(environment.value(QStringLiteral("PARVOX_MODEL_DIR")).toString(), EngineLayout::speechModelsFolder());
    EXPECT_EQ(environment.value(QStringLiteral("HOME")).toString(), qEnvironmentVariable("HOME")); // inherited

    supervisor.shutdown();
    // The process is polled because its end may show a little after shutdown returns.
    EXPECT_TRUE(waitUntil([&] { return !alive(pid); }, 20s));
    EXPECT_EQ(supervisor.speech(), EngineState::ready(false)); // shutdown publishes nothing

    // A second launch adds its output after the first one's.
    EngineSupervisor again(fixture.options(resources));
    settle(again.startSpeech());
    EXPECT_EQ(again.speech(), EngineState::ready(false));
    // Four lines from two launches, so each launch adds two. Overwriting the log at the second
    // start would leave fewer, and lines left by another test would make more.
    EXPECT_EQ(readLog(QStringLiteral("speech.log")), QByteArray("engine says hello\n").repeated(4));
}

// The own engine runs but never answers: the wait ends at the limit, the
// process is ended (here it even ignores SIGTERM) and the timeout is said.
TEST(EngineSupervisor, AnEngineThatNeverAnswersIsEndedAtTheLimit)
{
    EngineFixture fixture;
    const QString developer = fixture.makeDeveloperFolder();
    fixture.behave(QStringLiteral("serve"), QStringLiteral("health"), QStringLiteral("never"));
    // With SIGTERM ignored, the engine can be ended only by a signal that a process cannot refuse.
    fixture.behave(QStringLiteral("serve"), QStringLiteral("ignoreTerm"), true);
    auto options = fixture.options(QString());
    options.layout = EngineLayout{developer, false};
    // Leaves a slow machine time to start the process and write its dump, yet ends the wait soon
    // enough for a test.
    options.timings.startupLimit = 2500ms;
    options.timings.stopWait = 500ms;
    EngineSupervisor supervisor(std::move(options));
    StateLog log(supervisor);
    settle(supervisor.startSpeech());
    EXPECT_EQ(supervisor.speech(), EngineState::failed(notReadyInTime));
    // Zero means that the supervisor holds no process for this port any more.
    EXPECT_EQ(supervisor.processId(fixture.speechPort), 0);
    const auto dumps = fixture.dumps(QStringLiteral("serve"));
    ASSERT_EQ(dumps.size(), 1);
    // The pid has to come from the dump, since processId has already gone back to 0.
    EXPECT_TRUE(waitUntil([&] { return !alive(dumps[0].value(QStringLiteral("pid")).toInteger()); }, 20s));
    // The supervisor ended this engine itself, so the end does not count as a crash, even though a
    // signal caused it.
    EXPECT_FALSE(supervisor.lastStartCrashed());
    QTest::qWait(400); // its exit changes nothing
    // Compares the whole history, so a further state published when the process finally exits
    // would fail here.
    EXPECT_EQ(log.describe(), (QStringList{QStringLiteral("starting"), QStringLiteral("failed(%1)").arg(notReadyInTime)}));
}

// An own engine that answered once and then hangs: a new start waits for it
// as for a new launch, then ends it, instead of staying "starting".
TEST(EngineSupervisor, AnOwnEngineThatStopsAnsweringIsNotLeftStarting)
{
    EngineFixture fixture;
    const QString developer = fixture.makeDeveloperFolder();
    // Late enough that even a slow start has answered first.
    fixture.behave(QStringLiteral("serve"), QStringLiteral("healthForMs"), 3000);
    auto options = fixture.options(QString());
    options.layout = EngineLayout{developer, false};
    // Longer than the engine's 3 s of answering is not needed for the second start, which begins
    // after that time. It has to run through the full 4 s and then fail.
    options.timings.startupLimit = 4s;
    EngineSupervisor supervisor(std::move(options));
    settle(supervisor.startSpeech());
    // The rest makes sense only if the engine has answered once, so the test stops here otherwise.
    ASSERT_EQ(supervisor.speech(), EngineState::ready(false));
    // Read while the engine is still held; after the failed start it could no longer be asked for.
    const qint64 pid = supervisor.processId(fixture.speechPort);
    QTest::qWait(3100); // it answered within its first 3 s, and no longer

    // Created after the first start, so it holds the states of the second start only.
    StateLog log(supervisor);
    settle(supervisor.startSpeech());
    EXPECT_EQ(log.describe(), (QStringList{QStringLiteral("starting"), QStringLiteral("failed(%1)").arg(notReadyInTime)}));
    EXPECT_EQ(fixture.dumps(QStringLiteral("serve")).size(), 1); // no second engine on the busy port
    EXPECT_TRUE(waitUntil([&] { return !alive(pid); }, 20s));
}

// Calls launch directly with a spec, while the options have engines switched off. Each case ends
// in the same failed text, and only lastStartCrashed tells a signal from an ordinary exit.
TEST(EngineSupervisor, AnExitWhileStartingSaysWhetherItWasASignal)
{
    struct Case {
        const char *key;
        int value;
        bool crashed;
    };
    // Exit codes 0 and 3 both count as no crash: leaving during the start is a failure whatever
    // the code, but only SIGKILL sets the crash flag.
    for (const Case c : {Case{"exitAtStart", 0, false}, Case{"exitAtStart", 3, false}, Case{"signalAtStart", SIGKILL, true}}) {
        SCOPED_TRACE(c.key);
        EngineFixture fixture;
        const QString developer = fixture.makeDeveloperFolder();
        fixture.behave(QStringLiteral("serve"), QString::fromLatin1(c.key), c.value);
        auto options = fixture.options(QString(), false);
        EngineSupervisor supervisor(std::move(options));
        const auto spec = EngineLayout{developer, false}.speech(fixture.host());
        ASSERT_TRUE(spec);
        const auto state = settle(supervisor.launch(*spec));
        // The result is optional, so it is checked before the next line dereferences it.
        ASSERT_TRUE(state.value);
        EXPECT_EQ(*state.value, EngineState::failed(stoppedWhileStarting));
        EXPECT_EQ(supervisor.lastStartCrashed(), c.crashed);
        EXPECT_EQ(supervisor.processId(fixture.speechPort), 0);
    }
}

TEST(EngineSupervisor, AProgramThatCannotRunCouldNotStart)
{
    EngineFixture fixture;
    const QString script = fixture.temp.path() + QStringLiteral("/broken");
    // The file exists, but the interpreter named in its first line does not, so the system refuses
    // to run it.
    testfiles::writeFile(script, "#!/no/such/interpreter\n");
    // The execute permission makes sure that the missing interpreter is the cause, not a lack of
    // rights.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EngineSupervisor supervisor(fixture.options(QString()));
    // Starts from a valid spec and changes only the executable, so nothing else can explain the
    // failure.
    EngineSpec spec = *EngineLayout{fixture.makeDeveloperFolder(), false}.speech(fixture.host());
    spec.executable = script;
    const auto state = settle(supervisor.launch(spec));
    ASSERT_TRUE(state.value);
    EXPECT_TRUE(state.value->is(EngineState::Kind::Failed));
    EXPECT_TRUE(state.value->text().startsWith(QStringLiteral("Speech engine could not start: "))) << state.value->describe().toStdString();
    // Some explanation must follow the prefix. Its wording is left open, because it depends on the
    // system.
    EXPECT_GT(state.value->text().size(), QStringLiteral("Speech engine could not start: ").size());
    EXPECT_EQ(supervisor.processId(fixture.speechPort), 0);
}

// An own engine already running and answering is not launched twice.
TEST(EngineSupervisor, LaunchingOnAPortWithARunningOwnEngineStartsNothing)
{
    EngineFixture fixture;
    const auto spec = EngineLayout{fixture.makeDeveloperFolder(), false}.speech(fixture.host());
    // Engines are off in these options, so both launches come from the explicit calls below.
    EngineSupervisor supervisor(fixture.options(QString(), false));
    EXPECT_EQ(*settle(supervisor.launch(*spec)).value, EngineState::ready(false));
    EXPECT_EQ(*settle(supervisor.launch(*spec)).value, EngineState::ready(false));
    // Both calls report ready, so only the number of dumps shows that the second one found the
    // first engine and started nothing.
    EXPECT_EQ(fixture.dumps(QStringLiteral("serve")).size(), 1);
}

// An engine of this user started by someone else is used, shown as adopted
// and never stopped, also when engines are off.
TEST(EngineSupervisor, AnOutsideEngineOfThisUserIsAdoptedAndNeverStopped)
{
    EngineFixture fixture;
    const QString resources = fixture.makeResourceFolder();
    auto outside = fixture.startOutsideEngine(resources);
    // Waits until the outside engine has left its dump, so that the count of 1 at the end refers
    // to this process.
    ASSERT_TRUE(waitUntil([&] { return fixture.dumps(QStringLiteral("serve")).size() == 1; }, 20s));
    // Both rounds meet the same outside process. The second round therefore also shows that the
    // first round's shutdown left it running.
    for (const bool enabled : {false, true}) {
        EngineSupervisor supervisor(fixture.options(resources, enabled));
        settle(supervisor.refresh());
        EXPECT_EQ(supervisor.speech(), EngineState::ready(true));
        settle(supervisor.startSpeech());
        EXPECT_EQ(supervisor.speech(), EngineState::ready(true));
        EXPECT_EQ(supervisor.models(), ModelState::missing()); // no install for an engine that answers
        supervisor.tryFastMode();
        // tryFastMode is not awaited, so the state is polled until it is the adopted one. An
        // adopted engine must not be replaced by one of the supervisor's own.
        EXPECT_TRUE(waitUntil([&] { return supervisor.speech() == EngineState::ready(true); }, 20s));
        supervisor.shutdown();
    }
    // Gives a stop signal sent by mistake time to take effect before the process is checked.
    QTest::qWait(300);
    EXPECT_EQ(outside->state(), QProcess::Running);
    EXPECT_EQ(fixture.dumps(QStringLiteral("serve")).size(), 1);
    outside->terminate();
    outside->waitForFinished(5000);
}

// A listener of another user on an engine port is no engine: it is not
// adopted, not counted healthy and never sent a request.
TEST(EngineSupervisor, AnotherUsersListenerIsNeitherAdoptedNorAsked)
{
    EngineFixture fixture;
    HttpStandIn speech([](const HttpRequest &) { return HttpResponse::json("{}"); });
    HttpStandIn notes([](const HttpRequest &) { return HttpResponse::json("{}"); });
    ASSERT_TRUE(speech.listen(fixture.speechPort));
    ASSERT_TRUE(notes.listen(fixture.notesPort));
    fixture.listeners->owners.insert(fixture.speechPort, ListenerOwner::OtherUser);
    fixture.listeners->owners.insert(fixture.notesPort, ListenerOwner::OtherUser);

    {
        EngineSupervisor supervisor(fixture.options(QString(), false));
        settle(supervisor.refresh());
        // Speech stays unknown after a refresh that finds no engine, while notes go to stopped.
        EXPECT_EQ(supervisor.speech(), EngineState::unknown());
        EXPECT_EQ(supervisor.notes(), EngineState::stopped());
        settle(supervisor.startSpeech());
        EXPECT_EQ(supervisor.speech(), EngineState::stopped());
        const auto warning = settle(supervisor.prepareForRecording());
        // The outer optional says that the call finished; the inner one is the warning, and there
        // must be none.
        EXPECT_EQ(*warning.value, std::nullopt);
    }
    // Enabled, the own engine is launched and cannot have the port.
    auto options = fixture.options(QString());
    options.layout = EngineLayout{fixture.makeDeveloperFolder(), false};
    EngineSupervisor supervisor(std::move(options));
    settle(supervisor.startSpeech());
    EXPECT_EQ(supervisor.speech(), EngineState::failed(stoppedWhileStarting));

    // Checked at the end, so it covers both supervisors, the one with engines off and the one that
    // launches.
    EXPECT_TRUE(speech.requests().isEmpty());
    EXPECT_TRUE(notes.requests().isEmpty());
}

TEST(EngineSupervisor, RefreshCorrectsTheStatesFromWhatAnswers)
{
    EngineFixture fixture;
    EngineSupervisor supervisor(fixture.options(QString(), false));
    settle(supervisor.refresh());
    EXPECT_EQ(supervisor.speech(), EngineState::unknown()); // speech "unknown" stays
    EXPECT_EQ(supervisor.notes(), EngineState::stopped());

    // Held by pointers so that the test can close each port part of the way through.
    auto notes = std::make_unique<HttpStandIn>([](const HttpRequest &) { return HttpResponse::json("{}"); });
    ASSERT_TRUE(notes->listen(fixture.notesPort));
    auto speech = std::make_unique<HttpStandIn>([](const HttpRequest &) { return HttpResponse::json("{}", 503); });
    ASSERT_TRUE(speech->listen(fixture.speechPort));
    settle(supervisor.refresh());
    EXPECT_EQ(supervisor.notes(), EngineState::ready(true));
    EXPECT_EQ(supervisor.speech(), EngineState::unknown()); // 503 is not healthy
    // Same listener and port, now with a healthy answer, so the change of state comes from the
    // answer alone.
    speech->setHandler([](const HttpRequest &) { return HttpResponse::json("{}"); });
    settle(supervisor.refresh());
    EXPECT_EQ(supervisor.speech(), EngineState::ready(true));

    speech.reset();
    notes.reset();
    settle(supervisor.refresh());
    // Speech has been ready by now, so losing the engine gives stopped, not the unknown it had
    // before it was ever seen.
    EXPECT_EQ(supervisor.speech(), EngineState::stopped());
    EXPECT_EQ(supervisor.notes(), EngineState::stopped());
}

// Each own engine gets a short wait at quit; one that ignores SIGTERM is then
// killed, so quitting neither hangs nor leaves it behind.
TEST(EngineSupervisor, AfterShutdownExitsChangeNothing)
{
    EngineFixture fixture;
    fixture.behave(QStringLiteral("serve"), QStringLiteral("ignoreTerm"), true);
    auto options = fixture.options(QString());
    options.layout = EngineLayout{fixture.makeDeveloperFolder(), false};
    // The engine ignores SIGTERM, so shutdown uses up this wait before it kills.
    options.timings.shutdownWait = 500ms;
    EngineSupervisor supervisor(std::move(options));
    settle(supervisor.startSpeech());
    ASSERT_EQ(supervisor.speech(), EngineState::ready(false));
    const qint64 pid = supervisor.processId(fixture.speechPort);
    // Attached once the engine is ready, so any entry would have to come from the shutdown or from
    // the exit after it.
    StateLog log(supervisor);
    QElapsedTimer clock;
    clock.start();
    supervisor.shutdown();
    // The wait is 500 ms; the rest of the 3000 ms is slack for a slow machine.
    EXPECT_LT(clock.elapsed(), 3000);
    // Checked at once without polling: the engine has to be gone by the time shutdown returns.
    EXPECT_FALSE(alive(pid));
    QTest::qWait(600); // longer than a restart would wait
    EXPECT_TRUE(log.states.isEmpty());
    // A restart after the exit would have left a second dump.
    EXPECT_EQ(fixture.dumps(QStringLiteral("serve")).size(), 1);
}

// An engine that outlives a crash of the application would hold its port
// and memory for good; each own engine goes with the application.
TEST(EngineSupervisor, OwnEnginesEndWithTheApplication)
{
    EngineFixture fixture;
    const QString developer = fixture.makeDeveloperFolder();
    // A child program plays the application: it launches the engine and dies.
    QProcess app;
    // Runs this same test program again, with a filter that selects only the child test.
    app.setProgram(QCoreApplication::applicationFilePath());
    app.setArguments({QStringLiteral("--gtest_filter=EngineSupervisorChild.LaunchThenDie")});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // This variable carries the folder and also switches the child on, since without it the child
    // test skips itself.
    environment.insert(QStringLiteral("KOLVI_CHILD_ENGINE_FOLDER"), developer);
    environment.insert(QStringLiteral("KOLVI_CHILD_ENGINE_PORT"), QString::number(fixture.speechPort));
    app.setProcessEnvironment(environment);
    // Lets the child's own test output appear with this program's, so a failure inside it can be
    // read.
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start();
    ASSERT_TRUE(app.waitForFinished(30000));
    // The child kills itself with SIGKILL as its last step. If one of its checks failed first, it
    // would exit normally and this line would report it.
    EXPECT_EQ(app.exitStatus(), QProcess::CrashExit);
    const auto dumps = fixture.dumps(QStringLiteral("serve"));
    ASSERT_EQ(dumps.size(), 1);
    // The supervisor died with the child, so the pid from the engine's dump is the only way to
    // follow it.
    EXPECT_TRUE(waitUntil([&] { return !alive(dumps[0].value(QStringLiteral("pid")).toInteger()); }, 20s));
}

// Runs only as the child of the test above.
TEST(EngineSupervisorChild, LaunchThenDie)
{
    const QString folder = qEnvironmentVariable("KOLVI_CHILD_ENGINE_FOLDER");
    // In an ordinary run of all tests the variable is unset, and the test must skip here, because
    // going on would end the whole test program.
    if (folder.isEmpty())
        GTEST_SKIP() << "runs as the child of OwnEnginesEndWithTheApplication";
    EngineSupervisor::Options options;
    options.enabled = true;
    options.layout = EngineLayout{folder, false};
    auto listeners = std::make_shared<FakePortListeners>();
    // The port comes from the parent's fixture, so that both processes mean the same one.
    options.host.speechPort = quint16(qEnvironmentVariableIntValue("KOLVI_CHILD_ENGINE_PORT"));
    // Marks the port's listener as belonging to the current user; a listener of another user would
    // never be asked for its health.
    listeners->owners.insert(options.host.speechPort, ListenerOwner::CurrentUser);
    options.listeners = listeners;
    options.timings = EngineFixture::fastTimings();
    // Never deleted, so no destructor stops the engine. Its end has to come about without any help
    // from the dying application.
    auto *supervisor = new EngineSupervisor(std::move(options));
    settle(supervisor->startSpeech());
    // The engine must be running before the kill, or the parent's test would prove nothing.
    ASSERT_EQ(supervisor->speech(), EngineState::ready(false));
    ::kill(::getpid(), SIGKILL);
}
