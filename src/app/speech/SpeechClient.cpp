/*
 * Builds a multipart upload by hand, posts it and turns the answer into either a decoded
 * transcript or an exception. The small helpers make the form parts and the error text;
 * transcribe() opens the file before it creates the request, so an unreadable recording fails
 * without any network traffic. From the post on, the reply owns the form and the form owns the
 * file, and all three go when the coroutine ends.
 */
#include "speech/SpeechClient.h"

#include "async/PrivateNetwork.h"
#include "files/FileSystem.h"
#include "speech/SpeechFailure.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QUuid>

#include <memory>
#include <utility>

#include <unistd.h>

namespace kolvi {
namespace {

// The caller supplies the quotes around the name, so further parameters can follow it, as in
// "file"; filename="audio.wav".
QHttpPart formField(const QByteArray &disposition)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArray("form-data; name=" + disposition));
    return part;
}

QHttpPart textField(const QByteArray &name, const QByteArray &value)
{
    QHttpPart part = formField('"' + name + '"');
    part.setBody(value);
    return part;
}

// The answer's body as text, or "No response" when it is not UTF-8.
QString bodyText(const QByteArray &body)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // Decoding happens in this conversion to QString, so hasError() means something only after it.
    QString text = decoder(body);
    if (decoder.hasError())
        return QStringLiteral("No response");
    return text;
}

} // namespace

SpeechClient::SpeechClient(std::shared_ptr<const PortListeners> listeners, QObject *parent)
    : QObject(parent)
    , m_network(newPrivateNetworkManager(ProxyUse::Never, this, std::move(listeners)))
{
}

QUrl SpeechClient::transcriptionsURL(const QUrl &baseURL)
{
    return appendingPath(baseURL, QStringLiteral("v1/audio/transcriptions"));
}

QCoro::Task<SpeechResponse> SpeechClient::transcribe(QString file, QUrl baseURL)
{
    qint64 size = 0;
    const int fd = FileSystem::openForReading(file, size);
    auto multiPart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    auto *audio = new QFile(multiPart.get());
    // From a successful open on, the QFile closes the descriptor; after a failed one it is still
    // ours to close.
    if (!audio->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw SpeechFailure(audio->errorString());
    }

    // The same boundary must go into the body and the header set below, or the engine cannot split
    // the parts.
    const QByteArray boundary = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    multiPart->setBoundary(boundary);
    multiPart->append(textField("response_format", "verbose_json"));
    multiPart->append(textField("diarization", "true"));
    QHttpPart filePart = formField(R"("file"; filename="audio.wav")");
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("audio/wav"));
    filePart.setBodyDevice(audio);
    multiPart->append(filePart);

    QNetworkRequest request = privateRequest(transcriptionsURL(baseURL));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("multipart/form-data; boundary=" + boundary));
    request.setTransferTimeout(static_cast<int>(std::chrono::milliseconds(timeout).count()));

    std::unique_ptr<QNetworkReply> reply(m_network->post(request, multiPart.get()));
    // The upload reads from the form while it runs, so the form must live as long as the reply.
    multiPart.release()->setParent(reply.get());
    co_await reply.get();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray body = reply->readAll();
    // Without a status no HTTP answer arrived; a 500 has one and is reported below with its body.
    if (!status.isValid())
        throw SpeechFailure(reply->errorString());
    if (status.toInt() != 200)
        throw SpeechFailure(QStringLiteral("Transcription failed: ") + bodyText(body)
                            + QStringLiteral(". Audio remains saved locally."));
    co_return SpeechResponse::decode(body);
}

} // namespace kolvi
