// The connections window's model on the stand-in connector service, with a
// real meeting store on a temporary library.

#include "ConnectionsModel.h"
#include "FixedAppearanceSource.h"
#include "QmlModules.h"
#include "Theme.h"
#include "connectors/ConnectionStoreFixture.h"
#include "store/MeetingStore.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

const char *const meetingC = "0c0c0c0c-1111-4222-8333-444455556666";

// The texts are chosen for the tests below. The second meeting has "planning" in its date and not
// in its title, which shows whether a search looks at dates. The third has escaped markup in its
// title, which must come out as "Retro<b>". The arguments are filled in with one call, in the
// order of the place markers.
QString listing()
{
    return QStringLiteral("<meeting id=\"%1\" title=\"Weekly Planning\" date=\"Mar 5\">x</meeting>\n"
                          "<meeting id=\"%2\" title=\"Design review\" date=\"planning day\">x</meeting>\n"
                          "<meeting id=\"%3\" title=\"Retro&lt;b&gt;\" date=\"Mar 7\">x</meeting>\n")
        .arg(QString::fromUtf8(meetingA), QString::fromUtf8(meetingB), QString::fromUtf8(meetingC));
}

// Keeps the two stores for the length of a test, while each model belongs to the test that made it
// and is destroyed before them.
struct ConnectionsModelTest : ConnectionStoreFixture {
    std::unique_ptr<ConnectionStore> connections;
    std::unique_ptr<MeetingStore> store;

    void SetUp() override
    {
        // Comes first, because connected() and the temporary folder belong to the base fixture.
        ConnectionStoreFixture::SetUp();
        connections = connected();
        MeetingStore::Options options;
        options.storageRoot = temp.path() + QStringLiteral("/library");
        store = std::make_unique<MeetingStore>(std::move(options));
    }

    // Makes a new model over the same two stores, as opening the window again would. Fields and
    // selection start afresh, while imported meetings and settings carry over from one call to the
    // next.
    std::unique_ptr<ConnectionsModel> window()
    {
        return std::make_unique<ConnectionsModel>(connections.get(), store.get());
    }

    // The window itself over `model`, shown as the main window shows it.
    QQuickWindow *show(ConnectionsModel &model)
    {
        // The order matters: modules and appearance must be in place when the QML is loaded, and
        // initial properties apply just to objects created after they are set.
        useQmlModules(engine);
        Theme::useAppearance(engine, &appearance);
        engine.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue<QObject *>(&model)}});
        engine.loadData("import Kolvi.Connections\nConnectionsWindow { visible: true }");
        // QML that fails to load leaves no root object. The result is then null, which the callers
        // assert against.
        if (engine.rootObjects().isEmpty())
            return nullptr;
        auto *shown = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns a pointer.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(shown));
        return shown;
    }

    // Searches depth first and returns the first match. It follows the visual children, since an
    // item's QObject parent can differ from the item it is shown in. A null root gives null, so
    // the caller needs no check before the call.
    static QQuickItem *named(QQuickItem *root, const QString &name)
    {
        if (!root || root->objectName() == name)
            return root;
        for (QQuickItem *child : root->childItems())
            if (QQuickItem *found = named(child, name))
                return found;
        return nullptr;
    }

    // False means the light appearance. Declared before the engine, which is given its address, so
    // that it outlives the engine.
    FixedAppearanceSource appearance{false};
    QQmlApplicationEngine engine;

    // Waits until the connection store's operation that the model started ends.
    void settleStore()
    {
        // Runs the event loop while it waits, as the replies arrive through it, and fails after 10
        // seconds. It returns at once if nothing was started. The extra round below delivers what
        // was posted as the operation ended, so the model has caught up before a test reads it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !connections->busy(); }, 10000));
        QCoreApplication::processEvents();
    }

    // Takes the events as the text of a JSON array, brackets included, and wraps it as the service
    // does. It has to be called before the refresh that is to receive the reply.
    void scriptCalendar(const QByteArray &items)
    {
        server.script("POST", "tools/execute/GOOGLECALENDAR_EVENTS_LIST",
                      {reply(ConnectorServiceStandIn::envelope(R"({"items":)" + items + "}"))});
    }

    void scriptPreview()
    {
        server.script("POST", "tools/execute/GRANOLA_MCP_GET_MEETINGS",
                      {reply(ConnectorServiceStandIn::envelope(
                          ConnectorServiceStandIn::textContent({QStringLiteral("<h1>Agenda</h1>")})))});
    }

    // Lists the meetings and previews one, as the user would.
    void listAndPreview(ConnectionsModel &model, const QString &id)
    {
        // The account replies are scripted for the listing and again for the preview, since these
        // are two separate operations. The preview starts after the listing has settled, because
        // the model does one at a time.
        scriptAccounts();
        scriptListing(listing());
        model.listGranola();
        settleStore();
        scriptAccounts();
        scriptPreview();
        // Selecting fills the id field, which is what the preview goes by.
        model.setSelectedGranolaIDText(id);
        model.previewGranola();
        settleStore();
    }
};

