/*
 * Judges from the file system alone whether the speech models are in place and how much a folder
 * holds: installed() takes each path from folders() and has modelPresent() look for a marker
 * there, and nothing is cached, so a later call sees what has changed on disk.
 */
#include "engines/SpeechModels.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace kolvi::SpeechModels {
namespace {

// Entries of a folder, hidden ones included; a failure lists nothing.
QFileInfoList entries(const QString &folder)
{
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
}

bool modelPresent(const QString &modelFolder)
{
    for (const QFileInfo &entry : entries(modelFolder)) {
        // A linked subfolder is passed over, and the search stops one level down: "sub/x.verified"
        // counts, "sub/deeper/x.verified" does not.
        if (!entry.isDir() || entry.isSymLink())
            continue;
        for (const QFileInfo &inner : entries(entry.filePath())) {
            if (inner.fileName().endsWith(QStringLiteral(".verified")))
                return true;
        }
    }
    return false;
}

} // namespace

const QStringList &folders()
{
    static const QStringList list{QStringLiteral("nvidia/nemotron-speech-streaming-en-0.6b"),
                                  QStringLiteral("nvidia/Nemotron-3-Diarization")};
    return list;
}

const QStringList &aliases()
{
    static const QStringList list{QStringLiteral("nemotron-en"), QStringLiteral("nemotron-3-diarization")};
    return list;
}

bool installed(const QString &modelsFolder)
{
    for (const QString &folder : folders()) {
        if (!modelPresent(modelsFolder + u'/' + folder))
            return false;
    }
    return true;
}

qint64 bytesOnDisk(const QString &folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // QFileInfo::size() of a link gives the size of its target, so adding it would count bytes
        // that lie elsewhere, or count them twice.
        if (!info.isSymLink())
            total += info.size();
    }
    return total;
}

} // namespace kolvi::SpeechModels
