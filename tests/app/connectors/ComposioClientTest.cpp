/*
 * Tests ComposioClient against a scripted HTTP service on this machine: what it refuses to send,
 * what it repeats and how long it waits, and how replies become values or messages for the user. A
 * test scripts replies for a method and path, runs a call to its end with settle, then compares
 * the outcome with the requests the service logged. Waits between attempts go to a recorder in
 * place of a real sleep, except in the cancellation test. The request log grows through a test, so
 * later checks compare it with a count taken beforehand.
 */
#include "ConnectorTestSupport.h"
#include "Settle.h"
#include "connectors/ConnectorFailure.h"
#include "json/JsonReader.h"
#include "json/JsonWriter.h"

#include <QFile>
#include <QJsonArray>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

const QString user = QStringLiteral("USER-1");
// The same id stands in the account path below and in the account replies; a change to one of them
// has to be made in the others.
const QString accountID = QStringLiteral("ca_granola-1");
const QByteArray accountPath = "connected_accounts/ca_granola-1";
// In lower case and with hex letters, so that its upper-case form is a different text in the test
// that checks how ids are passed on.
const QString meetingID = QStringLiteral("3f2b8c1e-0d4a-4e6b-9a7c-1b2c3d4e5f60");

// The whole message for a failed status: the number is its one variable part, so nothing from the
// reply's body shows up in it.
QString httpFailure(int status)
{
    return QStringLiteral("Composio request failed (HTTP %1). Check the key, connection, provider access, or rate "
                          "limit in your Composio dashboard.")
        .arg(status);
}

// Expected when the reply is readable JSON but its envelope does not report success with data; a
// reply that cannot be read fails as a DecodingFailure instead.
const QString providerFailure =
    QStringLiteral("The provider did not complete the read. Check the connected account\u2019s access and plan in "
                   "Composio.");

// The clients made here use the server's address and the recorder's function. Both are members, so
// they outlive the clients, which are locals or temporaries of the tests.
struct ComposioClientTest : ::testing::Test {
    ConnectorServiceStandIn server;
    RecordedWaits waits;

    // The service has to listen before a client is made, since the client takes the endpoint at
    // construction.
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    // The recorder takes the place of the sleep, so retries cost no time and their waits can be
    // read from waits.milliseconds. When called as client()->account(...) inside settle(...), the
    // temporary client lives until the full expression ends, and so until the call has finished.
    std::unique_ptr<ComposioClient> client(const QString &key = QStringLiteral("sk-test-key"))
    {
        auto made = std::make_unique<ComposioClient>(key, server.endpoint());
        made->setSleep(waits.function());
        return made;
    }

    QByteArray activeGranola() const
    {
        return ConnectorServiceStandIn::account(accountID, user, QStringLiteral("granola_mcp"));
    }
};

} // namespace

