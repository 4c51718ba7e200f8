#pragma once

#include "async/CancelToken.h"
#include "base/Timestamp.h"
#include "records/CalendarEvent.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace kolvi {

class JsonWriter;

// The reply to a link request: where the user authorizes the connection,
// and the connected account it will be.
struct ComposioLink {
    QUrl redirect_url;
    QString connected_account_id;
};

// A connected account as the connector service describes it.
struct ConnectedAccount {
    struct Toolkit {
        QString slug;
    };
    QString id;
    QString status;
    QString user_id;
    Toolkit toolkit;
};

// The client of the connector service Composio, the one place where the
// application reaches the internet on the user's behalf: it starts and
// checks the user's connections (Google Calendar, Granola) and runs the few
// read-only tools the application needs on them.
//
// Requests are JSON over HTTPS to the endpoint's "/api/v3.1/" path with the
// user's project key in "x-api-key"; they go through the system proxy,
// never follow a redirect (the 3xx answer is the answer), keep no cookies
// or cache and time out after 60 s of silence. Every request goes out once:
// a connection that drops fails with the transport error and is never sent
// again underneath. Only the account read (GET) and the tool run (POST, of
// read-only tools alone) are retried, at most twice, on a whole answer of
// 429, 502 or 503. An answer body over 20,000,000 bytes is refused.
// Everything in an answer is outside input. The key is never logged and
// never put into a message.
//
// Lives on the main thread; each operation runs there and waits on the
// network without blocking it.
class ComposioClient : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds requestTimeout{60};
    static constexpr int maxRequests = 3;
    static constexpr double longestRetryAfter = 5.0; // seconds
    static constexpr double shortestWait = 0.1;      // seconds
    static constexpr qsizetype maxBodyBytes = 20'000'000;

    static inline const QString granolaToolkit = QStringLiteral("granola_mcp");
    static inline const QString granolaVersion = QStringLiteral("20260910_01");
    static inline const QString calendarToolkit = QStringLiteral("googlecalendar");
    static inline const QString calendarVersion = QStringLiteral("20261001_00");

    // How the client waits before a retry; it throws OperationCancelled when
    // the token fires during the wait.
    using Sleep = std::function<QCoro::Task<void>(std::chrono::milliseconds wait, std::shared_ptr<CancelToken> cancel)>;

    // https://backend.composio.dev/api/v3.1/
    static QUrl defaultEndpoint();

    // `endpoint` is the service's address including its version path; it
    // must be https, or http on a loopback address (a stand-in).
    explicit ComposioClient(QString apiKey, QUrl endpoint = defaultEndpoint(), QObject *parent = nullptr);

    // Replaces the real wait before a retry (tests).
    void setSleep(Sleep sleep) { m_sleep = std::move(sleep); }
    // Checked before every request and during every wait; aborts the request
    // in flight.
    void setCancelToken(std::shared_ptr<CancelToken> cancel) { m_cancel = std::move(cancel); }

    // How long a request may go without any data moving (tests shorten it).
    void setTimeout(std::chrono::milliseconds limit) { m_timeout = limit; }
    // The largest answer body taken (tests lower it).
    void setMaxBodyBytes(qsizetype limit) { m_maxBodyBytes = limit; }

    const QUrl &endpoint() const { return m_endpoint; }

    // Starts a connection. Fails before any request without an auth
    // configuration id or a user id, and when the service's authorization
    // address is not https with a host. Never retried.
    QCoro::Task<ComposioLink> link(QString authConfig, QString userID);

    // The connected account, when it exists, belongs to the toolkit (letter
    // case aside) and to the user, and is active.
    QCoro::Task<ConnectedAccount> account(QString id, QString toolkit, QString userID);

    // Runs one of the four read tools the application uses on a connected
    // account; gives the tool's data as compact JSON with sorted keys.
    // `arguments` writes the tool's arguments (one JSON value).
    using Arguments = std::function<void(JsonWriter &)>;
    QCoro::Task<QByteArray> execute(QString tool, QString accountID, QString userID, QString version,
                                    Arguments arguments);

    // Granola: the meeting listing (no meeting id), one meeting's details or
    // its transcript, as readable text. Checks the account first.
    QCoro::Task<QString> granola(QString accountID, QString userID, std::optional<QString> meetingID,
                                 bool transcript);

    // The Google Calendar events of one calendar between two moments, all
    // pages of them, one event per source key, in order. Checks the account
    // first. `localTimeZone` is the system's zone identifier.
    QCoro::Task<QList<CalendarEvent>> calendar(QString accountID, QString userID, QString calendarID, Timestamp from,
                                               Timestamp to, QString localTimeZone);

    // A tool result as text: a JSON text as it is; a content list of text
    // parts, their texts joined by blank lines; anything else as indented
    // JSON with sorted keys. Fails when the result says it is an error.
    static QString readableArtifact(QByteArrayView data);

    // The arguments of one calendar page request.
    static void calendarArguments(JsonWriter &writer, const QString &calendarID, Timestamp from, Timestamp to,
                                  const std::optional<QString> &pageToken, const QString &localTimeZone);

private:
    QCoro::Task<QByteArray> request(QString path, std::optional<QByteArray> body, bool retryRead);
    void checkCancelled() const;

    QString m_apiKey;
    QUrl m_endpoint;
    QNetworkAccessManager *m_network;
    Sleep m_sleep;
    std::shared_ptr<CancelToken> m_cancel;
    std::chrono::milliseconds m_timeout = requestTimeout;
    qsizetype m_maxBodyBytes = maxBodyBytes;
};

} // namespace kolvi
