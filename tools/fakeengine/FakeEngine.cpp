// A stand-in for the two engines, launched the way the application launches
// the real ones:
//
//   kolvi-fake-engine serve --config <file> [--device cpu]   the speech engine
//   kolvi-fake-engine pull <alias> --quiet                   a speech model install
//   kolvi-fake-engine --model <m> ... --port <n> ...         the notes server
//
// The speech engine serves on the port its configuration file names (a line
// "port: <n>"); the notes server on its "--port". Both answer GET /health.
// What it does besides is read from the INI file named by KOLVI_FAKE_ENGINE,
// one group per mode ([serve], [pull], [notes]); without one it just works.
//
// Every mode:
//   dump=<file>          appends one JSON line: mode, argv, current folder, environment
// serve and notes:
//   exitAtStart=<code>   exits at once with that status
//   signalAtStart=<n>    dies at once of that signal (SIGKILL, which nothing intercepts, by default 9)
//   crashUnlessCpu=true  dies of SIGKILL unless started with "--device cpu"
//   output=<text>        writes the text, a line each, to its output and to its errors
//   healthDelayMs=<ms>   answers 503 until that long after its start, then 200
//   health=never         accepts health requests but never answers them
//   healthForMs=<ms>     stops answering health requests that long after its start
//   dieAfterMs=<ms>      dies of SIGKILL that long after its start
//   termDelayMs=<ms>     on SIGTERM, goes on serving that long before it exits
//   ignoreTerm=true      ignores SIGTERM
//   termQuietMs=<ms>     on SIGTERM, stops listening at once and exits that long after
// notes:
//   completion=<file>    answers POST /v1/chat/completions with a finished
//                        completion whose content is that file's text (every
//                        request the same answer); 404 without it
// pull:
//   failAlias=<alias>    that pull exits with status 1 before writing anything
//   bytes=<n>            bytes written per model (default 1000), in `steps` files
//   steps=<n>            (default 1), `stepMs` apart (default 0)
//   scratchBytes=<n>     a scratch file of that size is written first and removed half-way
//   noMarker=true        no ".verified" marker is written

#include "ChatCompletionsStandIn.h"
#include "HttpStandIn.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

using kolvi::standin::HttpRequest;
using kolvi::standin::HttpResponse;
using kolvi::standin::HttpStandIn;

