#include "EngineFixture.h"
#include "TestFiles.h"
#include "AppSettings.h"
#include "engines/EngineLayout.h"
#include "engines/EngineLogs.h"
#include "engines/NotesModel.h"
#include "engines/SpeechModels.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

// Sets the length without writing the content, so a file of the model's full size costs almost no
// time or disk space. A failed ASSERT_TRUE leaves only this helper, not the test that called it.
void makeSparse(const QString &path, qint64 size)
{
    testfiles::writeFile(path, {});
    QFile file(path);
    ASSERT_TRUE(file.resize(size));
}

// One settings object serves the whole file, opened on first use. EngineLayout::processorOnly()
// takes no argument and still has to see what is written here, so both must reach the same store.
// Values outlive a test, which is why tests set or remove their keys before relying on them.
QSettings &settings()
{
    static const auto opened = AppSettings::open();
    return *opened;
}

// Null removes the variable while "" leaves it present but empty. The tables below depend on the
// difference, because the two can give different results.
void setEnv(const char *name, const char *value)
{
    if (value)
        qputenv(name, value);
    else
        qunsetenv(name);
}

// The expected command line of the notes server, compared as a list, so order counts as well as
// content. Only the model path, the key file and the port vary between layouts and fixtures.
QStringList notesArguments(const QString &model, const QString &key, quint16 port)
{
    return {QStringLiteral("--model"), model, QStringLiteral("--alias"), QStringLiteral("qwen3.5-4b-q4km"),
            QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(port),
            QStringLiteral("--ctx-size"), QStringLiteral("8192"), QStringLiteral("--parallel"), QStringLiteral("1"),
            QStringLiteral("--threads"), QStringLiteral("4"), QStringLiteral("--batch-size"), QStringLiteral("256"),
            QStringLiteral("--ubatch-size"), QStringLiteral("128"), QStringLiteral("--jinja"),
            QStringLiteral("--reasoning"), QStringLiteral("off"), QStringLiteral("--no-context-shift"),
            QStringLiteral("--api-key-file"), key};
}

} // namespace

