// The notes server started on demand, adopted when one of the user's already
// answers, stopped when idle, its service key, and the model download before
// its first launch.

#include "EngineFixture.h"
#include "ModelServer.h"
#include "Settle.h"
#include "TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using namespace kolvi;
using namespace kolvi::testing;
using namespace std::chrono_literals;

namespace {

// A developer folder with the fake engine as its notes server and a model
// file, so that no download is needed.
EngineSupervisor::Options developerNotes(EngineFixture &fixture)
{
    auto options = fixture.options(QString());
    const QString root = fixture.makeDeveloperFolder();
    const QString server = root + QStringLiteral("/.runtime/notes/runtime/llama-b11146");
    QDir().mkpath(server);
    testfiles::makeLink(fakeEngine(), server + QStringLiteral("/llama-server"));
    testfiles::writeFile(root + QStringLiteral("/.runtime/notes/Qwen3.5-4B-Q4_K_M.gguf"), "model");
    options.layout = EngineLayout{root, false};
    options.keyFile = fixture.temp.path() + QStringLiteral("/keys/notes-service.key");
    options.timings.notesIdleLimit = 400ms;
    return options;
}

// The resource layout with the fake engine as its notes server, whose model
// comes from the stand-in hub.
EngineSupervisor::Options resourceNotes(EngineFixture &fixture, const ModelServer &hub)
{
    const QString resources = fixture.makeResourceFolder();
    QDir().mkpath(resources + QStringLiteral("/notes-engine"));
    testfiles::makeLink(fakeEngine(), resources + QStringLiteral("/notes-engine/llama-server"));
    auto options = fixture.options(resources);
    options.host.notesModel = hub.source(fixture.temp.path() + QStringLiteral("/notes-model/model.gguf"));
    options.keyFile = fixture.temp.path() + QStringLiteral("/notes-service.key");
    return options;
}

std::unique_ptr<QProcess> startOutsideNotes(const EngineFixture &fixture)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(fakeEngine());
    process->setArguments({QStringLiteral("--model"), QStringLiteral("m.gguf"), QStringLiteral("--port"),
                           QString::number(fixture.notesPort)});
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    EXPECT_TRUE(process->waitForStarted(5000));
    // Answering before the test goes on.
    EXPECT_TRUE(waitUntil(
        [&] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, fixture.notesPort);
            return probe.waitForConnected(200);
        },
        10s));
    return process;
}

QByteArray keyOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

int modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

} // namespace

TEST(NotesLifecycle, RefusedWhileRecording)
{
    EngineFixture fixture;
    EngineSupervisor supervisor(developerNotes(fixture));
    settle(supervisor.prepareForRecording());
    EXPECT_EQ(settle(supervisor.startNotes()).value, false);
    EXPECT_TRUE(fixture.dumps(QStringLiteral("notes")).isEmpty());
    EXPECT_FALSE(supervisor.notes().is(EngineState::Kind::Ready));
    settle(supervisor.startSpeech()); // the hand-over's speech start ends first
}

TEST(NotesLifecycle, AnOutsideServerIsAdoptedAndLeftAlone)
{
    EngineFixture fixture;
    auto outside = startOutsideNotes(fixture);
    EngineSupervisor supervisor(developerNotes(fixture));
    EXPECT_EQ(settle(supervisor.startNotes()).value, true);
    EXPECT_EQ(supervisor.notes(), EngineState::ready(true));
    EXPECT_FALSE(supervisor.notesIdleStopArmed());
    supervisor.stopNotes();
    QTest::qWait(300);
    EXPECT_EQ(outside->state(), QProcess::Running);
    EXPECT_EQ(supervisor.notes(), EngineState::ready(true));
    EXPECT_EQ(fixture.dumps(QStringLiteral("notes")).size(), 1); // only the outside one ever ran
    outside->terminate();
    outside->waitForFinished(5000);
}

