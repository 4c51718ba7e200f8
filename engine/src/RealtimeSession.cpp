#include "RealtimeSession.h"

#include "Decoder.h"
#include "HttpServer.h"

#include "base/ThreadWake.h"

#include "json/JsonReader.h"
#include "json/JsonWriter.h"
#include "records/TranscriptWord.h"

#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <chrono>

namespace parvox {
namespace {

using kolvi::DecodingFailure;
using kolvi::JsonParser;
using kolvi::JsonWriter;

QByteArray eventText(const char *type)
{
    JsonWriter json;
    json.beginObject();
    json.key("type");
    json.string(type);
    json.endObject();
    return json.take();
}

QByteArray sessionText(const char *type, int endpointingMs)
{
    JsonWriter json;
    json.beginObject();
    json.key("session");
    json.beginObject();
    json.key("endpointing_ms");
    json.integer(endpointingMs);
    json.key("sample_rate");
    json.integer(Decoder::sampleRate);
    json.key("speaker_diarization");
    json.boolean(false);
    json.key("word_timestamps");
    json.boolean(true);
    json.endObject();
    json.key("type");
    json.string(type);
    json.endObject();
    return json.take();
}

// The part of `now` that extends `before`, or all of it when the
// hypothesis changed its earlier words.
std::string added(const std::string &before, const std::string &now)
{
    if (!before.empty() && now.size() > before.size() && now.compare(0, before.size(), before) == 0)
        return now.substr(before.size());
    return now;
}

// A duration of the configuration, in seconds as a sentence gives it.
QString seconds(int milliseconds)
{
    return QString::number(milliseconds / 1000.0);
}

} // namespace

RealtimeSession::RealtimeSession(QWebSocket *socket, HttpServer &server)
    : QObject(&server)
    , m_socket(socket)
    , m_server(server)
    , m_wake(new kolvi::ThreadWake(this))
    , m_setup(new QTimer(this))
    , m_silence(new QTimer(this))
{
    connect(m_wake, &kolvi::ThreadWake::woken, this, &RealtimeSession::deliverOutputs);
    m_setup->setSingleShot(true);
    m_setup->setInterval(server.config().sessionSetupMs);
    connect(m_setup, &QTimer::timeout, this, &RealtimeSession::setupTimedOut);
    m_silence->setSingleShot(true);
    m_silence->setInterval(server.config().sessionSilenceMs);
    connect(m_silence, &QTimer::timeout, this, &RealtimeSession::silenceTimedOut);
    socket->setParent(this);
    socket->setMaxAllowedIncomingMessageSize(HttpServer::maxMessageBytes);
    socket->setMaxAllowedIncomingFrameSize(HttpServer::maxMessageBytes);
    connect(socket, &QWebSocket::textMessageReceived, this, &RealtimeSession::textReceived);
    connect(socket, &QWebSocket::binaryMessageReceived, this, &RealtimeSession::audioReceived);
    connect(socket, &QWebSocket::disconnected, this, &RealtimeSession::end);
    if (socket->state() != QAbstractSocket::ConnectedState) {
        QMetaObject::invokeMethod(this, &RealtimeSession::end, Qt::QueuedConnection);
        return;
    }
    send(sessionText("session.created", m_endpointingMs));
    m_setup->start();
}

RealtimeSession::~RealtimeSession()
{
    // The worker first: it stops and posts nothing more to this session.
    m_worker.reset();
    m_server.endRecognition();
}

void RealtimeSession::end()
{
    if (m_ended)
        return;
    m_ended = true;
    m_worker.reset();
    deleteLater();
}

void RealtimeSession::setupTimedOut()
{
    if (m_ended || m_closing || m_worker)
        return;
    sendError(QStringLiteral("No \"session.update\" came within %1 s; the session ends")
                  .arg(seconds(m_setup->interval())));
    closeWith(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("not configured in time"));
}

void RealtimeSession::silenceTimedOut()
{
    if (m_ended || m_closing || !m_worker)
        return;
    // While audio waits for the recogniser or a commit is unanswered, the
    // client is waiting for the engine, not the other way round.
    if (m_commitsOwed > 0 || m_worker->backlog() > 0) {
        m_silence->start();
        return;
    }
    sendError(QStringLiteral("Nothing came for %1 s; the session ends").arg(seconds(m_silence->interval())));
    closeWith(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("silent too long"));
}

void RealtimeSession::closeWith(QWebSocketProtocol::CloseCode code, const QString &reason)
{
    // The error event and the close message still go out; the session ends
    // when the client answers the close, or shortly after without it.
    m_setup->stop();
    m_silence->stop();
    m_worker.reset();
    m_closing = true;
    m_socket->close(code, reason);
    QTimer::singleShot(std::chrono::seconds(5), this, [this] {
        m_socket->abort();
        end();
    });
}

void RealtimeSession::send(const QByteArray &json)
{
    if (!m_ended && !m_closing)
        m_socket->sendTextMessage(QString::fromUtf8(json));
}

void RealtimeSession::sendError(const QString &message)
{
    JsonWriter json;
    json.beginObject();
    json.key("error");
    json.beginObject();
    json.key("message");
    json.string(message);
    json.key("type");
    json.string("invalid_request_error");
    json.endObject();
    json.key("type");
    json.string("error");
    json.endObject();
    send(json.take());
}

void RealtimeSession::textReceived(const QString &text)
{
    if (m_ended || m_closing)
        return;
    if (m_worker)
        m_silence->start();
    const QByteArray utf8 = text.toUtf8();
    QString type;
    try {
        JsonParser parser;
        type = parser.parse(utf8).toObject().get<QString>("type");
    } catch (const DecodingFailure &failure) {
        sendError(QStringLiteral("Messages must be JSON objects with a text \"type\" (%1)").arg(failure.message()));
        return;
    }
    if (type == QLatin1String("session.update")) {
        if (m_worker)
            sendError(QStringLiteral("The session is already configured"));
        else
            configure(utf8);
        return;
    }
    if (!m_worker) {
        sendError(QStringLiteral("The first message must be \"session.update\", not \"%1\"").arg(type));
        return;
    }
    if (type == QLatin1String("input_audio_buffer.commit")) {
        ++m_commitsOwed;
        m_worker->commit();
        return;
    }
    sendError(QStringLiteral("Unknown message type \"%1\"").arg(type));
}

void RealtimeSession::configure(const QByteArray &json)
{
    int endpointing = 800;
    try {
        JsonParser parser;
        const auto object = parser.parse(json).toObject();
        const auto sessionValue = object.optional("session");
        if (sessionValue) {
            const kolvi::JsonObject session = sessionValue->toObject();
            const auto rate = session.getOptional<qint64>("sample_rate");
            if (rate && *rate != Decoder::sampleRate) {
                sendError(QStringLiteral("Only 16000 Hz audio is supported, not %1 Hz").arg(*rate));
                return;
            }
            if (const auto ms = session.getOptional<qint64>("endpointing_ms")) {
                if (*ms < 100 || *ms > 10000) {
                    sendError(QStringLiteral("endpointing_ms must be from 100 to 10000"));
                    return;
                }
                endpointing = static_cast<int>(*ms);
            }
            // Read to check their type; words are always timed and there is
            // no diarization to turn on.
            session.getOptional<bool>("word_timestamps");
            session.getOptional<bool>("speaker_diarization");
        }
    } catch (const DecodingFailure &failure) {
        sendError(QStringLiteral("Invalid session.update: %1").arg(failure.message()));
        return;
    }
    m_endpointingMs = endpointing;
    // Runs on the worker's thread, until the worker is dropped (which waits
    // for a call in progress).
    m_worker = std::make_unique<RecognitionWorker>(m_server.pool(), m_endpointingMs,
                                                   [this](RecognitionWorker::Output output) {
                                                       {
                                                           std::lock_guard guard(m_outputLock);
                                                           m_outputs.push_back(std::move(output));
                                                       }
                                                       m_wake->wake();
                                                   });
    m_setup->stop();
    m_silence->start();
    send(sessionText("session.updated", m_endpointingMs));
}

void RealtimeSession::audioReceived(const QByteArray &bytes)
{
    if (m_ended || m_closing)
        return;
    if (!m_worker) {
        sendError(QStringLiteral("Audio before \"session.update\" is ignored"));
        return;
    }
    m_silence->start();
    const qint64 limit = static_cast<qint64>(m_server.config().maxBacklogSeconds) * Decoder::sampleRate * 2;
    if (m_worker->backlog() + bytes.size() > limit) {
        sendError(QStringLiteral("The engine fell behind the audio; the session ends"));
        closeWith(tryAgainLater, QStringLiteral("fell behind"));
        return;
    }
    m_worker->append(bytes);
}

void RealtimeSession::deliverOutputs()
{
    std::deque<RecognitionWorker::Output> outputs;
    {
        std::lock_guard guard(m_outputLock);
        outputs.swap(m_outputs);
    }
    for (const RecognitionWorker::Output &output : outputs)
        deliver(output);
}

void RealtimeSession::deliver(const RecognitionWorker::Output &output)
{
    if (m_ended || m_closing)
        return;
    using Kind = RecognitionWorker::Output::Kind;
    switch (output.kind) {
    case Kind::Partial: {
        JsonWriter json;
        json.beginObject();
        json.key("delta");
        json.string(std::string_view(added(m_partial, output.text)));
        json.key("transcript");
        json.string(std::string_view(output.text));
        json.key("type");
        json.string(deltaType);
        json.endObject();
        m_partial = output.text;
        send(json.take());
        break;
    }
    case Kind::Final: {
        m_partial.clear();
        JsonWriter json;
        json.beginObject();
        json.key("audio_processed");
        json.number(output.utterance.audioProcessed);
        json.key("transcript");
        json.string(std::string_view(output.utterance.transcript));
        json.key("type");
        json.string(completedType);
        json.key("words");
        json.beginArray();
        for (const RecognizedWord &word : output.utterance.words)
            kolvi::TranscriptWord{QString::fromStdString(word.word), word.start, word.end, std::nullopt}.toJson(json);
        json.endArray();
        json.endObject();
        send(json.take());
        break;
    }
    case Kind::Committed:
        // The client's silence counts again from the answer.
        m_commitsOwed = std::max(0, m_commitsOwed - 1);
        m_silence->start();
        send(eventText("input_audio_buffer.committed"));
        break;
    case Kind::Failed:
        sendError(QStringLiteral("Recognition failed: %1").arg(QString::fromStdString(output.text)));
        closeWith(QWebSocketProtocol::CloseCodeBadOperation, QStringLiteral("recognition failed"));
        break;
    }
}

} // namespace parvox
