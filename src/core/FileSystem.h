#pragma once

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

// The names directly inside a folder, hidden ones included, sorted by their
// bytes. Throws FileFailure.
QStringList entryNames(const QString &path);

bool exists(const QString &path);

} // namespace kolvi::FileSystem
