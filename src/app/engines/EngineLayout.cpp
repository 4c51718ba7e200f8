/*
 * Decides where the speech and notes engines lie and describes how to start them. resolve() picks
 * either a chosen root or the installed application, and the `bundled` flag it sets steers the
 * later choices of paths, arguments and environment. speech() and notes() then test the files they
 * need and return an EngineSpec, or nothing when one is missing. No engine is started here.
 */
#include "engines/EngineLayout.h"

#include "AppInfo.h"
#include "AppPaths.h"
#include "AppSettings.h"
#include "engines/NotesModel.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace kolvi {
namespace {

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    // Both tests are needed, since a folder usually carries the execute permission too.
    return info.isFile() && info.isExecutable();
}

// The 24 arguments of the notes server, the same for both layouts.
QStringList notesArguments(const QString &model, const QString &keyFile, quint16 port)
{
    // The key file is made absolute because the server runs in another working directory. The
    // model path is passed on as given, so a relative one must fit that directory. Only the key
    // file's path goes on the command line, as process listings show arguments.
    return {QStringLiteral("--model"),       model,
            QStringLiteral("--alias"),       QStringLiteral("qwen3.5-4b-q4km"),
            QStringLiteral("--host"),        QStringLiteral("127.0.0.1"),
            QStringLiteral("--port"),        QString::number(port),
            QStringLiteral("--ctx-size"),    QStringLiteral("8192"),
            QStringLiteral("--parallel"),    QStringLiteral("1"),
            QStringLiteral("--threads"),     QStringLiteral("4"),
            QStringLiteral("--batch-size"),  QStringLiteral("256"),
            QStringLiteral("--ubatch-size"), QStringLiteral("128"),
            QStringLiteral("--jinja"),       QStringLiteral("--reasoning"),
            QStringLiteral("off"),           QStringLiteral("--no-context-shift"),
            QStringLiteral("--api-key-file"), QFileInfo(keyFile).absoluteFilePath()};
}

} // namespace

std::optional<EngineLayout> EngineLayout::resolve(const QSettings &defaults, const EngineHost &host)
{
    QString chosen;
    // A variable that is set wins over the stored setting even when it is empty; an empty one
    // therefore hides the setting and leads on to the installed engines.
    if (qEnvironmentVariableIsSet("VELLORA_RUNTIME"))
        chosen = qEnvironmentVariable("VELLORA_RUNTIME");
    else if (defaults.contains(runtimeRootKey))
        chosen = defaults.value(runtimeRootKey).toString();
    // The chosen root is not tested here; a wrong one shows up later, when speech() or notes()
    // finds no program and returns nothing.
    if (!chosen.isEmpty())
        return EngineLayout{chosen, false};

    if (!host.resourceFolder.isEmpty() && !host.programFolder.isEmpty()
        && QFileInfo::exists(host.programFolder + QStringLiteral("/engine")))
        return EngineLayout{host.resourceFolder, true};
    return std::nullopt;
}

std::optional<QString> EngineLayout::bundledBinary(const EngineHost &host) const
{
    if (!bundled || host.programFolder.isEmpty())
        return std::nullopt;
    // With the architecture "arm64" this gives "engine/arm64/bin/parvox" under the program folder.
    const QString path =
        host.programFolder + QStringLiteral("/engine/") + host.architecture + QStringLiteral("/bin/parvox");
    if (!isExecutableFile(path))
        return std::nullopt;
    return path;
}

QMap<QString, QString> EngineLayout::modelEnvironment() const
{
    // A chosen root gets no variable.
    if (!bundled)
        return {};
    return {{QStringLiteral("PARVOX_MODEL_DIR"), speechModelsFolder()}};
}

