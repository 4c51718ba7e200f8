/*
 * Serves one generated file over loopback HTTP and builds each answer from the fault and delay set
 * at that moment, so a test can change the fault between two downloads from one server. The
 * constructor fills the bytes and takes their digest before it listens; source() and answer() then
 * both work from those same bytes.
 */
#include "ModelServer.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace kolvi::testing {

using standin::HttpRequest;
using standin::HttpResponse;

ModelServer::ModelServer(qint64 size)
    : contents(size, Qt::Uninitialized)
    , http(std::make_unique<standin::HttpStandIn>([this](const HttpRequest &request) { return answer(request); }))
{
    // The fixed seed gives the same bytes for the same size on every run.
    QRandomGenerator generator(16);
    for (qint64 i = 0; i < size; ++i)
        contents[i] = char(generator.bounded(256));
    sha256 = QCryptographicHash::hash(contents, QCryptographicHash::Sha256).toHex();
    EXPECT_TRUE(http->listen());
}

NotesModel::Source ModelServer::source(const QString &file) const
{
    return NotesModel::Source{http->baseUrl().resolved(QUrl(QStringLiteral("/models/notes.gguf"))), sha256,
                              qint64(contents.size()), file};
}

HttpResponse ModelServer::answer(const HttpRequest &request) const
{
    HttpResponse response;
    response.delay = delay;
    if (fault == Fault::NotFound) {
        response.status = 404;
        response.body = "Entry not found";
        return response;
    }
    // Only the first path redirects; the second falls through to the file, so there is no loop.
    if (fault == Fault::Redirect && request.target == "/models/notes.gguf") {
        HttpResponse moved = HttpResponse::redirect("/cdn/blob?signed=1");
        moved.delay = delay;
        return moved;
    }
    // Damaging a copy keeps `contents` and its digest intact, and the size stays right, so only
    // the hash shows the damage.
    QByteArray body = contents;
    if (fault == Fault::WrongBytes)
        body[body.size() / 2] = char(body[body.size() / 2] ^ 0x5a);

    qint64 start = 0;
    const QByteArray range = request.header("range");
    const bool sameVersion = !request.hasHeader("if-range") || request.header("if-range") == etag;
    // Only the open form counts: "bytes=600000-" has 13 characters, and the 6 after the prefix
    // give 600000.
    if (fault != Fault::NoRanges && range.startsWith("bytes=") && range.endsWith('-') && sameVersion)
        start = range.mid(6, range.size() - 7).toLongLong();
    const QByteArray part = body.mid(start);
    QByteArray head = start > 0 ? QByteArrayLiteral("HTTP/1.1 206 Partial Content\r\n") : QByteArrayLiteral("HTTP/1.1 200 OK\r\n");
    head += "ETag: " + etag + "\r\n";
    head += "Accept-Ranges: bytes\r\n";
    if (start > 0)
        head += "Content-Range: bytes " + QByteArray::number(start) + '-' + QByteArray::number(body.size() - 1) + '/'
                + QByteArray::number(body.size()) + "\r\n";
    // Under Cut this still announces the full part, which lets the client notice the shortfall.
    if (fault != Fault::EndsEarly)
        head += "Content-Length: " + QByteArray::number(part.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    // A cut sends the head and only the first bytes, then closes.
    const bool cut = fault == Fault::Cut || fault == Fault::EndsEarly;
    response.raw = head + (cut ? part.left(cutAfter) : part);
    return response;
}

} // namespace kolvi::testing
