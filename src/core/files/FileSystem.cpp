#include "files/FileSystem.h"

#include "files/FileFailure.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kolvi::FileSystem {
namespace {

using Op = FileFailure::Operation;

// The form of temporaryPathFor()'s names: "." + target + "." + digits + suffix.
constexpr int temporaryDigits = 16;
constexpr char temporarySuffix[] = ".tmp";

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// True when a file name has exactly the form temporaryPathFor() gives, with
// a target name of at least one character.
bool isTemporaryName(std::string_view name)
{
    const std::string_view suffix(temporarySuffix);
    constexpr std::size_t tail = 1 + temporaryDigits + sizeof(temporarySuffix) - 1; // ".<digits>.tmp"
    if (name.size() < 1 + 1 + tail || name.front() != '.' || !name.ends_with(suffix))
        return false;
    const std::string_view digits = name.substr(name.size() - suffix.size() - temporaryDigits, temporaryDigits);
    return name[name.size() - tail] == '.' && std::all_of(digits.begin(), digits.end(), isHexDigit);
}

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

// Opens a regular file for reading without blocking on pipes or following
// into devices; returns the descriptor and its size.
FileDescriptor openRegular(const QString &path, off_t &size, int extraFlags = 0)
{
    const QByteArray native = QFile::encodeName(path);
    FileDescriptor file(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | extraFlags));
    if (file.fd < 0)
        throw FileFailure(Op::Read, path, errno);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0)
        throw FileFailure(Op::Read, path, errno);
    if (S_ISDIR(info.st_mode))
        throw FileFailure(Op::Read, path, EISDIR);
    if (!S_ISREG(info.st_mode))
        throw FileFailure(Op::Read, path, EINVAL);
    size = info.st_size;
    return FileDescriptor(file.release());
}

std::size_t readOpened(const QString &path, FileDescriptor &file, off_t size, std::vector<char> &buffer,
                       std::size_t padding)
{
    std::size_t capacity = static_cast<std::size_t>(size) + padding;
    if (buffer.size() < capacity + 1) {
        // A buffer kept for many files grows with room to spare, rather than
        // again for each slightly larger file.
        if (buffer.capacity() < capacity + 1) {
            buffer.clear(); // nothing in it to keep
            buffer.reserve(capacity + 1 + capacity / 8);
        }
        buffer.resize(capacity + 1);
    }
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

Timestamp modificationTime(const struct stat &info)
{
    // Whole seconds first, so the fraction keeps its precision.
    return Timestamp(static_cast<double>(info.st_mtim.tv_sec - static_cast<time_t>(Timestamp::referenceOffset))
                     + static_cast<double>(info.st_mtim.tv_nsec) / 1e9);
}

} // namespace

QStringList createDirectories(const QString &path, Access access)
{
    // The missing folders, found from the path upwards, are made downwards
    // one by one, so that exactly the ones made here are known.
    QString folder = path;
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    QStringList missing;
    for (;;) {
        struct stat info {};
        if (::stat(QFile::encodeName(folder).constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                throw FileFailure(Op::Create, path, ENOTDIR);
            break;
        }
        if (errno != ENOENT)
            throw FileFailure(Op::Create, path, errno);
        missing.prepend(folder);
        const qsizetype slash = folder.lastIndexOf(u'/');
        if (slash < 0)
            break; // a relative name of one part: its parent is the working folder
        folder.truncate(std::max<qsizetype>(slash, 1));
        while (folder.size() > 1 && folder.endsWith(u'/'))
            folder.chop(1);
    }
    QStringList created;
    for (const QString &each : std::as_const(missing)) {
        const QByteArray native = QFile::encodeName(each);
        if (::mkdir(native.constData(), access == Access::OwnerOnly ? 0700 : 0777) == 0) {
            created.append(each);
            continue;
        }
        int error = errno;
        struct stat info {};
        if (error == EEXIST && ::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode))
            continue; // made by someone else meanwhile
        if (error == EEXIST)
            error = ENOTDIR;
        removeCreatedDirectories(created);
        throw FileFailure(Op::Create, path, error);
    }
    return created;
}

void removeCreatedDirectories(const QStringList &created) noexcept
{
    for (auto it = created.crbegin(); it != created.crend(); ++it) {
        if (::rmdir(QFile::encodeName(*it).constData()) != 0)
            return;
    }
}

QString temporaryPathFor(const QString &path)
{
    const QFileInfo target(path);
    return target.path() + QStringLiteral("/.") + target.fileName() + u'.'
        + QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), temporaryDigits, 16, QChar(u'0'))
        + QLatin1String(temporarySuffix);
}

