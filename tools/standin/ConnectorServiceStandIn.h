#pragma once

#include "HttpStandIn.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <deque>

namespace kolvi::standin {

// A stand-in for the connector service, for tests: on 127.0.0.1 it answers
// requests under "/api/v3.1/" from scripts kept per method and path
// ("GET", "connected_accounts/ca_1"): each request takes the next scripted
// reply, and the last one stays for any further request. A request nobody
// scripted gets 404. Every request is recorded as it came.
class ConnectorServiceStandIn : public QObject {
    Q_OBJECT

public:
    static constexpr const char *versionPath = "/api/v3.1/";

    explicit ConnectorServiceStandIn(QObject *parent = nullptr);

    // Listens on 127.0.0.1 at `port` (0: any free port). False when taken.
    bool listen(quint16 port = 0);
    // The same over TLS, as the real service is reached.
    bool listenEncrypted(const QSslConfiguration &tls, quint16 port = 0);
    // http://127.0.0.1:<port>/api/v3.1/ (https:// over TLS)
    QUrl endpoint() const;

    // Replaces the script of that method and path.
    void script(const QByteArray &method, const QByteArray &path, QList<HttpResponse> replies);

    // Requests in arrival order; those of one method and path.
    const QList<HttpRequest> &requests() const { return m_http.requests(); }
    QList<HttpRequest> requests(const QByteArray &method, const QByteArray &path) const;
    int abandoned() const { return m_http.abandoned(); }

    // Bodies of typical answers.
    static QByteArray account(const QString &id, const QString &userID, const QString &toolkit,
                              const QString &status = QStringLiteral("ACTIVE"));
    static QByteArray link(const QString &redirectURL, const QString &accountID);
    // {"data": <data>, "successful": <successful>} with `data` as JSON.
    static QByteArray envelope(const QByteArray &data, bool successful = true);
    // A tool result holding text parts: {"content": [{"type": "text", "text": …}, …]}.
    static QByteArray textContent(const QStringList &texts);
    // A JSON text (string) holding `text`.
    static QByteArray jsonString(const QString &text);

Q_SIGNALS:
    void requestReceived(const kolvi::standin::HttpRequest &request);

private:
    HttpResponse answer(const HttpRequest &request);

    HttpStandIn m_http;
    QHash<QPair<QByteArray, QByteArray>, std::deque<HttpResponse>> m_scripts;
};

} // namespace kolvi::standin
