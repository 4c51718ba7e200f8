#pragma once

// A loopback stand-in of the model hub for the notes model download: serves
// one generated file with an ETag and byte ranges, and the faults a real hub
// and its content servers show.

#include "HttpStandIn.h"
#include "engines/NotesModel.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>

namespace kolvi::testing {

class ModelServer {
public:
    enum class Fault {
        None,
        NotFound,   // 404 for the file
        Cut,        // the connection closes after cutAfter bytes of the answer
        EndsEarly,  // the same without a Content-Length, so the close looks like the answer's end
        WrongBytes, // one byte of the file differs
        Redirect,   // the file's address answers 302 to a second path, which serves it
        NoRanges,   // ranges are ignored: every answer is the whole file with 200
    };

    explicit ModelServer(qint64 size);

    // What a download of the served file is given; the installed file goes
    // to `file`.
    NotesModel::Source source(const QString &file) const;

    QByteArray contents;
    QByteArray sha256; // of `contents`, lower-case hexadecimal
    Fault fault = Fault::None;
    qint64 cutAfter = 0;
    std::chrono::milliseconds delay{0}; // before every answer
    std::unique_ptr<standin::HttpStandIn> http;

    const QList<standin::HttpRequest> &requests() const { return http->requests(); }

    static inline const QByteArray etag = QByteArrayLiteral("\"model-v1\"");

private:
    standin::HttpResponse answer(const standin::HttpRequest &request) const;
};

} // namespace kolvi::testing