// Both layouts × capable or not × processor-only or not: the exact launch of
// each engine.
TEST(EngineLayout, LaunchSpecificationsForEveryLayoutAndMachine)
{
    EngineFixture fixture;
    const QString resources = fixture.makeResourceFolder();
    const QString developer = fixture.makeDeveloperFolder();
    QDir().mkpath(resources + QStringLiteral("/notes-engine"));
    testfiles::makeLink(fakeEngine(), resources + QStringLiteral("/notes-engine/llama-server"));
    QDir().mkpath(developer + QStringLiteral("/.runtime/notes/runtime/llama-b11146"));
    testfiles::makeLink(fakeEngine(), developer + QStringLiteral("/.runtime/notes/runtime/llama-b11146/llama-server"));
    // Five bytes are enough here: the developer layout is expected to launch its notes server
    // without the exact size that the resource layout asks of its model.
    testfiles::writeFile(developer + QStringLiteral("/.runtime/notes/Qwen3.5-4B-Q4_K_M.gguf"), "model");
    // Without a model of exactly this size the resource layout would give no notes launch, and the
    // capable cases below would fail.
    makeSparse(*NotesModel::file(), NotesModel::expectedBytes);
    const QString key = fixture.temp.path() + QStringLiteral("/keys/notes.key");
    const QString models = EngineLayout::speechModelsFolder();

    for (const bool bundled : {true, false}) {
        for (const bool capable : {true, false}) {
            for (const bool processorOnly : {false, true}) {
                SCOPED_TRACE(QStringLiteral("bundled %1 capable %2 processor-only %3")
                                 .arg(bundled).arg(capable).arg(processorOnly).toStdString());
                // The setting holds a version, not a flag: processor-only applies while the stored
                // text equals the running build's version. Removing it undoes what the previous
                // round stored.
                if (processorOnly)
                    settings().setValue(EngineLayout::processorOnlyKey, EngineLayout::appVersion());
                else
                    settings().remove(EngineLayout::processorOnlyKey);
                EngineHost host = fixture.host(resources);
                host.capable = capable;
                const EngineLayout layout{bundled ? resources : developer, bundled};

                EngineSpec speech;
                speech.name = QStringLiteral("Speech engine");
                speech.port = fixture.speechPort;
                speech.healthPath = QStringLiteral("/health");
                speech.startupLimit = std::chrono::seconds(120);
                speech.workingDirectory = layout.root;
                // Copied before the speech engine gets its executable, arguments and environment,
                // so the notes engine shares only the health path, the startup limit and the
                // working directory. Moving this line down would make it expect PARVOX_MODEL_DIR
                // too.
                EngineSpec notes = speech;
                notes.name = QStringLiteral("Notes engine");
                notes.port = fixture.notesPort;
                if (bundled) {
                    speech.executable = fixture.programFolder() + QStringLiteral("/engine/x86_64/bin/parvox");
                    speech.arguments = QStringList{QStringLiteral("serve"), QStringLiteral("--config"),
                                                   resources + QStringLiteral("/config/speech.yaml")};
                    // Only the resource layout passes the processor-only choice on. The developer
                    // branch expects the same arguments with and without it.
                    if (processorOnly)
                        speech.arguments << QStringLiteral("--device") << QStringLiteral("cpu");
                    speech.environment = {{QStringLiteral("PARVOX_MODEL_DIR"), models}};
                    notes.executable = resources + QStringLiteral("/notes-engine/llama-server");
                    notes.workingDirectory = resources + QStringLiteral("/notes-engine");
                    notes.arguments = notesArguments(*NotesModel::file(), key, fixture.notesPort);
                } else {
                    // The executable is an absolute path, but the configuration and the notes
                    // model are relative to the developer folder. They resolve because that folder
                    // is the working directory.
                    speech.executable = developer + QStringLiteral("/.runtime/source/build/linux-asr/bin/parvox");
                    speech.arguments = QStringList{QStringLiteral("serve"), QStringLiteral("--config"),
                                                   QStringLiteral("config/speech.yaml")};
                    notes.executable = developer + QStringLiteral("/.runtime/notes/runtime/llama-b11146/llama-server");
                    notes.arguments =
                        notesArguments(QStringLiteral(".runtime/notes/Qwen3.5-4B-Q4_K_M.gguf"), key, fixture.notesPort);
                }
                const auto gotSpeech = layout.speech(host);
                ASSERT_TRUE(gotSpeech);
                // The executable and the arguments are compared on their own first, so a failure
                // shows which one differs. The comparison of the whole specification then covers
                // the remaining fields.
                EXPECT_EQ(gotSpeech->executable, speech.executable);
                EXPECT_EQ(gotSpeech->arguments, speech.arguments);
                EXPECT_EQ(*gotSpeech, speech);
                EXPECT_EQ(gotSpeech->healthURL().toString(),
                          QStringLiteral("http://127.0.0.1:%1/health").arg(fixture.speechPort));

                const auto gotNotes = layout.notes(key, host);
                // Capability matters only in the resource layout. A developer folder still gives a
                // notes launch when the host is not capable.
                if (bundled && !capable) {
                    EXPECT_FALSE(gotNotes); // no notes server of its own on such a computer
                    EXPECT_FALSE(layout.bundledNotesBinary(host));
                } else {
                    ASSERT_TRUE(gotNotes);
                    EXPECT_EQ(gotNotes->arguments, notes.arguments);
                    EXPECT_EQ(*gotNotes, notes);
                }
            }
        }
    }
}

TEST(EngineLayout, TheNotesServerOfTheResourceLayoutWaitsForItsModel)
{
    EngineFixture fixture;
    const QString resources = fixture.makeResourceFolder();
    QDir().mkpath(resources + QStringLiteral("/notes-engine"));
    testfiles::makeLink(fakeEngine(), resources + QStringLiteral("/notes-engine/llama-server"));
    const EngineLayout layout{resources, true};
    const EngineHost host = fixture.host(resources);
    // The server program is there from the start, so the refusals that follow come from the model
    // alone: first it is absent, then one byte too long, and at the exact size the launch appears.
    EXPECT_TRUE(layout.bundledNotesBinary(host));
    EXPECT_FALSE(layout.notes(QStringLiteral("/k"), host));
    makeSparse(*NotesModel::file(), NotesModel::expectedBytes + 1);
    EXPECT_FALSE(layout.notes(QStringLiteral("/k"), host));
    makeSparse(*NotesModel::file(), NotesModel::expectedBytes);
    EXPECT_TRUE(layout.notes(QStringLiteral("/k"), host));
}