std::optional<EngineSpec> EngineLayout::speech(const EngineHost &host) const
{
    EngineSpec spec;
    spec.name = EngineNames::speech;
    spec.workingDirectory = root;
    spec.port = host.speechPort;
    spec.healthPath = engineHealthPath;
    spec.startupLimit = engineStartupLimit;
    if (bundled) {
        const auto binary = bundledBinary(host);
        if (!binary)
            return std::nullopt;
        spec.executable = *binary;
        // The installed layout passes an absolute path; the other one below passes
        // "config/speech.yaml", which is resolved against the working directory, the root.
        spec.arguments = {QStringLiteral("serve"), QStringLiteral("--config"),
                          QFileInfo(root + QStringLiteral("/config/speech.yaml")).absoluteFilePath()};
        if (processorOnly())
            spec.arguments << QStringLiteral("--device") << QStringLiteral("cpu");
        spec.environment = modelEnvironment();
        return spec;
    }
    // The engine built from its source, then its release for this processor.
    const QString release = QStringLiteral(".runtime/parvox-0.2.0-linux-") + EngineHost::buildMachine();
    // The order is the preference: the first candidate that is an executable file wins.
    for (const QString &candidate :
         {QStringLiteral(".runtime/source/build/linux-asr/bin/parvox"), release + QStringLiteral("/bin/parvox")}) {
        const QString path = root + u'/' + candidate;
        if (isExecutableFile(path)) {
            spec.executable = path;
            spec.arguments = {QStringLiteral("serve"), QStringLiteral("--config"), QStringLiteral("config/speech.yaml")};
            return spec;
        }
    }
    return std::nullopt;
}

std::optional<QString> EngineLayout::bundledNotesBinary(const EngineHost &host) const
{
    if (!bundled || !host.capable)
        return std::nullopt;
    // Lies under the resource folder with no processor subfolder, unlike the speech engine.
    const QString path = root + QStringLiteral("/notes-engine/llama-server");
    if (!isExecutableFile(path))
        return std::nullopt;
    return path;
}

std::optional<EngineSpec> EngineLayout::notes(const QString &keyFile, const EngineHost &host) const
{
    EngineSpec spec;
    spec.name = EngineNames::notes;
    spec.port = host.notesPort;
    spec.healthPath = engineHealthPath;
    spec.startupLimit = engineStartupLimit;
    QString model;
    if (bundled) {
        const auto binary = bundledNotesBinary(host);
        const QString &modelFile = host.notesModel.file;
        // The program alone is not enough: the model must also be installed with the expected
        // size, so until then there is no notes engine to start.
        if (!binary || modelFile.isEmpty() || !NotesModel::installedAt(modelFile, host.notesModel.bytes))
            return std::nullopt;
        spec.executable = *binary;
        spec.workingDirectory = QFileInfo(*binary).absolutePath();
        model = QFileInfo(modelFile).absoluteFilePath();
    } else {
        const QString server = root + QStringLiteral("/.runtime/notes/runtime/llama-b11146/llama-server");
        if (!isExecutableFile(server) || !QFileInfo::exists(root + QStringLiteral("/.runtime/notes/Qwen3.5-4B-Q4_K_M.gguf")))
            return std::nullopt;
        spec.executable = server;
        spec.workingDirectory = root;
        model = QStringLiteral(".runtime/notes/Qwen3.5-4B-Q4_K_M.gguf");
    }
    // The port is taken from the spec, so the server listens where the spec says it does.
    spec.arguments = notesArguments(model, keyFile, spec.port);
    return spec;
}

QString EngineLayout::speechModelsFolder()
{
    return AppPaths::applicationFolder().value_or(QString()) + QStringLiteral("/models");
}

QString EngineLayout::appVersion()
{
    const QString version = AppInfo::buildVersion();
    return version.isEmpty() ? QStringLiteral("dev") : version;
}

bool EngineLayout::processorOnly(const QSettings &defaults)
{
    // The setting holds a version, not a yes or no, so it lapses with an update: "1.4.0" stored
    // and 1.4.1 running gives false, and speech() leaves out the cpu argument again.
    return defaults.contains(processorOnlyKey) && defaults.value(processorOnlyKey).toString() == appVersion();
}

bool EngineLayout::processorOnly()
{
    return processorOnly(*AppSettings::open());
}

} // namespace kolvi
