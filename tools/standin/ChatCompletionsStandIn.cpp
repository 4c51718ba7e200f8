/*
 * Plays a chat-completions server from a script. HttpStandIn hands each request to answer(), which
 * takes the next Answer from m_script, or m_standing once the script is empty, and turns it into
 * an HttpResponse. The static makers of Answer only fill in its fields. Whether body is set
 * decides if it is sent as it is or a completion is built around content.
 */
#include "ChatCompletionsStandIn.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

namespace kolvi::standin {

// The argument is pasted in unchecked, so it has to be JSON text: [] gives {"items":[]}.
ChatCompletionsStandIn::Answer ChatCompletionsStandIn::Answer::items(const QByteArray &items)
{
    return completion(R"({"items":)" + items + '}');
}

ChatCompletionsStandIn::Answer ChatCompletionsStandIn::Answer::completion(QByteArray content, QByteArray finishReason)
{
    Answer answer;
    answer.content = std::move(content);
    answer.finishReason = std::move(finishReason);
    return answer;
}

ChatCompletionsStandIn::Answer ChatCompletionsStandIn::Answer::raw(QByteArray body, int status)
{
    Answer answer;
    answer.status = status;
    answer.body = std::move(body);
    // Set here because answer() adds a Content-Type only to completions it builds itself.
    answer.headers = {{"Content-Type", "application/json"}};
    return answer;
}

ChatCompletionsStandIn::Answer ChatCompletionsStandIn::Answer::redirect(const QByteArray &location, int status)
{
    // raw() sets body even though it is empty, which keeps answer() from building a completion.
    // Its headers are then replaced, so only Location remains.
    Answer answer = raw({}, status);
    answer.headers = {{"Location", location}};
    return answer;
}

ChatCompletionsStandIn::Answer ChatCompletionsStandIn::Answer::silent()
{
    Answer answer;
    answer.ending = HttpResponse::Ending::Silent;
    return answer;
}

ChatCompletionsStandIn::ChatCompletionsStandIn(QObject *parent)
    : QObject(parent)
    , m_http([this](const HttpRequest &request) { return answer(request); })
{
    connect(&m_http, &HttpStandIn::requestReceived, this, &ChatCompletionsStandIn::requestReceived);
    connect(&m_http, &HttpStandIn::requestAbandoned, this, &ChatCompletionsStandIn::requestAbandoned);
}

bool ChatCompletionsStandIn::listen(quint16 port)
{
    return m_http.listen(port);
}

QUrl ChatCompletionsStandIn::baseUrl() const
{
    return m_http.baseUrl();
}

void ChatCompletionsStandIn::enqueue(QList<Answer> answers)
{
    // The list is taken by value, so its answers can be moved into the script.
    for (Answer &answer : answers)
        m_script.push_back(std::move(answer));
}

// The content goes in as a JSON string, not as nested JSON, so its quotes are escaped and a client
// has to parse it a second time.
QByteArray ChatCompletionsStandIn::completionBody(const QByteArray &content, const QByteArray &finishReason)
{
    const QJsonObject message{
        {QStringLiteral("role"), QStringLiteral("assistant")},
        {QStringLiteral("content"), QString::fromUtf8(content)},
    };
    const QJsonObject choice{
        {QStringLiteral("index"), 0},
        {QStringLiteral("finish_reason"), QString::fromUtf8(finishReason)},
        {QStringLiteral("message"), message},
    };
    const QJsonObject completion{
        {QStringLiteral("id"), QStringLiteral("chatcmpl-standin")},
        {QStringLiteral("object"), QStringLiteral("chat.completion")},
        {QStringLiteral("model"), QStringLiteral("qwen3.5-4b-q4km")},
        {QStringLiteral("choices"), QJsonArray{choice}},
        {QStringLiteral("usage"),
         QJsonObject{{QStringLiteral("prompt_tokens"), 0}, {QStringLiteral("completion_tokens"), 0}}},
    };
    return QJsonDocument(completion).toJson(QJsonDocument::Compact);
}

HttpResponse ChatCompletionsStandIn::answer(const HttpRequest &request)
{
    // Checked before the script is touched, so a request with another method or path uses up no
    // scripted answer.
    if (request.method != "POST" || request.target != completionsPath)
        return HttpResponse::json(R"({"error":{"code":404,"message":"File Not Found"}})", 404);
    // A copy, because the standing answer must survive for later requests, while a scripted one is
    // moved out and removed.
    Answer next = m_standing;
    if (!m_script.empty()) {
        next = std::move(m_script.front());
        m_script.pop_front();
    }
    HttpResponse response;
    response.status = next.status;
    response.headers = next.headers;
    // Tests whether a body was set, not whether it has bytes, so an empty raw body is sent empty.
    if (next.body) {
        response.body = *next.body;
    } else {
        response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        response.body = completionBody(next.content, next.finishReason);
    }
    response.delay = next.delay;
    response.ending = next.ending;
    return response;
}

} // namespace kolvi::standin
