#include "engines/EngineLogs.h"

#include "AppPaths.h"
#include "files/FileFailure.h"
#include "files/FileSystem.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kolvi::EngineLogs {
namespace {

// The folder, made when missing and limited to the user; false when it is
// not a folder of its own (missing, a link, not creatable).
bool prepareFolder(const QString &path)
{
    // A state folder made here is the user's alone, as the desktop's rules
    // for its base folders ask.
    try {
        FileSystem::createDirectories(QFileInfo(path).absolutePath(), FileSystem::Access::OwnerOnly);
    } catch (const FileFailure &) {
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    if ((status.st_mode & 0777) != 0700)
        ::chmod(native.constData(), 0700);
    return true;
}

} // namespace

std::optional<QString> folder()
{
    return AppPaths::logFolder();
}

QString fileName(quint16 port, quint16 speechPort)
{
    return port == speechPort ? QStringLiteral("speech.log") : QStringLiteral("notes.log");
}

int openForAppending(const QString &fileName)
{
    const auto logs = folder();
    if (!logs || !prepareFolder(*logs))
        return -1;
    const QByteArray path = QFile::encodeName(*logs + u'/' + fileName);
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return -1;
    }
    if ((status.st_mode & 0777) != 0600)
        ::fchmod(fd, 0600);
    return fd;
}

} // namespace kolvi::EngineLogs
