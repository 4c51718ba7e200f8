#include "AppSettings.h"

#include "AppPaths.h"
#include "files/FileFailure.h"
#include "files/FileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kolvi::AppSettings {

namespace {

// Takes group and others away from what lies at `path` when it is a folder
// (or a regular file) of the user's own, not reached through a link.
void tighten(const QString &path, bool folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (folder ? O_DIRECTORY : 0));
    if (fd < 0)
        return;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && (folder ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode))
        && status.st_uid == ::geteuid() && (status.st_mode & 077) != 0)
        ::fchmod(fd, status.st_mode & 0700);
    ::close(fd);
}

// The settings name the folder engine programs are started from, so they
// are the user's alone from the first moment: their folder, and any folder
// made for it, 0700 and the file 0600, made so before QSettings first writes
// (it keeps the mode of the file it replaces). Those of an earlier version
// are made so too.
void preparePrivately(const QString &file)
{
    const QString folder = QFileInfo(file).path();
    try {
        if (FileSystem::createDirectories(folder, FileSystem::Access::OwnerOnly).isEmpty())
            tighten(folder, true);
    } catch (const FileFailure &) {
        return; // QSettings says it cannot write there when it tries
    }
    const int fd = ::open(QFile::encodeName(file).constData(),
                          O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd >= 0)
        ::close(fd);
    tighten(file, false);
}

} // namespace

std::unique_ptr<QSettings> open()
{
    const QString file = AppPaths::settingsFile();
    {
        // Once per file and process: the file is not made anew meanwhile.
        static QMutex mutex;
        static QString prepared;
        const QMutexLocker locker(&mutex);
        if (prepared != file) {
            preparePrivately(file);
            prepared = file;
        }
    }
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

} // namespace kolvi::AppSettings
