// parvox: the speech engine Kolvi starts by itself.
//
//   parvox serve --config FILE [--device cpu]
//   parvox pull <model> [--quiet] [--config FILE]      (into $PARVOX_MODEL_DIR)

#include "Decoder.h"
#include "EngineConfig.h"
#include "HttpServer.h"
#include "ModelPull.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <csignal>
#include <cstdio>

extern "C" {
#include <sphinxbase/err.h>
}

namespace {

using namespace parvox;

// Exit status for a wrong command line or environment; failures while working return 1.
constexpr int usageError = 2;

// Returns the exit status, so callers can print the help and leave in one statement.
int usage()
{
    std::fputs("usage: parvox serve --config FILE [--device cpu]\n"
               "       parvox pull <model> [--quiet] [--config FILE]   (installs into $PARVOX_MODEL_DIR)\n",
               stderr);
    return usageError;
}

void complain(const QString &message)
{
    // The message is passed as an argument, not as the format, so percent signs in paths or error
    // texts print as they are.
    std::fprintf(stderr, "parvox: %s\n", message.toLocal8Bit().constData());
}

// The value after option `name`, removed from `arguments` with it.
std::optional<QString> takeOption(QStringList &arguments, const QString &name, bool *malformed)
{
    // Only the first occurrence is taken. A repeated option stays in the list, where the callers'
    // checks for leftover arguments turn it into a usage error.
    const qsizetype at = arguments.indexOf(name);
    if (at < 0)
        return std::nullopt;
    // The option is the last argument and has no value. Nothing is removed, and the flag lets the
    // caller tell this from an option that was not given.
    if (at + 1 >= arguments.size()) {
        *malformed = true;
        return std::nullopt;
    }
    QString value = arguments.at(at + 1);
    arguments.remove(at, 2);
    return value;
}

// The configuration of the installed layout:
// <prefix>/share/kolvi/config/speech.yaml for an engine at
// <prefix>/libexec/kolvi/engine/<arch>/bin/parvox.
QString installedConfig()
{
    // Five steps up from bin pass the architecture, engine, kolvi and libexec folders and arrive
    // at the prefix.
    return QDir(QCoreApplication::applicationDirPath())
        .absoluteFilePath(QStringLiteral("../../../../../share/kolvi/config/speech.yaml"));
}

// Starts up in order: arguments, configuration, decoder, port, event loop. Each step that fails
// reports why and returns a nonzero status before the next begins.
int serve(QStringList arguments)
{
    bool malformed = false;
    const std::optional<QString> configFile = takeOption(arguments, QStringLiteral("--config"), &malformed);
    const std::optional<QString> device = takeOption(arguments, QStringLiteral("--device"), &malformed);
    // Both options have been taken out by now, so whatever is left is unknown or repeated.
    if (malformed || !configFile || !arguments.isEmpty())
        return usage();
    if (device && *device != QLatin1String("cpu")) {
        complain(QStringLiteral("unknown device \"%1\": this engine runs on the processor (cpu)").arg(*device));
        return usageError;
    }
    EngineConfig config;
    try {
        config = EngineConfig::read(*configFile);
    } catch (const ConfigError &error) {
        complain(QStringLiteral("%1: %2").arg(*configFile, QString::fromUtf8(error.what())));
        return 1;
    }
    // One decoder (about 100 MB) stays loaded for the next session.
    auto pool = std::make_shared<DecoderPool>(ModelFiles::inFolder(config.modelFolder), 1);
    // Done before listening, so a model that cannot be loaded ends the program here instead of
    // failing the first session.
    try {
        pool->warmUp();
    } catch (const RecognizerError &error) {
        complain(QString::fromUtf8(error.what()));
        return 1;
    }
    HttpServer server(config, pool);
    QString error;
    if (!server.listen(&error)) {
        complain(QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(config.port).arg(error));
        return 1;
    }
    // Printed only once the port is open, with the port the server reports.
    std::printf("parvox: listening on http://127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
    // Output to a pipe or file is buffered in blocks, so without this the line could stay unseen
    // while the event loop runs.
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// Checks the arguments, the model name and the target folder before it installs anything.
int pull(QStringList arguments)
{
    bool malformed = false;
    const std::optional<QString> configFile = takeOption(arguments, QStringLiteral("--config"), &malformed);
    // Accepted at any position and more than once. It silences only the success line; errors are
    // still printed.
    const bool quiet = arguments.removeAll(QStringLiteral("--quiet")) > 0;
    // Exactly one argument must remain, and a leading dash marks it as an unknown option, not a
    // model name.
    if (malformed || arguments.size() != 1 || arguments.front().startsWith(QLatin1Char('-')))
        return usage();
    const QString alias = arguments.front();
    if (ModelPull::folderFor(alias).isEmpty()) {
        complain(QStringLiteral("unknown model \"%1\"; known: nemotron-en, nemotron-3-diarization").arg(alias));
        return usageError;
    }
    const QString modelsFolder = qEnvironmentVariable("PARVOX_MODEL_DIR");
    if (modelsFolder.isEmpty()) {
        complain(QStringLiteral("PARVOX_MODEL_DIR is not set: it names the folder models are installed in"));
        return usageError;
    }
    // The built-in default holds unless a configuration file names another folder.
    QString recognizerModel = QStringLiteral(PARVOX_DEFAULT_MODEL);
    const QString file = configFile.value_or(installedConfig());
    // A file given with --config is read without checking that it exists, so a wrong path is
    // reported. The installed one is optional and passed over when absent, but once present it
    // must be readable as well.
    if (configFile || QFileInfo::exists(file)) {
        try {
            recognizerModel = EngineConfig::read(file).modelFolder;
        } catch (const ConfigError &error) {
            complain(QStringLiteral("%1: %2").arg(file, QString::fromUtf8(error.what())));
            return 1;
        }
    }
    try {
        const QString marker = ModelPull::install(alias, modelsFolder, recognizerModel);
        if (!quiet)
            std::printf("parvox: %s installed (%s)\n", alias.toLocal8Bit().constData(),
                        marker.toLocal8Bit().constData());
    } catch (const PullError &error) {
        complain(QString::fromUtf8(error.what()));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // The recogniser's own log is a flood of details; errors are reported here.
    err_set_logfp(nullptr);
    // Writing to a connection or pipe the other side has closed would otherwise kill the process;
    // now the write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    // Must exist before the arguments are read below and before installedConfig() asks for the
    // program's folder.
    QCoreApplication app(argc, argv);
    // Drops the program's own name.
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty())
        return usage();
    const QString command = arguments.takeFirst();
    if (command == QLatin1String("serve"))
        return serve(arguments);
    if (command == QLatin1String("pull"))
        return pull(arguments);
    return usage();
}