TEST_F(ConnectionsModelTest, WithoutACalendarAccountTheWindowOpensOnSettings)
{
    // The id is compared with the empty text and not trimmed: a single space counts as filled in
    // and opens the calendar.
    for (const auto &[account, tab] : {std::pair{"", "settings"}, std::pair{" ", "calendar"},
                                       std::pair{"ca_cal", "calendar"}}) {
        ConnectorSettings settings = connections->settings();
        settings.calendarAccountID = QString::fromUtf8(account);
        connections->setSettings(settings);
        // Built after the settings are stored, because the tab is chosen once, when the model is
        // made.
        const auto model = window();
        EXPECT_EQ(model->tab(), QString::fromUtf8(tab)) << account;
    }
    // Filling the id in while the window is open switches nothing.
    const auto model = window();
    // Emptying the id does not lead back to the settings either; the last round stored "ca_cal",
    // so this window opened on the calendar.
    model->setCalendarAccountID({});
    EXPECT_EQ(model->tab(), QStringLiteral("calendar"));
    model->setCalendarAccountID(QStringLiteral("ca_new"));
    EXPECT_EQ(model->tab(), QStringLiteral("calendar"));
}

TEST_F(ConnectionsModelTest, TheMessageLinePrefersTheError)
{
    const auto model = window();
    EXPECT_EQ(model->messageKind(), ConnectionsModel::MessageKind::None);
    model->saveSettings();
    settleStore();
    EXPECT_EQ(model->messageKind(), ConnectionsModel::MessageKind::Message);
    EXPECT_EQ(model->messageText(), connections->message());
    // The error takes the line over from the message of the save. Its markup comes back unchanged,
    // so the view has to show it as plain text.
    connections->setError(QStringLiteral("<b>Nope</b>"));
    EXPECT_EQ(model->messageKind(), ConnectionsModel::MessageKind::Error);
    EXPECT_EQ(model->messageText(), QStringLiteral("<b>Nope</b>"));
    // Just the fixed end of the line is compared; what stands before it is left open.
    EXPECT_TRUE(model->scopeLine().endsWith(QStringLiteral(
        ". End date is exclusive. Times below use this computer\u2019s time zone. All-day dates retain their "
        "calendar date.")));
}

TEST_F(ConnectionsModelTest, RowsLeaveOutCancelledEventsAndTheHintNeedsNoEventsAtAll)
{
    const auto model = window();
    // Before the first refresh there are no events, so the hint is shown.
    EXPECT_TRUE(model->showsCalendarHint());
    struct Case {
        QByteArray items;
        int rows;
    };
    // The second case separates rows from events: both events are cancelled, so there are no rows,
    // yet the hint stays away because the store did receive events.
    for (const Case &c : {Case{"[" + calendarItem("a", "2026-03-05T09:00:00Z", false) + ","
                                   + calendarItem("b", "2026-03-05T10:00:00Z", true) + ","
                                   + calendarItem("c", "2026-03-05T11:00:00Z", false) + "]",
                               2},
                          Case{"[" + calendarItem("a", "2026-03-05T09:00:00Z", true) + ","
                                   + calendarItem("b", "2026-03-05T10:00:00Z", true) + "]",
                               0}}) {
        scriptAccounts();
        scriptCalendar(c.items);
        model->refreshCalendar();
        settleStore();
        // The text after the assertion is evaluated just when it fails, and then the error holds a
        // value.
        ASSERT_FALSE(connections->error()) << connections->error()->toStdString();
        EXPECT_EQ(model->events()->rowCount(), c.rows);
        EXPECT_FALSE(model->showsCalendarHint());
    }
}