TEST(EngineLayout, NotesModelCountsAsInstalledAtItsExactSizeOnly)
{
    QTemporaryDir temp;
    // One byte short, exact, and one byte over, written to model-0, model-1 and model-2. Only
    // model-1 may count as installed.
    for (const qint64 delta : {-1, 0, 1}) {
        const QString path = temp.path() + QStringLiteral("/model-%1").arg(delta + 1);
        makeSparse(path, NotesModel::expectedBytes + delta);
        EXPECT_EQ(NotesModel::installedAt(path), delta == 0) << delta;
    }
    EXPECT_FALSE(NotesModel::installedAt(temp.path() + QStringLiteral("/absent")));
}

TEST(EngineLayout, ResolutionOrder)
{
    EngineFixture fixture;
    const QString resources = fixture.makeResourceFolder();
    const QString programs = fixture.programFolder();
    const QString bare = fixture.temp.path() + QStringLiteral("/bare");
    QDir().mkpath(bare);
    // An engine in the resource folder, where it no longer belongs.
    const QString mixed = fixture.temp.path() + QStringLiteral("/mixed");
    QDir().mkpath(mixed);
    // The engine can be reached through the resource folder here, but the cases pair this folder
    // with the bare program folder and expect no layout. The lookup must go by the program folder.
    testfiles::makeLink(programs + QStringLiteral("/engine"), mixed + QStringLiteral("/engine"));
    struct Case {
        const char *runtime;          // VELLORA_RUNTIME, unset when null
        const char *setting;          // "RuntimeRoot", absent when null
        QString resourceFolder;
        QString programFolder;
        std::optional<EngineLayout> expected;
    };
    // The variable wins over the setting, and the setting over the resources. A chosen path is
    // taken as it stands: "/chosen" and "/from-env" are not created here, yet they are expected
    // back as developer layouts.
    const Case cases[] = {
        {nullptr, nullptr, resources, programs, EngineLayout{resources, true}},
        {nullptr, "/chosen", resources, programs, EngineLayout{QStringLiteral("/chosen"), false}},
        {"/from-env", "/chosen", resources, programs, EngineLayout{QStringLiteral("/from-env"), false}},
        // Present but empty: hides the setting and goes to the resources.
        {"", "/chosen", resources, programs, EngineLayout{resources, true}},
        {nullptr, "", resources, programs, EngineLayout{resources, true}},
        // No "engine" entry in the program folder.
        {nullptr, nullptr, resources, bare, std::nullopt},
        {nullptr, nullptr, mixed, bare, std::nullopt},
        {"", nullptr, resources, bare, std::nullopt},
        {nullptr, nullptr, resources, QString(), std::nullopt},
        {nullptr, nullptr, QString(), programs, std::nullopt},
    };
    for (const Case &c : cases) {
        // Each round sets or clears both inputs, so nothing carries over from the case before. The
        // last case has neither, which leaves the variable unset and the setting removed for later
        // tests.
        setEnv("VELLORA_RUNTIME", c.runtime);
        if (c.setting)
            settings().setValue(EngineLayout::runtimeRootKey, QString::fromUtf8(c.setting));
        else
            settings().remove(EngineLayout::runtimeRootKey);
        EngineHost host = fixture.host(c.resourceFolder);
        host.programFolder = c.programFolder;
        EXPECT_EQ(EngineLayout::resolve(settings(), host), c.expected)
            << (c.runtime ? c.runtime : "(unset)") << " " << (c.setting ? c.setting : "(absent)") << " "
            << c.resourceFolder.toStdString() << " " << c.programFolder.toStdString();
    }
}