namespace {

// writeAtomically() and writePrivately(): a new file gets `privateMode`
// when given, else the mode 0666 limited by the umask or, when it replaces a
// file, that file's mode.
void writeReplacing(const QString &path, QByteArrayView bytes, bool privateMode)
{
    const QFileInfo target(path);
    const QString temporary = temporaryPathFor(path);
    const QByteArray nativeTarget = QFile::encodeName(path);
    const QByteArray nativeTemporary = QFile::encodeName(temporary);

    FileDescriptor file(
        ::open(nativeTemporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, privateMode ? 0600 : 0666));
    if (file.fd < 0)
        throw FileFailure(Op::Write, path, errno);

    auto fail = [&](int error) {
        ::unlink(nativeTemporary.constData());
        throw FileFailure(Op::Write, path, error);
    };

    struct stat existing {};
    const bool replacing = ::stat(nativeTarget.constData(), &existing) == 0;
    if (replacing && S_ISREG(existing.st_mode) && !privateMode)
        ::fchmod(file.fd, existing.st_mode & 07777);

    if (!writeAt(file.fd, bytes.data(), bytes.size(), 0))
        fail(errno);
    if (::fdatasync(file.fd) != 0)
        fail(errno);
    if (::close(file.release()) != 0)
        fail(errno);
    if (::rename(nativeTemporary.constData(), nativeTarget.constData()) != 0)
        fail(errno);
    // A new name is only durable once its folder is: without this a power
    // loss soon after could leave a new meeting's folder without its record.
    // Replacing an existing file needs no such step (the old name stays).
    if (!replacing) {
        const FileDescriptor folder(::open(QFile::encodeName(target.path()).constData(),
                                           O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.fd >= 0)
            ::fsync(folder.fd);
    }
}

} // namespace

void writeAtomically(const QString &path, QByteArrayView bytes)
{
    writeReplacing(path, bytes, false);
}

void writePrivately(const QString &path, QByteArrayView bytes)
{
    writeReplacing(path, bytes, true);
}

std::size_t readFile(const QString &path, std::vector<char> &buffer, std::size_t padding)
{
    off_t size = 0;
    FileDescriptor file = openRegular(path, size);
    return readOpened(path, file, size, buffer, padding);
}

QByteArray readFileNotFollowingLinks(const QString &path)
{
    off_t size = 0;
    FileDescriptor file = openRegular(path, size, O_NOFOLLOW);
    std::vector<char> buffer;
    const std::size_t length = readOpened(path, file, size, buffer, 0);
    return QByteArray(buffer.data(), static_cast<qsizetype>(length));
}

QByteArray readFile(const QString &path)
{
    std::vector<char> buffer;
    const std::size_t length = readFile(path, buffer);
    return QByteArray(buffer.data(), static_cast<qsizetype>(length));
}

int openForReading(const QString &path, qint64 &size)
{
    off_t length = 0;
    FileDescriptor file = openRegular(path, length);
    size = static_cast<qint64>(length);
    return file.release();
}

qint64 readAt(int fd, char *data, qint64 size, qint64 offset)
{
    qint64 total = 0;
    while (total < size) {
        const ssize_t got = ::pread(fd, data + total, static_cast<std::size_t>(size - total),
                                    static_cast<off_t>(offset + total));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

bool writeAt(int fd, const char *data, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, static_cast<std::size_t>(size), static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
        offset += written;
    }
    return true;
}

QStringList entryNames(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    std::unique_ptr<DIR, int (*)(DIR *)> directory(::opendir(native.constData()), ::closedir);
    if (!directory)
        throw FileFailure(Op::List, path, errno);
    std::vector<QByteArray> names;
    errno = 0;
    while (const dirent *entry = ::readdir(directory.get())) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..")
            names.emplace_back(entry->d_name);
    }
    if (errno != 0)
        throw FileFailure(Op::List, path, errno);
    std::sort(names.begin(), names.end());
    QStringList result;
    result.reserve(static_cast<qsizetype>(names.size()));
    for (const QByteArray &name : names)
        result.append(QFile::decodeName(name));
    return result;
}

bool exists(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

EntryStatus linkStatus(const QString &path)
{
    using Kind = EntryStatus::Kind;
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        throw FileFailure(Op::Read, path, errno);
    }
    const Kind kind = S_ISLNK(info.st_mode)   ? Kind::SymbolicLink
                      : S_ISDIR(info.st_mode) ? Kind::Directory
                      : S_ISREG(info.st_mode) ? Kind::RegularFile
                                              : Kind::Other;
    return {kind, modificationTime(info)};
}

void move(const QString &from, const QString &to)
{
    const QByteArray nativeFrom = QFile::encodeName(from);
    const QByteArray nativeTo = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, nativeFrom.constData(), AT_FDCWD, nativeTo.constData(), RENAME_NOREPLACE) == 0)
        return;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system that cannot refuse to replace in the rename itself:
        // check first, then rename.
        struct stat info {};
        if (::lstat(nativeTo.constData(), &info) == 0)
            throw FileFailure(Op::Move, from, EEXIST);
        if (::rename(nativeFrom.constData(), nativeTo.constData()) == 0)
            return;
        error = errno;
    }
    throw FileFailure(Op::Move, from, error);
}