TEST_F(ConnectionsModelTest, OnlyASuccessfulRefreshUpdatesTheLibrary)
{
    const auto model = window();
    scriptAccounts();
    scriptCalendar("[" + calendarItem("a", "2026-03-05T09:00:00Z", false) + "]");
    model->refreshCalendar();
    settleStore();
    QSignalSpy closed(model.get(), &ConnectionsModel::closeRequested);
    // Creates a meeting in the library that stays linked to the calendar event, and asks the
    // window to close.
    model->useMeeting(connections->events().at(0).id());
    ASSERT_EQ(closed.count(), 1);
    const QUuid id = store->meetings().at(0).id;
    const QString scheduled = store->meetings().at(0).status;

    // The call is cancelled, but the refresh fails: the library stays.
    QSignalSpy meetingChanged(store.get(), &MeetingStore::meetingChanged);
    scriptAccounts();
    // This reply lacks the wrapping that the helper adds, and its event has an empty id, so the
    // refresh ends in an error.
    server.script("POST", "tools/execute/GOOGLECALENDAR_EVENTS_LIST", {reply(R"({"items":[{"id":""}]})")});
    model->refreshCalendar();
    settleStore();
    ASSERT_TRUE(connections->error());
    EXPECT_TRUE(meetingChanged.isEmpty());
    EXPECT_EQ(store->meetings().at(0).status, scheduled);

    // It succeeds: the linked meeting is updated.
    scriptAccounts();
    // The same event id as before, now cancelled. The id is what leads the refresh to the linked
    // meeting.
    scriptCalendar("[" + calendarItem("a", "2026-03-05T09:00:00Z", true) + "]");
    model->refreshCalendar();
    settleStore();
    ASSERT_FALSE(connections->error());
    ASSERT_EQ(meetingChanged.count(), 1);
    EXPECT_EQ(meetingChanged.at(0).at(0).toUuid(), id);
    EXPECT_NE(store->meetings().at(0).status, scheduled);
}

TEST_F(ConnectionsModelTest, AMeetingTheStoreRefusesKeepsTheWindowOpenWithItsReason)
{
    scriptAccounts();
    scriptCalendar("[" + calendarItem("a", "2026-03-05T09:00:00Z", false) + "]");
    const auto model = window();
    model->refreshCalendar();
    settleStore();
    // Set after the refresh, so that the import is what gets refused and not the loading of the
    // calendar.
    store->setRecording(true);
    QSignalSpy closed(model.get(), &ConnectionsModel::closeRequested);
    model->useMeeting(connections->events().at(0).id());
    EXPECT_TRUE(closed.isEmpty());
    // The store's reason is handed to the connection store, because that is where the message line
    // takes its errors from.
    EXPECT_EQ(connections->error(), store->error());
    EXPECT_EQ(model->messageText(), QStringLiteral("Finish recording before importing a meeting."));
}