// A key of nothing but white space counts as missing, while a control character inside a key makes
// it unsendable. A line break there would end the header and start another, as "sk-1", "x-evil: 1"
// shows. Plain spaces inside a key are allowed, which a later test relies on.
TEST_F(ComposioClientTest, AKeyThatCannotBeSentSendsNothing)
{
    const QString missing = QStringLiteral("Add your Composio project API key in Connections first.");
    const QString unsendable = QStringLiteral("The Composio project API key in this computer\u2019s keyring has "
                                              "characters that cannot be sent. Enter the key again in Settings.");
    const struct {
        QString key;
        QString failure;
    } cases[] = {
        {QString(), missing},
        {QStringLiteral("  \t\n"), missing},
        {QStringLiteral("sk-1\r\nx-evil: 1"), unsendable},
        {QStringLiteral("sk-1\tx"), unsendable},
        {QStringLiteral("sk-1\u007F"), unsendable},
    };
    for (const auto &c : cases) {
        const auto settled = settle(client(c.key)->account(accountID, QStringLiteral("granola_mcp"), user));
        EXPECT_EQ(settled.failure(), c.failure) << c.key.toStdString();
    }
    const auto insecure = std::make_unique<ComposioClient>(QStringLiteral("sk"), QUrl(QStringLiteral("http://example.com/api/v3.1/")));
    EXPECT_TRUE(settle(insecure->account(accountID, QStringLiteral("granola_mcp"), user)).failure());
    // One check for all the keys above: they were refused before anything reached the service.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ComposioClientTest, RetriesOnlyReadsOnBusyStatusesWithTheirWaits)
{
    const QByteArray ok = activeGranola();
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    // The header value is passed as raw text because most of the cases below are about spellings
    // that must not be read as a number of seconds.
    auto after = [](const char *value) { return Headers{{"Retry-After", value}}; };
    // A busy status (429, 502 or 503) is tried up to three times, with waits of 1000 and 2000 ms.
    // A Retry-After in seconds replaces the wait: 2.5 gives 2500, and 0 or -1 are raised to 100.
    // Above 5 s, or in a form other than plain decimal digits, it ends the call at once with the
    // status. The first case scripts one reply for three requests, as the service goes on giving
    // its last one.
    const struct {
        const char *name;
        QList<HttpResponse> replies;
        std::vector<qint64> waits;
        qsizetype requests;
        std::optional<int> failedWith;
    } cases[] = {
        {"three 503s", {status(503)}, {1000, 2000}, 3, 503},
        {"502 then success", {status(502), reply(ok)}, {1000}, 2, std::nullopt},
        {"Retry-After 3", {status(429, after("3")), reply(ok)}, {3000}, 2, std::nullopt},
        {"Retry-After 2.5", {status(429, after("2.5")), reply(ok)}, {2500}, 2, std::nullopt},
        {"Retry-After 0", {status(429, after("0")), reply(ok)}, {100}, 2, std::nullopt},
        {"Retry-After -1", {status(429, after("-1")), reply(ok)}, {100}, 2, std::nullopt},
        {"Retry-After 5", {status(503, after("5")), reply(ok)}, {5000}, 2, std::nullopt},
        {"Retry-After 6", {status(429, after("6")), reply(ok)}, {}, 1, 429},
        {"Retry-After as a date", {status(429, after("Wed, 21 Oct 2026 07:28:00 GMT")), reply(ok)}, {}, 1, 429},
        {"Retry-After with a unit", {status(429, after("1s")), reply(ok)}, {}, 1, 429},
        {"Retry-After in hexadecimal", {status(429, after("0x1")), reply(ok)}, {}, 1, 429},
        {"Retry-After nan", {status(429, after("nan")), reply(ok)}, {}, 1, 429},
        {"Retry-After with a plus sign", {status(429, after("+1")), reply(ok)}, {}, 1, 429},
        {"Retry-After with an exponent", {status(429, after("1e0")), reply(ok)}, {}, 1, 429},
        {"Retry-After without a whole part", {status(429, after(".5")), reply(ok)}, {}, 1, 429},
        {"Retry-After ending in its point", {status(429, after("1.")), reply(ok)}, {}, 1, 429},
        {"500 is not retried", {status(500), reply(ok)}, {}, 1, 500},
        {"404 is not retried", {status(404), reply(ok)}, {}, 1, 404},
    };
    for (const auto &c : cases) {
        // A new script replaces what is left of the old one. The cases that give up early leave
        // their good reply unused, and it must not answer the next case.
        server.script("GET", accountPath, c.replies);
        waits.milliseconds.clear();
        // The request log is not emptied between cases, so the count is taken as a difference; the
        // waits are cleared above instead.
        const qsizetype before = server.requests().size();
        // The toolkit is asked for in mixed case while the reply has it in lower case: the two are
        // compared without regard to case.
        const auto settled = settle(client()->account(accountID, QStringLiteral("GRANOLA_mcp"), user));
        EXPECT_EQ(waits.milliseconds, c.waits) << c.name;
        EXPECT_EQ(server.requests().size() - before, c.requests) << c.name;
        if (c.failedWith) {
            EXPECT_EQ(settled.failure(), httpFailure(*c.failedWith)) << c.name;
        } else {
            EXPECT_EQ(settled.failure(), std::nullopt) << c.name;
        }
    }
}

// Both calls are POST requests, so the choice to repeat depends on the operation and not on the
// HTTP method.
TEST_F(ComposioClientTest, ALinkIsNeverRetriedAndAToolRunIs)
{
    server.script("POST", "connected_accounts/link", {status(503)});
    const auto link = settle(client()->link(QStringLiteral("ac_1"), user));
    EXPECT_EQ(link.failure(), httpFailure(503));
    EXPECT_EQ(server.requests("POST", "connected_accounts/link").size(), 1);
    // Has to be checked before the tool run below, which adds its own wait of 1000 ms to the same
    // recorder.
    EXPECT_TRUE(waits.milliseconds.empty());

    server.script("POST", "tools/execute/GRANOLA_MCP_LIST_MEETINGS",
                  {status(503), reply(ConnectorServiceStandIn::envelope(R"("listing")"))});
    // The callback writes the arguments and must produce one complete JSON value, here an empty
    // object.
    const auto run = settle(client()->execute(QStringLiteral("GRANOLA_MCP_LIST_MEETINGS"), accountID, user,
                                              QStringLiteral("v1"), [](JsonWriter &w) { w.beginObject(); w.endObject(); }));
    // The value is the envelope's data as JSON bytes, so a string keeps its quotes.
    EXPECT_EQ(run.value, QByteArray(R"("listing")"));
    EXPECT_EQ(waits.milliseconds, std::vector<qint64>{1000});
}

TEST_F(ComposioClientTest, TransportFailuresAreNotRetried)
{
    HttpResponse silent;
    silent.ending = HttpResponse::Ending::Silent;
    server.script("GET", accountPath, {silent});
    auto quick = client();
    // Shortened because this wait is real: the recorder covers the pauses between attempts, not
    // the time limit of a request.
    quick->setTimeout(std::chrono::milliseconds(200));
    const auto timedOut = settle(quick->account(accountID, QStringLiteral("granola_mcp"), user));
    EXPECT_EQ(timedOut.failure(), QStringLiteral("The request timed out."));
    EXPECT_EQ(server.requests().size(), 1);

    // A busy status whose body broke off is a broken answer, not a status
    // to wait out and ask again.
    HttpResponse broken;
    // The header promises 100 bytes, but the body stops after 8, so the connection ends in the
    // middle of the answer although its 503 status has already arrived.
    broken.raw = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 100\r\n\r\n{\"error\"";
    server.script("GET", accountPath, {broken, reply(activeGranola())});
    const auto cut = settle(client()->account(accountID, QStringLiteral("granola_mcp"), user));
    EXPECT_EQ(cut.failure(), QStringLiteral("Connection closed"));
    // One request from the timeout and one from the broken answer; the good reply scripted behind
    // it is never asked for.
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_TRUE(waits.milliseconds.empty());
}

// Qt's HTTP layer sends a request again on a new connection when the first
// one drops before the answer (a GET always, a POST now and then): every
// request of the client reaches the service once, and a dropped one fails
// with the transport error.
TEST_F(ComposioClientTest, EveryRequestIsSentOnceWhenItsConnectionDrops)
{
    auto noArguments = [](JsonWriter &w) {
        w.beginObject();
        w.endObject();
    };
    // The service drops the connection in two ways, and the client must report both with the same
    // message.
    for (const auto ending : {HttpResponse::Ending::CloseWithoutReply, HttpResponse::Ending::HangUp}) {
        HttpResponse dropped;
        dropped.ending = ending;
        server.script("GET", accountPath, {dropped});
        server.script("POST", "connected_accounts/link", {dropped});
        server.script("POST", "tools/execute/GRANOLA_MCP_LIST_MEETINGS", {dropped});
        const auto c = client();
        const qsizetype before = server.requests().size();
        // The elements of a braced list are evaluated from left to right, so the three calls run
        // one after the other, each finished before the next begins.
        const std::optional<QString> failures[] = {
            settle(c->account(accountID, QStringLiteral("granola_mcp"), user)).failure(),
            settle(c->link(QStringLiteral("ac_1"), user)).failure(),
            settle(c->execute(QStringLiteral("GRANOLA_MCP_LIST_MEETINGS"), accountID, user, QStringLiteral("v"),
                              noArguments))
                .failure(),
        };
        for (const auto &failure : failures)
            EXPECT_EQ(failure, QStringLiteral("Connection closed"));
        // Three calls and three requests: a request repeated below the client, by Qt's own HTTP
        // code, would show up here as a fourth, even though no wait was recorded.
        EXPECT_EQ(server.requests().size() - before, 3);
        EXPECT_TRUE(waits.milliseconds.empty());
    }
}

namespace {

// KOLVI_CONNECTOR_TLS is a string literal set by the build and is joined with the slash at compile
// time. EXPECT is used because ASSERT cannot return from a function with a result; if the file
// does not open, the failure is recorded and a null certificate is returned.
QSslCertificate testCertificate(const char *name)
{
    QFile file(QStringLiteral(KOLVI_CONNECTOR_TLS "/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QSslCertificate(file.readAll(), QSsl::Pem);
}

// The stand-in service's side of TLS: its certificate for 127.0.0.1 and key.
QSslConfiguration serviceTls()
{
    QFile key(QStringLiteral(KOLVI_CONNECTOR_TLS "/service.key"));
    EXPECT_TRUE(key.open(QIODevice::ReadOnly));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(testCertificate("service.pem"));
    // The algorithm and the encoding have to match the file: read as another kind, the key would
    // be null and the service could not complete a handshake.
    tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem));
    // On the server's side this means that clients are not asked for a certificate. It does not
    // loosen the client's own check of the service.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    return tls;
}

// While it lives, the application trusts the tests' own certificate
// authority besides the system's.
struct TrustedTestAuthority {
    // Initialised before the constructor's body runs, so it holds the configuration as it was
    // before the authority is added.
    QSslConfiguration previous = QSslConfiguration::defaultConfiguration();
    TrustedTestAuthority()
    {
        QSslConfiguration trusting = previous;
        trusting.addCaCertificate(testCertificate("authority.pem"));
        // The default configuration belongs to the whole process and applies to connections set up
        // afterwards, so a client has to connect after this object is made to be affected.
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    // Restoring in the destructor also covers a test that leaves early through a failed ASSERT.
    ~TrustedTestAuthority() { QSslConfiguration::setDefaultConfiguration(previous); }
};

} // namespace

// The service is reached over TLS, verified against the trusted
// authorities, and there too every request is sent once.
TEST_F(ComposioClientTest, OverTlsTheServiceIsVerifiedAndEveryRequestSentOnce)
{
    ConnectorServiceStandIn secure;
    ASSERT_TRUE(secure.listenEncrypted(serviceTls()));
    ASSERT_EQ(secure.endpoint().scheme(), QStringLiteral("https"));
    // The fixture's own client() would talk to the plain service. This one points at the encrypted
    // service and shares the fixture's recorder for its waits.
    auto over = [this, &secure] {
        auto made = std::make_unique<ComposioClient>(QStringLiteral("sk-test-key"), secure.endpoint());
        made->setSleep(waits.function());
        return made;
    };
    HttpResponse dropped;
    dropped.ending = HttpResponse::Ending::CloseWithoutReply;

    // A certificate nobody trusts: nothing is sent.
    secure.script("GET", accountPath, {reply(activeGranola())});
    // Has to come before the authority is trusted below. With the order reversed the handshake
    // would succeed and the refusal would go untested.
    const auto untrusted = settle(over()->account(accountID, QStringLiteral("granola_mcp"), user));
    ASSERT_TRUE(untrusted.failure());
    // Only the beginning is compared, because the rest of the text comes from the TLS library and
    // can differ between systems.
    EXPECT_TRUE(untrusted.failure()->startsWith(QStringLiteral("SSL handshake failed"))) << untrusted.failure()->toStdString();
    // The handshake failed before any HTTP was exchanged, so the key in the request header was not
    // sent either.
    EXPECT_TRUE(secure.requests().isEmpty());

    // Needs a name: an unnamed temporary would be destroyed at the end of its statement and take
    // the trust away again before the calls below.
    const TrustedTestAuthority trusted;
    // The reply scripted before the failed handshake is still unused and answers this call.
    EXPECT_EQ(settle(over()->account(accountID, QStringLiteral("granola_mcp"), user)).failure(), std::nullopt);
    ASSERT_EQ(secure.requests().size(), 1);
    EXPECT_EQ(secure.requests()[0].header("x-api-key"), QByteArray("sk-test-key"));

    secure.script("GET", accountPath, {dropped});
    secure.script("POST", "tools/execute/GRANOLA_MCP_LIST_MEETINGS", {dropped});
    EXPECT_EQ(settle(over()->account(accountID, QStringLiteral("granola_mcp"), user)).failure(),
              QStringLiteral("Connection closed"));
    EXPECT_EQ(settle(over()->execute(QStringLiteral("GRANOLA_MCP_LIST_MEETINGS"), accountID, user, QStringLiteral("v"),
                                     [](JsonWriter &w) { w.null(); }))
                  .failure(),
              QStringLiteral("Connection closed"));
    // The total for the encrypted service: the successful call above and the two dropped ones,
    // each counted once.
    EXPECT_EQ(secure.requests().size(), 3);
}

TEST_F(ComposioClientTest, CancellingDuringARealWaitEndsTheCall)
{
    server.script("GET", accountPath, {status(503)});
    // Made by hand, without the recorder, so that the wait before the retry really takes its
    // second and can be interrupted.
    auto made = std::make_unique<ComposioClient>(QStringLiteral("sk"), server.endpoint());
    const auto cancel = CancelToken::make();
    made->setCancelToken(cancel);
    // Cancelled once the first request has arrived, during the wait of a
    // second before its retry (or, on a slow machine, while the answer is
    // still on its way: either way nothing more is sent).
    QObject::connect(&server, &ConnectorServiceStandIn::requestReceived, cancel.get(),
                     [token = cancel.get()] { QTimer::singleShot(100, token, &CancelToken::cancel); });
    const auto settled = settle(made->account(accountID, QStringLiteral("granola_mcp"), user));
    // Cancelling surfaces as its own exception type, not as the 503 that was received before.
    EXPECT_TRUE(settled.threw<OperationCancelled>());
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(ComposioClientTest, BodiesUpToTwentyMillionBytesAreAccepted)
{
    const QByteArray head = R"({"id":"ca_granola-1","status":"ACTIVE","user_id":"USER-1","toolkit":{"slug":"granola_mcp"},"pad":")";
    const QByteArray tail = "\"}";
    // Tries the limit itself and one byte more, so that a comparison shifted by one would be
    // noticed.
    for (const qsizetype size : {ComposioClient::maxBodyBytes, ComposioClient::maxBodyBytes + 1}) {
        // The padding fills what the head and the tail leave, so the body is exactly the wanted
        // size and still valid JSON. Its "pad" field is unknown to the client and is ignored.
        server.script("GET", accountPath, {reply(head + QByteArray(size - head.size() - tail.size(), 'x') + tail)});
        const auto settled = settle(client()->account(accountID, QStringLiteral("granola_mcp"), user));
        if (size == ComposioClient::maxBodyBytes) {
            EXPECT_EQ(settled.failure(), std::nullopt);
        } else {
            EXPECT_EQ(settled.failure(),
                      QStringLiteral("The connector response exceeded 20 MB. Request a smaller date range."));
        }
    }
}

// The target is scripted with a good reply, so following the redirect would turn the failure into
// a success and the count into 2. As it is not followed, the key is not sent on to an address
// named by a reply.
TEST_F(ComposioClientTest, ARedirectIsTheAnswerNotFollowed)
{
    server.script("GET", accountPath, {HttpResponse::redirect(server.endpoint().toString().toUtf8() + "elsewhere")});
    server.script("GET", "elsewhere", {reply(activeGranola())});
    const auto settled = settle(client()->account(accountID, QStringLiteral("granola_mcp"), user));
    EXPECT_EQ(settled.failure(), httpFailure(302));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(ComposioClientTest, AccountsAreCheckedAgainstWhatWasAsked)
{
    const QString otherToolkit = QStringLiteral(
        "This connection belongs to a different toolkit or Composio user ID. Check Connections settings.");
    // The reply has to match what was asked: the id and the user exactly, the toolkit without
    // regard to case. The status is quoted in the message just as it arrived, tags included, so
    // whoever displays it must treat it as plain text.
    const struct {
        const char *name;
        QString id;
        QByteArray reply;
        std::optional<QString> failure;
    } cases[] = {
        {"letters, digits, _ and -", QStringLiteral("ca_A-9"),
         ConnectorServiceStandIn::account(QStringLiteral("ca_A-9"), user, QStringLiteral("GRANOLA_MCP")), std::nullopt},
        {"another id", QStringLiteral("ca_1"), ConnectorServiceStandIn::account(QStringLiteral("ca_2"), user, QStringLiteral("granola_mcp")),
         otherToolkit},
        {"another toolkit", QStringLiteral("ca_1"),
         ConnectorServiceStandIn::account(QStringLiteral("ca_1"), user, QStringLiteral("googlecalendar")), otherToolkit},
        {"the user differs in case", QStringLiteral("ca_1"),
         ConnectorServiceStandIn::account(QStringLiteral("ca_1"), QStringLiteral("user-1"), QStringLiteral("granola_mcp")),
         otherToolkit},
        {"not active", QStringLiteral("ca_1"),
         ConnectorServiceStandIn::account(QStringLiteral("ca_1"), user, QStringLiteral("granola_mcp"), QStringLiteral("<b>INITIATED</b>")),
         QStringLiteral("Connection status: <b>INITIATED</b>. Complete authorization in the browser, then check again.")},
    };
    for (const auto &c : cases) {
        server.script("GET", "connected_accounts/" + c.id.toUtf8(), {reply(c.reply)});
        const auto settled = settle(client()->account(c.id, QStringLiteral("granola_mcp"), user));
        EXPECT_EQ(settled.failure(), c.failure) << c.name;
    }
    server.script("GET", "connected_accounts/ca_1", {reply(R"({"id":"ca_1","status":"ACTIVE","user_id":"USER-1"})")});
    // Here the whole toolkit is missing and just the type of the exception is checked. The next
    // reply has a toolkit without its slug, and the message must give the full path of the missing
    // field.
    EXPECT_TRUE(settle(client()->account(QStringLiteral("ca_1"), QStringLiteral("granola_mcp"), user))
                    .threw<DecodingFailure>());
    server.script("GET", "connected_accounts/ca_1",
                  {reply(R"({"id":"ca_1","status":"ACTIVE","user_id":"USER-1","toolkit":{"name":"Granola"}})")});
    EXPECT_EQ(settle(client()->account(QStringLiteral("ca_1"), QStringLiteral("granola_mcp"), user)).failure(),
              QStringLiteral("Could not read the record: \u201Ctoolkit.slug\u201D is missing."));

    // The id becomes part of the request path, so a slash or a dot segment such as "ca/../x" would
    // lead to another address. Ids with such characters, a space or a letter outside ASCII are
    // refused before anything is sent.
    const qsizetype before = server.requests().size();
    for (const QString &bad : {QString(), QStringLiteral("ca 1"), QStringLiteral("ca/../x"), QStringLiteral("c\u00E4")})
        EXPECT_EQ(settle(client()->account(bad, QStringLiteral("granola_mcp"), user)).failure(),
                  QStringLiteral("Enter a valid connected account ID."));
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(ComposioClientTest, RequestsCarryTheKeyAndTheirBody)
{
    server.script("GET", accountPath, {reply(activeGranola())});
    server.script("POST", "tools/execute/GRANOLA_MCP_GET_MEETINGS", {reply(ConnectorServiceStandIn::envelope("{}"))});
    // The space is a legal character in a header value, so this key must arrive unchanged, in
    // contrast to the control characters refused above.
    const auto c = client(QStringLiteral("sk with spaces"));
    ASSERT_FALSE(settle(c->account(accountID, QStringLiteral("granola_mcp"), user)).failure());
    ASSERT_FALSE(settle(c->execute(QStringLiteral("GRANOLA_MCP_GET_MEETINGS"), accountID, user, QStringLiteral("v9"),
                                   [](JsonWriter &w) {
                                       w.beginObject();
                                       w.field("meeting_ids", QList<QString>{QStringLiteral("m")});
                                       w.endObject();
                                   }))
                     .failure());
    const auto &get = server.requests().at(0);
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.header("x-api-key"), "sk with spaces");
    // The GET has no body and so must not announce a content type; the POST below has to.
    EXPECT_FALSE(get.hasHeader("content-type"));
    EXPECT_TRUE(get.body.isEmpty());
    const auto &post = server.requests().at(1);
    EXPECT_EQ(post.header("content-type"), "application/json");
    EXPECT_EQ(post.header("x-api-key"), "sk with spaces");
    const QJsonObject body = jsonBody(post);
    // QJsonObject returns its keys sorted, so this checks that exactly these four are present and
    // says nothing about the order in which they were written.
    EXPECT_EQ(body.keys(), (QStringList{QStringLiteral("arguments"), QStringLiteral("connected_account_id"),
                                        QStringLiteral("user_id"), QStringLiteral("version")}));
    EXPECT_EQ(body.value(QStringLiteral("connected_account_id")).toString(), accountID);
    EXPECT_EQ(body.value(QStringLiteral("user_id")).toString(), user);
    EXPECT_EQ(body.value(QStringLiteral("version")).toString(), QStringLiteral("v9"));
    EXPECT_EQ(body.value(QStringLiteral("arguments")).toObject().value(QStringLiteral("meeting_ids")).toArray(),
              QJsonArray{QStringLiteral("m")});
}

TEST_F(ComposioClientTest, TheEnvelopeMustReportSuccessAndCarryData)
{
    const QByteArray path = "tools/execute/GOOGLECALENDAR_EVENTS_LIST";
    // To succeed, the envelope must have "successful" as the JSON value true, not 1, and must
    // contain "data", where null counts as present. The data is written out again with sorted keys
    // and plain slashes, so {"b":[1,2.5],"a":"x/y"} comes back with "a" first. An array is a
    // provider failure, whereas a bare string or text that is not JSON is a decoding failure.
    const struct {
        QByteArray reply;
        std::optional<QByteArray> data;
        bool providerFailed;
    } cases[] = {
        {R"({"successful":true,"data":{"b":[1,2.5],"a":"x/y"},"error":null})", QByteArray(R"({"a":"x/y","b":[1,2.5]})"), false},
        {R"({"successful":true,"data":"text"})", QByteArray(R"("text")"), false},
        {R"({"successful":true,"data":null})", QByteArray("null"), false},
        {R"({"successful":false,"data":{}})", std::nullopt, true},
        {R"({"successful":1,"data":{}})", std::nullopt, true},
        {R"({"successful":true})", std::nullopt, true},
        {R"([{"successful":true,"data":{}}])", std::nullopt, true},
        {R"("successful")", std::nullopt, false},
        {"not json", std::nullopt, false},
    };
    for (const auto &c : cases) {
        server.script("POST", path, {reply(c.reply)});
        const auto settled = settle(client()->execute(QStringLiteral("GOOGLECALENDAR_EVENTS_LIST"), accountID, user,
                                                      QStringLiteral("v"), [](JsonWriter &w) { w.beginObject(); w.endObject(); }));
        // For the failing cases the expected data is empty, so this also checks that no value
        // comes along with a failure.
        EXPECT_EQ(settled.value, c.data) << c.reply.constData();
        if (c.providerFailed) {
            EXPECT_EQ(settled.failure(), providerFailure) << c.reply.constData();
        } else if (!c.data) {
            EXPECT_TRUE(settled.threw<DecodingFailure>()) << c.reply.constData();
        }
    }
    const qsizetype before = server.requests().size();
    // Tools are checked against the supported reads by exact name: a sending tool is refused, and
    // so is a supported name in lower case. The third pair has a supported tool but no account.
    for (const auto &[tool, account] : {std::pair{QStringLiteral("GMAIL_SEND_EMAIL"), accountID},
                                        std::pair{QStringLiteral("googlecalendar_events_list"), accountID},
                                        std::pair{QStringLiteral("GRANOLA_MCP_LIST_MEETINGS"), QString()}})
        EXPECT_EQ(settle(client()->execute(tool, account, user, QStringLiteral("v"), [](JsonWriter &w) { w.null(); }))
                      .failure(),
                  QStringLiteral("A supported read operation and connected account are required."));
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(ComposioClientTest, LinksMustSendTheUserToASecureAddress)
{
    const struct {
        QByteArray reply;
        std::optional<QString> failure;
    } cases[] = {
        {ConnectorServiceStandIn::link(QStringLiteral("https://auth.example/authorize?x=1"), QStringLiteral("ca_new")), std::nullopt},
        {ConnectorServiceStandIn::link(QStringLiteral("http://auth.example/authorize"), QStringLiteral("ca_new")),
         QStringLiteral("Composio returned an invalid secure connection URL.")},
        {ConnectorServiceStandIn::link(QStringLiteral("HTTPS://auth.example/"), QStringLiteral("ca_new")),
         QStringLiteral("Composio returned an invalid secure connection URL.")},
        {ConnectorServiceStandIn::link(QStringLiteral("https:/no-host"), QStringLiteral("ca_new")),
         QStringLiteral("Composio returned an invalid secure connection URL.")},
        {ConnectorServiceStandIn::link(QStringLiteral("javascript:alert(1)"), QStringLiteral("ca_new")),
         QStringLiteral("Composio returned an invalid secure connection URL.")},
    };
    for (const auto &c : cases) {
        server.script("POST", "connected_accounts/link", {reply(c.reply)});
        const auto settled = settle(client()->link(QStringLiteral("ac_1"), user));
        EXPECT_EQ(settled.failure(), c.failure) << c.reply.constData();
        // The value exists only on success; reading it in the other cases would dereference an
        // empty optional.
        if (!c.failure) {
            EXPECT_EQ(settled.value->connected_account_id, QStringLiteral("ca_new"));
            EXPECT_EQ(settled.value->redirect_url, QUrl(QStringLiteral("https://auth.example/authorize?x=1")));
        }
    }
    // The first request belongs to the first case. All cases send the same config and user, so one
    // body stands for them all.
    const QJsonObject body = jsonBody(server.requests().at(0));
    EXPECT_EQ(body, (QJsonObject{{QStringLiteral("auth_config_id"), QStringLiteral("ac_1")},
                                 {QStringLiteral("user_id"), user}}));

    // The address is acceptable here, but the account id is missing. Without it the new connection
    // could not be looked up afterwards, and the reply fails as unreadable.
    server.script("POST", "connected_accounts/link", {reply(R"({"redirect_url":"https://a.example/"})")});
    EXPECT_TRUE(settle(client()->link(QStringLiteral("ac_1"), user)).threw<DecodingFailure>());
    const qsizetype before = server.requests().size();
    for (const auto &[config, id] : {std::pair{QString(), user}, std::pair{QStringLiteral("ac"), QString()}})
        EXPECT_EQ(settle(client()->link(config, id)).failure(),
                  QStringLiteral("Enter an auth configuration ID and user ID first."));
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(ComposioClientTest, GranolaReadsCheckTheAccountThenRunTheirTool)
{
    // Scripted once for the whole test: the account is checked again before the reads below, and
    // this reply goes on answering.
    server.script("GET", accountPath, {reply(activeGranola())});
    server.script("POST", "tools/execute/GRANOLA_MCP_LIST_MEETINGS",
                  {reply(ConnectorServiceStandIn::envelope(ConnectorServiceStandIn::jsonString(QStringLiteral("<meeting/>"))))});
    // The text parts of a result are joined with an empty line, so "Details" and "More" are
    // expected as "Details\n\nMore".
    server.script("POST", "tools/execute/GRANOLA_MCP_GET_MEETINGS",
                  {reply(ConnectorServiceStandIn::envelope(ConnectorServiceStandIn::textContent(
                      {QStringLiteral("Details"), QStringLiteral("More")})))});
    // The envelope reports success while the tool's own result inside it is marked as an error, so
    // both levels have to be looked at.
    server.script("POST", "tools/execute/GRANOLA_MCP_GET_MEETING_TRANSCRIPT",
                  {reply(ConnectorServiceStandIn::envelope(R"({"isError":true,"content":[]})"))});

    // Without a meeting id the listing is run, whatever the last argument says. With an id, false
    // selects the details and true the transcript.
    EXPECT_EQ(settle(client()->granola(accountID, user, std::nullopt, true)).value, QStringLiteral("<meeting/>"));
    const QJsonObject listing = jsonBody(server.requests("POST", "tools/execute/GRANOLA_MCP_LIST_MEETINGS").at(0));
    EXPECT_EQ(listing.value(QStringLiteral("version")).toString(), QStringLiteral("20260910_01"));
    // The whole object is compared, so an argument added to or dropped from the listing has to be
    // changed here too.
    EXPECT_EQ(listing.value(QStringLiteral("arguments")).toObject(),
              (QJsonObject{{QStringLiteral("time_range"), QStringLiteral("last_30_days")},
                           {QStringLiteral("involvement"), QJsonObject{{QStringLiteral("captured_by_me"), true},
                                                                       {QStringLiteral("listed_as_participant"), true}}}}));

    // An id in upper case is accepted and passed on as written, not turned into lower case.
    const QString upper = meetingID.toUpper();
    EXPECT_EQ(settle(client()->granola(accountID, user, upper, false)).value, QStringLiteral("Details\n\nMore"));
    EXPECT_EQ(jsonBody(server.requests("POST", "tools/execute/GRANOLA_MCP_GET_MEETINGS").at(0))
                  .value(QStringLiteral("arguments")).toObject(),
              (QJsonObject{{QStringLiteral("meeting_ids"), QJsonArray{upper}}}));

    EXPECT_EQ(settle(client()->granola(accountID, user, meetingID, true)).failure(),
              QStringLiteral("Granola returned an error. Check plan and meeting access."));
    EXPECT_EQ(jsonBody(server.requests("POST", "tools/execute/GRANOLA_MCP_GET_MEETING_TRANSCRIPT").at(0))
                  .value(QStringLiteral("arguments")).toObject(),
              (QJsonObject{{QStringLiteral("meeting_id"), meetingID}}));

    const qsizetype accountChecks = server.requests("GET", accountPath).size();
    const qsizetype all = server.requests().size();
    // QUuid would parse the form in braces, so parsing alone is not enough of a check; the
    // trailing space is refused as well.
    for (const QString &bad : {QStringLiteral("123"), QStringLiteral("{") + meetingID + u'}', meetingID + u' '})
        EXPECT_EQ(settle(client()->granola(accountID, user, bad, false)).failure(),
                  QStringLiteral("Granola meeting IDs must be UUIDs from the meeting listing."));
    // The account is checked before the meeting id, so the three bad ids cost three account
    // requests. The total below grows by the same three, which shows that no tool was run.
    EXPECT_EQ(server.requests("GET", accountPath).size(), accountChecks + 3);
    EXPECT_EQ(server.requests().size(), all + 3);
}

TEST(ComposioReadableArtifact, TurnsToolResultsIntoText)
{
    // A string becomes its own text, and a content list made up of text entries becomes their
    // texts joined by an empty line, leaving out entries whose text is missing or no string. If an
    // entry of another type is present, such as an image, or the list is empty, the whole result
    // is shown as indented JSON with sorted keys and escaped slashes, so that nothing is lost
    // silently.
    const struct {
        const char *data;
        const char *text;
    } cases[] = {
        {R"("plain \u00e9")", "plain \u00e9"},
        {R"({"content":[{"type":"text","text":"one"},{"type":"text","text":"two"}]})", "one\n\ntwo"},
        {R"({"content":[{"type":"text","text":"one"},{"type":"text"},{"type":"text","text":3}]})", "one"},
        {R"({"content":[{"type":"text","text":"a"},{"type":"image","url":"https://x/y"}]})",
         "{\n  \"content\": [\n    {\n      \"text\": \"a\",\n      \"type\": \"text\"\n    },\n    {\n      \"type\": "
         "\"image\",\n      \"url\": \"https:\\/\\/x\\/y\"\n    }\n  ]\n}"},
        {R"({"content":[]})", "{\n  \"content\": []\n}"},
        {R"({"isError":false,"content":[{"type":"text","text":"ok"}]})", "ok"},
        {"[1,2]", "[\n  1,\n  2\n]"},
        {"12.5", "12.5"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ComposioClient::readableArtifact(QByteArray(c.data)), QString::fromUtf8(c.text)) << c.data;
    // The error mark is enough to throw, even when there is no content to go with it.
    EXPECT_THROW(ComposioClient::readableArtifact(QByteArray(R"({"isError":true})")), ConnectorFailure);
    EXPECT_THROW(ComposioClient::readableArtifact(QByteArray("{")), DecodingFailure);
}

TEST_F(ComposioClientTest, TheCalendarListsEveryPageOfTheRange)
{
    const QString calendarAccount = QStringLiteral("ca_cal");
    server.script("GET", "connected_accounts/ca_cal",
                  {reply(ConnectorServiceStandIn::account(calendarAccount, user, QStringLiteral("googlecalendar")))});
    // The two pages differ on purpose: the first carries its data as an object, the second as a
    // string that contains JSON, and both must be read. The later event is on the first page, so
    // the result has to be sorted across the pages for "a" to come first.
    server.script("POST", "tools/execute/GOOGLECALENDAR_EVENTS_LIST",
                  {reply(ConnectorServiceStandIn::envelope(
                       R"({"items":[{"id":"b","start":{"dateTime":"2026-03-06T09:00:00Z"}}],"nextPageToken":"p2"})")),
                   reply(ConnectorServiceStandIn::envelope(ConnectorServiceStandIn::jsonString(QStringLiteral(
                       R"({"items":[{"id":"a","start":{"dateTime":"2026-03-05T09:00:00Z"}}]})"))))});
    const Timestamp from = Timestamp::fromUnixSeconds(1772668800); // 2026-03-05T00:00:00Z
    // 7 times 86400.5 is 604803.5 s, which is seven days and 3.5 s. The request writes whole
    // seconds and drops the fraction, hence the 00:00:03Z in timeMax below.
    const Timestamp to = from.addingSeconds(7 * 86400.5);
    const auto settled = settle(client()->calendar(calendarAccount, user, QStringLiteral("primary"), from, to,
                                                   QStringLiteral("Europe/Helsinki")));
    ASSERT_TRUE(settled.value) << settled.failure().value_or(QString()).toStdString();
    ASSERT_EQ(settled.value->size(), 2);
    EXPECT_EQ(settled.value->at(0).source.recordID, QStringLiteral("a"));

    const auto pages = server.requests("POST", "tools/execute/GOOGLECALENDAR_EVENTS_LIST");
    // Must hold before the pages are indexed; the second request was made because the first reply
    // carried a nextPageToken, and the listing ended with the reply that had none.
    ASSERT_EQ(pages.size(), 2);
    const QJsonObject first = jsonBody(pages[0]);
    EXPECT_EQ(first.value(QStringLiteral("version")).toString(), QStringLiteral("20261001_00"));
    // Compared as a whole, so the first page is also shown to go out without a pageToken.
    EXPECT_EQ(first.value(QStringLiteral("arguments")).toObject(),
              (QJsonObject{{QStringLiteral("calendarId"), QStringLiteral("primary")},
                           {QStringLiteral("timeMin"), QStringLiteral("2026-03-05T00:00:00Z")},
                           {QStringLiteral("timeMax"), QStringLiteral("2026-03-12T00:00:03Z")},
                           {QStringLiteral("singleEvents"), true},
                           {QStringLiteral("showDeleted"), true},
                           {QStringLiteral("maxResults"), 250},
                           {QStringLiteral("timeZone"), QStringLiteral("Europe/Helsinki")}}));
    EXPECT_EQ(jsonBody(pages[1]).value(QStringLiteral("arguments")).toObject().value(QStringLiteral("pageToken")).toString(),
              QStringLiteral("p2"));

    const qsizetype before = server.requests().size();
    // An empty range, with its end equal to its start, is refused like a reversed one would be
    // described, and before the account check, as the unchanged count shows.
    EXPECT_EQ(settle(client()->calendar(calendarAccount, user, QStringLiteral("primary"), from, from,
                                        QStringLiteral("UTC")))
                  .failure(),
              QStringLiteral("The end date must be after the start date."));
    EXPECT_EQ(server.requests().size(), before);
}
