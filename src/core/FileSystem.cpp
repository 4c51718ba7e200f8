/*
 * Wraps POSIX file calls for QString paths and reports failures as FileFailure with the operation,
 * the path and the error number; exists() instead answers false. Writing goes through a temporary
 * file that is renamed over the target. Reading goes through openRegular(), which refuses anything
 * but a regular file, and the QByteArray form of readFile() builds on the buffer form.
 */
#include "FileSystem.h"

#include "FileFailure.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kolvi::FileSystem {
namespace {

using Op = FileFailure::Operation;

// Sole owner of a descriptor, closed on scope exit, also when an exception passes. It cannot be
// copied, as two owners would close the same number twice.
struct FileDescriptor {
    int fd = -1;
    explicit FileDescriptor(int descriptor)
        : fd(descriptor)
    {
    }
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int release()
    {
        return std::exchange(fd, -1);
    }
};

// Repeats until all bytes are out, since write() may take fewer: of 10 bytes with 4 written, the
// next call starts at offset 4 with 6 left. On false, errno holds the cause.
bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Opens a regular file for reading without blocking on pipes or following
// into devices; returns the descriptor and its size.
FileDescriptor openRegular(const QString &path, off_t &size)
{
    const QByteArray native = QFile::encodeName(path);
    FileDescriptor file(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.fd < 0)
        throw FileFailure(Op::Read, path, errno);
    struct stat info {};
    // The type is checked on the open descriptor, not the path, so it describes the very file that
    // will be read.
    if (::fstat(file.fd, &info) != 0)
        throw FileFailure(Op::Read, path, errno);
    if (S_ISDIR(info.st_mode))
        throw FileFailure(Op::Read, path, EISDIR);
    if (!S_ISREG(info.st_mode))
        throw FileFailure(Op::Read, path, EINVAL);
    size = info.st_size;
    // The type has no copy or move, so the named local cannot be returned; ownership passes to a
    // new object.
    return FileDescriptor(file.release());
}

} // namespace

void createDirectories(const QString &path)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (error)
        throw FileFailure(Op::Create, path, error.value());
}

void writeAtomically(const QString &path, QByteArrayView bytes)
{
    const QFileInfo target(path);
    // In the target's own folder, because rename() cannot cross file systems. For "/a/notes.json"
    // the name is "/a/.notes.json.", a random hexadecimal number and ".tmp".
    const QString temporary = target.path() + QStringLiteral("/.") + target.fileName() + u'.'
        + QString::number(QRandomGenerator::global()->generate64(), 16) + QStringLiteral(".tmp");
    const QByteArray nativeTarget = QFile::encodeName(path);
    const QByteArray nativeTemporary = QFile::encodeName(temporary);

    FileDescriptor file(::open(nativeTemporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file.fd < 0)
        throw FileFailure(Op::Write, path, errno);

    // The error number arrives by value, so unlink() cannot change it before it is thrown.
    auto fail = [&](int error) {
        ::unlink(nativeTemporary.constData());
        throw FileFailure(Op::Write, path, error);
    };

    // A replaced file keeps its permission bits: 0600 stays 0600 instead of the default for new
    // files.
    struct stat existing {};
    if (::stat(nativeTarget.constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(file.fd, existing.st_mode & 07777);

    if (!writeAll(file.fd, bytes.data(), static_cast<std::size_t>(bytes.size())))
        fail(errno);
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete contents.
    if (::fdatasync(file.fd) != 0)
        fail(errno);
    // Released first so that the destructor does not close the number again.
    if (::close(file.release()) != 0)
        fail(errno);
    if (::rename(nativeTemporary.constData(), nativeTarget.constData()) != 0)
        fail(errno);
}

// Reads the whole file into the caller's buffer and returns its length. At least `padding` bytes
// remain after the contents; they are not cleared, and a reused buffer may hold old data there.
std::size_t readFile(const QString &path, std::vector<char> &buffer, std::size_t padding)
{
    off_t size = 0;
    FileDescriptor file = openRegular(path, size);
    std::size_t capacity = static_cast<std::size_t>(size) + padding;
    // The extra byte leaves room for the read that finds the end. With size 100 and padding 64 the
    // buffer has 165 bytes: 100 are read, then a read into the last free byte returns 0.
    if (buffer.size() < capacity + 1)
        buffer.resize(capacity + 1);
    std::size_t length = 0;
    for (;;) {
        if (length + padding == buffer.size()) // the file grew while we read it
            buffer.resize(buffer.size() * 2);
        const ssize_t got = ::read(file.fd, buffer.data() + length, buffer.size() - padding - length);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw FileFailure(Op::Read, path, errno);
        }
        if (got == 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    return length;
}

QByteArray readFile(const QString &path)
{
    std::vector<char> buffer;
    const std::size_t length = readFile(path, buffer);
    return QByteArray(buffer.data(), static_cast<qsizetype>(length));
}

QStringList entryNames(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    std::unique_ptr<DIR, int (*)(DIR *)> directory(::opendir(native.constData()), ::closedir);
    if (!directory)
        throw FileFailure(Op::List, path, errno);
    std::vector<QByteArray> names;
    // readdir() returns null both at the end and on an error; only errno tells them apart.
    errno = 0;
    while (const dirent *entry = ::readdir(directory.get())) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..")
            names.emplace_back(entry->d_name);
    }
    if (errno != 0)
        throw FileFailure(Op::List, path, errno);
    // Sorted by native bytes, so the order does not depend on the locale: "B" comes before "a".
    std::sort(names.begin(), names.end());
    QStringList result;
    result.reserve(static_cast<qsizetype>(names.size()));
    for (const QByteArray &name : names)
        result.append(QFile::decodeName(name));
    return result;
}

// Follows symbolic links, so a dangling link counts as absent, as does a path that stat() may not
// reach.
bool exists(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace kolvi::FileSystem
