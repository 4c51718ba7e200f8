/*
 * Builds a throwaway engine installation in a temporary folder and hands out the hosts, options
 * and timings that point a supervisor at it. The constructor picks the ports and names a behaviour
 * file in the environment; behave() writes to that file, and the fake engine's dumps come back
 * through dumps(). Behaviour meant for an engine must therefore be set before that engine starts.
 * StateLog records the states a supervisor announces.
 */
#include "EngineFixture.h"

#include "TestFiles.h"
#include "engines/EngineLayout.h"
#include "engines/NotesModel.h"
#include "engines/SpeechModels.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace kolvi::testing {

using namespace std::chrono_literals;

quint16 freePort()
{
    // Listening without a port number lets the system choose one. The socket closes on return, so
    // the number is free but not reserved, and the caller should use it soon.
    QTcpServer reserve;
    EXPECT_TRUE(reserve.listen(QHostAddress::LocalHost));
    return reserve.serverPort();
}

bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    return QTest::qWaitFor(done, int(limit.count()));
}

bool alive(qint64 pid)
{
    // Signal 0 delivers nothing and only tests for the process. The check for a positive number
    // matters because kill() takes 0 and negative values as process groups. A child that has ended
    // but was not yet waited for still counts as alive.
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

QStringList dumpedCommandLine(const QJsonObject &dump)
{
    QStringList list;
    for (const QJsonValue &value : dump.value(QStringLiteral("argv")).toArray())
        list.append(value.toString());
    return list;
}

QString fakeEngine()
{
    return QStringLiteral(KOLVI_FAKE_ENGINE_PATH);
}

EngineFixture::EngineFixture()
    : speechPort(freePort())
    , notesPort(freePort())
    , m_behaviour(temp.path() + QStringLiteral("/behaviour.ini"))
{
    // Both ports start out as owned by this user; a test that wants another owner changes the
    // entry in the shared listeners.
    listeners->owners.insert(speechPort, ListenerOwner::CurrentUser);
    listeners->owners.insert(notesPort, ListenerOwner::CurrentUser);
    // Child processes inherit this variable. It holds for the whole test process, so the fixture
    // built last decides which file is named.
    qputenv("KOLVI_FAKE_ENGINE", m_behaviour.toUtf8());
    for (const char *mode : {"serve", "pull", "notes"})
        behave(QString::fromLatin1(mode), QStringLiteral("dump"), dumpFile(QString::fromLatin1(mode)));
}

QString EngineFixture::makeResourceFolder(const QString &architecture)
{
    const QString resources = temp.path() + QStringLiteral("/share/kolvi");
    const QString bin = programFolder() + QStringLiteral("/engine/") + architecture + QStringLiteral("/bin");
    QDir().mkpath(bin);
    testfiles::makeLink(fakeEngine(), bin + QStringLiteral("/parvox"));
    testfiles::writeFile(resources + QStringLiteral("/config/speech.yaml"), "port: " + QByteArray::number(speechPort) + '\n');
    return resources;
}

QString EngineFixture::programFolder() const
{
    return temp.path() + QStringLiteral("/libexec/kolvi");
}

QString EngineFixture::makeDeveloperFolder()
{
    const QString root = temp.path() + QStringLiteral("/dev");
    const QString bin = root + QStringLiteral("/.runtime/source/build/linux-asr/bin");
    QDir().mkpath(bin);
    testfiles::makeLink(fakeEngine(), bin + QStringLiteral("/parvox"));
    testfiles::writeFile(root + QStringLiteral("/config/speech.yaml"), "port: " + QByteArray::number(speechPort) + '\n');
    return root;
}

void EngineFixture::installSpeechModels()
{
    // The marker sits one folder below the model's own, in "main", because a marker directly in
    // the model folder does not count as installed.
    for (const QString &folder : SpeechModels::folders())
        testfiles::writeFile(EngineLayout::speechModelsFolder() + u'/' + folder + QStringLiteral("/main/model.verified"), {});
}

void EngineFixture::behave(const QString &mode, const QString &key, const QVariant &value)
{
    // The mode becomes the section of the INI file, as in "serve/dump". sync() puts the value on
    // disk at once, where another process can read it.
    QSettings settings(m_behaviour, QSettings::IniFormat);
    settings.setValue(mode + u'/' + key, value);
    settings.sync();
}

QString EngineFixture::dumpFile(const QString &mode) const
{
    return temp.path() + QStringLiteral("/dump-") + mode + QStringLiteral(".jsonl");
}

QList<QJsonObject> EngineFixture::dumps(const QString &mode) const
{
    QList<QJsonObject> lines;
    QFile file(dumpFile(mode));
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    // The newline that ends the last line leaves an empty piece after the split, which is skipped.
    // A missing file gives an empty list, the same as no dumps.
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            lines.append(QJsonDocument::fromJson(line).object());
    }
    return lines;
}

EngineHost EngineFixture::host(const QString &resourceFolder) const
{
    EngineHost host;
    host.resourceFolder = resourceFolder;
    // Without a resource folder the program folder keeps EngineHost's default, so the fixture's
    // engine is not offered.
    if (!resourceFolder.isEmpty())
        host.programFolder = programFolder();
    host.architecture = QStringLiteral("x86_64");
    host.capable = true;
    host.speechPort = speechPort;
    host.notesPort = notesPort;
    host.notesModel = NotesModel::source();
    return host;
}

EngineSupervisor::Timings EngineFixture::fastTimings()
{
    EngineSupervisor::Timings timings;
    timings.probeTimeout = 500ms;
    timings.pace = 50ms;
    timings.startupLimit = 5s;
    timings.progressInterval = 20ms;
    timings.restartUnit = 100ms;
    timings.stopWait = 2s;
    timings.shutdownWait = 2s;
    timings.pullLimit = 20s;
    timings.startWait = 60s;
    return timings;
}

EngineSupervisor::Options EngineFixture::options(const QString &resourceFolder, bool enabled) const
{
    EngineSupervisor::Options options;
    options.enabled = enabled;
    // The listeners are shared, not copied, so a test can change an owner after it has made the
    // options.
    options.listeners = listeners;
    options.host = host(resourceFolder);
    options.timings = fastTimings();
    return options;
}

std::unique_ptr<QProcess> EngineFixture::startOutsideEngine(const QString &configFolder)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(fakeEngine());
    process->setArguments({QStringLiteral("serve"), QStringLiteral("--config"), configFolder + QStringLiteral("/config/speech.yaml")});
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    EXPECT_TRUE(process->waitForStarted(5000));
    // The caller owns the process. Destroying a running QProcess kills it, so the pointer must be
    // kept for as long as the engine should run.
    return process;
}

StateLog::StateLog(EngineSupervisor &supervisor, bool notes)
{
    // The state is read from the supervisor when the signal arrives. The connection lasts as long
    // as the supervisor and holds this object's address, so the log must stay in place while
    // signals can still come.
    if (notes)
        QObject::connect(&supervisor, &EngineSupervisor::notesChanged, &supervisor,
                         [this, &supervisor] { states.append(supervisor.notes()); });
    else
        QObject::connect(&supervisor, &EngineSupervisor::speechChanged, &supervisor,
                         [this, &supervisor] { states.append(supervisor.speech()); });
}

QStringList StateLog::describe() const
{
    QStringList out;
    for (const EngineState &state : states)
        out.append(state.describe());
    return out;
}

} // namespace kolvi::testing
