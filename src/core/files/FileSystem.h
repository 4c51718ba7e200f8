#pragma once

#include "base/Timestamp.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace kolvi::FileSystem {

// Who may use what is made: everyone the umask lets (the usual), or the owner
// alone (folders 0700, files 0600) whatever the umask, from the moment it is
// made.
enum class Access { Usual, OwnerOnly };

// Creates the folder and every missing parent; an existing folder is fine.
// Every folder it makes gets `access`. Returns the folders it made, the
// outermost first (none when the folder was there), so that an operation
// that fails afterwards can take them back with removeCreatedDirectories().
// Throws FileFailure; then nothing was made.
QStringList createDirectories(const QString &path, Access access = Access::Usual);

// Takes back folders that createDirectories() made, the innermost first, each
// only while it is still an empty folder: rmdir(2) neither follows a link nor
// removes anything inside. Stops at the first one that cannot be removed (its
// parents are not empty then). Never fails.
void removeCreatedDirectories(const QStringList &created) noexcept;

// Writes `bytes` to a new file beside `path` (named by temporaryPathFor()),
// flushes it to the disk and then renames it over `path`, so readers find the
// old file or the new one, never a part. An existing file keeps its
// permissions. Throws FileFailure; the earlier file is then untouched and no
// temporary file is left behind.
void writeAtomically(const QString &path, QByteArrayView bytes);

// writeAtomically() for what only its owner may read (a secret, a meeting):
// the new file, its temporary one included, is readable and writable by its
// owner only (mode 0600) from the moment it is created, whatever the umask
// and whatever the mode of the file it replaces.
void writePrivately(const QString &path, QByteArrayView bytes);

// A fresh name for a file that is written beside `path` and then renamed over
// it: "." + the file name + "." + 16 random lower-case hexadecimal digits +
// ".tmp", in the same folder. Only a process stopped between creating and
// renaming it (a crash, a kill) leaves such a file behind.
QString temporaryPathFor(const QString &path);

// Removes from `folder` the temporary files that a stopped writer left there:
// regular files whose name has exactly the form temporaryPathFor() gives.
// Each of `subfolders` inside it is swept the same way. The folder and the
// subfolders are opened without following a link at their own name, so a
// link never leads the sweep elsewhere; a link, a folder or anything else
// named like a temporary file stays, and so does every other name. A save in
// progress in another process at that moment loses its temporary file and
// fails (its target stays as it was). Never fails: what cannot be opened or
// removed stays.
void removeAbandonedTemporaryFiles(const QString &folder, const QStringList &subfolders = {});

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

// What restrictToOwner() makes of an entry below the folder it starts from.
enum class OwnEntry { Other, File, Folder };
// Says which entries are the program's own, by their depth below the folder
// restrictToOwner() starts from (0: the entries directly inside it) and name.
using OwnEntries = std::function<OwnEntry(int depth, std::string_view name)>;

// Takes every access of group and others away from the folder at `path` and
// from the entries below it that `own` names: a File that is a regular file,
// a Folder that is a folder, which is then gone through the same way. The
// owner's access stays as it was. The folder at `path` is always gone
// through; below it, a folder that keeps group and others out already is not
// gone into, as nothing in it can be reached by them. A folder is changed
// after what is in it. Nothing is reached through a symbolic link: each
// folder, `path` included, is opened without following a link at its own
// name and everything in it is changed through it, so a link, whatever it
// points to, stays as it is, and so does every entry `own` does not name.
// Never fails: what cannot be opened or changed stays as it was.
void restrictToOwner(const QString &path, const OwnEntries &own);

// Removes the entry at `path` with everything inside it. A symbolic link,
// at `path` or anywhere below, is removed itself; what it points to is never
// touched. Nothing at `path` is fine. Throws FileFailure.
void removeTree(const QString &path);

} // namespace kolvi::FileSystem
