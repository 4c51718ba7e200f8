/*
 * Runs the replies of a private network manager against HttpStandIn, a local server whose handler
 * decides what each request gets back. A test takes its manager from newPrivateNetworkManager and
 * sends through post or get, which both end in finish, where the reply is waited for and copied
 * into an Outcome. The tests then check two sides: the Outcome, for what the caller sees, and the
 * server's list of requests, for what really went over the wire and how often. That list grows for
 * as long as the server lives, so the counts depend on what was sent to it before.
 */
#include "async/SendOnceReply.h"
#include "async/PrivateNetwork.h"
#include "HttpStandIn.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace kolvi;
using kolvi::standin::HttpRequest;
using kolvi::standin::HttpResponse;
using kolvi::standin::HttpStandIn;

namespace {

// A finished reply as plain values, which stay readable once the reply is deleted. finish fills it
// by position, so the order of the members must match the list there.
struct Outcome {
    bool oursSent = false; // went through SendOnceReply
    // Stays 0 when no status line was read, because the missing attribute converts to 0.
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    QByteArray body;
    QByteArray header; // the answer's "X-Test" header
};

// Owns the reply and deletes it on return, so everything a test wants to look at has to be copied
// out here.
Outcome finish(std::unique_ptr<QNetworkReply> reply)
{
    // Keeps the event loop running while it waits, which the network code needs to make progress.
    // The limit of 20 seconds keeps a stuck connection from hanging the test run.
    QCoro::waitFor(qCoro(reply.get()).waitForFinished(std::chrono::seconds(20)));
    // The cast gives null for a reply of another class, which is how a test tells Qt's own replies
    // from ours.
    return {qobject_cast<SendOnceReply *>(reply.get()) != nullptr,
            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            reply->error(),
            reply->errorString(),
            reply->readAll(),
            reply->rawHeader("X-Test")};
}

Outcome post(QNetworkAccessManager &manager, const QUrl &url, const QByteArray &body)
{
    QNetworkRequest request = privateRequest(url);
    // Qt's own layer would fill in a form content type, with a warning, for a POST that names
    // none.
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
    request.setRawHeader("Authorization", "Bearer key");
    return finish(std::unique_ptr<QNetworkReply>(manager.post(request, body)));
}

Outcome get(QNetworkAccessManager &manager, const QUrl &url)
{
    QNetworkRequest request = privateRequest(url);
    request.setRawHeader("Authorization", "Bearer key");
    return finish(std::unique_ptr<QNetworkReply>(manager.get(request)));
}

// Wraps ready-made wire bytes, status line included, so that a case can also hold an answer that
// is malformed or cut short.
HttpResponse raw(QByteArray bytes)
{
    HttpResponse response;
    response.raw = std::move(bytes);
    return response;
}

} // namespace

// Qt's own HTTP layer sends a request again on a new connection when the
// server closes the first one before answering: a GET always, a POST as
// here. Through a private manager a POST to this machine, and any request of
// a manager that sends every request once, reaches the server once and fails
// with the transport error.
TEST(SendOnceReply, ARequestWhoseConnectionIsDroppedIsNeverSentAgain)
{
    const struct {
        const char *name;
        QByteArray method;
        SendOnce sendOnce;
    } cases[] = {
        {"a POST to this machine", "POST", SendOnce::LoopbackPosts},
        {"a GET of a manager that sends every request once", "GET", SendOnce::Every},
    };
    // Only the POST carries a body, which the check of the recorded body below counts on.
    auto send = [](QNetworkAccessManager &manager, const QByteArray &method, const QUrl &url) {
        return method == "POST" ? post(manager, url, "once") : get(manager, url);
    };
    for (const auto &c : cases) {
        // The two ways of dropping the connection must look the same to the caller: no status, the
        // same error and the same text.
        for (const auto ending : {HttpResponse::Ending::CloseWithoutReply, HttpResponse::Ending::HangUp}) {
            SCOPED_TRACE(std::string(c.name) + (ending == HttpResponse::Ending::HangUp ? ", closed" : ", reset"));
            HttpStandIn server([ending](const HttpRequest &) {
                HttpResponse dropped;
                dropped.ending = ending;
                return dropped;
            });
            ASSERT_TRUE(server.listen());
            std::unique_ptr<QNetworkAccessManager> manager(
                newPrivateNetworkManager(ProxyUse::Never, nullptr, systemPortListeners(), c.sendOnce));
            const Outcome outcome = send(*manager, c.method, server.baseUrl());
            EXPECT_TRUE(outcome.oursSent);
            EXPECT_EQ(outcome.status, 0);
            EXPECT_EQ(outcome.error, QNetworkReply::RemoteHostClosedError);
            EXPECT_EQ(outcome.errorText, QStringLiteral("Connection closed"));
            // Has to stop the test on failure, since the first element is read next.
            ASSERT_EQ(server.requests().size(), 1);
            EXPECT_EQ(server.requests()[0].method, c.method);
            EXPECT_EQ(server.requests()[0].body, c.method == "POST" ? QByteArray("once") : QByteArray());

            // What Qt's layer does on its own.
            QNetworkAccessManager plain;
            // Keeps an application-wide proxy from standing between this manager and the server.
            plain.setProxy(QNetworkProxy::NoProxy);
            EXPECT_FALSE(send(plain, c.method, server.baseUrl()).oursSent);
            // The request from the private manager is still in the list, so more than 2 means that
            // the plain manager sent at least two: its first try and one repeat. Without this
            // check the test would go on passing if Qt stopped repeating requests, and would then
            // prove nothing.
            EXPECT_GT(server.requests().size(), 2) << "Qt no longer sends such a dropped request again";
        }
    }
}

