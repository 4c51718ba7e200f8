/*
 * Drives a ConnectionStore through its life: opening with and without saved files, saving settings
 * and the key, connecting and checking accounts, refreshing the calendar, and listing and
 * previewing Granola meetings. Operations are coroutines that settle() runs to their end; a test
 * that needs one in flight keeps its task, acts on the store, and settles the task afterwards.
 * Outcomes are read from the store's error and message, which are separate: a failure sets the
 * error and leaves the last success message standing. The requests and files then show how far an
 * operation got before it stopped.
 */
#include "ConnectionStoreFixture.h"
#include "PlatformTexts.h"
#include "Settle.h"
#include "TestFiles.h"
#include "connectors/CalendarSnapshot.h"
#include "connectors/ConnectionStore.h"
#include "files/FileSystem.h"
#include "base/Uuid.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

// Only the start of the sentence; the reason that follows it varies, so tests compare with
// startsWith.
const QString loadFailure = QStringLiteral("Could not load connection settings/cache. Existing files are unchanged: ");

using ConnectionStoreTest = ConnectionStoreFixture;

// Gives midnight UTC at the start of the day: 1 March 2026 becomes 1772323200 seconds. It matches
// the store's own days because the fixture sets the store's time zone to UTC.
Timestamp utcDay(const QDate &day)
{
    return Timestamp::fromUnixSeconds(static_cast<double>(QDateTime(day, QTime(0, 0), Qt::UTC).toSecsSinceEpoch()));
}

} // namespace

TEST_F(ConnectionStoreTest, AFreshStartHasDefaultsAndMakesTheFolder)
{
    // Under this umask a folder made with the usual permissions would get 0755, so the 0700 below
    // shows that the store narrows the mode itself.
    const testfiles::UmaskScope umask(022);
    const auto store = open();
    EXPECT_FALSE(store->error());
    EXPECT_TRUE(QDir(folder()).exists());
    EXPECT_EQ(testfiles::modeOf(folder()), 0700); // the user's calls and accounts are the user's alone
    EXPECT_TRUE(isCanonicalUuidText(store->settings().userID));
    EXPECT_EQ(store->settings().calendarID, QStringLiteral("primary"));
    EXPECT_TRUE(store->settings().granolaAccountID.isEmpty());
    EXPECT_EQ(store->calendarScope(), QStringLiteral("No saved calendar yet"));
    EXPECT_TRUE(store->message().isEmpty());
    EXPECT_FALSE(store->busy());
    const QDate today = QDateTime::currentDateTimeUtc().date();
    // With nothing saved, the range runs from midnight seven days back to midnight thirty days
    // ahead.
    EXPECT_EQ(store->from(), utcDay(today.addDays(-7)));
    EXPECT_EQ(store->to(), utcDay(today.addDays(30)));
    // Opening alone writes no settings, so the user ID made above lives in memory until something
    // saves it.
    EXPECT_FALSE(FileSystem::exists(file(ConnectionStore::settingsFileName)));
}

TEST_F(ConnectionStoreTest, ASavedSnapshotIsLoadedWithItsScope)
{
    // No store has run yet to make the folder, and the snapshot has to be in place before open()
    // reads it.
    QDir().mkpath(folder());
    CalendarEvent event;
    event.source = MeetingSource(QStringLiteral("googlecalendar"), calendarAccount, QStringLiteral("primary"),
                                 QStringLiteral("e1"), std::nullopt, QStringLiteral("2026-03-05"), std::nullopt, false);
    event.title = QStringLiteral("Standup");
    event.timeZone = QStringLiteral("UTC");
    // The values are the events, the start and end of the range, the time of the refresh and the
    // calendar ID. The fractions .5 and .25 are exact in binary, so the comparisons below fail if
    // the file format drops them.
    const CalendarSnapshot snapshot{{event}, Timestamp(1000.5), Timestamp(90000.25), Timestamp(800'000'000.0),
                                    QStringLiteral("primary")};
    testfiles::writeFile(file(ConnectionStore::calendarFileName), snapshot.encoded());
    const auto store = open();
    EXPECT_FALSE(store->error());
    EXPECT_EQ(store->events(), snapshot.events);
    // The saved range takes the place of the default one, so the dates shown belong to the events
    // shown.
    EXPECT_EQ(store->from(), snapshot.from);
    EXPECT_EQ(store->to(), snapshot.to);
    EXPECT_EQ(store->calendarScope(),
              QStringLiteral("primary \u00B7 saved ") + ConnectionStore::displayTime(snapshot.refreshedAt));
}

