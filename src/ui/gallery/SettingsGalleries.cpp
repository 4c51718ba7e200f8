#include "SettingsGalleries.h"

#include "AppearanceSource.h"
#include "ConnectionsModel.h"
#include "ConnectorServiceStandIn.h"
#include "EngineStripCard.h"
#include "FakeSecretStore.h"
#include "FakeAudioAccess.h"
#include "LaunchArguments.h"
#include "OnboardingModel.h"
#include "QmlModules.h"
#include "SettingsModel.h"
#include "Theme.h"
#include "UserDefaults.h"
#include "WindowExport.h"
#include "base/Failure.h"
#include "calendar/DesktopCalendarStore.h"
#include "connectors/CalendarSnapshot.h"
#include "connectors/ConnectionStore.h"
#include "connectors/ConnectorKeychain.h"
#include "engines/EngineSupervisor.h"
#include "files/FileSystem.h"
#include "records/CalendarEvent.h"
#include "store/MeetingStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace kolvi {

namespace {

// Gives the exit status 1, so a caller can report and return in one statement. In
// renderSettingsGallery that becomes a filled optional, which main takes as the final status; an
// empty one would make it go on to its own views.
int failed(const QString &message)
{
    std::fprintf(stderr, "kolvi-gallery: %s\n", qPrintable(message));
    return 1;
}

// Loads `qml` with `properties`, shows it, and writes it to `out` once the
// event loop has let it lay out and paint.
int render(QGuiApplication &app, AppearanceSource &appearance, const QString &qml, const QVariantMap &properties,
           const QString &out)
{
    // The engine is local to this call and is destroyed with its windows on return, before the
    // models the caller passed in `properties`.
    QQmlApplicationEngine engine;
    useQmlModules(engine);
    Theme::useAppearance(engine, &appearance);
    QGuiApplication::setFont(Theme::bodyFont());
    // Initial properties reach the root object only when they are set before load.
    engine.setInitialProperties(properties);
    engine.load(QUrl(qml));
    // Null both when the QML failed to load, which leaves no root objects, and when the root is
    // something other than a window.
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return failed(QStringLiteral("the view could not be loaded"));
    window->show();
    // Stays 1 unless the picture is written, so leaving the loop early counts as a failure.
    int status = 1;
    // Capturing by reference works because exec below does not return until the loop quits, so
    // `window`, `out` and `status` still exist when the timer fires after 400 ms.
    QTimer::singleShot(400, &app, [&] {
        // A Failure has to be caught inside the callback, since exceptions must not travel through
        // Qt's event loop. quit follows in both cases; without it exec would keep running after a
        // failed export.
        try {
            // The last argument is the sheet attached to the window; these views have none.
            WindowExport::write(window, out, nullptr);
            std::printf("%s\n", qPrintable(out));
            status = 0;
        } catch (const Failure &failure) {
            status = failed(failure.message());
        }
        app.quit();
    });
    app.exec();
    return status;
}

// Feeds made-up model and engine states to EngineStripCard::choose, so the card follows from the
// same choice each time and no engine has to be in that state. An unknown name gives nullopt,
// which the caller turns into an error. A name added here belongs in that error's text too.
std::optional<EngineStripCard> stripCard(const QString &name)
{
    const EngineState ready = EngineState::ready(false);
    if (name == QStringLiteral("download"))
        return EngineStripCard::choose(ModelState::downloading(0.5), EngineState(), false, true);
    if (name == QStringLiteral("failure"))
        return EngineStripCard::choose(
            ModelState::failed(QStringLiteral(
                "The speech model didn't finish downloading. Check your internet connection and try again.")),
            EngineState(), false, true);
    // "slow" and "ready" pass the same ready model and engine; only the third argument differs.
    if (name == QStringLiteral("slow"))
        return EngineStripCard::choose(ModelState::ready(), ready, true, true);
    if (name == QStringLiteral("ready"))
        return EngineStripCard::choose(ModelState::ready(), ready, false, true);
    if (name == QStringLiteral("starting"))
        return EngineStripCard::choose(ModelState::ready(), EngineState::starting(), false, true);
    if (name == QStringLiteral("off"))
        return EngineStripCard::choose(ModelState::ready(), EngineState::stopped(), false, true);
    return std::nullopt;
}

// Three calls of the saved calendar listing, one of them cancelled (not
// listed), for the connections window's calendar tab.
void saveCalendarListing(const QString &connectionsFolder)
{
    // Seconds count from 1 January 2001: 794,966,400 / 86,400 is 9,201 whole days, which is 12
    // March 2026. The gallery's sampleNow is 54,000 s later, 15:00 on the same day.
    const Timestamp day(794'966'400.0); // 2026-03-12 00:00 UTC
    // `hour` is counted from midnight UTC and may be a fraction. Each event lasts 1,800 s: 9.5
    // gives 34,200 s, so the standup runs from 09:30 to 10:00.
    auto event = [&](const QString &id, const QString &title, double hour, QList<QString> attendees,
                     std::optional<QString> join, bool cancelled) {
        CalendarEvent result;
        result.source = MeetingSource(QStringLiteral("googlecalendar"), QStringLiteral("ca_gallery"),
                                      QStringLiteral("primary"), id, std::nullopt, std::nullopt, std::nullopt,
                                      cancelled);
        result.source.importedAt = day;
        result.title = title;
        result.start = day.addingSeconds(hour * 3600);
        result.end = day.addingSeconds(hour * 3600 + 1800);
        result.timeZone = QStringLiteral("UTC");
        result.attendees = std::move(attendees);
        result.joinURL = std::move(join);
        return result;
    };
    // An all-day event has a date as text in place of times, so the start and end the helper
    // filled in are cleared again. Its date, 13 March, is the day after the timed calls.
    CalendarEvent allDay = event(QStringLiteral("offsite"), QStringLiteral("Team offsite"), 0, {}, std::nullopt, false);
    allDay.start.reset();
    allDay.end.reset();
    allDay.allDay = QStringLiteral("2026-03-13");
    // Besides the ordinary standup and the cancelled call, one title holds markup characters and
    // comes with a join link that is http, not https. The three times after the events come to 5
    // March, 11 April and 12 March at 08:00.
    const CalendarSnapshot snapshot{
        {event(QStringLiteral("standup"), QStringLiteral("Daily standup"), 9.5,
               {QStringLiteral("Priya Raman"), QStringLiteral("Marco Bellini")},
               QStringLiteral("https://meet.google.com/abc-defg-hij"), false),
         event(QStringLiteral("moved"), QStringLiteral("Moved: vendor sync"), 11, {}, std::nullopt, true),
         event(QStringLiteral("review"), QStringLiteral("Quarterly <b>review</b>"), 14,
               {QStringLiteral("Ana Souza")}, QStringLiteral("http://example.com/not-https"), false),
         allDay},
        day.addingSeconds(-7 * 86400.0),
        day.addingSeconds(30 * 86400.0),
        day.addingSeconds(8 * 3600.0),
        QStringLiteral("primary")};
    // The folder does not exist yet in the fresh temporary folder, so it is created before the
    // file is written. A Failure from here is caught by renderSettingsGallery.
    FileSystem::createDirectories(connectionsFolder);
    FileSystem::writeAtomically(connectionsFolder + QStringLiteral("/") + ConnectionStore::calendarFileName,
                                snapshot.encoded());
}

// The Granola account's meetings as the connector service lists them, and
// the details of the second, for the Granola import tab.
void scriptGranola(standin::ConnectorServiceStandIn &service, const ConnectorSettings &settings)
{
    using standin::ConnectorServiceStandIn;
    const auto reply = [](const QByteArray &body) { return standin::HttpResponse::json(body); };
    // The path contains the account ID, so `settings` must be the same ones the connection store
    // is given; otherwise its request would not match this answer.
    service.script("GET", "connected_accounts/" + settings.granolaAccountID.toUtf8(),
                   {reply(ConnectorServiceStandIn::account(settings.granolaAccountID, settings.userID,
                                                           QStringLiteral("granola_mcp")))});
    // The listing is tagged text, so the second title is escaped as &lt;v2&gt;, while the plain
    // text of its details below has <v2> as it is. The second ID is the one renderSettingsGallery
    // selects; change both together.
    const QString listing = QStringLiteral(
        "Your meetings:\n"
        "<meeting id=\"3f2b8c1e-0d4a-4e6b-9a7c-1b2c3d4e5f60\" title=\"Quarterly planning\" date=\"Mar 10\">x</meeting>\n"
        "<meeting id=\"a1b2c3d4-e5f6-4789-8abc-def012345678\" title=\"Design review: onboarding &lt;v2&gt;\" "
        "date=\"Mar 6\">x</meeting>\n"
        "<meeting id=\"0c0c0c0c-1111-4222-8333-444455556666\" title=\"Customer call \u00B7 Northwind\" "
        "date=\"Mar 4\">x</meeting>\n"
        "<meeting id=\"7d8e9f00-1a2b-4c3d-8e4f-5a6b7c8d9e0f\" title=\"Weekly sync\" date=\"Mar 2\">x</meeting>\n");
    service.script("POST", "tools/execute/GRANOLA_MCP_LIST_MEETINGS",
                   {reply(ConnectorServiceStandIn::envelope(ConnectorServiceStandIn::jsonString(listing)))});
    // These are the details of the second meeting only, so a preview of another one would not fit
    // its title.
    service.script("POST", "tools/execute/GRANOLA_MCP_GET_MEETINGS",
                   {reply(ConnectorServiceStandIn::envelope(ConnectorServiceStandIn::textContent(
                       {QStringLiteral("Design review: onboarding <v2>\nMarch 6, 2026 \u00B7 45 min\n\n"
                                       "Attendees: Ana, Ben, Chloe\n\n"
                                       "- Keep the access step before the engine download.\n"
                                       "- Ben drafts the new empty state by Friday.")})))});
}

// Runs the event loop until `connections` has finished what it started.
bool settle(const ConnectionStore &connections)
{
    // Gives up after 20 s. The result asks busy() once more, so work that ends just at the limit
    // still counts as finished, and with nothing started it returns true at once. True says only
    // that the work ended, not that it succeeded.
    QElapsedTimer waited;
    waited.start();
    while (connections.busy() && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return !connections.busy();
}

} // namespace

std::optional<int> renderSettingsGallery(QGuiApplication &app, const QString &view, const LaunchArguments &flags,
                                         AppearanceSource &appearance, const QString &out)
{
    // Other views are turned away before anything is created or any environment variable is
    // changed, since main goes on to render them itself.
    if (view != QStringLiteral("onboarding") && view != QStringLiteral("strip") && view != QStringLiteral("settings")
        && view != QStringLiteral("connections"))
        return std::nullopt;

    // The strip needs only a card's values, so it returns before the temporary folder and the
    // stores are set up.
    if (view == QStringLiteral("strip")) {
        const QString name = flags.value(QStringLiteral("--card")).value_or(QString());
        const std::optional<EngineStripCard> card = stripCard(name);
        if (!card)
            return failed(QStringLiteral("--card must be download, failure, slow, ready, starting or off"));
        // The card's fields are handed over as a plain map, with both enums as integers, so their
        // numeric values matter to the QML that reads them.
        const QVariantMap values{{QStringLiteral("kind"), int(card->kind)},   {QStringLiteral("icon"), int(card->icon)},
                                 {QStringLiteral("title"), card->title},     {QStringLiteral("detail"), card->detail},
                                 {QStringLiteral("amount"), card->amount},   {QStringLiteral("fraction"), card->fraction}};
        return render(app, appearance, QStringLiteral("qrc:/gallery/StripGallery.qml"),
                      {{QStringLiteral("card"), values}}, out);
    }

    // Settings of their own, and a library and connector files in a
    // temporary folder.
    QTemporaryDir folder;
    // The folder is declared before the stores and models, so it is removed last, after they are
    // destroyed.
    if (!folder.isValid())
        return failed(QStringLiteral("no temporary folder"));
    // Set before UserDefaults::shared() is asked for below, because the onboarding view writes to
    // those defaults.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.filePath(QStringLiteral("config"))));
    // The same engine folder on every machine.
    qputenv("VELLORA_RUNTIME", "/opt/kolvi/engines");
    const QString library = folder.filePath(QStringLiteral("library"));
    try {
        if (view == QStringLiteral("connections"))
            saveCalendarListing(folder.filePath(QStringLiteral("connections")));
    } catch (const Failure &failure) {
        return failed(failure.message());
    }
    MeetingStore::Options storeOptions;
    storeOptions.storageRoot = library;
    MeetingStore store(std::move(storeOptions));
    store.setCaptureMode(CaptureMode::Meeting);
    EngineSupervisor engines(EngineSupervisor::Options{});
    auto access = std::make_shared<FakeAudioAccess>();
    // Fixed access states, so the pictures do not depend on the microphone or audio system of the
    // machine.
    access->state.microphone = AudioAccessState::Microphone::Authorized;
    access->state.meetingAudioSupported = true;
    UserDefaults &defaults = UserDefaults::shared();

    if (view == QStringLiteral("onboarding")) {
        const QString step = flags.value(QStringLiteral("--step")).value_or(QStringLiteral("0"));
        defaults.setOnboardingDone(false);
        // Every value but "0" means step 1: "1" and "2" give the same picture, and no flag gives
        // step 0. The defaults are written before the model that is given them is made.
        defaults.setOnboardingStep(step == QStringLiteral("0") ? 0 : 1);
        OnboardingModel onboarding(&store, &engines, access, &defaults);
        return render(app, appearance, QStringLiteral("qrc:/gallery/OnboardingGallery.qml"),
                      {{QStringLiteral("onboarding"), QVariant::fromValue(&onboarding)}}, out);
    }

    if (view == QStringLiteral("settings")) {
        const QString tab = flags.value(QStringLiteral("--tab")).value_or(QStringLiteral("Recording"));
        SettingsModel::Services services;
        services.access = access;
        services.defaults = &defaults;
        // Opens nothing and reports false, so no file manager starts while a picture is taken.
        services.openFolder = [](const QString &) { return false; };
        SettingsModel settings(&store, &engines, std::move(services));
        DesktopCalendarStore calendar(false);
        // Access is set directly, so the picture does not depend on the desktop's answer.
        calendar.setAccess(DesktopCalendarStore::Access::Granted);
        settings.setCalendar(&calendar);
        settings.setUpdatesAvailable(true);
        return render(app, appearance, QStringLiteral("qrc:/gallery/SettingsGallery.qml"),
                      {{QStringLiteral("settings"), QVariant::fromValue(&settings)}, {QStringLiteral("tab"), tab}},
                      out);
    }

    // The connector settings as a user who connected Google Calendar has them
    // (and Granola, for the Granola tab's listing and preview, which come from
    // a stand-in for the connector service).
    const std::optional<QString> granola = flags.value(QStringLiteral("--granola"));
    if (granola && *granola != QStringLiteral("listed") && *granola != QStringLiteral("preview"))
        return failed(QStringLiteral("--granola must be listed or preview"));
    // Declared before the store that talks to it, so it is destroyed after that store.
    standin::ConnectorServiceStandIn service;
    std::unique_ptr<ConnectionStore> connectedStore;
    if (granola) {
        // The service must be listening before its endpoint is read for the store's services
        // below.
        if (!service.listen())
            return failed(QStringLiteral("the stand-in connector service could not listen"));
        auto keyring = std::make_shared<FakeSecretStore>();
        // The key is filed under the service and account names of ConnectorKeychain, in a fake
        // store in memory, so the machine's keyring is not used for it.
        keyring->entries.insert({ConnectorKeychain::service, ConnectorKeychain::account}, "gallery-key");
        ConnectionStore::Services services;
        services.keyring = keyring;
        services.endpoint = service.endpoint();
        services.openInBrowser = [](const QUrl &) { return false; };
        services.timeZone = QStringLiteral("UTC");
        // This is the folder saveCalendarListing wrote to.
        connectedStore = std::make_unique<ConnectionStore>(folder.filePath(QStringLiteral("connections")), services);
    }
    // Without --granola the meeting store's own connections are used. Both stores are declared
    // before the model below, so either one outlives it.
    ConnectionStore &connections = connectedStore ? *connectedStore : store.connections();
    ConnectorSettings settings;
    settings.userID = QStringLiteral("6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F");
    settings.calendarAuthConfig = QStringLiteral("ac_calendar");
    // The same account ID that the saved events carry as their source; keep the two alike.
    settings.calendarAccountID = QStringLiteral("ca_gallery");
    settings.granolaAuthConfig = QStringLiteral("ac_granola");
    if (granola)
        settings.granolaAccountID = QStringLiteral("ca_granola");
    connections.setSettings(settings);
    ConnectionsModel model(&connections, &store);
    // --granola does not choose the tab: without --tab granola the calendar tab is set, even
    // though the listing is fetched.
    model.setTab(flags.value(QStringLiteral("--tab")).value_or(QStringLiteral("calendar")));
    model.setApiKey(QStringLiteral("typed-key"));
    if (granola) {
        // The answers have to be in place before listGranola sends its first request.
        scriptGranola(service, settings);
        model.listGranola();
        if (!settle(connections))
            return failed(QStringLiteral("the Granola listing did not end"));
        // Selected only after the listing has ended, so that the meeting is there to be picked.
        // With "listed" the work stops here; "preview" also fetches its details.
        model.setSelectedGranolaIDText(QStringLiteral("a1b2c3d4-e5f6-4789-8abc-def012345678"));
        if (*granola == QStringLiteral("preview")) {
            model.previewGranola();
            if (!settle(connections))
                return failed(QStringLiteral("the Granola preview did not end"));
        }
        // A request that ended may still have failed, so the error is checked apart from settle.
        // It makes the run fail instead of leaving a picture of an error.
        if (connections.error())
            return failed(*connections.error());
    }
    return render(app, appearance, QStringLiteral("qrc:/gallery/ConnectionsGallery.qml"),
                  {{QStringLiteral("connections"), QVariant::fromValue(&model)}}, out);
}

} // namespace kolvi
