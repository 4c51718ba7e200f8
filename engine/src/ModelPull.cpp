#include "ModelPull.h"

#include "Decoder.h"

#include "base/Failure.h"
#include "files/FileSystem.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace parvox::ModelPull {
namespace {

namespace FileSystem = kolvi::FileSystem;

struct Model {
    const char *alias;
    const char *folder;
};

// The names the application installs its two speech models by.
constexpr Model models[] = {
    {"nemotron-en", "nvidia/nemotron-speech-streaming-en-0.6b"},
    {"nemotron-3-diarization", "nvidia/Nemotron-3-Diarization"},
};

// A fresh subfolder in place of whatever was there (a link there is removed,
// never followed).
void replaceFolder(const QString &path)
{
    FileSystem::removeTree(path);
    FileSystem::createDirectories(path);
}

QString installRecognizer(const QString &folder, const QString &recognizerModel)
{
    const QString model = QDir(recognizerModel).absolutePath();
    try {
        Decoder decoder(ModelFiles::inFolder(model));
    } catch (const RecognizerError &error) {
        throw PullError(std::string("the recogniser's model does not load: ") + error.what());
    }
    const QString sub = folder + QStringLiteral("/pocketsphinx-en-us");
    replaceFolder(sub);
    const QString link = sub + QStringLiteral("/model");
    if (::symlink(QFile::encodeName(model).constData(), QFile::encodeName(link).constData()) != 0)
        throw PullError("cannot link " + link.toStdString() + ": " + std::strerror(errno));
    const QString marker = sub + QStringLiteral("/pocketsphinx-en-us.verified");
    FileSystem::writeAtomically(marker, QByteArray("pocketsphinx en-us model at ") + model.toUtf8()
                                            + "\nloaded by the recogniser when this marker was written\n");
    return marker;
}

QString installSpeakerNote(const QString &folder)
{
    const QString sub = folder + QStringLiteral("/none");
    replaceFolder(sub);
    FileSystem::writeAtomically(sub + QStringLiteral("/README.txt"),
                                "This engine has no speaker (diarization) model: its words carry no speaker "
                                "numbers.\n");
    const QString marker = sub + QStringLiteral("/none.verified");
    FileSystem::writeAtomically(marker, "no diarization model to install\n");
    return marker;
}

} // namespace

QString folderFor(const QString &alias)
{
    for (const Model &model : models) {
        if (alias == QLatin1String(model.alias))
            return QString::fromLatin1(model.folder);
    }
    return {};
}

QString install(const QString &alias, const QString &modelsFolder, const QString &recognizerModel)
{
    const QString relative = folderFor(alias);
    if (relative.isEmpty())
        throw PullError("unknown model \"" + alias.toStdString() + "\"");
    const QString folder = QDir(modelsFolder).absoluteFilePath(relative);
    try {
        FileSystem::createDirectories(folder);
        return alias == QLatin1String(models[0].alias) ? installRecognizer(folder, recognizerModel)
                                                       : installSpeakerNote(folder);
    } catch (const kolvi::Failure &failure) {
        throw PullError(failure.message().toStdString());
    }
}

} // namespace parvox::ModelPull