TEST_F(ConnectionStoreTest, AnUnreadableSettingsFileIsKeptAsideBeforeItIsReplaced)
{
    QDir().mkpath(folder());
    // Well-formed JSON that the settings decoder still refuses. The store must not pick single
    // fields out of such a file, which is why the old user ID is checked for below.
    const QByteArray damaged = R"({"userID":"OLD-IDENTITY","calendarID":"primary"})";
    const CalendarSnapshot snapshot{{}, Timestamp(1), Timestamp(2), Timestamp(3), QStringLiteral("primary")};
    testfiles::writeFile(file(ConnectionStore::settingsFileName), damaged);
    testfiles::writeFile(file(ConnectionStore::calendarFileName), snapshot.encoded());
    {
        // The inner scope ends this store before the file is damaged again, so the next one starts
        // from what is on disk.
        const auto store = open();
        ASSERT_TRUE(store->error());
        EXPECT_TRUE(store->error()->startsWith(loadFailure));
        EXPECT_NE(store->settings().userID, QStringLiteral("OLD-IDENTITY"));
        // The calendar file is valid, yet it is skipped: a failure in the settings stops the load
        // before the snapshot is used.
        EXPECT_EQ(store->calendarScope(), QStringLiteral("No saved calendar yet")); // not loaded either
        EXPECT_EQ(FileSystem::readFile(file(ConnectionStore::settingsFileName)), damaged);

        // The empty text leaves the key alone, so this save is about the file: the damaged bytes
        // go to the side copy, fresh settings take their place, and the load error is cleared.
        settle(store->save(QString()));
        EXPECT_FALSE(store->error());
        EXPECT_EQ(FileSystem::readFile(file(ConnectionStore::unreadableSettingsFileName)), damaged);
        EXPECT_EQ(ConnectorSettings::decode(FileSystem::readFile(file(ConnectionStore::settingsFileName))),
                  store->settings());
        // By now the settings file is a good one. Putting it aside again would overwrite the only
        // copy of the damaged bytes.
        settle(store->save(QString())); // kept aside once only
        EXPECT_EQ(FileSystem::readFile(file(ConnectionStore::unreadableSettingsFileName)), damaged);
    }
    // A second unreadable file does not replace the first copy.
    testfiles::writeFile(file(ConnectionStore::settingsFileName), "{ torn");
    const auto store = open();
    ASSERT_TRUE(store->error());
    // No account reply is scripted and the result of the check is not looked at. What counts is
    // that an operation other than save() also keeps the unreadable file before it writes.
    settle(store->check(true)); // saves the settings before anything else
    EXPECT_EQ(FileSystem::readFile(file(ConnectionStore::unreadableSettingsFileName)), damaged);
    // The plain name is taken by the first copy, so the second gets the suffix -2 and both
    // survive.
    EXPECT_EQ(FileSystem::readFile(file(ConnectionStore::unreadableSettingsFileName) + QStringLiteral("-2")),
              QByteArray("{ torn"));
}

