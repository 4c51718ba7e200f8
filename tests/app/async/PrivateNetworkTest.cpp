/*
 * Runs the private network manager against a small local HTTP server and looks at both ends: the
 * answer the caller gets and the requests the server recorded. Redirects have to be handed back,
 * the application's proxy left aside for loopback calls, and cookies forgotten. Each test creates
 * the manager without an owner and deletes it itself.
 */
#include "async/PrivateNetwork.h"
#include "HttpStandIn.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <memory>

using namespace kolvi;
using kolvi::standin::HttpRequest;
using kolvi::standin::HttpResponse;
using kolvi::standin::HttpStandIn;

namespace {

struct Answer {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
};

// Blocks until the reply has finished, for ten seconds at most. The status, error and body are
// taken out before the reply is destroyed on return, so the answer stays valid after the manager
// is deleted.
Answer get(QNetworkAccessManager *manager, QUrl url)
{
    std::unique_ptr<QNetworkReply> reply(manager->get(privateRequest(url)));
    QCoro::waitFor(qCoro(reply.get()).waitForFinished(std::chrono::seconds(10)));
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->error(), reply->readAll()};
}

} // namespace

TEST(PrivateNetwork, ARedirectIsHandedBackNotFollowed)
{
    // Only "/start" redirects, and the target answers normally. A followed redirect would
    // therefore show as a different status and as an extra request.
    HttpStandIn server([](const HttpRequest &request) {
        if (request.target == "/start")
            return HttpResponse::redirect("/elsewhere");
        return HttpResponse::json("{}");
    });
    ASSERT_TRUE(server.listen());
    for (const ProxyUse proxy : {ProxyUse::Never, ProxyUse::System}) {
        auto *manager = newPrivateNetworkManager(proxy, nullptr);
        const Answer answer = get(manager, server.baseUrl().resolved(QUrl(QStringLiteral("/start"))));
        EXPECT_EQ(answer.status, 302);
        delete manager;
    }
    // One request for each of the two proxy settings. A followed redirect would make it four, and
    // the assertion also guards the indexing below.
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].target, QByteArray("/start"));
    EXPECT_EQ(server.requests()[1].target, QByteArray("/start"));

    // A plain manager with a plain request would have followed it.
    QNetworkAccessManager plain;
    // The counter-check: it proves that the server's redirect can be followed, so the result above
    // comes from the private manager and request.
    std::unique_ptr<QNetworkReply> reply(plain.get(QNetworkRequest(server.baseUrl().resolved(QUrl(QStringLiteral("/start"))))));
    QCoro::waitFor(qCoro(reply.get()).waitForFinished(std::chrono::seconds(10)));
    EXPECT_EQ(server.requests().last().target, QByteArray("/elsewhere"));
}

TEST(PrivateNetwork, LoopbackCallsIgnoreTheApplicationProxy)
{
    HttpStandIn server([](const HttpRequest &) { return HttpResponse::json("{\"ok\":true}"); });
    ASSERT_TRUE(server.listen());
    // The application proxy is global to the process, so it is saved here and restored right after
    // the call, before anything else uses the network.
    const QNetworkProxy previous = QNetworkProxy::applicationProxy();
    // A proxy that does not exist: a call through it would fail.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 9));
    auto *manager = newPrivateNetworkManager(ProxyUse::Never, nullptr);
    const Answer answer = get(manager, server.baseUrl());
    QNetworkProxy::setApplicationProxy(previous);
    delete manager;
    EXPECT_EQ(answer.error, QNetworkReply::NoError);
    EXPECT_EQ(answer.body, QByteArray("{\"ok\":true}"));
}

TEST(PrivateNetwork, KeepsNoCookies)
{
    HttpStandIn server([](const HttpRequest &) {
        HttpResponse response = HttpResponse::json("{}");
        // The path "/" matches the second request as well, so a manager that kept cookies would
        // send this one back.
        response.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("session=secret; Path=/")));
        return response;
    });
    ASSERT_TRUE(server.listen());
    // Both calls go through the same manager, because a cookie jar belongs to its manager and a
    // fresh one would have nothing to send.
    auto *manager = newPrivateNetworkManager(ProxyUse::Never, nullptr);
    get(manager, server.baseUrl());
    get(manager, server.baseUrl());
    delete manager;
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_FALSE(server.requests()[1].hasHeader("cookie"));
}