TEST_F(ConnectionsModelTest, PickingAMeetingFillsTheIdAndProposesItsTitle)
{
    const auto model = window();
    EXPECT_FALSE(model->showsGranolaList());
    // The source area stands in for the list until there are meetings to show; once the listing is
    // in, the two change places.
    EXPECT_TRUE(model->showsGranolaSourceArea());
    EXPECT_EQ(model->granolaSourceText(), QStringLiteral("Refresh to browse your meetings. If a response format is "
                                                         "not recognized, its source text appears here."));
    scriptAccounts();
    scriptListing(listing());
    model->listGranola();
    settleStore();
    ASSERT_TRUE(model->showsGranolaList());
    EXPECT_FALSE(model->showsGranolaSourceArea());
    EXPECT_EQ(model->granolaMeetings()->rowCount(), 3);

    struct Case {
        QString typed;
        QString title;
        bool canPreview;
    };
    const QString a = QString::fromUtf8(meetingA);
    // The title needs an id from the listing, in either case of letters; the preview needs just a
    // well-formed id. A leading space spoils the match but not the preview, an unknown full id can
    // be previewed without a title, and the first 20 characters of an id allow neither.
    for (const Case &c : {Case{a.toUpper(), QStringLiteral("Weekly Planning"), true},
                          Case{QStringLiteral(" ") + a, QString(), true},
                          Case{QStringLiteral("0f0f0f0f-1111-4222-8333-444455556666"), QString(), true},
                          Case{a.left(20), QString(), false}}) {
        // Filled anew for each case to show that a changed id replaces the title, also with
        // nothing when the id is not in the listing.
        model->setGranolaTitle(QStringLiteral("typed before"));
        model->setGranolaID(c.typed);
        EXPECT_EQ(model->granolaTitle(), c.title) << c.typed.toStdString();
        EXPECT_EQ(model->canPreviewGranola(), c.canPreview) << c.typed.toStdString();
    }

    // Selecting a row goes the same way as typing its id: both the id and the title follow.
    model->setSelectedGranolaIDText(QString::fromUtf8(meetingC));
    EXPECT_EQ(model->granolaID(), QString::fromUtf8(meetingC));
    EXPECT_EQ(model->granolaTitle(), QStringLiteral("Retro<b>"));
}

TEST_F(ConnectionsModelTest, TheSearchLooksAtTitlesOnlyIgnoringCase)
{
    const auto model = window();
    scriptAccounts();
    scriptListing(listing());
    model->listGranola();
    settleStore();
    // "planning" finds one meeting, although it also stands in the date of another. A single space
    // is not trimmed and finds the two titles with a space in them; "Retro<b>" has none. The last
    // text is the start of the first meeting's id, which is not searched.
    for (const auto &[search, found] : {std::pair{"planning", 1}, std::pair{"REVIEW", 1}, std::pair{"", 3},
                                        std::pair{" ", 2}, std::pair{"3f2b8c1e", 0}}) {
        model->setGranolaSearch(QString::fromUtf8(search));
        EXPECT_EQ(model->granolaMeetings()->rowCount(), found) << search;
    }
}

TEST_F(ConnectionsModelTest, AnotherConnectionHidesTheListingAndDropsWhatWasPicked)
{
    const auto model = window();
    listAndPreview(*model, QString::fromUtf8(meetingA));
    ASSERT_TRUE(model->reviewing());

    // The account id and the user id together make up the connection, so a change to either must
    // have the same effect.
    for (auto edit : {&ConnectionsModel::setGranolaAccountID, &ConnectionsModel::setUserID}) {
        // Picks the getter that belongs to the setter of this round, to keep the value for the way
        // back.
        const QString before = (model.get()->*(edit == &ConnectionsModel::setUserID ? &ConnectionsModel::userID
                                                                                      : &ConnectionsModel::granolaAccountID))();
        // Picks a meeting in each round, because the edit of the round before has emptied the
        // fields.
        model->setSelectedGranolaIDText(QString::fromUtf8(meetingB));
        (model.get()->*edit)(before + QStringLiteral("-other"));
        EXPECT_FALSE(model->reviewing());
        EXPECT_EQ(model->granolaID(), QString());
        EXPECT_EQ(model->granolaTitle(), QString());
        EXPECT_EQ(model->selectedGranolaIDText(), QString());
        EXPECT_FALSE(model->showsGranolaList());
        EXPECT_EQ(model->granolaMeetings()->rowCount(), 0);
        // Back to the connection the listing came from: it shows again.
        (model.get()->*edit)(before);
        // The listing was hidden and not thrown away, so it is back without a new request. What
        // was picked stays dropped.
        EXPECT_TRUE(model->showsGranolaList());
        EXPECT_EQ(model->granolaMeetings()->rowCount(), 3);
    }
}

