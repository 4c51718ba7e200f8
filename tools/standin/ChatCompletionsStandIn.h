#pragma once

#include "HttpStandIn.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <deque>
#include <optional>

namespace kolvi::standin {

// A stand-in for the local notes server, for tests: on 127.0.0.1 it answers
// POST "/v1/chat/completions" like a chat-completions server that was asked
// for one non-streamed completion, from a script of answers taken in order,
// one per request. Every request is recorded. Other paths get 404.
class ChatCompletionsStandIn : public QObject {
    Q_OBJECT

public:
    static constexpr const char *completionsPath = "/v1/chat/completions";

    // One scripted answer. By default a finished completion whose message
    // content is an answer with no items.
    struct Answer {
        int status = 200;
        // The assistant message's content (the model's text).
        QByteArray content = R"({"items":[]})";
        QByteArray finishReason = "stop";
        // When set, the whole body as it is, in place of a completion.
        std::optional<QByteArray> body;
        QList<QPair<QByteArray, QByteArray>> headers;
        std::chrono::milliseconds delay{0};
        HttpResponse::Ending ending = HttpResponse::Ending::Complete;

        // A finished completion whose content is {"items":<items>}.
        static Answer items(const QByteArray &items);
        // A completion with that content and finish reason.
        static Answer completion(QByteArray content, QByteArray finishReason = "stop");
        // `body` as it is, with that status.
        static Answer raw(QByteArray body, int status = 200);
        static Answer redirect(const QByteArray &location, int status = 302);
        // Never answers and keeps the connection open.
        static Answer silent();
    };

    explicit ChatCompletionsStandIn(QObject *parent = nullptr);

    // Listens on 127.0.0.1 at `port` (0: any free port). False when taken.
    bool listen(quint16 port = 0);
    // http://127.0.0.1:<port>
    QUrl baseUrl() const;

    // Adds answers to the script. Once the script is used up, every request
    // gets the standing answer.
    void enqueue(QList<Answer> answers);
    // The standing answer (at first a completion with no items).
    void setStandingAnswer(Answer answer) { m_standing = std::move(answer); }

    // The response body of a completion with that content and finish reason.
    static QByteArray completionBody(const QByteArray &content, const QByteArray &finishReason);

    const QList<HttpRequest> &requests() const { return m_http.requests(); }
    // Requests the client gave up before they were answered.
    int abandoned() const { return m_http.abandoned(); }

Q_SIGNALS:
    void requestReceived(const kolvi::standin::HttpRequest &request);
    void requestAbandoned();

private:
    HttpResponse answer(const HttpRequest &request);

    HttpStandIn m_http;
    std::deque<Answer> m_script;
    Answer m_standing;
};

} // namespace kolvi::standin
