/*
 * Turns operations on the connector service into HTTP exchanges: link, account and execute check
 * their arguments, hand a path and an optional body to request, and decode the bytes it returns.
 * request checks the key and the address, sends, waits, retries where allowed and gives back the
 * body of a 2xx answer; other outcomes leave it as exceptions. Cancellation is a shared token,
 * polled between steps and also connected to the running reply and to the wait before a retry.
 */
#include "connectors/ComposioClient.h"

#include "async/OperationCancelled.h"
#include "async/PrivateNetwork.h"
#include "async/Wakeup.h"
#include "PlatformTexts.h"
#include "connectors/ConnectorFailure.h"
#include "json/JsonCopy.h"
#include "json/JsonReader.h"
#include "json/JsonWriter.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>

#include <cmath>
#include <utility>

namespace kolvi {
namespace {

// The names execute accepts. It lets request repeat the POST, so a tool with side effects must not
// be added here: it could run up to three times for one call.
const QString allowedTools[] = {
    QStringLiteral("GOOGLECALENDAR_EVENTS_LIST"),
    QStringLiteral("GRANOLA_MCP_LIST_MEETINGS"),
    QStringLiteral("GRANOLA_MCP_GET_MEETINGS"),
    QStringLiteral("GRANOLA_MCP_GET_MEETING_TRANSCRIPT"),
};

QString missingKeyMessage()
{
    return QStringLiteral("Add your Composio project API key in Connections first.");
}

bool isLoopbackHost(const QString &host)
{
    return host == u"127.0.0.1" || host == u"localhost" || host == u"::1";
}

// The key goes into a header as it is: one with a line break or another
// control character in it would end that header and start another.
bool usableInHeader(const QString &key)
{
    for (const QChar c : key) {
        // Tab is refused too, while characters above 0x7F pass and go out as UTF-8.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

// "Retry-After" as a number of seconds: the whole text one decimal number,
// digits with an optional minus sign and fraction ("3", "2.5", "-1").
// Nothing for any other form: an HTTP date, a sign "+", an exponent, a
// fraction without digits before or after its point.
std::optional<double> retryAfterSeconds(const QByteArray &text)
{
    // The anchors take in the whole text; "$" in place of "\z" would also accept a line break at
    // the end.
    static const QRegularExpression decimal(QStringLiteral("\\A-?[0-9]+(?:\\.[0-9]+)?\\z"));
    const QString value = QString::fromLatin1(text);
    if (!decimal.match(value).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double seconds = value.toDouble(&ok);
    // A long enough run of digits matches the pattern but overflows a double, and counts as no
    // number.
    if (!ok || !std::isfinite(seconds))
        return std::nullopt;
    return seconds;
}

QString unsendableKeyMessage()
{
    return platformText(PlatformText::ConnectorKeyUnsendable);
}

// Waits for the given time or until the token fires, whichever comes first. The token is tested
// before the wait because a signal emitted earlier would not come again, and after it because
// waking up alone does not tell a cancellation from the end of the time.
QCoro::Task<void> realSleep(std::chrono::milliseconds wait, std::shared_ptr<CancelToken> cancel)
{
    if (cancel && cancel->isCancelled())
        throw OperationCancelled();
    Wakeup wakeup;
    if (cancel)
        QObject::connect(cancel.get(), &CancelToken::cancelled, &wakeup, &Wakeup::notify);
    co_await wakeup.wait(wait);
    if (cancel && cancel->isCancelled())
        throw OperationCancelled();
}

QByteArray linkBody(const QString &authConfig, const QString &userID)
{
    JsonWriter writer;
    writer.beginObject();
    writer.field("auth_config_id", authConfig);
    writer.field("user_id", userID);
    writer.endObject();
    return writer.take();
}

// The id becomes part of the request path, so characters that could change the address, such as
// "/", "?", "%" and ".", are refused: "ca_1-B" passes, "a/b" does not. Letters and digits are
// ASCII ones.
bool validAccountID(const QString &id)
{
    if (id.isEmpty())
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
            || u == u'_' || u == u'-';
        if (!allowed)
            return false;
    }
    return true;
}

ComposioLink decodeLink(const QByteArray &bytes)
{
    JsonParser parser;
    const JsonObject object = parser.parse(bytes).toObject();
    const QString address = object.get<QString>("redirect_url");
    ComposioLink link;
    // Strict mode rejects a malformed address where the default mode would try to correct it. A
    // relative text such as "abc" is still a valid QUrl; it gets past this test and fails at the
    // scheme test below.
    link.redirect_url = QUrl(address, QUrl::StrictMode);
    if (!link.redirect_url.isValid()) {
        DecodingFailure failure(DecodingFailure::Problem::InvalidValue, QStringLiteral("not a URL"));
        failure.prependKey("redirect_url");
        throw failure;
    }
    link.connected_account_id = object.get<QString>("connected_account_id");
    // The scheme as written: an address that says "HTTPS:" is not taken.
    const bool secure = address.startsWith(QStringLiteral("https:"));
    // The host needs its own test: "https:abc" has the right scheme and is a valid URL without a
    // host.
    if (!secure || link.redirect_url.host().isEmpty())
        throw ConnectorFailure(QStringLiteral("Composio returned an invalid secure connection URL."));
    return link;
}

ConnectedAccount decodeAccount(const QByteArray &bytes)
{
    JsonParser parser;
    const JsonObject object = parser.parse(bytes).toObject();
    ConnectedAccount account;
    account.id = object.get<QString>("id");
    account.status = object.get<QString>("status");
    account.user_id = object.get<QString>("user_id");
    try {
        account.toolkit.slug = object.required("toolkit").toObject().get<QString>("slug");
    } catch (DecodingFailure &failure) {
        // Caught by reference, so the key added here stays in the failure that is thrown on, and
        // its path names the outer object.
        failure.prependKey("toolkit");
        throw;
    }
    return account;
}

} // namespace

QUrl ComposioClient::defaultEndpoint()
{
    return QUrl(QStringLiteral("https://backend.composio.dev/api/v3.1/"));
}

// Checks nothing: an empty key or an insecure address shows up as a failure of the first request.
// The network manager belongs to this object and goes with it, which request has to allow for
// while it waits.
ComposioClient::ComposioClient(QString apiKey, QUrl endpoint, QObject *parent)
    : QObject(parent)
    , m_apiKey(std::move(apiKey))
    , m_endpoint(std::move(endpoint))
    , m_network(newPrivateNetworkManager(ProxyUse::System, this, systemPortListeners(), SendOnce::Every))
    , m_sleep(realSleep)
{
}

void ComposioClient::checkCancelled() const
{
    if (m_cancel && m_cancel->isCancelled())
        throw OperationCancelled();
}

// Sends a POST when there is a body and a GET otherwise. Set retryRead only for requests that may
// safely be repeated. The parameters are taken by value because they must last across the
// suspensions.
QCoro::Task<QByteArray> ComposioClient::request(QString path, std::optional<QByteArray> body, bool retryRead)
{
    // Trimming serves this test alone; the key is sent as it was entered, so one with a line break
    // at its end fails the next test.
    if (m_apiKey.trimmed().isEmpty())
        throw ConnectorFailure(missingKeyMessage());
    if (!usableInHeader(m_apiKey))
        throw ConnectorFailure(unsendableKeyMessage());
    const bool secure = m_endpoint.scheme() == u"https"
        || (m_endpoint.scheme() == u"http" && isLoopbackHost(m_endpoint.host()));
    if (!secure)
        throw ConnectorFailure(QStringLiteral("The connector service address is not secure, so the key was not sent."));

    QNetworkRequest request = privateRequest(appendingPath(m_endpoint, path));
    request.setTransferTimeout(static_cast<int>(m_timeout.count()));
    request.setRawHeader("x-api-key", m_apiKey.toUtf8());
    if (body)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));