TEST(EngineLayout, AFolderWithoutAnEngineGivesNoSpeechLaunch)
{
    EngineFixture fixture;
    const EngineLayout missing{fixture.temp.path() + QStringLiteral("/does-not-exist"), false};
    EXPECT_FALSE(missing.speech(fixture.host()));
    // The developer layout adds no model folder to the environment; PARVOX_MODEL_DIR belongs to
    // the resource layout.
    EXPECT_TRUE(missing.modelEnvironment().isEmpty());

    // A file that is not executable is no engine either.
    const QString resources = fixture.temp.path() + QStringLiteral("/plain");
    testfiles::writeFile(fixture.programFolder() + QStringLiteral("/engine/x86_64/bin/parvox"), "#!/bin/sh\n");
    EXPECT_FALSE((EngineLayout{resources, true}.speech(fixture.host(resources))));
}

// The engine built from its source comes first, then its release for the
// processor the program was built for; nothing else is taken.
TEST(EngineLayout, TheDeveloperEngineIsTheSourceBuildOrElseTheReleaseForThisProcessor)
{
    // The processor name fixed at build time has to match the one the kernel reports, so this
    // holds where the tests run on the kind of machine they were built for.
    struct utsname machine {};
    ASSERT_EQ(::uname(&machine), 0);
    EXPECT_EQ(EngineHost::buildMachine(), QString::fromUtf8(machine.machine));

    const QString source = QStringLiteral(".runtime/source/build/linux-asr/bin/parvox");
    const QString release = QStringLiteral(".runtime/parvox-0.2.0-linux-") + EngineHost::buildMachine()
                            + QStringLiteral("/bin/parvox");
    // A release for the processor this build is not for. It has the right shape and a working
    // link, so only its name can rule it out.
    const QString otherMachine = QStringLiteral(".runtime/parvox-0.2.0-linux-")
                                 + (EngineHost::buildMachine() == u"aarch64" ? QStringLiteral("x86_64")
                                                                             : QStringLiteral("aarch64"))
                                 + QStringLiteral("/bin/parvox");
    struct Case {
        QStringList engines; // below the developer folder
        QString expected;    // empty: no launch
    };
    // With both engines present the source build wins, and the release is used only when it stands
    // alone. An engine for another processor or for macOS gives no launch, even as the only one
    // there.
    const Case cases[] = {
        {{source, release}, source},
        {{release}, release},
        {{otherMachine}, QString()},
        {{QStringLiteral(".runtime/source/build/metal-asr/bin/parvox"),
          QStringLiteral(".runtime/parvox-0.2.0-macos-aarch64-metal/bin/parvox")},
         QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.engines.join(u' ').toStdString());
        // A new fixture for each case gives an empty folder, so an engine linked for an earlier
        // case cannot satisfy a later one.
        EngineFixture fixture;
        const QString root = fixture.temp.path() + QStringLiteral("/dev");
        for (const QString &engine : c.engines) {
            QDir().mkpath(QFileInfo(root + u'/' + engine).path());
            testfiles::makeLink(fakeEngine(), root + u'/' + engine);
        }
        const auto spec = EngineLayout{root, false}.speech(fixture.host());
        // An empty string stands for "no launch" on both sides. The expected path is joined to the
        // root only when there is one, or an empty expectation would turn into the root folder
        // itself.
        EXPECT_EQ(spec ? spec->executable : QString(), c.expected.isEmpty() ? QString() : root + u'/' + c.expected);
    }
}