namespace {

std::atomic<bool> termRequested{false};

void onTerm(int)
{
    termRequested.store(true);
}

[[noreturn]] void dieOf(int signal)
{
    std::fflush(nullptr);
    ::kill(::getpid(), signal);
    ::pause();
    ::_exit(128 + signal);
}

QString argumentAfter(const QStringList &arguments, const QString &flag)
{
    const qsizetype at = arguments.indexOf(flag);
    return at >= 0 ? arguments.value(at + 1) : QString();
}

void dump(const QString &file, const QString &mode, const QStringList &arguments)
{
    if (file.isEmpty())
        return;
    QJsonObject environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &name : system.keys())
        environment.insert(name, system.value(name));
    QJsonObject line{{QStringLiteral("mode"), mode},
                     {QStringLiteral("argv"), QJsonArray::fromStringList(arguments)},
                     {QStringLiteral("cwd"), QDir::currentPath()},
                     {QStringLiteral("pid"), qint64(::getpid())},
                     {QStringLiteral("env"), environment}};
    QFile out(file);
    if (out.open(QIODevice::Append))
        out.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

// The folder of a model below PARVOX_MODEL_DIR, as the real engine lays it out.
QString modelFolder(const QString &alias)
{
    if (alias == u"nemotron-en")
        return QStringLiteral("nvidia/nemotron-speech-streaming-en-0.6b");
    if (alias == u"nemotron-3-diarization")
        return QStringLiteral("nvidia/Nemotron-3-Diarization");
    return {};
}

// A file of that size; sparse, so that a test can fill hundreds of megabytes
// at no cost.
bool writeFile(const QString &path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.resize(size);
}

int pull(QSettings &behaviour, const QStringList &arguments)
{
    const QString alias = arguments.value(2);
    if (behaviour.value(QStringLiteral("failAlias")).toString() == alias)
        return 1;
    const QString folder = modelFolder(alias);
    const QString root = qEnvironmentVariable("PARVOX_MODEL_DIR");
    if (folder.isEmpty() || root.isEmpty())
        return 2;
    const QString target = root + u'/' + folder + QStringLiteral("/main");
    if (!QDir().mkpath(target))
        return 3;
    const qint64 bytes = behaviour.value(QStringLiteral("bytes"), 1000).toLongLong();
    const int steps = std::max(1, behaviour.value(QStringLiteral("steps"), 1).toInt());
    const int stepMs = behaviour.value(QStringLiteral("stepMs"), 0).toInt();
    const qint64 scratch = behaviour.value(QStringLiteral("scratchBytes"), 0).toLongLong();
    const QString scratchFile = root + u'/' + folder + QStringLiteral("/scratch.tmp");
    if (scratch > 0 && !writeFile(scratchFile, scratch))
        return 3;
    for (int step = 0; step < steps; ++step) {
        if (stepMs > 0)
            QThread::msleep(stepMs);
        if (!writeFile(target + QStringLiteral("/part-%1.bin").arg(step), bytes / steps))
            return 3;
        if (scratch > 0 && step == steps / 2)
            QFile::remove(scratchFile);
    }
    QFile::remove(scratchFile);
    if (!behaviour.value(QStringLiteral("noMarker")).toBool() && !writeFile(target + u'/' + alias + QStringLiteral(".verified"), 0))
        return 3;
    return 0;
}

int serve(QCoreApplication &app, QSettings &behaviour, const QStringList &arguments, quint16 port)
{
    if (behaviour.contains(QStringLiteral("exitAtStart")))
        return behaviour.value(QStringLiteral("exitAtStart")).toInt();
    if (behaviour.contains(QStringLiteral("signalAtStart")))
        dieOf(behaviour.value(QStringLiteral("signalAtStart"), SIGKILL).toInt());
    if (behaviour.value(QStringLiteral("crashUnlessCpu")).toBool()
        && argumentAfter(arguments, QStringLiteral("--device")) != u"cpu")
        dieOf(SIGKILL);
    for (const QString &line : behaviour.value(QStringLiteral("output")).toString().split(u'|', Qt::SkipEmptyParts)) {
        std::fprintf(stdout, "%s\n", qPrintable(line));
        std::fprintf(stderr, "%s\n", qPrintable(line));
    }
    std::fflush(nullptr);

    QElapsedTimer clock;
    clock.start();
    const qint64 healthDelay = behaviour.value(QStringLiteral("healthDelayMs"), 0).toLongLong();
    const bool never = behaviour.value(QStringLiteral("health")).toString() == u"never";
    const qint64 healthFor = behaviour.value(QStringLiteral("healthForMs"), -1).toLongLong();
    QByteArray completion;
    if (const QString file = behaviour.value(QStringLiteral("completion")).toString(); !file.isEmpty()) {
        QFile content(file);
        if (content.open(QIODevice::ReadOnly))
            completion = kolvi::standin::ChatCompletionsStandIn::completionBody(content.readAll(), "stop");
    }
    auto server = std::make_unique<HttpStandIn>([&](const HttpRequest &request) {
        HttpResponse response;
        if (never || (healthFor >= 0 && clock.elapsed() >= healthFor)) {
            response.ending = HttpResponse::Ending::Silent;
            return response;
        }
        if (!completion.isEmpty() && request.method == "POST"
            && request.target == kolvi::standin::ChatCompletionsStandIn::completionsPath)
            return HttpResponse::json(completion);
        if (request.target != "/health")
            return HttpResponse::json("{}", 404);
        return HttpResponse::json("{\"status\":\"ok\"}", clock.elapsed() >= healthDelay ? 200 : 503);
    });
    if (!server->listen(port)) {
        std::fprintf(stderr, "fake engine: port %u is taken\n", unsigned(port));
        return 4;
    }

    if (behaviour.contains(QStringLiteral("dieAfterMs")))
        QTimer::singleShot(behaviour.value(QStringLiteral("dieAfterMs")).toInt(), [] { dieOf(SIGKILL); });

    const int termDelay = behaviour.value(QStringLiteral("termDelayMs"), 0).toInt();
    const int termQuiet = behaviour.value(QStringLiteral("termQuietMs"), 0).toInt();
    if (behaviour.value(QStringLiteral("ignoreTerm")).toBool()) {
        std::signal(SIGTERM, SIG_IGN);
    } else if (termDelay > 0 || termQuiet > 0) {
        std::signal(SIGTERM, onTerm);
        auto *watch = new QTimer(&app);
        QObject::connect(watch, &QTimer::timeout, &app, [watch, termDelay, termQuiet, &server] {
            if (!termRequested.load())
                return;
            watch->stop();
            if (termQuiet > 0)
                server.reset();
            QTimer::singleShot(std::max(termDelay, termQuiet), [] { QCoreApplication::exit(0); });
        });
        watch->start(10);
    }
    return app.exec();
}

// The port line of the speech engine's configuration file.
quint16 configuredPort(const QString &config)
{
    QFile file(config);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith("port:"))
            return quint16(trimmed.mid(5).trimmed().toUInt());
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString mode = arguments.value(1) == u"serve"  ? QStringLiteral("serve")
                         : arguments.value(1) == u"pull" ? QStringLiteral("pull")
                         : arguments.contains(QStringLiteral("--model")) ? QStringLiteral("notes")
                                                                        : QString();
    if (mode.isEmpty()) {
        std::fprintf(stderr, "fake engine: no mode in the arguments\n");
        return 2;
    }
    QSettings behaviour(qEnvironmentVariable("KOLVI_FAKE_ENGINE"), QSettings::IniFormat);
    behaviour.beginGroup(mode);
    dump(behaviour.value(QStringLiteral("dump")).toString(), mode, arguments);

    if (mode == u"pull")
        return pull(behaviour, arguments);
    quint16 port = 0;
    if (mode == u"serve")
        port = configuredPort(argumentAfter(arguments, QStringLiteral("--config")));
    else
        port = quint16(argumentAfter(arguments, QStringLiteral("--port")).toUInt());
    if (port == 0) {
        std::fprintf(stderr, "fake engine: no port\n");
        return 2;
    }
    return serve(app, behaviour, arguments, port);
}
