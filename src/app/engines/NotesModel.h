#pragma once

#include "base/Failure.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace kolvi::NotesModel {

// The SHA-256 digest, in lower-case hexadecimal, of the notes model file the
// application installs: Qwen3.5-4B in the Q4_K_M GGUF form by Unsloth, at the
// pinned revision e87f176479d0855a907a41277aca2f8ee7a09523 of the model hub
// repository unsloth/Qwen3.5-4B-GGUF (2,740,937,888 bytes). A download is
// installed only when its digest equals this one.
inline constexpr char expectedSha256[] = "00fe7986ff5f6b463e62455821146049db6f9313603938a70800d1fb69ef11a4";

// The size of that file. It alone decides whether the file counts as
// installed; the digest is checked once, when a download ends.
inline constexpr qint64 expectedBytes = 2'740'937'888;

// The file's path on the model hub, at the pinned revision.
inline constexpr char hubPath[] =
    "/unsloth/Qwen3.5-4B-GGUF/resolve/e87f176479d0855a907a41277aca2f8ee7a09523/Qwen3.5-4B-Q4_K_M.gguf";

// The settings key of the model hub's address, so that a mirror can serve
// the file, and its default.
inline const QString hubKey = QStringLiteral("NotesModelHub");
inline const QString defaultHub = QStringLiteral("https://huggingface.co");

// Headroom demanded on the volume beyond the file itself.
inline constexpr qint64 spareBytes = 500'000'000;

// Where the installed file lives: "notes-model/Qwen3.5-4B-Q4_K_M.gguf" in the
// application's folder. Nothing when that folder cannot be had.
std::optional<QString> file();

// The download address: the hub of the settings (by default
// https://huggingface.co) followed by hubPath.
QUrl url();

// True exactly when the file at file() has the expected size; a missing or
// unreadable file, or one of another size, is not installed.
bool installed();

// The same test for a file elsewhere, against `bytes`.
bool installedAt(const QString &path, qint64 bytes = expectedBytes);

// What one download fetches and checks, and where it puts the file. The
// application uses source(); tests give a small file of their own.
struct Source {
    QUrl url;
    QByteArray sha256; // lower-case hexadecimal
    qint64 bytes = 0;
    QString file; // the installed file; empty when there is no place for it
};
Source source();

// The failures of a download that have a sentence of their own; every other
// failure reaches the user as the general download message.
class Failure : public kolvi::Failure {
public:
    enum class Kind { NoSpace, Server, Mismatch };

    // "Writing notes needs 3.24 GB free for the notes model. …"
    static Failure noSpace(qint64 needed);
    // An HTTP status outside 200 to 299.
    static Failure server(int status);
    // The received file's digest differs from the expected one.
    static Failure mismatch();

    Kind kind() const noexcept { return m_kind; }
    qint64 needed() const noexcept { return m_value; }
    int status() const noexcept { return int(m_value); }

private:
    Failure(Kind kind, qint64 value, QString message);
    Kind m_kind;
    qint64 m_value;
};

// The space a volume has for the application's files, in bytes; nothing when
// it cannot be read.
using Capacity = std::function<std::optional<qint64>(const QString &folder)>;
std::optional<qint64> availableCapacity(const QString &folder);

// Creates `folder` with its parents (a failure is thrown as a FileFailure),
// then throws Failure::noSpace when its volume has less than `bytes` plus
// spareBytes available. A capacity that cannot be read checks nothing.
void checkSpace(qint64 bytes, const QString &folder, const Capacity &capacity = availableCapacity);

// The lower-case hexadecimal SHA-256 digest of a file, read in 8 MiB pieces
// on a worker thread; a file that cannot be opened or read throws its
// FileFailure.
QCoro::Task<QByteArray> hash(QString path);
// The same, on the calling thread.
QByteArray hashNow(const QString &path);

} // namespace kolvi::NotesModel
