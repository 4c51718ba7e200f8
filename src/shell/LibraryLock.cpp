#include "LibraryLock.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kolvi {

LibraryLock::~LibraryLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // lets go of the lock
}

LibraryLock::Outcome LibraryLock::fail(int error, Problem problem)
{
    m_error = error;
    m_problem = problem;
    return Outcome::Failed;
}

LibraryLock::Outcome LibraryLock::take(const QString &path)
{
    if (m_fd >= 0)
        return Outcome::Locked;
    m_path = path;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        const int error = errno;
        // A link is never followed, and a folder, socket or device is no
        // lock file: what is there is named, so that the user can clear it.
        struct stat status {};
        if (::lstat(name.constData(), &status) == 0 && !S_ISREG(status.st_mode))
            return fail(error, S_ISLNK(status.st_mode) ? Problem::SymbolicLink : Problem::NotRegularFile);
        return fail(error, Problem::System);
    }
    // Opened without waiting, so that a pipe put there cannot hold the
    // start; anything but a regular file is refused.
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(error, Problem::System);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return fail(EINVAL, Problem::NotRegularFile);
    }
    int locked;
    do
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            m_error = error;
            m_problem = Problem::None;
            return Outcome::HeldElsewhere;
        }
        return fail(error, Problem::System);
    }
    // A file left by an earlier version may be open to others.
    if ((status.st_mode & 0777) != 0600)
        ::fchmod(fd, 0600);
    const QByteArray owner = QByteArray::number(QCoreApplication::applicationPid()) + '\n'
        + QCoreApplication::applicationName().toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, owner.constData(), static_cast<size_t>(owner.size()), 0) < 0) {
        // Only people read it: the lock holds without it.
    }
    m_fd = fd;
    m_error = 0;
    m_problem = Problem::None;
    return Outcome::Locked;
}

QString LibraryLock::failureText() const
{
    switch (m_problem) {
    case Problem::None:
        return {};
    case Problem::SymbolicLink:
        return QStringLiteral("%1 is a symbolic link, not a regular file").arg(m_path);
    case Problem::NotRegularFile:
        return QStringLiteral("%1 is not a regular file").arg(m_path);
    case Problem::System:
        break;
    }
    if (m_error == EACCES || m_error == EPERM)
        return QStringLiteral("permission denied");
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in the buffer.
    return QString::fromLocal8Bit(strerror_r(m_error, buffer, sizeof buffer));
}

} // namespace kolvi
