#include "LibraryLock.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>

#include <cerrno>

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

LibraryLock::Outcome LibraryLock::take(const QString &path)
{
    if (m_fd >= 0)
        return Outcome::Locked;
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        m_error = errno;
        return Outcome::Failed;
    }
    // Opened without waiting, so that a pipe put there cannot hold the
    // start; anything but a regular file is refused.
    struct stat status {};
    const bool known = ::fstat(fd, &status) == 0;
    if (!known || !S_ISREG(status.st_mode)) {
        m_error = known ? EINVAL : errno;
        ::close(fd);
        return Outcome::Failed;
    }
    int locked;
    do
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        m_error = errno;
        ::close(fd);
        return m_error == EWOULDBLOCK ? Outcome::HeldElsewhere : Outcome::Failed;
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
    return Outcome::Locked;
}

} // namespace kolvi