TEST(SendOnceReply, AGetGoesWithItsHeadersAndNoBody)
{
    HttpStandIn server([](const HttpRequest &) { return HttpResponse::json("{\"read\":true}"); });
    ASSERT_TRUE(server.listen());
    // SendOnce::Every is what brings a GET to SendOnceReply.
    std::unique_ptr<QNetworkAccessManager> manager(
        newPrivateNetworkManager(ProxyUse::System, nullptr, systemPortListeners(), SendOnce::Every));
    QUrl url = server.baseUrl();
    url.setPath(QStringLiteral("/api/v3.1/connected_accounts/ca_1"));
    const Outcome outcome = get(*manager, url);
    EXPECT_TRUE(outcome.oursSent);
    EXPECT_EQ(outcome.error, QNetworkReply::NoError) << outcome.errorText.toStdString();
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(outcome.body, QByteArray("{\"read\":true}"));
    ASSERT_EQ(server.requests().size(), 1);
    const HttpRequest &request = server.requests()[0];
    EXPECT_EQ(request.method, QByteArray("GET"));
    EXPECT_EQ(request.target, QByteArray("/api/v3.1/connected_accounts/ca_1"));
    EXPECT_EQ(request.header("authorization"), QByteArray("Bearer key"));
    // An empty body alone would not show this: a GET must not even announce a length of 0.
    EXPECT_FALSE(request.hasHeader("content-length"));
    EXPECT_TRUE(request.body.isEmpty());
}

TEST(SendOnceReply, SendsOneRequestWithItsHeadersAndWholeBody)
{
    HttpStandIn server([](const HttpRequest &) { return HttpResponse::json("{}"); });
    ASSERT_TRUE(server.listen());
    std::unique_ptr<QNetworkAccessManager> manager(newPrivateNetworkManager(ProxyUse::Never, nullptr));
    // Large enough to be sent in many pieces as the socket drains.
    QByteArray body(3 * 1024 * 1024 + 7, Qt::Uninitialized);
    // Multiplying by 7 alone would repeat every 256 bytes; the second term shifts the pattern by
    // one every 251 bytes. Byte 0 is 0, while byte 256 is (1792 + 1) % 256 = 1, so a piece that is
    // lost, doubled or swapped shows up in the comparison.
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>((i * 7 + i / 251) % 256);
    QUrl url = server.baseUrl();
    url.setPath(QStringLiteral("/v1/a path"));
    url.setQuery(QStringLiteral("x=1"));
    const Outcome outcome = post(*manager, url, body);
    EXPECT_TRUE(outcome.oursSent);
    EXPECT_EQ(outcome.error, QNetworkReply::NoError) << outcome.errorText.toStdString();
    EXPECT_EQ(outcome.body, QByteArray("{}"));
    ASSERT_EQ(server.requests().size(), 1);
    const HttpRequest &request = server.requests()[0];
    EXPECT_EQ(request.method, QByteArray("POST"));
    // The space was set undecorated in the path and has to be percent-encoded on the wire, with
    // the query after it.
    EXPECT_EQ(request.target, QByteArray("/v1/a%20path?x=1"));
    EXPECT_EQ(request.header("host"), "127.0.0.1:" + QByteArray::number(server.port()));
    EXPECT_EQ(request.header("content-type"), QByteArray("application/octet-stream"));
    EXPECT_EQ(request.header("authorization"), QByteArray("Bearer key"));
    EXPECT_EQ(request.header("content-length"), QByteArray::number(body.size()));
    // Asks the server to end the connection after the answer, so that no later request goes out on
    // a kept one.
    EXPECT_EQ(request.header("connection"), QByteArray("close"));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both bodies, 3 MB each, on a
    // failure.
    EXPECT_TRUE(request.body == body) << "the body arrived changed";
}

