#pragma once

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

#include <sys/types.h>

namespace kolvi::testfiles {

// Writes a file, creating its folder first. Fails the calling test on error.
void writeFile(const QString &path, const QByteArray &bytes);

// Sets a file's modification time (not following a link at `path`) to a
// number of seconds since the Unix epoch, fraction included.
void setModificationTime(const QString &path, double unixSeconds);

// Makes a symbolic link at `link` that points to `target`.
void makeLink(const QString &target, const QString &link);

// True when both folders exist and lie on different file systems.
bool onDifferentFileSystems(const QString &a, const QString &b);

// Everything below `folder`, without following links, one line per entry in
// path order: the relative path, then "<folder>", "-> target" for a link, or
// a file's size and a digest of its bytes. Two equal snapshots mean nothing
// below was added, removed or changed.
std::vector<std::string> snapshot(const QString &folder);

// The permission bits of what lies at `path` (a link's own, not followed),
// or -1 when nothing is there.
int modeOf(const QString &path);

// Everything below `folder` (and `folder` itself, as "."), without following
// links, one line per entry in path order: the relative path and its
// permission bits in octal ("history  700"); links are left out.
std::vector<std::string> modes(const QString &folder);

// Sets the process's umask for as long as it lives.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask);
    ~UmaskScope();
    UmaskScope(const UmaskScope &) = delete;
    UmaskScope &operator=(const UmaskScope &) = delete;

private:
    mode_t m_previous;
};

} // namespace kolvi::testfiles
