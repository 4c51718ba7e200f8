// kolvi-gallery: renders one view to a PNG file through the window export, as
// the export mode does (offscreen, software scene graph, Basic style, pinned
// fonts), so that pictures of views are the same on every machine.
//
//   kolvi-gallery --view <frame|mark|icons|sidebar|transcript> --out <file.png>
//   kolvi-gallery --view <onboarding|strip|settings|connections> ... (SettingsGalleries.h)
//   kolvi-gallery --qml <file or qrc URL of a Window> --out <file.png>
//                 [--appearance dark|light] [--export-scale 2]
//                 [--page library|deleted|meeting] [--error <text>] [--history] [--retry]
//                 [--recording] [--save-failure]
//                 [--library empty|three|sample] [--select <n>] [--search <text>]
//                 [--calendar denied]
//                 [--show-meeting] [--show-deleted] [--preview-calendar]
//                 [--preview-recording] [--preview-call-missing] [--notes-running]
//                 [--preview-notes-download <keyword>]
//                 [--naming <n>] [--correcting <n>]
//                 [--tick <n>[,<n>...]] [--delete <n>]
//
// Every picture is taken at the same moment (SampleLibrary.h's sampleNow,
// the store's and the calendar's clock) in the en_US locale and UTC, so
// pictures with dates stay the same on every machine and every day.
//
// "frame" is the main window with engines off over a library (--library:
// empty by default, three meetings with --recording or --save-failure, or
// the sample library; --select picks the n-th meeting of the library, 0 the
// newest): the page the router shows (--page), the error banner (--error)
// and the version-history sheet of the selected meeting (--history, which
// exports the sheet) or the question before its saved audio is transcribed
// again (--retry, also a sheet), the library's search text (--search) and calendar
// access refused (--calendar denied), the library page's ticks on the n-th
// meetings (--tick) and the undo toast of the n-th meeting moved to Recently
// deleted as its row menu does it (--delete), and a notes engine that answers
// (--notes-running: the live view's hint beside the meters), at another
// size than the window's default (--window-size WxH). The
// export mode's preview flags apply as in the program. "mark" is the
// brand mark at several sizes, "icons" every symbol of the theme. "sidebar"
// is the sidebar over a library of three meetings, idle or one hour into a
// recording (--recording), beside the save-failure banner (--save-failure,
// one meeting that cannot be saved) and the error banner (--error). "--qml"
// renders any QML file whose root is a Window, with the application's modules
// and the theme at hand: views that need fixtures of their own bring a small
// QML file that sets them up. "transcript" is the transcript panel of the
// selected meeting of the library (the sample library's newest unless
// --library and --select say otherwise) beside an empty page, over the player
// bar with the meeting's audio 83 s in; --naming <n> or --correcting <n> opens
// the n-th turn's naming popover or correction editor.
// Prints the written path on success; on failure a line on the standard error
// and exit status 1.

#include "AppRouter.h"
#include "ExportEnvironment.h"
#include "FixedAppearanceSource.h"
#include "Icon.h"
#include "LaunchArguments.h"
#include "MainWindowHost.h"
#include "QmlModules.h"
#include "SettingsGalleries.h"
#include "Theme.h"
#include "WindowExport.h"
#include "base/Uuid.h"
#include "engines/EngineSupervisor.h"
#include "meeting/MeetingPageModel.h"
#include "library/LibraryModel.h"
#include "sidebar/SaveFailureBannerModel.h"
#include "sidebar/SidebarModel.h"
#include "store/MeetingStore.h"
#include "store/RecordingCoordinator.h"
#include "SampleLibrary.h"
#include "calendar/CalendarPreview.h"
#include "calendar/DesktopCalendarStore.h"
#include "playback/AudioPlayback.h"
#include "playback/SelectedMeetingAudio.h"
#include "audio/CaptureLevels.h"
#include "FakeCalendarBackend.h"

#include <QDir>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QLocale>
#include <QGuiApplication>
#include <QStyleHints>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>

using namespace kolvi;

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "kolvi-gallery: %s\n", qPrintable(message));
    return 1;
}