TEST_F(ConnectionsModelTest, APreviewWithoutATitleProposesTheStoresAndSavesTrimmed)
{
    const auto model = window();
    scriptAccounts();
    scriptPreview();
    // The id is typed with no listing loaded, so there is no title to go with it and the preview
    // has to propose one.
    model->setGranolaID(QString::fromUtf8(meetingA));
    ASSERT_EQ(model->granolaTitle(), QString());
    model->previewGranola();
    settleStore();
    ASSERT_TRUE(model->reviewing());
    // The proposal is made of the source's name and the first eight characters of the id.
    EXPECT_EQ(model->granolaTitle(), QStringLiteral("Granola \u00B7 3f2b8c1e"));
    EXPECT_FALSE(model->previewInLibrary());
    EXPECT_EQ(model->previewSourceLine(), QStringLiteral("Source: Granola \u00B7 ") + QString::fromUtf8(meetingA));
    EXPECT_TRUE(model->previewContent().contains(QStringLiteral("<h1>Agenda</h1>")));

    // A title of nothing but white space counts as empty and blocks saving.
    model->setGranolaTitle(QStringLiteral(" \n "));
    EXPECT_FALSE(model->canSaveGranola());
    model->setGranolaTitle(QStringLiteral("  Kickoff \n"));
    QSignalSpy closed(model.get(), &ConnectionsModel::closeRequested);
    // Saving trims both ends: "  Kickoff \n" is stored as "Kickoff".
    model->saveGranola();
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(store->meetings().at(0).title, QStringLiteral("Kickoff"));
}

// The model gives the whole line, and the window shows it as it is: "Local
// title: " once.
TEST_F(ConnectionsModelTest, AReimportShowsTheLocalTitle)
{
    // Two models over the same library: the first imports the meeting under a title of its own,
    // and the second previews the same id and must find it there.
    const auto first = window();
    listAndPreview(*first, QString::fromUtf8(meetingA));
    first->setGranolaTitle(QStringLiteral("Planning (local)"));
    first->saveGranola();

    const auto model = window();
    listAndPreview(*model, QString::fromUtf8(meetingA));
    ASSERT_TRUE(model->reviewing());
    EXPECT_TRUE(model->previewInLibrary());
    EXPECT_EQ(model->previewLocalTitle(), QStringLiteral("Local title: Planning (local)"));

    // Chosen before the window is shown, because an item on another tab would not count as
    // visible.
    model->setTab(QStringLiteral("granola"));
    QQuickWindow *shown = show(*model);
    ASSERT_NE(shown, nullptr);
    QQuickItem *title = named(shown->contentItem(), QStringLiteral("localTitle"));
    ASSERT_NE(title, nullptr);
    // For a Qt Quick item, visible includes its parents, so this waits until the whole chain above
    // the label is shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return title->isVisible(); }, 10'000));
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Local title: Planning (local)"));
    delete shown; // before its model
}

// Saving the key comes first and the keyring answers later: from the save
// on the window is busy, so a second press starts no second save, and the
// window stays open, also when the window manager asks it to close.
TEST_F(ConnectionsModelTest, SavingTheKeyIsBusyAndTheWindowStaysOpenUntilItEnds)
{
    // Holds the keyring's answer back long enough for the checks below to run while the save is
    // still under way.
    keyring->writeDelay = std::chrono::milliseconds(400);
    const auto model = window();
    QQuickWindow *shown = show(*model);
    ASSERT_NE(shown, nullptr);
    // Started before the save, so that it sees the change to busy as well as the change back.
    QSignalSpy busy(model.get(), &ConnectionsModel::busyChanged);
    model->setApiKey(QStringLiteral("sk-new"));
    model->saveSettings();
    ASSERT_TRUE(model->busy());
    // All three are pressed while the first save runs and must be ignored. The count of keyring
    // writes at the end shows whether one got through.
    model->saveSettings();
    model->connectService(false);
    model->checkConnection(true);
    // Done is off, and a close through the window manager is refused.
    QQuickItem *done = named(shown->contentItem(), QStringLiteral("done"));
    ASSERT_NE(done, nullptr);
    EXPECT_FALSE(done->isEnabled());
    // close() sends the window the same close event as a window manager would, so the refusal is
    // tested on that path too.
    shown->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown->isVisible());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->busy(); }, 10'000));
    EXPECT_EQ(keyring->writes, 1);
    EXPECT_EQ(keyring->entries.value(keyEntry), QByteArray("sk-new"));
    EXPECT_EQ(model->apiKey(), QString());
    // At least two changes: busy on and busy off.
    EXPECT_GE(busy.count(), 2);
    EXPECT_TRUE(done->isEnabled());
    // The same call as before now succeeds, so the refusal depended on the running save alone.
    shown->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown->isVisible(); }, 10'000));
    delete shown; // before its model
}