    // The loop ends by returning or throwing. It continues only from attempts 0 and 1, so the
    // answer to attempt 2, the third request, is final.
    for (int attempt = 0;; ++attempt) {
        checkCancelled();
        // The reply can be deleted during the wait below, together with its manager; the QPointer
        // then turns null.
        QPointer<QNetworkReply> reply = body ? m_network->post(request, *body) : m_network->get(request);
        const ReplyDisposal disposal{reply.data()};
        // A cancellation aborts the reply, which ends the wait below. The queued connection runs
        // the abort from the event loop and not inside whatever code fired the token.
        if (m_cancel)
            connect(m_cancel.get(), &CancelToken::cancelled, reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
        // A body over the limit is not kept: the transfer stops there.
        const auto oversized = std::make_shared<bool>(false);
        // Nothing reads from the reply before the end, so bytesAvailable is the size of the body
        // so far: 20,000,000 bytes pass under the default limit, one more stops the transfer. The
        // flag is shared because the reply may outlast this coroutine's locals.
        connect(reply.data(), &QNetworkReply::readyRead, reply.data(),
                [reply = reply.data(), oversized, limit = m_maxBodyBytes] {
                    if (!*oversized && reply->bytesAvailable() > limit) {
                        *oversized = true;
                        // The flag is set first because abort finishes the reply at once, and the
                        // code after the wait must be able to tell this abort from a transport
                        // error.
                        reply->abort();
                    }
                });
        // Resumed from the event loop: an abort (the guard above, the time-out,
        // a cancellation) finishes the reply from deep inside it and its
        // manager, and whoever awaits this request may release the client,
        // and with it both, as soon as it resumes.
        co_await finished(reply);
        // With the reply gone the client may be gone too, so no member may be touched before this
        // test.
        if (!reply)
            throw OperationCancelled();

        // Comes before the transport test: the abort made by a cancellation would otherwise be
        // reported as a network error.
        checkCancelled();
        // A transport error is passed on as it is, also after a status came
        // (its body broke off): only a whole answer is one to retry or read.
        if (!*oversized && failedInTransport(*reply))
            throw ConnectorFailure(transportErrorText(*reply));
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusAttribute.isValid())
            throw ConnectorFailure(QStringLiteral("Composio returned no HTTP status."));
        const int status = statusAttribute.toInt();

        // Without a "Retry-After" header the waits are 1 s after the first answer and 2 s after
        // the second. A header replaces them: "3" waits 3 s, while "10", above the limit of 5, or
        // a date leaves no wait, and the call falls through to the status error at once.
        if (retryRead && (status == 429 || status == 502 || status == 503) && attempt < maxRequests - 1) {
            std::optional<double> wait = attempt + 1.0;
            if (reply->hasRawHeader("Retry-After")) {
                wait = retryAfterSeconds(reply->rawHeader("Retry-After"));
                if (wait && *wait > longestRetryAfter)
                    wait.reset();
            }
            if (wait) {
                // Zero and negative values become 0.1 s, so a retry does not follow immediately. A
                // header of "2.5" gives 2500 ms.
                const double seconds = std::max(*wait, shortestWait);
                co_await m_sleep(std::chrono::milliseconds(std::llround(seconds * 1000)), m_cancel);
                continue;
            }
        }

        // Tested before the size, so a failed request with a huge body is reported by its status.
        // A redirect ends here as well.
        if (status < 200 || status > 299)
            throw ConnectorFailure(QStringLiteral("Composio request failed (HTTP %1). Check the key, connection, "
                                                  "provider access, or rate limit in your Composio dashboard.")
                                       .arg(status));
        // The size is measured once more on the finished reply, so the limit does not rest on the
        // readyRead handler alone.
        if (*oversized || reply->bytesAvailable() > m_maxBodyBytes)
            throw ConnectorFailure(QStringLiteral("The connector response exceeded 20 MB. Request a smaller date range."));
        co_return reply->readAll();
    }
}

QCoro::Task<ComposioLink> ComposioClient::link(QString authConfig, QString userID)
{
    if (authConfig.isEmpty() || userID.isEmpty())
        throw ConnectorFailure(QStringLiteral("Enter an auth configuration ID and user ID first."));
    // Not retried even on a 503: the request starts a connection, and a repeat could start
    // another.
    const QByteArray reply = co_await request(QStringLiteral("connected_accounts/link"), linkBody(authConfig, userID),
                                              false);
    co_return decodeLink(reply);
}

// Proves that a connection may be used for this toolkit and user; granola and calendar await it
// before running a tool and rely on it to throw.
QCoro::Task<ConnectedAccount> ComposioClient::account(QString id, QString toolkit, QString userID)
{
    if (!validAccountID(id))
        throw ConnectorFailure(QStringLiteral("Enter a valid connected account ID."));
    const QByteArray reply = co_await request(QStringLiteral("connected_accounts/") + id, std::nullopt, true);
    ConnectedAccount account = decodeAccount(reply);
    // Identity comes before status, so the status of somebody else's connection is not shown. The
    // id and the user must match exactly.
    if (account.id != id || account.toolkit.slug.toLower() != toolkit.toLower() || account.user_id != userID)
        throw ConnectorFailure(QStringLiteral("This connection belongs to a different toolkit or Composio user ID. "
                                              "Check Connections settings."));
    if (account.status != u"ACTIVE")
        throw ConnectorFailure(QStringLiteral("Connection status: ") + account.status
                               + QStringLiteral(". Complete authorization in the browser, then check again."));
    co_return account;
}

QCoro::Task<QByteArray> ComposioClient::execute(QString tool, QString accountID, QString userID, QString version,
                                                Arguments arguments)
{
    // The name goes into the request path as it is, so it has to be one from the list.
    if (std::find(std::begin(allowedTools), std::end(allowedTools), tool) == std::end(allowedTools)
        || accountID.isEmpty())
        throw ConnectorFailure(QStringLiteral("A supported read operation and connected account are required."));

    JsonWriter writer;
    writer.beginObject();
    writer.key("arguments");
    // The callback must write exactly one value here, since it follows the key just written.
    arguments(writer);
    writer.field("connected_account_id", accountID);
    writer.field("user_id", userID);
    writer.field("version", version);
    writer.endObject();
    const QByteArray reply = co_await request(QStringLiteral("tools/execute/") + tool, writer.take(), true);

    JsonParser parser;
    const JsonValue root = parser.parse(reply);
    // A list at the top is well-formed but has no envelope; it passes here and fails below as a
    // read that was not completed. A bare number or text is a decoding failure.
    if (root.type() != JsonValue::Type::Object && root.type() != JsonValue::Type::List)
        throw DecodingFailure(DecodingFailure::Problem::Syntax, QStringLiteral("not an object or array"));
    std::optional<JsonValue> data;
    bool successful = false;
    if (root.type() == JsonValue::Type::Object) {
        const JsonObject envelope = root.toObject();
        const auto flag = envelope.member("successful");
        // Only the JSON value true counts: the text "true" or the number 1 does not.
        successful = flag && flag->type() == JsonValue::Type::Boolean && flag->toBoolean();
        data = envelope.member("data");
    }
    if (!successful || !data)
        throw ConnectorFailure(QStringLiteral("The provider did not complete the read. Check the connected "
                                              "account\u2019s access and plan in Composio."));
    // The envelope is dropped: {"successful":true,"data":{"a":1}} gives {"a":1}.
    JsonWriter copy(JsonWriter::Style::Compact, reply.size());
    copyJson(copy, *data);
    co_return copy.take();
}

} // namespace kolvi
