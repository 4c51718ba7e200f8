/*
 * Keeps one queue of replies per method and path and answers HTTP requests from it, using an
 * embedded HttpStandIn for sockets, recording and TLS. A test calls a listen method, takes
 * endpoint() for its client and fills queues with script(); each request then reaches answer(),
 * which reads the queue. The static helpers only build JSON bodies to put into such replies.
 */
#include "ConnectorServiceStandIn.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kolvi::standin {

ConnectorServiceStandIn::ConnectorServiceStandIn(QObject *parent)
    : QObject(parent)
    , m_http([this](const HttpRequest &request) { return answer(request); })
{
    // HttpStandIn emits this before it calls answer(), so a directly connected slot can still call
    // script() and change the reply to that very request.
    connect(&m_http, &HttpStandIn::requestReceived, this, &ConnectorServiceStandIn::requestReceived);
}

bool ConnectorServiceStandIn::listen(quint16 port)
{
    return m_http.listen(port);
}

bool ConnectorServiceStandIn::listenEncrypted(const QSslConfiguration &tls, quint16 port)
{
    return m_http.listenEncrypted(tls, port);
}

QUrl ConnectorServiceStandIn::endpoint() const
{
    // Call this after listening: the port is part of the URL and is 0 until then.
    QUrl url = m_http.baseUrl();
    url.setPath(QString::fromLatin1(versionPath));
    return url;
}

void ConnectorServiceStandIn::script(const QByteArray &method, const QByteArray &path, QList<HttpResponse> replies)
{
    // The path has no version prefix, and a query is part of it. An empty list leaves the request
    // answered with 404.
    m_scripts.insert({method, path}, std::deque<HttpResponse>(replies.begin(), replies.end()));
}

QList<HttpRequest> ConnectorServiceStandIn::requests(const QByteArray &method, const QByteArray &path) const
{
    QList<HttpRequest> found;
    for (const HttpRequest &request : m_http.requests()) {
        if (request.method == method && request.target == versionPath + path)
            found.append(request);
    }
    return found;
}

HttpResponse ConnectorServiceStandIn::answer(const HttpRequest &request)
{
    const QByteArray prefix(versionPath);
    if (request.target.startsWith(prefix)) {
        // Cutting the 10-character prefix turns "/api/v3.1/connected_accounts/ca_1" into the key
        // "connected_accounts/ca_1".
        const auto script = m_scripts.find({request.method, request.target.mid(prefix.size())});
        if (script != m_scripts.end() && !script->empty()) {
            // Copied first, because pop_front() destroys the front element.
            HttpResponse reply = script->front();
            if (script->size() > 1)
                script->pop_front();
            return reply;
        }
    }
    return HttpResponse::json(R"({"error":"not scripted"})", 404);
}

QByteArray ConnectorServiceStandIn::account(const QString &id, const QString &userID, const QString &toolkit,
                                            const QString &status)
{
    const QJsonObject object{{QStringLiteral("id"), id},
                             {QStringLiteral("status"), status},
                             {QStringLiteral("user_id"), userID},
                             {QStringLiteral("toolkit"), QJsonObject{{QStringLiteral("slug"), toolkit}}}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray ConnectorServiceStandIn::link(const QString &redirectURL, const QString &accountID)
{
    const QJsonObject object{{QStringLiteral("redirect_url"), redirectURL},
                             {QStringLiteral("connected_account_id"), accountID}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray ConnectorServiceStandIn::envelope(const QByteArray &data, bool successful)
{
    // The data is spliced in unparsed, so it must already be valid JSON: "{}" gives
    // {"successful":true,"data":{}}.
    return R"({"successful":)" + QByteArray(successful ? "true" : "false") + R"(,"data":)" + data + "}";
}

QByteArray ConnectorServiceStandIn::textContent(const QStringList &texts)
{
    QJsonArray parts;
    for (const QString &text : texts)
        parts.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}});
    return QJsonDocument(QJsonObject{{QStringLiteral("content"), parts}}).toJson(QJsonDocument::Compact);
}

QByteArray ConnectorServiceStandIn::jsonString(const QString &text)
{
    // QJsonDocument holds only an array or object at its top, so the string is escaped inside an
    // array and the two brackets are cut off.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace kolvi::standin
