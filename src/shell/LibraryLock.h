#pragma once

#include <QString>

namespace kolvi {

// The lock that makes one process the owner of a library: a kernel lock
// (flock) on the file ".lock" in the library folder. The kernel lets go of it
// when its process ends, however it ends, so a lock is never stale and no
// process is taken for its owner by its number. The file is the owner's
// alone (0600) from the moment it is made, whatever the umask, and is left in
// place when the lock is let go: removing it could let two processes hold
// locks on two different files of the same name. What it holds (the owner's
// process number, program name and host, one per line) is for people only.
class LibraryLock {
public:
    enum class Outcome { Locked, HeldElsewhere, Failed };

    LibraryLock() = default;
    ~LibraryLock();
    LibraryLock(const LibraryLock &) = delete;
    LibraryLock &operator=(const LibraryLock &) = delete;

    // Takes the lock on the file at `path` without waiting. Failed comes with
    // the system's error in error() and what was wrong in failureText().
    Outcome take(const QString &path);
    bool isLocked() const noexcept { return m_fd >= 0; }
    int error() const noexcept { return m_error; }

    // Why the last take() failed, in words a user can act on: that the file
    // is a symbolic link or not a regular file (naming it), "permission
    // denied", or the system's own text for its error.
    QString failureText() const;

private:
    enum class Problem { None, System, SymbolicLink, NotRegularFile };

    Outcome fail(int error, Problem problem);

    int m_fd = -1;
    int m_error = 0;
    Problem m_problem = Problem::None;
    QString m_path;
};

} // namespace kolvi