namespace {

// Sweeps one open folder (the descriptor is taken over) and the listed
// subfolders inside it. The entries are read with getdents64() itself:
// fdopendir() would add three system calls per folder, which a library of
// a thousand meetings pays at every start.
void sweepTemporaryFiles(int descriptor, const QStringList &subfolders)
{
    const FileDescriptor folder(descriptor);
    std::vector<std::string> abandoned;
    std::vector<QByteArray> wanted;
    for (const QString &subfolder : subfolders)
        wanted.push_back(QFile::encodeName(subfolder));
    std::vector<QByteArray> present; // the wanted subfolders that are folders here
    alignas(dirent64) char buffer[16384];
    for (;;) {
        const ssize_t got = ::getdents64(folder.fd, buffer, sizeof buffer);
        if (got <= 0)
            break; // the end, or a folder that cannot be read: what was read is swept
        for (ssize_t offset = 0; offset < got;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(buffer + offset);
            offset += entry->d_reclen;
            unsigned char type = entry->d_type; // the entry's own kind; a link is DT_LNK
            if (type == DT_UNKNOWN) {
                struct stat info {};
                if (::fstatat(folder.fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_UNKNOWN;
            }
            if (type == DT_REG && isTemporaryName(entry->d_name))
                abandoned.emplace_back(entry->d_name);
            else if (type == DT_DIR && std::find(wanted.begin(), wanted.end(), entry->d_name) != wanted.end())
                present.emplace_back(entry->d_name);
        }
    }
    // unlinkat() removes a name, never what a link there points to, so an
    // entry replaced meanwhile by a link is no danger; by a folder, it fails.
    for (const std::string &name : abandoned)
        ::unlinkat(folder.fd, name.c_str(), 0);
    for (const QByteArray &name : present) {
        const int inner = ::openat(folder.fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner >= 0)
            sweepTemporaryFiles(inner, {});
    }
}

} // namespace

void removeAbandonedTemporaryFiles(const QString &folder, const QStringList &subfolders)
{
    const int descriptor =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor >= 0)
        sweepTemporaryFiles(descriptor, subfolders);
}

namespace {

// Takes group and other access away from an open folder and from the entries
// in it that `own` names, going into the folders among them that group or
// others can enter: one that keeps them out already is left as it is, and so
// is everything in it, which they cannot reach, so that a library kept
// private costs one look per folder. The folder itself is changed last, so
// that a walk stopped halfway is done again at the next start.
void restrictOpenFolder(int descriptor, const OwnEntries &own, int depth)
{
    const FileDescriptor folder(descriptor);
    struct stat info {};
    if (::fstat(folder.fd, &info) != 0 || !S_ISDIR(info.st_mode))
        return;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    alignas(dirent64) char buffer[16384];
    for (;;) {
        const ssize_t got = ::getdents64(folder.fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (ssize_t offset = 0; offset < got;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(buffer + offset);
            offset += entry->d_reclen;
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            switch (own(depth, name)) {
            case OwnEntry::File:
                files.emplace_back(name);
                break;
            case OwnEntry::Folder:
                folders.emplace_back(name);
                break;
            case OwnEntry::Other:
                break;
            }
        }
    }
    for (const std::string &name : files) {
        struct stat file {};
        if (::fstatat(folder.fd, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(file.st_mode)
            || (file.st_mode & 077) == 0)
            continue;
        // Refuses a link that took the file's place meanwhile, rather than
        // changing what it points to.
        ::fchmodat(folder.fd, name.c_str(), file.st_mode & 07700, AT_SYMLINK_NOFOLLOW);
    }
    for (const std::string &name : folders) {
        struct stat inner {};
        if (::fstatat(folder.fd, name.c_str(), &inner, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(inner.st_mode)
            || (inner.st_mode & 077) == 0)
            continue;
        const int opened = ::openat(folder.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (opened >= 0)
            restrictOpenFolder(opened, own, depth + 1);
    }
    if ((info.st_mode & 077) != 0)
        ::fchmod(folder.fd, info.st_mode & 07700);
}

} // namespace

void restrictToOwner(const QString &path, const OwnEntries &own)
{
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor >= 0)
        restrictOpenFolder(descriptor, own, 0);
}

void removeTree(const QString &path)
{
    // remove_all looks at `path` with symlink_status and walks folders without
    // following links, so a link is removed as a link.
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (error)
        throw FileFailure(Op::Remove, path, error.value());
}

} // namespace kolvi::FileSystem
