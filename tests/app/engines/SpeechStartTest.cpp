// The speech engine's start: model install with progress, the processor-only
// fallback, fast mode, the developer folder and one start at a time.

#include "AppSettings.h"
#include "EngineFixture.h"
#include "Settle.h"
#include "TestFiles.h"
#include "engines/SpeechModels.h"

#include <QCoroTask>
#include <QFile>
#include <QJsonArray>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace kolvi;
using namespace kolvi::testing;
using namespace std::chrono_literals;

namespace {

const QString downloadFailed =
    QStringLiteral("The speech model didn't finish downloading. Check your internet connection and try again.");
const QString stoppedWhileStarting = QStringLiteral("Speech engine stopped while starting. See its log in Settings.");

// The arguments a fake engine was given, without its program name.
QStringList argv(const QJsonObject &dump)
{
    return dumpedCommandLine(dump).mid(1);
}

QVariant processorOnlySetting()
{
    // Read from the stored settings, not from the supervisor. An invalid QVariant means that the
    // key isn't there, which is how the tests tell "removed" from "set".
    return AppSettings::open()->value(EngineLayout::processorOnlyKey);
}

struct ModelLog {
    explicit ModelLog(EngineSupervisor &supervisor)
    {
        // The state is read when the signal comes, so the list keeps each step even if the next
        // follows at once. The connection holds this, so a log must stay where it was made while
        // signals can still arrive.
        QObject::connect(&supervisor, &EngineSupervisor::modelsChanged, &supervisor,
                         [this, &supervisor] { states.append(supervisor.models()); });
    }
    QList<ModelState> states;
};

} // namespace

TEST(SpeechStart, InstallsTheModelsWithProgressThenLaunches)
{
    EngineFixture fixture;
    const QString resources = fixture.makeResourceFolder();
    // 850 MB pulled in steps; a scratch file that goes away half-way makes the
    // bytes on disk fall for a moment.
    fixture.behave(QStringLiteral("pull"), QStringLiteral("bytes"), 425'000'000);
    // Six steps of 60 ms make each pull last about 360 ms, long enough for several progress
    // reports.
    fixture.behave(QStringLiteral("pull"), QStringLiteral("steps"), 6);
    fixture.behave(QStringLiteral("pull"), QStringLiteral("stepMs"), 60);
    // A sixth of 425 MB is about 71 MB, so the loss of a 200 MB scratch file outweighs a step and
    // the total on disk really falls. Progress that followed the raw bytes would go back and fail
    // the loop below.
    fixture.behave(QStringLiteral("pull"), QStringLiteral("scratchBytes"), 200'000'000);
    EngineSupervisor supervisor(fixture.options(resources));
    ModelLog models(supervisor);
    StateLog speech(supervisor);
    settle(supervisor.startSpeech());

    // The install is part of the start: speech stays in "starting" through both pulls and has no
    // state of its own for them.
    EXPECT_EQ(speech.describe(), (QStringList{QStringLiteral("starting"), QStringLiteral("ready(adopted: false)")}));
    ASSERT_GE(models.states.size(), 4);
    EXPECT_EQ(models.states.last(), ModelState::ready());
    double previous = 0;
    // The bound leaves out the last entry, which is the ready state and has been checked above.
    for (qsizetype i = 0; i + 1 < models.states.size(); ++i) {
        const ModelState &state = models.states[i];
        ASSERT_TRUE(state.is(ModelState::Kind::Downloading)) << state.describe().toStdString();
        EXPECT_GE(state.fraction(), previous) << "progress went back at " << i;
        EXPECT_LE(state.fraction(), 0.99);
        previous = state.fraction();
    }
    EXPECT_EQ(previous, 0.99); // more than the expected total, still not 1 before the check

    const auto pulls = fixture.dumps(QStringLiteral("pull"));
    ASSERT_EQ(pulls.size(), 2);
    EXPECT_EQ(argv(pulls[0]), (QStringList{QStringLiteral("pull"), QStringLiteral("nemotron-en"), QStringLiteral("--quiet")}));
    EXPECT_EQ(argv(pulls[1]),
              (QStringList{QStringLiteral("pull"), QStringLiteral("nemotron-3-diarization"), QStringLiteral("--quiet")}));
    // The pull is told its target folder through the environment, not on the command line, so the
    // arguments compared above don't show it.
    for (const QJsonObject &pull : pulls)
        EXPECT_EQ(pull.value(QStringLiteral("env")).toObject().value(QStringLiteral("PARVOX_MODEL_DIR")).toString(),
                  EngineLayout::speechModelsFolder());
    EXPECT_EQ(fixture.dumps(QStringLiteral("serve")).size(), 1);
}

