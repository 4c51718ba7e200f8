/*
 * Tells where the notes model lives on disk and on its hub, whether it is installed, and what a
 * download must check. source() gathers address, digest, size and target path into one value for a
 * download. Such a run calls checkSpace() before its transfer and hash() on the finished file,
 * before that file replaces the installed one. Nothing here keeps state: the hub setting is read
 * anew at each url() call.
 */
#include "engines/NotesModel.h"

#include "AppPaths.h"
#include "AppSettings.h"
#include "base/Sha256.h"
#include "files/FileFailure.h"
#include "files/FileSystem.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <unistd.h>

namespace kolvi::NotesModel {

std::optional<QString> file()
{
    if (const auto folder = AppPaths::applicationFolder())
        return *folder + QStringLiteral("/notes-model/Qwen3.5-4B-Q4_K_M.gguf");
    return std::nullopt;
}

QUrl url()
{
    QString hub = AppSettings::open()->value(hubKey, defaultHub).toString();
    // hubPath starts with a slash, so a hub ending in "//" loses both here and the joined address
    // has exactly one.
    while (hub.endsWith(u'/'))
        hub.chop(1);
    return QUrl(hub + QLatin1String(hubPath));
}

bool installed()
{
    const auto path = file();
    return path && installedAt(*path);
}

bool installedAt(const QString &path, qint64 bytes)
{
    const QFileInfo info(path);
    return info.exists() && info.size() == bytes;
}

Source source()
{
    // Without an application folder the path is empty, which NotesModelDownload::run() rejects
    // before it writes anything.
    return Source{url(), QByteArray(expectedSha256), expectedBytes, file().value_or(QString())};
}

// `value` depends on the kind: bytes needed for NoSpace, the HTTP status for Server, 0 for
// Mismatch.
Failure::Failure(Kind kind, qint64 value, QString message)
    : kolvi::Failure(std::move(message))
    , m_kind(kind)
    , m_value(value)
{
}

Failure Failure::noSpace(qint64 needed)
{
    return Failure(Kind::NoSpace, needed,
                   QStringLiteral("Writing notes needs ")
                       + QLocale::c().formattedDataSize(needed, 2, QLocale::DataSizeSIFormat)
                       + QStringLiteral(" free for the notes model. Free up space and try again."));
}

Failure Failure::server(int status)
{
    return Failure(Kind::Server, status,
                   QStringLiteral("The notes model couldn't be downloaded (error ") + QString::number(status)
                       + QStringLiteral("). Try again later."));
}

Failure Failure::mismatch()
{
    return Failure(Kind::Mismatch, 0, QStringLiteral("The notes model download was damaged. Try again."));
}

std::optional<qint64> availableCapacity(const QString &folder)
{
    const QStorageInfo volume(folder);
    if (!volume.isValid() || !volume.isReady() || volume.bytesAvailable() < 0)
        return std::nullopt;
    return volume.bytesAvailable();
}

void checkSpace(qint64 bytes, const QString &folder, const Capacity &capacity)
{
    // The folder must exist first: QStorageInfo is invalid for a missing path, and the check would
    // then be skipped.
    FileSystem::createDirectories(folder, FileSystem::Access::OwnerOnly);
    // For the real model, 2,740,937,888 + 500,000,000 = 3,240,937,888 bytes, shown as 3.24 GB.
    const qint64 needed = bytes + spareBytes;
    const std::optional<qint64> available = capacity ? capacity(folder) : std::nullopt;
    if (available && *available < needed)
        throw Failure::noSpace(needed);
}

QByteArray hashNow(const QString &path)
{
    constexpr qint64 piece = 8 * 1024 * 1024;
    qint64 size = 0;
    const int fd = FileSystem::openForReading(path, size);
    QByteArray buffer(piece, Qt::Uninitialized);
    Sha256 sha;
    qint64 offset = 0;
    for (;;) {
        const qint64 count = FileSystem::readAt(fd, buffer.data(), piece, offset);
        if (count < 0) {
            // Saved before close(), which may overwrite errno.
            const int error = errno;
            ::close(fd);
            throw FileFailure(FileFailure::Operation::Read, path, error);
        }
        if (count == 0)
            break;
        // Only the bytes just read count; the buffer's tail may hold an earlier piece.
        sha.addData(QByteArrayView(buffer.constData(), count));
        offset += count;
    }
    ::close(fd);
    return sha.result().toHex();
}

namespace {

// The worker's outcome: a failure is handed back as a value, so that it is
// thrown on the caller's thread.
struct HashOutcome {
    QByteArray digest;
    std::optional<FileFailure> failure;
};

HashOutcome hashOutcome(const QString &path)
{
    HashOutcome outcome;
    try {
        outcome.digest = hashNow(path);
    } catch (const FileFailure &failure) {
        outcome.failure = failure;
    }
    return outcome;
}

} // namespace

QCoro::Task<QByteArray> hash(QString path)
{
    // The path is taken by value because a reference could dangle once the coroutine suspends.
    QFuture<HashOutcome> future = QtConcurrent::run(hashOutcome, path);
    co_await future;
    const HashOutcome outcome = future.result();
    if (outcome.failure)
        throw *outcome.failure;
    co_return outcome.digest;
}

} // namespace kolvi::NotesModel