TEST(EngineLayout, TheEngineFolderFollowsTheProcessor)
{
    EngineFixture fixture;
    const QString resources = fixture.makeResourceFolder(QStringLiteral("arm64"));
    EngineHost host = fixture.host(resources);
    const EngineLayout layout{resources, true};
    host.architecture = QStringLiteral("arm64");
    // The fake engine exists only under "arm64", so the same layout finds it for that architecture
    // and finds nothing once the host says "x86_64".
    EXPECT_EQ(layout.bundledBinary(host), fixture.programFolder() + QStringLiteral("/engine/arm64/bin/parvox"));
    host.architecture = QStringLiteral("x86_64");
    EXPECT_FALSE(layout.bundledBinary(host));

    // The folder name differs from the kernel's name for ARM, and an empty name falls back to
    // "x86_64".
    EXPECT_EQ(EngineHost::architectureFolder(QStringLiteral("aarch64")), QStringLiteral("arm64"));
    EXPECT_EQ(EngineHost::architectureFolder(QStringLiteral("x86_64")), QStringLiteral("x86_64"));
    EXPECT_EQ(EngineHost::architectureFolder(QString()), QStringLiteral("x86_64"));
    // Qt says "arm64" where architectureFolder() is given "aarch64", so the name is translated
    // before the two are compared.
    EXPECT_EQ(EngineHost::current().architecture,
              EngineHost::architectureFolder(QSysInfo::currentCpuArchitecture() == u"arm64" ? QStringLiteral("aarch64")
                                                                                             : QStringLiteral("x86_64")));
}

TEST(EngineLayout, ProcessorOnlyHoldsForThisBuildOnly)
{
    settings().remove(EngineLayout::processorOnlyKey);
    EXPECT_FALSE(EngineLayout::processorOnly());
    settings().setValue(EngineLayout::processorOnlyKey, EngineLayout::appVersion());
    EXPECT_TRUE(EngineLayout::processorOnly());
    // A choice stored under another version no longer applies, so the processor-only setting
    // lapses when the version changes.
    settings().setValue(EngineLayout::processorOnlyKey, QStringLiteral("an older build"));
    EXPECT_FALSE(EngineLayout::processorOnly());
    EXPECT_FALSE(EngineLayout::appVersion().isEmpty());
}

TEST(SpeechModels, AMarkerCountsOnlyInsideASubfolderOfEachModel)
{
    const QString models = EngineLayout::speechModelsFolder();
    const QString first = models + u'/' + SpeechModels::folders()[0];
    const QString second = models + u'/' + SpeechModels::folders()[1];
    EXPECT_FALSE(SpeechModels::installed(models));
    // Markers directly in the model folders are ignored, although both models have one.
    testfiles::writeFile(first + QStringLiteral("/loose.verified"), {});
    testfiles::writeFile(second + QStringLiteral("/loose.verified"), {});
    EXPECT_FALSE(SpeechModels::installed(models));
    testfiles::writeFile(first + QStringLiteral("/v1/model.verified"), {});
    EXPECT_FALSE(SpeechModels::installed(models)); // one model only
    // The second model now has a subfolder with a file in it but no marker, which is still not
    // enough.
    testfiles::writeFile(second + QStringLiteral("/v1/weights.bin"), "x");
    EXPECT_FALSE(SpeechModels::installed(models));
    // The marker's name is free apart from its ending: "a.verified" serves here as
    // "model.verified" did for the first model.
    testfiles::writeFile(second + QStringLiteral("/v1/a.verified"), {});
    EXPECT_TRUE(SpeechModels::installed(models));
    EXPECT_EQ(SpeechModels::aliases(), (QStringList{QStringLiteral("nemotron-en"), QStringLiteral("nemotron-3-diarization")}));
}

TEST(SpeechModels, BytesOnDiskAddsFilesAndFollowsNoLink)
{
    QTemporaryDir temp;
    EXPECT_EQ(SpeechModels::bytesOnDisk(temp.path() + QStringLiteral("/absent")), 0);
    testfiles::writeFile(temp.path() + QStringLiteral("/in/a/one.bin"), QByteArray(100, 'x'));
    testfiles::writeFile(temp.path() + QStringLiteral("/in/two.bin"), QByteArray(23, 'x'));
    testfiles::writeFile(temp.path() + QStringLiteral("/outside/big.bin"), QByteArray(5000, 'x'));
    testfiles::makeLink(temp.path() + QStringLiteral("/outside"), temp.path() + QStringLiteral("/in/linked-folder"));
    testfiles::makeLink(temp.path() + QStringLiteral("/outside/big.bin"), temp.path() + QStringLiteral("/in/linked.bin"));
    // 100 bytes from the nested file and 23 from the other. Following either link would add 5000
    // more, and counting the links' own size would also break the exact sum.
    EXPECT_EQ(SpeechModels::bytesOnDisk(temp.path() + QStringLiteral("/in")), 123);
}