// The own server goes after the idle limit, except while a generation holds
// it; the end of the generation gives it the full limit again.
TEST(NotesLifecycle, AnOwnServerStopsWhenIdleButNotDuringAGeneration)
{
    EngineFixture fixture;
    EngineSupervisor supervisor(developerNotes(fixture));
    ASSERT_EQ(settle(supervisor.startNotes()).value, true);
    EXPECT_EQ(supervisor.notes(), EngineState::ready(false));
    const qint64 pid = supervisor.processId(fixture.notesPort);
    EXPECT_TRUE(supervisor.notesIdleStopArmed());

    supervisor.holdNotesIdleStop(); // a generation starts
    QTest::qWait(1000);             // more than twice the limit
    EXPECT_EQ(supervisor.notes(), EngineState::ready(false));
    EXPECT_TRUE(alive(pid));

    // The generation ends; the stop comes the full limit later (a coarse
    // timer may fire up to 5 % early, and both clocks count whole
    // milliseconds), however late this test looks.
    QElapsedTimer sinceEnd;
    qint64 stoppedAfter = -1;
    QObject::connect(&supervisor, &EngineSupervisor::notesChanged, &supervisor, [&] {
        if (stoppedAfter < 0 && supervisor.notes() == EngineState::stopped())
            stoppedAfter = sinceEnd.elapsed();
    });
    sinceEnd.start();
    supervisor.scheduleNotesIdleStop();
    EXPECT_TRUE(waitUntil([&] { return supervisor.notes() == EngineState::stopped(); }, 10s));
    EXPECT_GE(stoppedAfter, 379);
    EXPECT_TRUE(waitUntil([&] { return !alive(pid); }, 20s));
    EXPECT_EQ(supervisor.processId(fixture.notesPort), 0);
}

TEST(NotesLifecycle, TheLaunchNamesTheKeyFileItCreated)
{
    EngineFixture fixture;
    EngineSupervisor supervisor(developerNotes(fixture));
    ASSERT_EQ(settle(supervisor.startNotes()).value, true);
    const auto dumps = fixture.dumps(QStringLiteral("notes"));
    ASSERT_EQ(dumps.size(), 1);
    const QJsonArray argv = dumps.first().value(QStringLiteral("argv")).toArray();
    ASSERT_GE(argv.size(), 2);
    EXPECT_EQ(argv.last().toString(), QFileInfo(supervisor.keyFile()).absoluteFilePath());
    EXPECT_EQ(keyOf(supervisor.keyFile()).size(), 44);
}

// Created when missing, kept when it holds a key, made again when it holds
// none: an empty key would start the server without authentication.
TEST(NotesLifecycle, KeyFileCreatedKeptOrRegenerated)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> before; // nothing: no file
        int modeBefore;
        bool kept;
    };
    const Case cases[] = {
        {"missing", std::nullopt, 0, false},
        {"a key", QByteArray("my-own-key\n"), 0640, true},
        {"empty", QByteArray(), 0644, false},
        {"only white space", QByteArray(" \n\t\n"), 0644, false},
    };
    const mode_t umask = ::umask(0); // the key's mode does not depend on it
    for (const Case &c : cases) {
        EngineFixture fixture;
        EngineSupervisor supervisor(developerNotes(fixture));
        const QString key = supervisor.keyFile();
        if (c.before) {
            testfiles::writeFile(key, *c.before);
            ::chmod(QFile::encodeName(key).constData(), mode_t(c.modeBefore));
        }
        EXPECT_TRUE(supervisor.ensureKeyFile()) << c.name;
        const QByteArray after = keyOf(key);
        if (c.kept) {
            EXPECT_EQ(after, *c.before) << c.name;
            EXPECT_EQ(modeOf(key), c.modeBefore) << c.name;
            continue;
        }
        ASSERT_EQ(after.size(), 44) << c.name;
        EXPECT_TRUE(after.endsWith('\n')) << c.name;
        const QByteArray text = after.left(43);
        EXPECT_EQ(QByteArray::fromBase64(text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors)
                      .size(),
                  32)
            << c.name;
        for (const char ch : text)
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_') << c.name;
        EXPECT_EQ(modeOf(key), 0600) << c.name;
        // Never rewritten once it holds a key.
        EXPECT_TRUE(supervisor.ensureKeyFile());
        EXPECT_EQ(keyOf(key), after) << c.name;
        // No temporary file is left beside it.
        EXPECT_EQ(QDir(QFileInfo(key).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QFileInfo(key).fileName()})
            << c.name;
    }
    ::umask(umask);
}

TEST(NotesLifecycle, NeverLaunchedWithoutAKey)
{
    EngineFixture fixture;
    auto options = developerNotes(fixture);
    // A plain file where the key's folder should be: no key can be written.
    testfiles::writeFile(fixture.temp.path() + QStringLiteral("/blocked"), "x");
    options.keyFile = fixture.temp.path() + QStringLiteral("/blocked/notes-service.key");
    EngineSupervisor supervisor(options);
    EXPECT_EQ(settle(supervisor.startNotes()).value, false);
    EXPECT_TRUE(supervisor.notes().is(EngineState::Kind::Failed));
    EXPECT_TRUE(fixture.dumps(QStringLiteral("notes")).isEmpty());
}

