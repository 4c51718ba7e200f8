#pragma once

#include "ConnectorTestSupport.h"
#include "FakeSecretStore.h"
#include "connectors/ConnectionStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kolvi::testing {

// A connection store on the stand-in service, with a keyring in memory that
// holds a key, and a browser that records what it is asked to open.
inline const QString user = QStringLiteral("USER-1");
inline const QString granolaAccount = QStringLiteral("ca_granola");
inline const QString calendarAccount = QStringLiteral("ca_cal");
inline const FakeSecretStore::Entry keyEntry{QStringLiteral("org.vellora.composio"), QStringLiteral("project-api-key")};
inline const char *const meetingA = "3f2b8c1e-0d4a-4e6b-9a7c-1b2c3d4e5f60";
inline const char *const meetingB = "a1b2c3d4-e5f6-4789-8abc-def012345678";

// Joins the JSON as plain text with no escaping, so id and start must hold no quotes or
// backslashes. An item that is not cancelled has no status field at all.
inline QByteArray calendarItem(const char *id, const char *start, bool cancelled)
{
    return QByteArray(R"({"id":")") + id + R"(","summary":"Call","start":{"dateTime":")" + start + R"("})"
        + (cancelled ? R"(,"status":"cancelled"})" : "}");
}

struct ConnectionStoreFixture : ::testing::Test {
    ConnectorServiceStandIn server;
    QTemporaryDir temp;
    std::shared_ptr<FakeSecretStore> keyring = std::make_shared<FakeSecretStore>();
    QList<QUrl> opened;
    bool browserOpens = true;
    // When set, each operation gets a client of its own aimed at the
    // stand-in, made with the stored key and then given these settings.
    std::function<void(ComposioClient &)> tuneClient;

    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        keyring->entries.insert(keyEntry, "sk-test");
    }

    // Not created here: a test that writes files before open() has to make the folder first.
    QString folder() const { return temp.path() + QStringLiteral("/connections"); }
    QString file(const QString &name) const { return folder() + u'/' + name; }

    std::unique_ptr<ConnectionStore> open()
    {
        ConnectionStore::Services services;
        services.keyring = keyring;
        services.endpoint = server.endpoint();
        // The callback keeps a pointer to the fixture, so a store must not outlive it. The URL is
        // recorded even when browserOpens is false.
        services.openInBrowser = [this](const QUrl &url) {
            opened.append(url);
            return browserOpens;
        };
        services.timeZone = QStringLiteral("UTC");
        // Looked at once, so tuneClient has to be set before open(). The key is read at each call
        // of the provider, not when the store is made.
        if (tuneClient) {
            services.clientProvider = [this] {
                auto client = std::make_shared<ComposioClient>(QString::fromUtf8(keyring->entries.value(keyEntry)),
                                                               server.endpoint());
                tuneClient(*client);
                return client;
            };
        }
        return std::make_unique<ConnectionStore>(folder(), services);
    }

    // A store whose settings name both accounts and the user.
    std::unique_ptr<ConnectionStore> connected()
    {
        auto store = open();
        ConnectorSettings settings = store->settings();
        settings.userID = user;
        settings.granolaAccountID = granolaAccount;
        settings.calendarAccountID = calendarAccount;
        store->setSettings(settings);
        return store;
    }

    void scriptAccounts(std::chrono::milliseconds delay = {})
    {
        HttpResponse granola = reply(ConnectorServiceStandIn::account(granolaAccount, user, QStringLiteral("granola_mcp")));
        // Only Granola's account check is delayed, which holds a Granola operation in flight while
        // a test acts.
        granola.delay = delay;
        server.script("GET", "connected_accounts/" + granolaAccount.toUtf8(), {granola});
        server.script("GET", "connected_accounts/" + calendarAccount.toUtf8(),
                      {reply(ConnectorServiceStandIn::account(calendarAccount, user, QStringLiteral("googlecalendar")))});
    }

    void scriptListing(const QString &text)
    {
        server.script("POST", "tools/execute/GRANOLA_MCP_LIST_MEETINGS",
                      {reply(ConnectorServiceStandIn::envelope(ConnectorServiceStandIn::jsonString(text)))});
    }
};

inline QString listingOf(std::initializer_list<const char *> ids)
{
    // The title's angle brackets go out as entities, so a parser has to decode them to return the
    // title.
    QString text = QStringLiteral("Your meetings:\n");
    for (const char *id : ids)
        text += QStringLiteral("<meeting id=\"%1\" title=\"Sync <b>\" date=\"Mar 5\">x</meeting>\n")
                    .arg(QString::fromUtf8(id))
                    .replace(QStringLiteral("<b>"), QStringLiteral("&lt;b&gt;"));
    return text;
}

} // namespace kolvi::testing