// Renders `window` (or the sheet attached to it when `sheet` is set) once the
// event loop has let it lay out and paint, then quits the loop.
void exportSoon(QGuiApplication &app, std::function<QQuickWindow *()> target, std::function<QQuickWindow *()> attached,
                const QString &out, int &status)
{
    // A few turns of the event loop let queued bindings, loaders and the
    // sheet's window settle before the picture is taken.
    QTimer::singleShot(300, &app, [&app, target, attached, out, &status] {
        try {
            WindowExport::write(target(), out, attached());
            std::printf("%s\n", qPrintable(out));
            status = 0;
        } catch (const Failure &failure) {
            status = fail(failure.message());
        }
        app.quit();
    });
}

// Three meetings; with `saveFailure` the first cannot be saved (a folder
// stands where its record goes) and the last is selected, since the failure's
// own text names a temporary folder, which would change every picture.
void addMeetings(MeetingStore &store, const QString &library, bool saveFailure)
{
    store.setCaptureMode(CaptureMode::Meeting);
    QList<Meeting> meetings;
    for (const char *title : {"Weekly sync", "Design review", "Customer call"})
        meetings.append(store.create(QString::fromLatin1(title)));
    if (!saveFailure)
        return;
    const QString record = library + QLatin1Char('/') + uuidText(meetings.first().id) + QStringLiteral("/meeting.json");
    QFile::remove(record);
    QDir().mkpath(record + QStringLiteral("/blocked"));
    store.setTitle(QStringLiteral("Weekly sync, renamed"), meetings.first().id);
    store.setSelectedID(meetings.last().id);
}

// The item named `name` in the visual tree under `root` (QML items loaded
// by a Loader are not QObject children of the window's content).
QQuickItem *visualItem(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name)
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = visualItem(child, name))
            return found;
    return nullptr;
}

// Calls `then` once the undo toast of `window` has finished sliding in: its
// opacity and its place move together and reach their ends on the same
// frame. The slide runs on the wall clock, so on a busy machine it can take
// longer than its 200 ms.
void whenToastSettled(QGuiApplication &app, QQuickWindow *window, std::function<void()> then, int &status)
{
    auto *poll = new QTimer(&app);
    QElapsedTimer waited;
    waited.start();
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, &app, [&app, window, poll, waited, then = std::move(then), &status] {
        QQuickItem *toast = window ? visualItem(window->contentItem(), QStringLiteral("undoToast")) : nullptr;
        const bool settled = toast && toast->isVisible() && toast->opacity() >= 1.0;
        if (!settled && waited.elapsed() < 20000)
            return;
        poll->deleteLater();
        if (settled)
            then();
        else {
            status = fail(QStringLiteral("the undo toast did not appear"));
            app.quit();
        }
    });
    poll->start();
}

// The ids of the meetings at the comma-separated places `places` of the
// library (none without the flag); nothing when a place names no meeting.
std::optional<QList<QUuid>> meetingsAt(const MeetingStore &store, const std::optional<QString> &places)
{
    QList<QUuid> ids;
    if (!places)
        return ids;
    for (const QString &place : places->split(QLatin1Char(','))) {
        bool number = false;
        const int n = place.toInt(&number);
        if (!number || n < 0 || n >= store.meetings().size())
            return std::nullopt;
        ids.append(store.meetings().at(n).id);
    }
    return ids;
}

// Pictures are taken in the en_US locale and UTC, whatever the machine's.
void usePictureLocale()
{
    qputenv("TZ", "UTC");
    ::tzset();
    qputenv("LC_ALL", "en_US.UTF-8");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
}

