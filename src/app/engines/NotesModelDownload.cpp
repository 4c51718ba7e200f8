#include "engines/NotesModelDownload.h"

#include "async/Latch.h"
#include "async/LoopbackGuard.h"
#include "async/PrivateNetwork.h"
#include "files/FileFailure.h"
#include "files/FileSystem.h"
#include "json/JsonReader.h"
#include "json/JsonWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>

#include <fcntl.h>
#include <unistd.h>

namespace kolvi {

using namespace std::chrono_literals;

namespace {

constexpr qint64 piece = 1024 * 1024; // one read of the answer

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// What tells this version of the file apart on the server: a strong ETag,
// else the modification date; nothing when the server gives neither (then a
// broken transfer cannot be resumed safely).
QByteArray validatorOf(const QNetworkReply *reply)
{
    const QByteArray tag = reply->rawHeader("ETag").trimmed();
    if (!tag.isEmpty() && !tag.startsWith("W/"))
        return tag;
    return reply->rawHeader("Last-Modified").trimmed();
}

// The first byte of a "Content-Range: bytes S-E/T" answer; -1 when the header
// has another form.
qint64 rangeStart(const QByteArray &header)
{
    const QByteArray value = header.trimmed();
    if (!value.startsWith("bytes "))
        return -1;
    const qsizetype dash = value.indexOf('-', 6);
    if (dash < 0)
        return -1;
    bool ok = false;
    const qint64 start = value.mid(6, dash - 6).trimmed().toLongLong(&ok);
    return ok && start >= 0 ? start : -1;
}

} // namespace

// One request of a transfer and what became of it.
struct NotesModelDownload::Hop {
    enum class Outcome {
        Pending,     // no answer yet
        Accepted,    // the answer's bytes are written to the partial file
        Redirect,    // go on at `location`
        Restart,     // a range answer that does not start where the file ends
        Refused,     // an HTTP status outside 200 to 299
        TooLong,     // more bytes than the file has
        WriteFailed, // the partial file could not be written
    };