TEST_F(ConnectionsModelTest, ARefusedSaveKeepsThePreviewAndBackKeepsTheFields)
{
    const auto model = window();
    listAndPreview(*model, QString::fromUtf8(meetingB));
    ASSERT_TRUE(model->reviewing());
    // Set after the preview has loaded, so that the store refuses the save itself.
    store->setRecording(true);
    QSignalSpy closed(model.get(), &ConnectionsModel::closeRequested);
    model->saveGranola();
    EXPECT_TRUE(closed.isEmpty());
    // The preview stays open, so the user can save again once the recording has ended.
    EXPECT_TRUE(model->reviewing());
    EXPECT_EQ(model->messageText(), QStringLiteral("Finish recording before importing a meeting."));

    // Going back ends the preview alone. The id, the title taken from the listing and the
    // selection stay for another try.
    model->backToMeetings();
    EXPECT_FALSE(model->reviewing());
    EXPECT_EQ(model->granolaID(), QString::fromUtf8(meetingB));
    EXPECT_EQ(model->granolaTitle(), QStringLiteral("Design review"));
    EXPECT_EQ(model->selectedGranolaIDText(), QString::fromUtf8(meetingB));
}

TEST_F(ConnectionsModelTest, AFreshListingClearsWhatWasPickedAndAFailedOneKeepsIt)
{
    const auto model = window();
    listAndPreview(*model, QString::fromUtf8(meetingA));
    model->backToMeetings();
    // The account look-up answers with an error and no listing is scripted, so this attempt ends
    // before it can replace the rows.
    server.script("GET", "connected_accounts/" + granolaAccount.toUtf8(), {status(404)});
    model->listGranola();
    settleStore();
    ASSERT_TRUE(connections->error());
    EXPECT_EQ(model->granolaID(), QString::fromUtf8(meetingA));

    scriptAccounts();
    scriptListing(listing());
    model->listGranola();
    settleStore();
    ASSERT_FALSE(connections->error());
    // Cleared although the same meetings came back: a successful listing starts the choice over.
    EXPECT_EQ(model->granolaID(), QString());
    EXPECT_EQ(model->selectedGranolaIDText(), QString());
}

TEST_F(ConnectionsModelTest, TheKeyFieldNeverShowsTheSavedKeyAndEmptiesAsEachActionSays)
{
    const auto model = window();
    EXPECT_EQ(model->apiKey(), QString());

    // Saved: the field empties.
    model->setApiKey(QStringLiteral("sk-new"));
    model->saveSettings();
    settleStore();
    EXPECT_EQ(model->apiKey(), QString());
    EXPECT_EQ(keyring->entries.value(keyEntry), QByteArray("sk-new"));

    // Not saved: "Save settings" and "Connect" keep it for a retry, and
    // connect nothing.
    keyring->writeFailure = 5;
    model->setApiKey(QStringLiteral("sk-newer"));
    model->saveSettings();
    settleStore();
    EXPECT_EQ(model->apiKey(), QStringLiteral("sk-newer"));
    // Connecting saves the typed key first. When that fails it stops, so no link is requested and
    // no page is opened, as the checks below confirm.
    model->connectService(false);
    settleStore();
    EXPECT_EQ(model->apiKey(), QStringLiteral("sk-newer"));
    // "Check connection" empties it anyway, and checks nothing.
    model->checkConnection(true);
    settleStore();
    EXPECT_EQ(model->apiKey(), QString());
    // Covers the whole test: neither the failed connect nor the failed check asked the service
    // anything.
    EXPECT_TRUE(server.requests("GET", "connected_accounts/" + granolaAccount.toUtf8()).isEmpty());
    EXPECT_TRUE(server.requests("POST", "connected_accounts/link").isEmpty());
    EXPECT_TRUE(opened.isEmpty());
    // A failed write leaves the earlier key in place, which is why the note below still speaks of
    // a saved key.
    EXPECT_EQ(keyring->entries.value(keyEntry), QByteArray("sk-new"));
    EXPECT_EQ(model->keyNote(), QStringLiteral("The key is saved in this computer\u2019s keyring. OAuth credentials "
                                               "stay with Composio; audio stays local."));
}

} // namespace
