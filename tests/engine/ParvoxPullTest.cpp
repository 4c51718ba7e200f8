// The built speech engine's "pull", and the layout the build installs.

#include "AudioFixtures.h"
#include "EngineProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kolvi::testing;

namespace {

// The model folders and their aliases, as the application installs them.
const QStringList modelFolders{QStringLiteral("nvidia/nemotron-speech-streaming-en-0.6b"),
                               QStringLiteral("nvidia/Nemotron-3-Diarization")};
// installed() asks for both folders at once, so a test has to pull both aliases into the same
// models folder before it can expect true.
const QStringList modelAliases{QStringLiteral("nemotron-en"), QStringLiteral("nemotron-3-diarization")};

// The default of -1 with empty output stands for a run that gave no exit code of its own. It
// satisfies a check for "not 0", so a test that wants a deliberate refusal must also look at the
// output.
struct Finished {
    int exitCode = -1;
    QByteArray output;
};

// A null modelDir runs the program without PARVOX_MODEL_DIR. An empty string that is not null
// would still set the variable, because the test is isNull() and not isEmpty().
Finished run(const QString &program, const QStringList &arguments, const QString &modelDir)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child inherits the rest of the system environment, so a value set in the developer's
    // shell has to go first. Otherwise the runs that expect a missing models folder would find
    // one.
    environment.remove(QStringLiteral("PARVOX_MODEL_DIR"));
    if (!modelDir.isNull())
        environment.insert(QStringLiteral("PARVOX_MODEL_DIR"), modelDir);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // waitForFinished() returns false both when the program could not be started and when 60
    // seconds pass. A crash ends the wait normally and shows only in exitStatus().
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    // Standard error is appended after standard output, so the order in which the program wrote
    // across the two is lost.
    return {process.exitCode(), process.readAllStandardOutput() + process.readAllStandardError()};
}

// A model counts as installed when one of the subfolders of its folder holds
// a file whose name ends in ".verified" (a marker lying in the folder itself
// does not count).
bool installed(const QString &modelsFolder)
{
    for (const QString &folder : modelFolders) {
        bool found = false;
        const QDir model(QDir(modelsFolder).filePath(folder));
        // A model folder that does not exist gives an empty list here, so it counts as not
        // installed.
        for (const QFileInfo &sub : model.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (!QDir(sub.filePath()).entryList({QStringLiteral("*.verified")}, QDir::Files | QDir::Hidden).isEmpty())
                found = true;
        }
        if (!found)
            return false;
    }
    return true;
}

} // namespace

TEST(ParvoxPull, BothAliasesLeaveTheVerifiedMarkersQuietly)
{
    QTemporaryDir dir;
    const QString models = dir.filePath(QStringLiteral("models"));
    for (int round = 0; round < 2; ++round) { // a second pull replaces the first
        for (const QString &alias : modelAliases) {
            const Finished pulled = run(EngineProcess::executable(), {QStringLiteral("pull"), alias, QStringLiteral("--quiet")}, models);
            EXPECT_EQ(pulled.exitCode, 0) << pulled.output.toStdString();
            // Errors are part of the output too, so --quiet has to hold for both streams.
            EXPECT_EQ(pulled.output, QByteArray());
        }
        EXPECT_TRUE(installed(models));
    }
    // The recogniser's model is linked, not copied.
    const QFileInfo link(QDir(models).filePath(modelFolders[0] + QStringLiteral("/pocketsphinx-en-us/model")));
    // isSymLink() looks at the entry itself, while the exists() check below follows it. Together
    // they rule out both a copied folder and a link that leads nowhere.
    EXPECT_TRUE(link.isSymLink());
    EXPECT_TRUE(QFileInfo::exists(link.filePath() + QStringLiteral("/en-us/mdef")));
}

TEST(ParvoxPull, AnUnknownAliasOrNoModelsFolderFailsAndInstallsNothing)
{
    QTemporaryDir dir;
    const QString models = dir.filePath(QStringLiteral("models"));
    // Each of the two runs has one thing wrong: first an unknown alias with a models folder given,
    // then a known alias with none.
    EXPECT_NE(run(EngineProcess::executable(), {QStringLiteral("pull"), QStringLiteral("whisper-large"), QStringLiteral("--quiet")}, models).exitCode, 0);
    EXPECT_NE(run(EngineProcess::executable(), {QStringLiteral("pull"), modelAliases[0], QStringLiteral("--quiet")}, QString()).exitCode, 0);
    // The test only builds this path and never creates the folder, so its presence would mean that
    // a failed pull had made it.
    EXPECT_FALSE(QFileInfo::exists(models));
}

TEST(ParvoxCommandLine, ServeRefusesWhatItCannotDo)
{
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("bad.yaml"));
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("port: 17863\nmodel: /nowhere\nthreads: 8\n");
    // Closing writes out the buffered text before another process reads the file.
    file.close();
    const QStringList refused[] = {
        {QStringLiteral("serve")},
        {QStringLiteral("serve"), QStringLiteral("--config"), EngineProcess::configFile(), QStringLiteral("--device"), QStringLiteral("gpu")},
        {QStringLiteral("serve"), QStringLiteral("--config"), bad},
        {QStringLiteral("serve"), QStringLiteral("--config"), dir.filePath(QStringLiteral("missing.yaml"))},
        {QStringLiteral("listen")},
    };
    for (const QStringList &arguments : refused) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const Finished refusedRun = run(EngineProcess::executable(), arguments, QString());
        EXPECT_NE(refusedRun.exitCode, 0);
        // Output must be present as well, which also rules out a run that timed out or never
        // started, since those come back empty.
        EXPECT_FALSE(refusedRun.output.isEmpty());
    }
}

TEST(ParvoxInstall, TheInstalledLayoutHoldsTheEngineAndItsConfiguration)
{
    QTemporaryDir prefix;
    // Every later check reads the installed tree, so a failed install stops the test here.
    ASSERT_EQ(kolvi::fixtures::runProgram(QStringLiteral(CMAKE_COMMAND),
                                          {QStringLiteral("--install"), QStringLiteral(KOLVI_BUILD_DIR),
                                           QStringLiteral("--prefix"), prefix.path()}),
              0);
    const QString engine = prefix.filePath(QStringLiteral("libexec/kolvi/engine/") + QStringLiteral(KOLVI_ENGINE_ARCH)
                                           + QStringLiteral("/bin/parvox"));
    EXPECT_TRUE(QFileInfo(engine).isExecutable());
    EXPECT_TRUE(QFileInfo(prefix.filePath(QStringLiteral("share/kolvi/config/speech.yaml"))).isFile());
    // The installed engine finds its configuration beside it by itself.
    const QString models = prefix.filePath(QStringLiteral("models"));
    // The program under the temporary prefix is run here, not the one from
    // EngineProcess::executable().
    for (const QString &alias : modelAliases)
        EXPECT_EQ(run(engine, {QStringLiteral("pull"), alias, QStringLiteral("--quiet")}, models).exitCode, 0);
    EXPECT_TRUE(installed(models));
}