    QUrl url;
    qint64 offset = 0;    // the first byte asked for
    QByteArray validator; // sent in If-Range, kept in the resume record
    int fd = -1;          // the partial file
    qint64 position = 0;  // bytes on disk
    qint64 recorded = 0;  // position at the last update of the resume record
    Outcome outcome = Outcome::Pending;
    int status = 0;
    QUrl location;
    int writeError = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
};

NotesModelDownload::NotesModelDownload(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_network(newPrivateNetworkManager(ProxyUse::System, this, m_options.listeners))
    , m_buffer(piece, Qt::Uninitialized)
{
}

NotesModelDownload::~NotesModelDownload() = default;

QString NotesModelDownload::resumeFile() const
{
    return QFileInfo(m_options.source.file).absolutePath() + QStringLiteral("/download.resume");
}

QString NotesModelDownload::partialFile() const
{
    return m_options.source.file + QStringLiteral(".partial");
}

QString NotesModelDownload::stagingFile() const
{
    return m_options.source.file + QStringLiteral(".download");
}

QCoro::Task<> NotesModelDownload::run()
{
    QPointer<NotesModelDownload> self(this);
    // Everything after the transfer works on copies: the object may be gone
    // by the time the digest is known.
    const NotesModel::Source source = m_options.source;
    const QString partial = partialFile();
    const QString staging = stagingFile();
    if (source.file.isEmpty())
        throw FileFailure(FileFailure::Operation::Create, source.file, ENOENT);
    NotesModel::checkSpace(source.bytes, QFileInfo(source.file).absolutePath(), m_options.capacity);

    co_await transfer(readResume());
    if (!self)
        throw Failure(QStringLiteral("The notes model download was stopped."));

    ::unlink(native(staging).constData()); // a leftover of a run that stopped while checking
    FileSystem::move(partial, staging);
    removeResume();
    const auto removeStaging = qScopeGuard([staging] { ::unlink(native(staging).constData()); });
    const QByteArray digest = co_await NotesModel::hash(staging);
    if (digest != source.sha256)
        throw NotesModel::Failure::mismatch();
    // One rename replaces the installed file: there is never a moment
    // without a model on disk.
    if (::rename(native(staging).constData(), native(source.file).constData()) != 0)
        throw FileFailure(FileFailure::Operation::Move, source.file, errno);
}

NotesModelDownload::Resume NotesModelDownload::readResume() const
{
    try {
        const QByteArray text = FileSystem::readFileNotFollowingLinks(resumeFile());
        JsonParser parser;
        const JsonObject record = parser.parse(text).toObject();
        Resume resume;
        resume.offset = record.get<qint64>("bytes");
        resume.validator = record.get<QString>("validator").toUtf8();
        const bool same = record.get<QString>("url") == m_options.source.url.toString(QUrl::FullyEncoded)
                          && record.get<QString>("partial") == QFileInfo(partialFile()).fileName();
        const QFileInfo onDisk(partialFile());
        if (same && !resume.validator.isEmpty() && resume.offset >= 0 && resume.offset <= m_options.source.bytes
            && onDisk.isFile() && !onDisk.isSymLink() && onDisk.size() >= resume.offset)
            return resume;
    } catch (const Failure &) {
        // No record, or none of ours: start from zero.
    }
    return {};
}

void NotesModelDownload::writeResume(qint64 bytes, const QByteArray &validator) const
{
    JsonWriter writer;
    writer.beginObject();
    writer.field("bytes", bytes);
    writer.field("partial", QFileInfo(partialFile()).fileName());
    writer.field("url", m_options.source.url.toString(QUrl::FullyEncoded));
    writer.field("validator", QString::fromUtf8(validator));
    writer.endObject();
    try {
        FileSystem::writePrivately(resumeFile(), writer.bytes());
    } catch (const FileFailure &) {
        // Without the record the next run starts from zero; this one goes on.
    }
}

void NotesModelDownload::removeResume() const
{
    ::unlink(native(resumeFile()).constData());
}

QCoro::Task<qint64> NotesModelDownload::transfer(Resume resume)
{
    QPointer<NotesModelDownload> self(this);
    const QString partial = partialFile();
    const int fd = ::open(native(partial).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw FileFailure(FileFailure::Operation::Write, partial, errno);
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    // Only the bytes the record vouches for are kept.
    if (::ftruncate(fd, resume.offset) != 0)
        throw FileFailure(FileFailure::Operation::Write, partial, errno);
    if (resume.offset == m_options.source.bytes && resume.offset > 0) {
        if (m_options.progress)
            m_options.progress(resume.offset);
        co_return resume.offset;
    }

    QUrl url = m_options.source.url;
    int redirects = 0;
    for (;;) {
        auto hop = std::make_shared<Hop>();
        hop->url = url;
        hop->offset = resume.offset;
        hop->validator = resume.validator;
        hop->fd = fd;
        hop->position = resume.offset;
        hop->recorded = resume.offset;
        co_await fetch(hop);
        if (!self)
            throw Failure(QStringLiteral("The notes model download was stopped."));

        switch (hop->outcome) {
        case Hop::Outcome::Redirect:
            if (++redirects > m_options.maxRedirects || !redirectAllowed(url, hop->location))
                throw Failure(QStringLiteral("The notes model server sent the download elsewhere: ")
                              + hop->location.toDisplayString());
            url = hop->location;
            continue;
        case Hop::Outcome::Restart:
            resume = {};
            if (::ftruncate(fd, 0) != 0)
                throw FileFailure(FileFailure::Operation::Write, partial, errno);
            continue;
        case Hop::Outcome::Refused:
            removeResume();
            ::unlink(native(partial).constData());
            throw NotesModel::Failure::server(hop->status);
        case Hop::Outcome::TooLong:
            removeResume();
            ::unlink(native(partial).constData());
            throw NotesModel::Failure::mismatch();
        case Hop::Outcome::WriteFailed:
            ::fdatasync(fd);
            if (!hop->validator.isEmpty() && hop->position > 0)
                writeResume(hop->position, hop->validator);
            throw FileFailure(FileFailure::Operation::Write, partial, hop->writeError);
        case Hop::Outcome::Pending:
        case Hop::Outcome::Accepted:
            break;
        }
        // An answer that ends early, even one the transport calls complete
        // (a connection closed in order), is a broken transfer, not a
        // damaged file: it goes on from there next time.
        const bool shortAnswer = hop->outcome == Hop::Outcome::Accepted && hop->error == QNetworkReply::NoError
                                 && hop->position < m_options.source.bytes;
        if (hop->outcome == Hop::Outcome::Pending || hop->error != QNetworkReply::NoError || shortAnswer) {
            // Broken off: what arrived stays, with a record saying how much.
            ::fdatasync(fd);
            if (hop->outcome == Hop::Outcome::Accepted && !hop->validator.isEmpty() && hop->position > 0)
                writeResume(hop->position, hop->validator);
            throw Failure(QStringLiteral("The notes model transfer broke off: ")
                          + (shortAnswer ? QStringLiteral("the answer ended early.") : hop->errorText));
        }
        if (::fdatasync(fd) != 0)
            throw FileFailure(FileFailure::Operation::Write, partial, errno);
        co_return hop->position;
    }
}

QCoro::Task<> NotesModelDownload::fetch(std::shared_ptr<Hop> hop)
{
    QPointer<NotesModelDownload> self(this);
    QNetworkRequest request(hop->url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept-Encoding", "identity"); // byte offsets are offsets into the file itself
    request.setTransferTimeout(int(m_options.stallLimit.count()));
    if (hop->offset > 0) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(hop->offset) + '-');
        request.setRawHeader("If-Range", hop->validator);
    }
    QPointer<QNetworkReply> reply = m_network->get(request);
    reply->setReadBufferSize(piece);
    // The latch belongs to this wait, so that it outlives this object.
    QPointer<Latch> done = new Latch;
    connect(reply, &QNetworkReply::finished, done, &Latch::open);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, hop, reply] { decide(*hop, reply); });
    connect(reply, &QNetworkReply::readyRead, this, [this, hop, reply] { take(*hop, reply); });
    // The reply ends by itself: with the last byte, or when nothing came
    // for the stall limit. The periodic wake only notices this object going.
    while (done && !done->isOpen()) {
        co_await done->wait(1min);
        if (!self || !reply)
            break;
    }
    if (done)
        done->deleteLater();
    if (!self || !reply) {
        hop->errorText = QStringLiteral("stopped");
        co_return;
    }
    decide(*hop, reply);
    take(*hop, reply);
    hop->error = reply->error();
    hop->errorText = reply->errorString();
    reply->deleteLater();
}