// The first start downloads the model (downloading, verifying, ready) and
// then launches the server with it; a second start meanwhile is refused.
TEST(NotesLifecycle, DownloadsTheModelThenLaunches)
{
    EngineFixture fixture;
    ModelServer hub(2 * 1024 * 1024);
    hub.delay = 300ms;
    EngineSupervisor supervisor(resourceNotes(fixture, hub));
    EXPECT_TRUE(supervisor.notesNeedDownload());
    EXPECT_EQ(supervisor.notesModel(), NotesModelState::missing());
    QList<NotesModelState> states;
    QObject::connect(&supervisor, &EngineSupervisor::notesModelChanged, &supervisor,
                     [&] { states.append(supervisor.notesModel()); });

    auto first = settleTask(supervisor.startNotes());
    ASSERT_TRUE(waitUntil([&] { return !states.isEmpty(); }, 20s));
    EXPECT_EQ(settle(supervisor.startNotes()).value, false); // during the download
    const auto outcome = QCoro::waitFor(std::move(first));
    EXPECT_EQ(outcome.value, true);
    EXPECT_EQ(supervisor.notes(), EngineState::ready(false));
    EXPECT_FALSE(supervisor.notesNeedDownload());

    ASSERT_GE(states.size(), 3);
    EXPECT_EQ(states.first(), NotesModelState::downloading(0));
    EXPECT_EQ(states[states.size() - 2], NotesModelState::verifying());
    EXPECT_EQ(states.last(), NotesModelState::ready());
    qint64 previous = 0;
    for (const NotesModelState &state : std::as_const(states)) {
        if (state.is(NotesModelState::Kind::Downloading)) {
            EXPECT_GE(state.bytes(), previous);
            EXPECT_LT(state.bytes(), hub.contents.size());
            previous = state.bytes();
        }
    }
    const auto dumps = fixture.dumps(QStringLiteral("notes"));
    ASSERT_EQ(dumps.size(), 1);
    const QJsonArray argv = dumps.first().value(QStringLiteral("argv")).toArray();
    EXPECT_EQ(argv.at(2).toString(), fixture.temp.path() + QStringLiteral("/notes-model/model.gguf"));
}

// A recording that begins while the model downloads keeps the server from
// being launched after it.
TEST(NotesLifecycle, ARecordingDuringTheDownloadPreventsTheLaunch)
{
    EngineFixture fixture;
    ModelServer hub(1024 * 1024);
    hub.delay = 500ms;
    EngineSupervisor supervisor(resourceNotes(fixture, hub));
    auto start = settleTask(supervisor.startNotes());
    ASSERT_TRUE(waitUntil([&] { return supervisor.notesModel().is(NotesModelState::Kind::Downloading); }, 20s));
    settle(supervisor.prepareForRecording());
    const auto outcome = QCoro::waitFor(std::move(start));
    EXPECT_EQ(outcome.value, false);
    EXPECT_EQ(supervisor.notesModel(), NotesModelState::ready());
    EXPECT_TRUE(fixture.dumps(QStringLiteral("notes")).isEmpty());
    settle(supervisor.startSpeech()); // the hand-over's speech start ends first
}

TEST(NotesLifecycle, FailedDownloadsSayWhy)
{
    struct Case {
        ModelServer::Fault fault;
        QString message;
    };
    const Case cases[] = {
        {ModelServer::Fault::Cut, EngineSupervisor::notesDownloadStopped},
        {ModelServer::Fault::EndsEarly, EngineSupervisor::notesDownloadStopped},
        {ModelServer::Fault::WrongBytes, QStringLiteral("The notes model download was damaged. Try again.")},
        {ModelServer::Fault::NotFound,
         QStringLiteral("The notes model couldn't be downloaded (error 404). Try again later.")},
    };
    for (const Case &c : cases) {
        EngineFixture fixture;
        ModelServer hub(1024 * 1024);
        hub.fault = c.fault;
        hub.cutAfter = 1000;
        EngineSupervisor supervisor(resourceNotes(fixture, hub));
        EXPECT_EQ(settle(supervisor.startNotes()).value, false);
        EXPECT_EQ(supervisor.notesModel(), NotesModelState::failed(c.message));
        EXPECT_TRUE(fixture.dumps(QStringLiteral("notes")).isEmpty());
    }
}

TEST(NotesLifecycle, NoLaunchDescriptionIsMissing)
{
    EngineFixture fixture;
    auto options = fixture.options(fixture.makeResourceFolder()); // no notes server of its own
    options.keyFile = fixture.temp.path() + QStringLiteral("/notes-service.key");
    EngineSupervisor supervisor(options);
    EXPECT_EQ(settle(supervisor.startNotes()).value, false);
    EXPECT_EQ(supervisor.notes(), EngineState::missing(QStringLiteral("Notes engine files weren't found.")));
}