TEST_F(ConnectionStoreTest, SavingTheKeyTrimsItAndAnEmptyTextKeepsTheStoredOne)
{
    const auto store = open();
    const QString saved = QStringLiteral("Settings saved. Complete authorization, then check the connection.");
    {
        // A file made with the usual permissions would get 0644 here, so the 0600 below has to
        // come from the store.
        const testfiles::UmaskScope umask(022);
        settle(store->save(QString()));
    }
    EXPECT_EQ(keyring->entries.value(keyEntry), QByteArray("sk-test"));
    EXPECT_EQ(store->message(), saved);
    EXPECT_EQ(testfiles::modeOf(file(ConnectionStore::settingsFileName)), 0600);

    settle(store->save(QStringLiteral("  sk-new\n")));
    EXPECT_EQ(keyring->entries.value(keyEntry), QByteArray("sk-new"));
    // The key belongs in the keyring alone; the settings file must never hold it.
    EXPECT_FALSE(FileSystem::readFile(file(ConnectionStore::settingsFileName)).contains("sk-new"));

    // Blanks are not the same as no text: an empty string leaves the stored key as it is, while
    // three spaces count as an entry and are trimmed to nothing. The comparison holds whether the
    // entry is then empty or gone.
    settle(store->save(QStringLiteral("   ")));
    EXPECT_EQ(keyring->entries.value(keyEntry), QByteArray());
    settle(store->check(true));
    EXPECT_EQ(store->error(), platformText(PlatformText::ConnectorKeyMissing));
    // With no key the check ends before it reaches the network.
    EXPECT_TRUE(server.requests().isEmpty());

    keyring->writeFailure = 4;
    // Fresh settings make the store differ from its file. If the save went on after the keyring
    // refused the key, the file would match the store and the last comparison would fail.
    store->setSettings(ConnectorSettings());
    settle(store->save(QStringLiteral("sk-3")));
    EXPECT_EQ(store->error(), QStringLiteral("Could not update the Composio key (4)."));
    EXPECT_EQ(store->message(), saved); // an old success stands beside the new failure
    EXPECT_NE(ConnectorSettings::decode(FileSystem::readFile(file(ConnectionStore::settingsFileName))),
              store->settings()); // nothing after the failed step ran
}