// The answer as the wire carries it: every way HTTP/1.1 ends a body, interim
// answers, and what is not HTTP.
TEST(SendOnceReply, ReadsTheAnswerWhateverItsFraming)
{
    struct Case {
        const char *name;
        QByteArray wire;
        // 0 where no complete HTTP head arrives. A body that goes wrong later leaves the status of
        // the head in place, so 200 can stand beside an error.
        int status;
        QNetworkReply::NetworkError error;
        // What arrived before a failure is still handed over: of 50 announced bytes only "short"
        // comes, and the caller gets those 5 along with the error.
        QByteArray body;
    };
    // By length, 5 bytes are taken and " and more" is left out. In the chunked case the sizes are
    // hexadecimal: 3 gives "hel" and A, which is 10, gives "lo, world!". A close ends the body
    // normally only where neither a length nor chunks were announced; otherwise it is an error.
    const QList<Case> cases = {
        {"by length", "HTTP/1.1 200 OK\r\nX-Test: a\r\nContent-Length: 5\r\n\r\nhello and more", 200,
         QNetworkReply::NoError, "hello"},
        {"chunked, with extensions and trailers",
         "HTTP/1.1 200 OK\r\nX-Test: a\r\nTransfer-Encoding: chunked\r\n\r\n"
         "3;x=y\r\nhel\r\nA\r\nlo, world!\r\n0\r\nTrailer: t\r\n\r\n",
         200, QNetworkReply::NoError, "hello, world!"},
        {"until the close", "HTTP/1.0 200 OK\r\nX-Test: a\r\n\r\nall of it", 200, QNetworkReply::NoError,
         "all of it"},
        {"after an interim answer", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nX-Test: a\r\nContent-Length: 2\r\n\r\nok",
         200, QNetworkReply::NoError, "ok"},
        {"no content", "HTTP/1.1 204 No Content\r\nX-Test: a\r\n\r\n", 204, QNetworkReply::NoError, ""},
        {"an error status", "HTTP/1.1 503 Busy\r\nX-Test: a\r\nContent-Length: 4\r\n\r\nbusy", 503,
         QNetworkReply::ServiceUnavailableError, "busy"},
        {"a redirect, handed back", "HTTP/1.1 307 Temporary Redirect\r\nX-Test: a\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n",
         307, QNetworkReply::NoError, ""},
        {"cut short by length", "HTTP/1.1 200 OK\r\nX-Test: a\r\nContent-Length: 50\r\n\r\nshort", 200,
         QNetworkReply::RemoteHostClosedError, "short"},
        {"cut short in a chunk", "HTTP/1.1 200 OK\r\nX-Test: a\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nhalf", 200,
         QNetworkReply::RemoteHostClosedError, "half"},
        {"a head cut short", "HTTP/1.1 200 OK\r\nContent-", 0, QNetworkReply::RemoteHostClosedError, ""},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", 0, QNetworkReply::ProtocolFailure, ""},
        {"a bad length", "HTTP/1.1 200 OK\r\nX-Test: a\r\nContent-Length: -3\r\n\r\n", 200,
         QNetworkReply::ProtocolFailure, ""},
        {"a bad chunk size", "HTTP/1.1 200 OK\r\nX-Test: a\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 200,
         QNetworkReply::ProtocolFailure, ""},
    };
    // Only a placeholder, replaced before each request is sent.
    HttpStandIn server([](const HttpRequest &) { return HttpResponse{}; });
    ASSERT_TRUE(server.listen());
    std::unique_ptr<QNetworkAccessManager> manager(newPrivateNetworkManager(ProxyUse::Never, nullptr));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Holding the case by reference is fine because the list is declared before the server and
        // so outlives it.
        server.setHandler([&c](const HttpRequest &) { return raw(c.wire); });
        // One server and one manager serve all cases, so the count is compared with the one
        // before. It also shows that a broken answer does not spoil the next request.
        const qsizetype before = server.requests().size();
        const Outcome outcome = post(*manager, server.baseUrl(), "{}");
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.error, c.error) << outcome.errorText.toStdString();
        EXPECT_EQ(outcome.body, c.body);
        // Header fields must survive a body that fails, and after an interim answer they come from
        // the final one.
        if (c.status != 0) {
            EXPECT_EQ(outcome.header, QByteArray("a"));
        }
        // A broken or missing answer must not cause a second request either.
        EXPECT_EQ(server.requests().size(), before + 1);
    }
}
