/*
 * Prepares files for tests and describes what a folder holds as sorted lines of text, so that two
 * states can be compared as vectors. snapshot() sees contents but not permissions, and modes() the
 * reverse. The helpers that write use ASSERT macros, which leave only the helper itself: the test
 * is marked as failed but goes on after the call unless it checks for a fatal failure.
 */
#include "TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kolvi::testfiles {

void writeFile(const QString &path, const QByteArray &bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path())) << path.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

void setModificationTime(const QString &path, double unixSeconds)
{
    // Rounding down keeps the nanoseconds from being negative before the epoch: -0.25 becomes -1 s
    // and 750000000 ns. The access time is set to the same moment.
    const double whole = std::floor(unixSeconds);
    const timespec time{static_cast<time_t>(whole), static_cast<long>(std::lround((unixSeconds - whole) * 1e9))};
    const timespec times[2] = {time, time};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path.toStdString();
}

void makeLink(const QString &target, const QString &link)
{
    // The target is stored as given: it need not exist, and a relative one counts from the link's
    // folder. Anything already at `link` makes the call fail.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0)
        << link.toStdString();
}

bool onDifferentFileSystems(const QString &a, const QString &b)
{
    // The answer is also false when either path cannot be examined, so false does not prove a
    // shared file system.
    struct stat first {}, second {};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0
        && ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev != second.st_dev;
}

std::vector<std::string> snapshot(const QString &folder)
{
    std::vector<std::string> result;
    const QDir base(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QByteArray content;
        // Links are sorted out first, because isDir() follows them and would report a link to a
        // folder as a folder.
        if (info.isSymLink()) {
            content = "-> " + QFile::encodeName(info.symLinkTarget());
        } else if (info.isDir()) {
            content = "<folder>";
        } else {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = file.readAll();
                content = QByteArray::number(bytes.size()) + " bytes, sha256 "
                    + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16);
            } else {
                content = "<unreadable>";
            }
        }
        result.push_back((QFile::encodeName(base.relativeFilePath(path)) + "  " + content).toStdString());
    }
    // The iterator promises no order, and equal folders have to give equal lists.
    std::sort(result.begin(), result.end());
    return result;
}

int modeOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The mask keeps the set-user-ID, set-group-ID and sticky bits beside the nine permission
    // bits, and drops the file's type.
    return static_cast<int>(info.st_mode & 07777);
}

std::vector<std::string> modes(const QString &folder)
{
    std::vector<std::string> result;
    auto line = [](const QString &name, int mode) {
        return (QFile::encodeName(name) + "  " + QByteArray::number(mode, 8)).toStdString();
    };
    result.push_back(line(QStringLiteral("."), modeOf(folder)));
    const QDir base(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileInfo().isSymLink())
            continue;
        result.push_back(line(base.relativeFilePath(path), modeOf(path)));
    }
    std::sort(result.begin(), result.end());
    return result;
}

// One call sets the new mask and returns the old one for the destructor. The mask belongs to the
// whole process, so files that other threads create meanwhile get it too.
UmaskScope::UmaskScope(mode_t mask)
    : m_previous(::umask(mask))
{
}

UmaskScope::~UmaskScope()
{
    ::umask(m_previous);
}

} // namespace kolvi::testfiles