// The transcript view (see above) of `meeting`, the player loaded with its
// audio.
int showTranscript(QGuiApplication &app, MeetingStore &store, AudioPlayback &player, const Meeting &meeting,
                   const LaunchArguments &flags, FixedAppearanceSource &appearance, const QString &out)
{
    player.load(store.audioPath(meeting));
    player.seek(83);
    // The open field's or editor's text cursor stays lit, so each picture
    // shows it the same.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    const auto place = [&flags](const char *flag) {
        return flags.value(QString::fromLatin1(flag)).value_or(QStringLiteral("-1")).toInt();
    };
    QQmlApplicationEngine engine;
    useQmlModules(engine);
    Theme::useAppearance(engine, &appearance);
    QGuiApplication::setFont(Theme::bodyFont());
    engine.setInitialProperties({{QStringLiteral("store"), QVariant::fromValue(&store)},
                                 {QStringLiteral("playback"), QVariant::fromValue(&player)},
                                 {QStringLiteral("meetingId"), uuidText(meeting.id)},
                                 {QStringLiteral("naming"), place("--naming")},
                                 {QStringLiteral("correcting"), place("--correcting")}});
    engine.load(QUrl(QStringLiteral("qrc:/gallery/TranscriptGallery.qml")));
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return fail(QStringLiteral("the view could not be loaded"));
    window->show();
    // The picture is taken once the popover or editor asked for is open (a
    // loaded machine can take a while to lay the list out).
    int status = 1;
    const auto takeWhenReady = [&] {
        if (!window->property("ready").toBool())
            return false;
        exportSoon(app, [window] { return window; }, [] { return static_cast<QQuickWindow *>(nullptr); }, out, status);
        return true;
    };
    if (!takeWhenReady()) {
        const QMetaObject::Connection ready = QObject::connect(window, SIGNAL(readyChanged()), &app, SLOT(quit()));
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, &app, &QCoreApplication::quit);
        giveUp.start(30'000);
        app.exec();
        giveUp.stop();
        QObject::disconnect(ready);
        if (!takeWhenReady())
            return fail(QStringLiteral("the turn asked for has no row to open"));
    }
    app.exec();
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    usePictureLocale();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    prepareExportEnvironment(QStringList(arguments) << QStringLiteral("--export-ui"));
    qputenv("VELLORA_NO_ENGINES", "1");

    QGuiApplication app(argc, argv);
    const LaunchArguments flags(arguments);
    const QString view = flags.value(QStringLiteral("--view")).value_or(QString());
    const std::optional<QString> out = flags.value(QStringLiteral("--out"));
    if (!out)
        return fail(QStringLiteral("--out <file.png> is needed"));
    FixedAppearanceSource appearance(flags.value(QStringLiteral("--appearance")) == QStringLiteral("dark"));
    int status = 1;

    if (const std::optional<int> shown = renderSettingsGallery(app, view, flags, appearance, *out))
        return *shown;

    if (view == QStringLiteral("frame") || view == QStringLiteral("sidebar") || view == QStringLiteral("transcript")) {
        const bool frame = view == QStringLiteral("frame");
        const bool transcript = view == QStringLiteral("transcript");
        const bool recording = arguments.contains(QStringLiteral("--recording"));
        const bool saveFailure = arguments.contains(QStringLiteral("--save-failure"));
        QTemporaryDir folder;
        const QString library = folder.path() + QStringLiteral("/library");
        // The frame's plain pictures show an empty library unless another is
        // asked for; the others three meetings.
        const QString contents = flags.value(QStringLiteral("--library"))
                                     .value_or(transcript                                 ? QStringLiteral("sample")
                                               : !frame || recording || saveFailure ? QStringLiteral("three")
                                                                                    : QStringLiteral("empty"));
        if (contents == QStringLiteral("sample"))
            gallery::writeSampleLibrary(library);
        else if (contents != QStringLiteral("three") && contents != QStringLiteral("empty"))
            return fail(QStringLiteral("--library must be empty, three or sample"));
        const Timestamp now = gallery::sampleNow;
        MeetingStore::Options storeOptions;
        storeOptions.storageRoot = library;
        storeOptions.now = [now] { return now; };
        MeetingStore store(std::move(storeOptions));
        if (contents == QStringLiteral("three"))
            addMeetings(store, library, saveFailure);
        if (const std::optional<QString> select = flags.value(QStringLiteral("--select"))) {
            const std::optional<QList<QUuid>> selected = meetingsAt(store, select);
            if (!selected || selected->size() != 1)
                return fail(QStringLiteral("--select must name a meeting of the library by its place"));
            store.setSelectedID(selected->first());
        }
        EngineSupervisor engines(EngineSupervisor::Options{});
        AppRouter router;
        SupervisorRecordingEngines recordingEngines(engines);
        RecordingCoordinator coordinator(store, recordingEngines, router);
        // The selected meeting's audio, as the program's player holds it
        // (loading reads the file's header only; nothing plays).
        AudioPlayback player;
        SelectedMeetingAudio selectedAudio(&store, &player);
        selectedAudio.reload();
        // The calendar, off unless its preview is asked for.
        DesktopCalendarStore calendar(false, std::make_shared<FakeCalendarBackend>());
        calendar.setClock([now] { return now; });
        const QString page = flags.value(QStringLiteral("--page")).value_or(QStringLiteral("library"));
        router.setPage(page == QStringLiteral("deleted")   ? AppRouter::Page::Deleted
                       : page == QStringLiteral("meeting") ? AppRouter::Page::Meeting
                                                           : AppRouter::Page::Library);
        // The export mode's previews, as the program applies them.
        if (arguments.contains(QStringLiteral("--show-meeting")))
            router.setPage(AppRouter::Page::Meeting);
        if (arguments.contains(QStringLiteral("--preview-calendar"))) {
            calendar.setAccess(DesktopCalendarStore::Access::Granted);
            calendar.setUpcoming(CalendarPreview::events(now));
        }
        if (arguments.contains(QStringLiteral("--preview-recording"))) {
            router.setPage(AppRouter::Page::Meeting);
            // Every meeting page shows the live view, as in the export mode.
            MeetingPageModel::setPreviewRecording(true);
            const bool callMissing = arguments.contains(QStringLiteral("--preview-call-missing"));
            store.levels().preview(0.07f, callMissing ? 0.0f : 0.05f, callMissing);
        }
        // A notes engine answering its health check (one started outside
        // the application keeps answering while a recording runs).
        if (arguments.contains(QStringLiteral("--notes-running")))
            store.setNotesRuntimeReady(true);
        // The calendar's access refused (the up-next card's notice).
        if (flags.value(QStringLiteral("--calendar")) == QStringLiteral("denied"))
            calendar.setAccess(DesktopCalendarStore::Access::Denied);
        // The library's search field, as typed.
        if (const std::optional<QString> search = flags.value(QStringLiteral("--search")))
            router.setSearch(*search);
        if (arguments.contains(QStringLiteral("--show-deleted")))
            router.setPage(AppRouter::Page::Deleted);
        if (const std::optional<QString> keyword = flags.value(QStringLiteral("--preview-notes-download")))
            engines.previewNotesDownload(*keyword);
        if (recording) {
            // The selected meeting is the one being recorded: its page is
            // the live view.
            store.setRecordingID(store.selectedID());
            store.setRecordingStartedAt(now.addingSeconds(-3725));
            store.setRecording(true);
            router.setPage(AppRouter::Page::Meeting);
        }
        if (transcript) {
            const std::optional<QUuid> selected = store.selectedID();
            const Meeting *meeting = selected ? store.meeting(*selected)
                                     : store.meetings().isEmpty() ? nullptr
                                                                  : &store.meetings().first();
            if (!meeting)
                return fail(QStringLiteral("the transcript view needs a meeting"));
            return showTranscript(app, store, player, *meeting, flags, appearance, *out);
        }
        SidebarModel::Options sidebarOptions;
        sidebarOptions.clock = {[now] { return now; }, std::chrono::milliseconds(0)};
        const std::optional<QString> error = flags.value(QStringLiteral("--error"));

        if (frame) {
            if (error)
                store.setError(*error);
            MainWindowHost host(&store, &engines, &router, &calendar, &appearance, &coordinator, nullptr);
            host.setSidebarOptions(std::move(sidebarOptions));
            host.setPlayback(&player);
            host.load();
            const bool history = arguments.contains(QStringLiteral("--history"));
            const bool retry = arguments.contains(QStringLiteral("--retry"));
            // The history of the selected meeting, or of none.
            if (history)
                QObject::connect(&host, &MainWindowHost::contentAppeared, &host, [&host, &store] {
                    host.openHistory(store.selectedID().value_or(QUuid::createUuid()));
                });
            // The question as the meeting menu's "Transcribe saved audio
            // again…" asks it.
            if (retry)
                QObject::connect(&host, &MainWindowHost::contentAppeared, &host, [&host, &store] {
                    QQuickItem *root = host.window()->findChild<QQuickItem *>(QStringLiteral("rootContent"));
                    if (QObject *content = root ? root->property("item").value<QObject *>() : nullptr)
                        content->setProperty("retryMeeting", uuidText(store.selectedID().value_or(QUuid::createUuid())));
                });
            const std::optional<QList<QUuid>> ticked = meetingsAt(store, flags.value(QStringLiteral("--tick")));
            const std::optional<QList<QUuid>> deleted = meetingsAt(store, flags.value(QStringLiteral("--delete")));
            if (!ticked || !deleted)
                return fail(QStringLiteral("--tick and --delete name meetings of the library by their places"));
            QQuickWindow *main = nullptr;
            const auto exportWindow = [&] {
                exportSoon(
                    app, [&] { return history || retry ? host.attachedSheet(main) : main; },
                    [&] { return history || retry ? nullptr : host.attachedSheet(main); }, *out, status);
            };
            // Ticks and a deletion happen on the shown page; the picture
            // follows them, after the toast has slid in.
            const bool acts = !ticked->isEmpty() || !deleted->isEmpty();
            if (acts)
                QObject::connect(&host, &MainWindowHost::contentAppeared, &host, [&] {
                    if (!ticked->isEmpty())
                        if (auto *libraryModel = host.window()->findChild<LibraryModel *>())
                            for (const QUuid &id : *ticked)
                                libraryModel->toggleChecked(uuidText(id));
                    if (deleted->isEmpty())
                        return exportWindow();
                    store.deleteMeetings(QSet<QUuid>(deleted->cbegin(), deleted->cend()), host.undoManager());
                    whenToastSettled(app, host.window(), exportWindow, status);
                });
            host.showWindow();
            main = host.window();
            // The window at another size than its default (--window-size WxH).
            if (const std::optional<QString> size = flags.value(QStringLiteral("--window-size"))) {
                const QStringList sides = size->split(u'x');
                if (sides.size() != 2 || sides[0].toInt() <= 0 || sides[1].toInt() <= 0 || !main)
                    return fail(QStringLiteral("--window-size is a width and a height, as 1000x640"));
                main->resize(sides[0].toInt(), sides[1].toInt());
            }
            if (!acts)
                exportWindow();
            app.exec();
            return status;
        }

        SidebarModel sidebar(store, engines, router, coordinator, sidebarOptions);
        SaveFailureBannerModel failures(store);
        QQmlApplicationEngine engine;
        useQmlModules(engine);
        Theme::useAppearance(engine, &appearance);
        QGuiApplication::setFont(Theme::bodyFont());
        engine.setInitialProperties({{QStringLiteral("sidebar"), QVariant::fromValue(&sidebar)},
                                     {QStringLiteral("failures"), QVariant::fromValue(&failures)},
                                     {QStringLiteral("error"), error.value_or(QString())},
                                     {QStringLiteral("hasError"), error.has_value()}});
        engine.load(QUrl(QStringLiteral("qrc:/gallery/SidebarGallery.qml")));
        auto *window =
            engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        if (!window)
            return fail(QStringLiteral("the view could not be loaded"));
        window->show();
        exportSoon(app, [window] { return window; }, [] { return static_cast<QQuickWindow *>(nullptr); }, *out,
                   status);
        app.exec();
        return status;
    }

    QQmlApplicationEngine engine;
    useQmlModules(engine);
    Theme::useAppearance(engine, &appearance);
    QGuiApplication::setFont(Theme::bodyFont());
    if (view == QStringLiteral("mark"))
        engine.load(QUrl(QStringLiteral("qrc:/gallery/MarkGallery.qml")));
    else if (const std::optional<QString> qml = flags.value(QStringLiteral("--qml")))
        engine.load(QUrl::fromUserInput(*qml, QDir::currentPath(), QUrl::AssumeLocalFile));
    else if (view == QStringLiteral("icons")) {
        engine.setInitialProperties({{QStringLiteral("names"), Icon::names()}});
        engine.load(QUrl(QStringLiteral("qrc:/gallery/IconGallery.qml")));
    } else
        return fail(QStringLiteral("--view must be frame, mark, icons, sidebar or transcript, or --qml name a file"));
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return fail(QStringLiteral("the view could not be loaded"));
    window->show();
    exportSoon(app, [window] { return window; }, [] { return static_cast<QQuickWindow *>(nullptr); }, *out, status);
    app.exec();
    return status;
}
