#pragma once

#include "base/Timestamp.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <vector>

namespace kolvi::FileSystem {

// Creates the folder and every missing parent; an existing folder is fine.
// Throws FileFailure.
void createDirectories(const QString &path);

// Writes `bytes` to a new file beside `path`, flushes it to the disk and then
// renames it over `path`, so readers find the old file or the new one, never
// a part. An existing file keeps its permissions. Throws FileFailure; the
// earlier file is then untouched and no temporary file is left behind.
void writeAtomically(const QString &path, QByteArrayView bytes);

// Reads a whole regular file into `buffer`, followed by `padding` readable
// bytes, and returns the file's length. Anything but a regular file (a
// folder, a pipe, a device) is refused rather than read, so a stray pipe
// cannot block the caller. Throws FileFailure.
std::size_t readFile(const QString &path, std::vector<char> &buffer, std::size_t padding = 0);
QByteArray readFile(const QString &path);

// Opens a regular file for reading, refusing anything else the way readFile()
// does, and returns its descriptor, which the caller closes; `size` receives
// the file's length. For files read piece by piece. Throws FileFailure.
int openForReading(const QString &path, qint64 &size);

// Reads up to `size` bytes at `offset` of an open descriptor, going on after
// interruptions and short reads until `size` bytes or the end of the file.
// Returns the count read, or -1 with errno set.
qint64 readAt(int fd, char *data, qint64 size, qint64 offset);

// Writes all of `size` bytes at `offset` of an open descriptor, going on
// after interruptions and short writes. False with errno set on failure.
bool writeAt(int fd, const char *data, qint64 size, qint64 offset);

// The names directly inside a folder, hidden ones included, sorted by their
// bytes. Throws FileFailure.
QStringList entryNames(const QString &path);

bool exists(const QString &path);

// What lies at a path, looked at without following a symbolic link there.
struct EntryStatus {
    enum class Kind { Missing, Directory, RegularFile, SymbolicLink, Other };
    Kind kind = Kind::Missing;
    Timestamp modified; // the content modification time, unless Missing
};

// Throws FileFailure when the path cannot be looked at for another reason
// than nothing being there.
EntryStatus linkStatus(const QString &path);

// readFile(), except that a symbolic link at `path` is refused (ELOOP)
// instead of followed.
QByteArray readFileNotFollowingLinks(const QString &path);

// Renames `from` to `to` in one step on the same file system. It never
// replaces anything at `to` (EEXIST) and never falls back to copying: a move
// to another file system fails with EXDEV and leaves everything in place.
// Throws FileFailure.
void move(const QString &from, const QString &to);

// Removes the entry at `path` with everything inside it. A symbolic link,
// at `path` or anywhere below, is removed itself; what it points to is never
// touched. Nothing at `path` is fine. Throws FileFailure.
void removeTree(const QString &path);

} // namespace kolvi::FileSystem