TEST(SpeechStart, AFolderAlreadyFullerThanExpectedShowsAtMost099)
{
    EngineFixture fixture;
    const QString resources = fixture.makeResourceFolder();
    // QFile::resize() works on an existing file, so an empty one is made first. Setting the length
    // is enough: the test writes no data, yet the folder counts as 900 MB.
    testfiles::writeFile(EngineLayout::speechModelsFolder() + QStringLiteral("/other.bin"), {});
    QFile::resize(EngineLayout::speechModelsFolder() + QStringLiteral("/other.bin"), 900'000'000);
    EngineSupervisor supervisor(fixture.options(resources));
    ModelLog models(supervisor);
    settle(supervisor.startSpeech());
    ASSERT_FALSE(models.states.isEmpty());
    // 900 MB is more than the expected total, so even the first report is at the cap. Only the
    // check after the pulls turns it into ready.
    EXPECT_EQ(models.states.first(), ModelState::downloading(0.99));
    EXPECT_EQ(supervisor.models(), ModelState::ready());
}

TEST(SpeechStart, AFailedPullEndsTheInstallAndTheStart)
{
    // One misbehaviour of the pull command (key and value), the model state it must end in and the
    // number of pulls made by then.
    struct Case {
        const char *key;
        QVariant value;
        ModelState outcome;
        qsizetype pulls;
    };
    // With noMarker both pulls run to their end and only the check afterwards fails, hence two
    // pulls and a different message.
    const Case cases[] = {
        // The second model is never asked for after the first failed.
        {"failAlias", QStringLiteral("nemotron-en"), ModelState::failed(downloadFailed), 1},
        {"failAlias", QStringLiteral("nemotron-3-diarization"), ModelState::failed(downloadFailed), 2},
        {"noMarker", true, ModelState::failed(QStringLiteral("The speech model download couldn't be verified. Try again.")), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        // A new fixture for each case, so the dumps counted below come from this case alone.
        EngineFixture fixture;
        const QString resources = fixture.makeResourceFolder();
        fixture.behave(QStringLiteral("pull"), QString::fromLatin1(c.key), c.value);
        EngineSupervisor supervisor(fixture.options(resources));
        StateLog speech(supervisor);
        settle(supervisor.startSpeech());
        EXPECT_EQ(supervisor.models(), c.outcome);
        // Speech ends as stopped, not failed: the reason is reported by the model state.
        EXPECT_EQ(speech.describe(), (QStringList{QStringLiteral("starting"), QStringLiteral("stopped")}));
        EXPECT_EQ(fixture.dumps(QStringLiteral("pull")).size(), c.pulls);
        EXPECT_TRUE(fixture.dumps(QStringLiteral("serve")).isEmpty());
        // When only the second model fails, the first keeps its marker and stays verified. The
        // noMarker case also makes two pulls but leaves no marker, so it is excluded here.
        if (c.pulls == 2 && QString::fromLatin1(c.key) == u"failAlias") {
            EXPECT_TRUE(QFile::exists(EngineLayout::speechModelsFolder() + u'/' + SpeechModels::folders()[0]
                                      + QStringLiteral("/main/nemotron-en.verified")));
        }
    }
}

TEST(SpeechStart, RetryingTheModelsInstallsThemAgain)
{
    EngineFixture fixture;
    const QString resources = fixture.makeResourceFolder();
    fixture.behave(QStringLiteral("pull"), QStringLiteral("failAlias"), QStringLiteral("nemotron-en"));
    EngineSupervisor supervisor(fixture.options(resources));
    settle(supervisor.startSpeech());
    ASSERT_EQ(supervisor.models(), ModelState::failed(downloadFailed));
    // The failure is lifted before the retry, which starts its pulls by itself.
    fixture.behave(QStringLiteral("pull"), QStringLiteral("failAlias"), QString());
    // Opened after the failed state was reached, so its first entry is what retryModels() sets.
    ModelLog models(supervisor);
    supervisor.retryModels();
    // Set within the call, before the install goes on in the background; nothing is returned to
    // settle, so the test waits for the speech state.
    EXPECT_EQ(supervisor.models(), ModelState::missing());
    EXPECT_TRUE(waitUntil([&] { return supervisor.speech() == EngineState::ready(false); }, 10s));
    EXPECT_EQ(supervisor.models(), ModelState::ready());
    EXPECT_EQ(models.states.first(), ModelState::missing());
}

TEST(SpeechStart, NoEngineFilesSaysWhereToLook)
{
    EngineFixture fixture;
    auto options = fixture.options(QString());
    options.layout = EngineLayout{fixture.temp.path() + QStringLiteral("/empty"), false};
    EngineSupervisor supervisor(std::move(options));
    settle(supervisor.startSpeech());
    EXPECT_EQ(supervisor.speech(),
              EngineState::missing(QStringLiteral("Engine files weren't found. Choose the folder in Settings.")));
    // With engines switched off the same call ends in stopped and reports no missing files.
    EngineSupervisor off(fixture.options(QString(), false));
    settle(off.startSpeech());
    EXPECT_EQ(off.speech(), EngineState::stopped());
}

// A start-up crash of the application's own engine on a capable computer is
// followed by one launch on the processor only, remembered for this build.
TEST(SpeechStart, AStartUpCrashFallsBackToTheProcessorOnce)
{
    EngineFixture fixture;
    const QString resources = fixture.makeResourceFolder();
    // With the models already in place the start goes straight to the launch.
    EngineFixture::installSpeechModels();
    fixture.behave(QStringLiteral("serve"), QStringLiteral("crashUnlessCpu"), true);
    EngineSupervisor supervisor(fixture.options(resources));
    settle(supervisor.startSpeech());
    EXPECT_EQ(supervisor.speech(), EngineState::ready(false));
    EXPECT_EQ(processorOnlySetting().toString(), EngineLayout::appVersion());
    const auto serves = fixture.dumps(QStringLiteral("serve"));
    // Both launches belong to the one startSpeech() above: the crash and the launch that follows
    // it.
    ASSERT_EQ(serves.size(), 2);
    EXPECT_FALSE(argv(serves[0]).contains(QStringLiteral("--device")));
    // The first three arguments are those of a plain launch, so what remains is just what the
    // fallback added.
    EXPECT_EQ(argv(serves[1]).mid(3), (QStringList{QStringLiteral("--device"), QStringLiteral("cpu")}));

    // Fast mode: the setting goes, the engine is stopped, waited for and
    // started again without "--device cpu".
    const qint64 pid = supervisor.processId(fixture.speechPort);
    // The crash must be lifted first, or the launch without "--device cpu" would crash again and
    // fall back once more.
    fixture.behave(QStringLiteral("serve"), QStringLiteral("crashUnlessCpu"), false);
    supervisor.tryFastMode();
    EXPECT_FALSE(processorOnlySetting().isValid());
    // The ready state alone could still be that of the old engine; the third dump shows that a new
    // one was launched.
    EXPECT_TRUE(waitUntil([&] { return fixture.dumps(QStringLiteral("serve")).size() == 3
                                       && supervisor.speech() == EngineState::ready(false); }, 10s));
    EXPECT_FALSE(alive(pid));
    EXPECT_EQ(argv(fixture.dumps(QStringLiteral("serve"))[2]).size(), 3);
}

TEST(SpeechStart, NoFallbackWhereItCannotHelp)
{
    struct Case {
        const char *name;
        bool bundled;
        bool capable;
        bool alreadyProcessorOnly;
        const char *key;
        QVariant value;
        QString failure;
    };
    // The first three rows die by a signal and differ in the layout, the computer or the stored
    // setting. The last two have all three in favour of a fallback, but the engine exits with code
    // 1 or never answers. One launch in each row shows that each condition counts by itself.
    const Case cases[] = {
        {"developer layout", false, true, false, "signalAtStart", SIGKILL, stoppedWhileStarting},
        {"not capable", true, false, false, "signalAtStart", SIGKILL, stoppedWhileStarting},
        {"already on the processor", true, true, true, "signalAtStart", SIGKILL, stoppedWhileStarting},
        {"a normal exit", true, true, false, "exitAtStart", 1, stoppedWhileStarting},
        {"a timeout", true, true, false, "health", QStringLiteral("never"),
         QStringLiteral("Speech engine did not become ready in time.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture fixture;
        const QString resources = fixture.makeResourceFolder();
        EngineFixture::installSpeechModels();
        // The setting is stored outside the supervisor, so each case writes or clears it and
        // doesn't inherit what came before.
        if (c.alreadyProcessorOnly)
            AppSettings::open()->setValue(EngineLayout::processorOnlyKey, EngineLayout::appVersion());
        else
            AppSettings::open()->remove(EngineLayout::processorOnlyKey);
        fixture.behave(QStringLiteral("serve"), QString::fromLatin1(c.key), c.value);
        auto options = fixture.options(resources);
        options.host.capable = c.capable;
        // Only the timeout row waits for the whole limit, so only it gets a short one.
        if (QString::fromLatin1(c.key) == u"health")
            options.timings.startupLimit = 2s;
        if (!c.bundled)
            options.layout = EngineLayout{fixture.makeDeveloperFolder(), false};
        options.timings.restartUnit = 10s; // no automatic restart within the test
        EngineSupervisor supervisor(std::move(options));
        settle(supervisor.startSpeech());
        EXPECT_EQ(supervisor.speech(), EngineState::failed(c.failure));
        EXPECT_EQ(fixture.dumps(QStringLiteral("serve")).size(), 1);
        // A start without a fallback leaves the setting as it was: present only in the row that
        // began with it.
        EXPECT_EQ(processorOnlySetting().isValid(), c.alreadyProcessorOnly);
    }
}

// Fast mode waits for the old engine to be gone: one that still answers while
// it winds down is not taken for a running engine.
TEST(SpeechStart, FastModeWaitsForTheOldEngineToExit)
{
    EngineFixture fixture;
    const QString resources = fixture.makeResourceFolder();
    EngineFixture::installSpeechModels();
    // Makes the first launch run on the processor, so the missing option in the second shows what
    // fast mode changed.
    AppSettings::open()->setValue(EngineLayout::processorOnlyKey, EngineLayout::appVersion());
    fixture.behave(QStringLiteral("serve"), QStringLiteral("termDelayMs"), 1500);
    EngineSupervisor supervisor(fixture.options(resources));
    settle(supervisor.startSpeech());
    ASSERT_EQ(supervisor.speech(), EngineState::ready(false));
    const qint64 pid = supervisor.processId(fixture.speechPort);
    StateLog log(supervisor);
    supervisor.tryFastMode();
    EXPECT_TRUE(waitUntil([&] { return log.states.size() >= 3; }, 10s));
    // An old engine taken for a running one would show as ready with adopted true, or without a
    // new "starting" before it.
    EXPECT_EQ(log.describe(), (QStringList{QStringLiteral("stopped"), QStringLiteral("starting"),
                                           QStringLiteral("ready(adopted: false)")}));
    EXPECT_FALSE(alive(pid));
    const auto serves = fixture.dumps(QStringLiteral("serve"));
    ASSERT_EQ(serves.size(), 2);
    EXPECT_EQ(argv(serves[1]).size(), 3); // no "--device cpu"
    // The process the supervisor now holds is the one that wrote the second dump.
    EXPECT_EQ(supervisor.processId(fixture.speechPort), serves[1].value(QStringLiteral("pid")).toInteger());
}

// Starts asked for while one runs wait for it: one install, one launch.
TEST(SpeechStart, OneStartAtATime)
{
    EngineFixture fixture;
    const QString resources = fixture.makeResourceFolder();
    // Slow pulls keep the first start busy while the other two are asked for.
    fixture.behave(QStringLiteral("pull"), QStringLiteral("stepMs"), 200);
    EngineSupervisor supervisor(fixture.options(resources));
    // A QCoro task runs at once up to its first wait, so this start is under way before the second
    // is asked for.
    auto first = supervisor.startSpeech();
    auto second = supervisor.startSpeech();
    supervisor.recordingEnded(); // a third, in the background
    // The second is settled before the first on purpose: if it returned early, the speech state on
    // the next line would not be ready yet.
    settle(std::move(second));
    EXPECT_EQ(supervisor.speech(), EngineState::ready(false)); // the second ended with the first
    settle(std::move(first));
    // Gives the start asked for by recordingEnded(), which has no task to settle, time to do harm
    // before the counts.
    QTest::qWait(200);
    // Two pulls are one install, one for each model.
    EXPECT_EQ(fixture.dumps(QStringLiteral("pull")).size(), 2);
    EXPECT_EQ(fixture.dumps(QStringLiteral("serve")).size(), 1);
}

TEST(SpeechStart, ChoosingADeveloperFolderStartsItsEngine)
{
    EngineFixture fixture;
    const QString developer = fixture.makeDeveloperFolder();
    // Changes the environment of the whole test process, so that the supervisor begins without a
    // runtime root.
    qunsetenv("VELLORA_RUNTIME");
    EngineSupervisor supervisor(fixture.options(QString()));
    EXPECT_EQ(supervisor.runtimeRoot(), std::nullopt);
    QStringList roots;
    QObject::connect(&supervisor, &EngineSupervisor::runtimeRootChanged, [&] { roots.append(supervisor.runtimeRootText()); });
    supervisor.setRuntimeRoot(developer);
    // No event loop runs between the call and this check, so the signal comes from within
    // setRuntimeRoot(), and exactly once.
    EXPECT_EQ(roots, QStringList{developer});
    EXPECT_EQ(AppSettings::open()->value(EngineLayout::runtimeRootKey).toString(), developer);
    EXPECT_TRUE(waitUntil([&] { return supervisor.speech() == EngineState::ready(false); }, 10s));
    EXPECT_EQ(argv(fixture.dumps(QStringLiteral("serve"))[0]),
              (QStringList{QStringLiteral("serve"), QStringLiteral("--config"), QStringLiteral("config/speech.yaml")}));
    // A developer folder needs no installed models, so its start makes no pull and says so in the
    // model state.
    EXPECT_EQ(supervisor.models(), ModelState::notNeeded());
}