TEST(EngineSupervisor, ShouldRunHonoursTheSwitchesThatKeepEnginesOff)
{
    // This has to come before the table, whose rounds overwrite the variables that the test main
    // may have set.
    EXPECT_FALSE(EngineSupervisor::shouldRun()); // the test main turns engines off
    struct Case {
        const char *noEngines;
        const char *xcTest;
        QStringList arguments;
        bool run;
    };
    const QStringList plain{QStringLiteral("kolvi")};
    // Only the exact text "1" turns engines off; "0", "true", an empty value and " 1" do not. The
    // XCTest variable counts by its presence, even when empty, and the argument must be exactly
    // "--export-ui".
    const Case cases[] = {
        {nullptr, nullptr, plain, true},
        {"1", nullptr, plain, false},
        {"0", nullptr, plain, true},
        {"true", nullptr, plain, true},
        {"", nullptr, plain, true},
        {" 1", nullptr, plain, true},
        {nullptr, nullptr, {QStringLiteral("kolvi"), QStringLiteral("--export-ui")}, false},
        {nullptr, nullptr, {QStringLiteral("kolvi"), QStringLiteral("--export-ui=x")}, true},
        {nullptr, "", plain, false},
    };
    for (const Case &c : cases) {
        // The last case leaves the XCTest variable present, so engines stay off for whatever runs
        // later in this process.
        setEnv("VELLORA_NO_ENGINES", c.noEngines);
        setEnv("XCTestConfigurationFilePath", c.xcTest);
        EXPECT_EQ(EngineSupervisor::shouldRun(c.arguments), c.run)
            << (c.noEngines ? c.noEngines : "(unset)") << " " << c.arguments.join(u' ').toStdString();
    }
}

TEST(EngineLogs, EachOpeningAppendsAndOnlyTheUserMayRead)
{
    const QString folder = *EngineLogs::folder();
    // The folder follows XDG_STATE_HOME, so the test run must point that variable at a place of
    // its own before this test writes there.
    EXPECT_EQ(folder, qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/Vellora"));
    // A folder and a file that exist with wider permissions are tightened.
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    testfiles::writeFile(folder + QStringLiteral("/notes.log"), "earlier\n");
    ::chmod(QFile::encodeName(folder + QStringLiteral("/notes.log")).constData(), 0644);

    for (const char *line : {"first\n", "second\n"}) {
        // The file is opened anew for each line. An opening that truncated it would leave only
        // "second" instead of the three lines expected below.
        const int fd = EngineLogs::openForAppending(QStringLiteral("notes.log"));
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, line, std::strlen(line)), ssize_t(std::strlen(line)));
        ::close(fd);
    }
    QFile log(folder + QStringLiteral("/notes.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), QByteArray("earlier\nfirst\nsecond\n"));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
    // The folder was set to 0755 and the file to 0644 above, so 0700 and 0600 show that opening a
    // log also tightens what already exists.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(log.fileName()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // A link planted at the log's path is not followed.
    QTemporaryDir temp;
    const QString target = temp.path() + QStringLiteral("/elsewhere");
    testfiles::writeFile(target, "keep");
    testfiles::makeLink(target, folder + QStringLiteral("/speech.log"));
    // The open must fail outright instead of writing through the link, and the unchanged "keep"
    // confirms that the target was not touched.
    EXPECT_EQ(EngineLogs::openForAppending(QStringLiteral("speech.log")), -1);
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep"));

    // The first number is the engine's port and the second the speech port. Equal numbers give the
    // speech log, and a different port, even an unrelated one such as 9999, gives the notes log.
    EXPECT_EQ(EngineLogs::fileName(17863, 17863), QStringLiteral("speech.log"));
    EXPECT_EQ(EngineLogs::fileName(17864, 17863), QStringLiteral("notes.log"));
    EXPECT_EQ(EngineLogs::fileName(9999, 17863), QStringLiteral("notes.log"));
}