void NotesModelDownload::decide(Hop &hop, QNetworkReply *reply)
{
    if (hop.outcome != Hop::Outcome::Pending)
        return;
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!code.isValid())
        return;
    hop.status = code.toInt();
    if (hop.status >= 300 && hop.status < 400 && reply->hasRawHeader("Location")) {
        hop.location = reply->url().resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
        hop.outcome = Hop::Outcome::Redirect;
        return;
    }
    if (hop.status < 200 || hop.status > 299) {
        hop.outcome = Hop::Outcome::Refused;
        return;
    }
    if (hop.status == 206) {
        if (rangeStart(reply->rawHeader("Content-Range")) != hop.offset) {
            // Not the rest of this file: ask for all of it.
            if (hop.offset > 0) {
                hop.outcome = Hop::Outcome::Restart;
                reply->abort();
            } else {
                hop.outcome = Hop::Outcome::Refused;
            }
            return;
        }
    } else {
        // The whole file, from its first byte: what was on disk is dropped.
        hop.offset = 0;
        hop.position = 0;
        hop.recorded = 0;
        hop.validator = validatorOf(reply);
        if (::ftruncate(hop.fd, 0) != 0) {
            hop.writeError = errno;
            hop.outcome = Hop::Outcome::WriteFailed;
            reply->abort();
            return;
        }
    }
    hop.outcome = Hop::Outcome::Accepted;
    if (hop.validator.isEmpty())
        removeResume();
    else
        writeResume(hop.position, hop.validator);
}

void NotesModelDownload::take(Hop &hop, QNetworkReply *reply)
{
    if (hop.outcome != Hop::Outcome::Accepted) {
        // A redirect's or a refusal's own text is not the file.
        while (reply->bytesAvailable() > 0 && reply->read(m_buffer.data(), piece) > 0) {
        }
        return;
    }
    const qint64 before = hop.position;
    while (reply->bytesAvailable() > 0) {
        const qint64 count = reply->read(m_buffer.data(), piece);
        if (count <= 0)
            break;
        if (hop.position + count > m_options.source.bytes) {
            hop.outcome = Hop::Outcome::TooLong;
            reply->abort();
            return;
        }
        if (!FileSystem::writeAt(hop.fd, m_buffer.constData(), count, hop.position)) {
            hop.writeError = errno;
            hop.outcome = Hop::Outcome::WriteFailed;
            reply->abort();
            return;
        }
        hop.position += count;
        if (hop.position - hop.recorded >= m_options.recordInterval && !hop.validator.isEmpty()
            && ::fdatasync(hop.fd) == 0) {
            writeResume(hop.position, hop.validator);
            hop.recorded = hop.position;
        }
    }
    if (hop.position != before && m_options.progress)
        m_options.progress(hop.position);
}

bool NotesModelDownload::redirectAllowed(const QUrl &from, const QUrl &to)
{
    if (!to.isValid())
        return false;
    if (to.scheme() == u"https")
        return true;
    // Plain HTTP only from this machine to this machine (stand-ins, a local mirror).
    return to.scheme() == u"http" && LoopbackGuard::isLoopback(from) && LoopbackGuard::isLoopback(to);
}

} // namespace kolvi