// Three different operations meet three different key problems, and each problem has its own
// sentence. The store has its account IDs from connected(), so a missing account cannot be what
// stops them.
TEST_F(ConnectionStoreTest, KeyringFailuresAndMissingKeysStopEveryOperation)
{
    const auto store = connected();
    // A keyring that fails is reported with its code, 4, and not as a missing key, since entering
    // the key again would not mend it.
    keyring->readFailure = 4;
    settle(store->refresh());
    EXPECT_EQ(store->error(), QStringLiteral("Could not read the Composio key from the keyring (4)."));
    keyring->readFailure.reset();
    keyring->entries.clear();
    settle(store->listGranola());
    EXPECT_EQ(store->error(), QStringLiteral("Add your Composio project API key in Settings. It stays in this "
                                             "computer\u2019s keyring."));
    EXPECT_FALSE(store->busy());
    // A stored key that would end the request's header where it stands is
    // not sent, and the user is told so rather than asked for a key.
    keyring->entries.insert(keyEntry, "sk-test\nX-Other: 1");
    // The line break inside the key would split the request header and turn the rest into a header
    // of its own, so the key is refused before a request is built.
    settle(store->check(true));
    EXPECT_EQ(store->error(), QStringLiteral("The Composio project API key in this computer\u2019s keyring has "
                                             "characters that cannot be sent. Enter the key again in Settings."));
    // Covers the whole test: none of the three operations sent anything.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ConnectionStoreTest, ARefreshSavesAndPublishesTheListing)
{
    scriptAccounts();
    // Five events, of which b and d are cancelled. The store keeps all five, while the message
    // counts the three that still take place.
    const QByteArray items = "[" + calendarItem("a", "2026-03-05T09:00:00Z", false) + ","
        + calendarItem("b", "2026-03-05T10:00:00Z", true) + "," + calendarItem("c", "2026-03-05T11:00:00Z", false)
        + "," + calendarItem("d", "2026-03-05T12:00:00Z", true) + "," + calendarItem("e", "2026-03-05T13:00:00Z", false)
        + "]";
    server.script("POST", "tools/execute/GOOGLECALENDAR_EVENTS_LIST",
                  {reply(ConnectorServiceStandIn::envelope(R"({"items":)" + items + "}"))});
    const auto store = connected();
    ConnectorSettings settings = store->settings();
    // An empty calendar ID is sent as primary, but the settings, the snapshot and the scope text
    // keep it empty. That is why the scope below starts with the separator.
    settings.calendarID.clear();
    store->setSettings(settings);
    // This is half a second past 01:00 on 1 March. The request asks from 00:00 of that day, while
    // the store and the snapshot keep the time as it was set.
    store->setFrom(utcDay(QDate(2026, 3, 1)).addingSeconds(3600.5));
    store->setTo(utcDay(QDate(2026, 3, 8)));

    settle(store->refresh());
    ASSERT_FALSE(store->error()) << store->error()->toStdString();
    EXPECT_EQ(store->events().size(), 5);
    EXPECT_TRUE(store->message().startsWith(QStringLiteral("Updated ")));
    EXPECT_TRUE(store->message().endsWith(QStringLiteral(": 3 events."))) << store->message().toStdString();
    EXPECT_TRUE(store->calendarScope().startsWith(QStringLiteral(" \u00B7 saved ")));
    const QJsonObject arguments = jsonBody(server.requests("POST", "tools/execute/GOOGLECALENDAR_EVENTS_LIST").at(0))
                                      .value(QStringLiteral("arguments")).toObject();
    EXPECT_EQ(arguments.value(QStringLiteral("calendarId")).toString(), QStringLiteral("primary"));
    EXPECT_EQ(arguments.value(QStringLiteral("timeMin")).toString(), QStringLiteral("2026-03-01T00:00:00Z"));
    EXPECT_EQ(arguments.value(QStringLiteral("timeZone")).toString(), QStringLiteral("UTC"));

    const QByteArray saved = FileSystem::readFile(file(ConnectionStore::calendarFileName));
    EXPECT_EQ(testfiles::modeOf(file(ConnectionStore::calendarFileName)), 0600);
    const CalendarSnapshot snapshot = CalendarSnapshot::decode(saved);
    // The file holds the cancelled events as well, so loading it gives the same list as the
    // refresh did.
    EXPECT_EQ(snapshot.events, store->events());
    EXPECT_EQ(snapshot.calendarID, QString());
    EXPECT_EQ(snapshot.from, store->from()); // as chosen, not the start of its day

    // A failed refresh keeps the events, their scope and the file.
    const QString message = store->message();
    const QString scope = store->calendarScope();
    // This body lacks the envelope that wrapped the first reply, and its one item has an empty ID.
    // The refresh must fail before it touches the events, the scope or the file.
    server.script("POST", "tools/execute/GOOGLECALENDAR_EVENTS_LIST", {reply(R"({"items":[{"id":""}]})")});
    settle(store->refresh());
    EXPECT_EQ(store->error(), QStringLiteral("The provider did not complete the read. Check the connected "
                                             "account\u2019s access and plan in Composio."));
    EXPECT_EQ(store->events().size(), 5);
    EXPECT_EQ(store->calendarScope(), scope);
    // The message still tells of the first refresh; the failure shows in the error alone.
    EXPECT_EQ(store->message(), message);
    EXPECT_EQ(FileSystem::readFile(file(ConnectionStore::calendarFileName)), saved);
}

TEST_F(ConnectionStoreTest, WhileBusyAnotherRequestIsDropped)
{
    // The delay keeps the account check unanswered, so the listing is still running when the next
    // two calls come.
    scriptAccounts(std::chrono::milliseconds(300));
    scriptListing(listingOf({meetingA}));
    const auto store = connected();
    auto running = store->listGranola();
    EXPECT_TRUE(store->busy());
    settle(store->refresh());
    // The outer value says that the task finished, the inner one is empty because no preview was
    // made. A dropped request is not queued for later and sets no error.
    const auto dropped = settle(store->importGranola(QString::fromUtf8(meetingA), false));
    ASSERT_TRUE(dropped.value);
    EXPECT_FALSE(*dropped.value);
    settle(std::move(running));
    EXPECT_FALSE(store->busy());
    EXPECT_FALSE(store->error());
    // Had the refresh or the import gone ahead, its requests would raise this count.
    EXPECT_EQ(server.requests().size(), 2); // the listing's account check and tool run
}

TEST_F(ConnectionStoreTest, AListingOfAnotherConnectionIsRefused)
{
    scriptAccounts();
    scriptListing(listingOf({meetingA, meetingB}));
    const auto store = connected();
    settle(store->listGranola());
    EXPECT_EQ(store->granolaMeetings().size(), 2);
    // The listing carries the title with entities, so this also shows that the parser decodes
    // them.
    EXPECT_EQ(store->granolaMeetings().at(0).title, QStringLiteral("Sync <b>"));
    EXPECT_EQ(store->message(),
              QStringLiteral("Loaded 2 meetings returned by Granola. Select one to preview its content."));
    EXPECT_EQ(store->granolaListingAccountID(), granolaAccount);
    const QString listing = store->granolaListing();

    scriptAccounts(std::chrono::milliseconds(200));
    // One meeting instead of two, so a listing taken over by mistake would show in the text and in
    // the count.
    scriptListing(listingOf({meetingB}));
    auto running = store->listGranola();
    ConnectorSettings changed = store->settings();
    changed.granolaAccountID = QStringLiteral("ca_other");
    // The settings change while the account check is still waiting. When the reply comes, the
    // store sees that the account is no longer the one it started with, and drops the result so
    // that meetings of one account never appear under another.
    store->setSettings(changed);
    settle(std::move(running));
    EXPECT_EQ(store->error(), QStringLiteral("The connection changed. Refresh the meeting list again."));
    EXPECT_EQ(store->granolaListing(), listing);
    EXPECT_EQ(store->granolaMeetings().size(), 2);
    // The earlier listing stays, together with the account it came from, rather than the account
    // now in the settings.
    EXPECT_EQ(store->granolaListingAccountID(), granolaAccount);
}

TEST_F(ConnectionStoreTest, AListingTheParserRefusesIsStillShown)
{
    scriptAccounts();
    // The meeting tag has no attributes and is never closed, so no list can be made of it. The
    // text is kept all the same, with the user it was read for, and this counts as a success with
    // its own message.
    scriptListing(QStringLiteral("No meetings <meeting> here"));
    const auto store = connected();
    settle(store->listGranola());
    EXPECT_FALSE(store->error());
    EXPECT_EQ(store->granolaListing(), QStringLiteral("No meetings <meeting> here"));
    EXPECT_TRUE(store->granolaMeetings().isEmpty());
    EXPECT_EQ(store->granolaListingUserID(), user);
    EXPECT_EQ(store->message(), QStringLiteral("The response could not be shown as a meeting list. You can inspect "
                                               "the source response and enter a meeting ID."));
}

TEST_F(ConnectionStoreTest, APreviewUsesTheTrimmedLowerCaseIdEverywhere)
{
    scriptAccounts();
    server.script("POST", "tools/execute/GRANOLA_MCP_GET_MEETINGS",
                  {reply(ConnectorServiceStandIn::envelope(ConnectorServiceStandIn::textContent({QStringLiteral("Agenda")})))});
    server.script("POST", "tools/execute/GRANOLA_MCP_GET_MEETING_TRANSCRIPT",
                  {reply(ConnectorServiceStandIn::envelope(ConnectorServiceStandIn::jsonString(QStringLiteral("Me: hi"))))});
    // Two spaces, capital letters and a line break, as a pasted ID might have. The title, the
    // source key and the request below must each use the clean form; the title takes its first
    // eight characters, 3f2b8c1e.
    const QString typed = QStringLiteral("  ") + QString::fromUtf8(meetingA).toUpper() + QStringLiteral("\n");
    const QString id = QString::fromUtf8(meetingA);

    // Each pass opens a new store on the same server, so the request counts after the loop cover
    // both passes.
    for (const bool transcript : {false, true}) {
        const auto store = connected();
        const auto preview = settle(store->importGranola(typed, transcript)).value.value();
        ASSERT_TRUE(preview) << store->error().value_or(QString()).toStdString();
        EXPECT_EQ(preview->title, QStringLiteral("Granola \u00B7 3f2b8c1e"));
        EXPECT_EQ(preview->importedContent,
                  transcript ? QStringLiteral("## Granola meeting details\n\nAgenda\n\n## Granola transcript\n\nMe: hi")
                             : QStringLiteral("## Granola meeting details\n\nAgenda"));
        ASSERT_TRUE(preview->source);
        // The key joins provider, account, calendar and meeting with bars. It has to be the same
        // however the ID was typed, or one meeting would count as two sources.
        EXPECT_EQ(preview->source->key(), QStringLiteral("granola_mcp|ca_granola|meetings|") + id);
        EXPECT_EQ(preview->status, QStringLiteral("Imported \u00B7 Granola source"));
        EXPECT_EQ(store->message(),
                  QStringLiteral("Preview ready. Review the source content before saving it to your library."));
    }
    EXPECT_EQ(jsonBody(server.requests("POST", "tools/execute/GRANOLA_MCP_GET_MEETINGS").at(0))
                  .value(QStringLiteral("arguments")).toObject().value(QStringLiteral("meeting_ids")).toArray(),
              QJsonArray{id});
    // Only the second pass asks for the transcript.
    EXPECT_EQ(server.requests("POST", "tools/execute/GRANOLA_MCP_GET_MEETING_TRANSCRIPT").size(), 1);
    // One account check goes with each tool run: one in the first pass, two in the second, three
    // in all.
    EXPECT_EQ(server.requests("GET", "connected_accounts/ca_granola").size(), 3);
    EXPECT_FALSE(FileSystem::exists(file(ConnectionStore::settingsFileName))); // a preview saves nothing
}

TEST_F(ConnectionStoreTest, ConnectingKeepsTheNewAccountEvenWhenTheBrowserFails)
{
    server.script("POST", "connected_accounts/link",
                  {reply(ConnectorServiceStandIn::link(QStringLiteral("https://auth.example/go?state=1"),
                                                       QStringLiteral("ca_new")))});
    const auto store = open();
    ConnectorSettings settings = store->settings();
    settings.granolaAuthConfig = QStringLiteral("ac_granola");
    store->setSettings(settings);

    // The callback still records the URL but reports failure, as if no browser could be started.
    browserOpens = false;
    settle(store->connect(true));
    EXPECT_EQ(store->error(), QStringLiteral("The browser could not open authorization. Try Connect again."));
    // The link reply already names the new account. It has to be in the settings and in the file
    // even though the browser failed, or a later check would not know which account to ask about.
    EXPECT_EQ(store->settings().granolaAccountID, QStringLiteral("ca_new"));
    EXPECT_EQ(ConnectorSettings::decode(FileSystem::readFile(file(ConnectionStore::settingsFileName))).granolaAccountID,
              QStringLiteral("ca_new"));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://auth.example/go?state=1"))});
    EXPECT_EQ(jsonBody(server.requests().at(0)).value(QStringLiteral("auth_config_id")).toString(),
              QStringLiteral("ac_granola"));

    browserOpens = true;
    // Connecting again after the failure clears the error and sets the message for the next step.
    settle(store->connect(true));
    EXPECT_FALSE(store->error());
    EXPECT_EQ(store->message(), QStringLiteral("Finish authorization in your browser, then click Check connection."));
}

TEST_F(ConnectionStoreTest, CheckingNamesTheConnection)
{
    scriptAccounts();
    const auto store = connected();
    // The argument picks the connection: false is the calendar, true is Granola.
    settle(store->check(false));
    EXPECT_EQ(store->message(), QStringLiteral("Google Calendar connection is active."));
    settle(store->check(true));
    EXPECT_EQ(store->message(), QStringLiteral("Granola connection is active."));
    // The account still belongs to the right user and service, but its status is not active. The
    // status goes into the error as the service sent it.
    server.script("GET", "connected_accounts/ca_cal",
                  {reply(ConnectorServiceStandIn::account(calendarAccount, user, QStringLiteral("googlecalendar"),
                                                          QStringLiteral("EXPIRED")))});
    settle(store->check(false));
    EXPECT_EQ(store->error(),
              QStringLiteral("Connection status: EXPIRED. Complete authorization in the browser, then check again."));
    // The message is left from the check before, about the other connection; a failure does not
    // clear it.
    EXPECT_EQ(store->message(), QStringLiteral("Granola connection is active."));
}

namespace {

// The table of operations below needs tasks without a value, and importGranola() returns one with
// a preview. This waits for it and drops the result.
QCoro::Task<void> previewA(ConnectionStore *store)
{
    co_await store->importGranola(QString::fromUtf8(meetingA), false);
}

} // namespace

// A request that ends by an abort, the body guard's in the middle of the
// answer or the time-out's, ends the operation with its sentence. The
// operation's client goes with it, while nothing of the request still runs:
// under AddressSanitizer a reply or manager used after it was freed ends the
// test.
TEST_F(ConnectionStoreTest, RequestsEndedByAnAbortEndTheOperationWithTheirSentence)
{
    // Set before connected(), which decides then whether the store gets this provider. The low
    // limits make both aborts come quickly: the answer of 65536 bytes is far over 1000, and the
    // stalled one ends after 300 ms.
    tuneClient = [](ComposioClient &client) {
        client.setMaxBodyBytes(1000);
        client.setTimeout(std::chrono::milliseconds(300));
    };
    HttpResponse stalled;
    stalled.ending = HttpResponse::Ending::Silent;
    const struct {
        const char *name;
        HttpResponse answer;
        QString failure;
    } aborts[] = {
        {"an answer over the limit", reply(QByteArray(64 * 1024, 'x')),
         QStringLiteral("The connector response exceeded 20 MB. Request a smaller date range.")},
        {"a service that stalls", stalled, QStringLiteral("The request timed out.")},
    };
    using Operation = std::function<QCoro::Task<void>(ConnectionStore *)>;
    // The lambdas capture nothing and just pass on the store's task, so no coroutine depends on a
    // lambda that may be gone.
    const struct {
        const char *name;
        Operation run;
    } operations[] = {
        {"check", [](ConnectionStore *store) { return store->check(true); }},
        {"refresh", [](ConnectionStore *store) { return store->refresh(); }},
        {"list", [](ConnectionStore *store) { return store->listGranola(); }},
        {"import", previewA},
    };
    // One store goes through all eight pairs. An operation that left it busy would cause the next
    // to be dropped, and its request would be missing from the count.
    const auto store = connected();
    for (const auto &abort : aborts) {
        // The refresh checks the calendar account and the other three check Granola's, so both
        // have to give the bad answer.
        for (const QByteArray &account : {granolaAccount.toUtf8(), calendarAccount.toUtf8()})
            server.script("GET", "connected_accounts/" + account, {abort.answer});
        for (const auto &operation : operations) {
            SCOPED_TRACE(std::string(abort.name) + ", " + operation.name);
            const qsizetype before = server.requests().size();
            settle(operation.run(store.get()));
            EXPECT_EQ(store->error(), abort.failure);
            EXPECT_FALSE(store->busy());
            // The abort hits the account check, the first request of each operation, and the tool
            // run that would follow is never sent.
            EXPECT_EQ(server.requests().size(), before + 1);
        }
    }
}

TEST_F(ConnectionStoreTest, AStoreGoneWhileAnOperationWaitsIsLeftAlone)
{
    // The delay leaves the operation waiting for its account check when the store is destroyed.
    scriptAccounts(std::chrono::milliseconds(200));
    scriptListing(listingOf({meetingA}));
    auto store = connected();
    auto running = store->listGranola();
    // The task outlives the store. When it resumes it has to notice that the store is gone and
    // finish without touching it; settling it afterwards shows that it ends without an error.
    store.reset();
    const auto settled = settle(std::move(running));
    EXPECT_FALSE(settled.error);
}
