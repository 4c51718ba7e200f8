// kolvi-gallery: renders one view to a PNG file through the window export, as
// the export mode does (offscreen, software scene graph, Basic style, pinned
// fonts), so that pictures of views are the same on every machine.
//
//   kolvi-gallery --view <frame|mark|icons> --out <file.png>
//                 [--appearance dark|light] [--export-scale 2]
//                 [--page library|deleted|meeting] [--error <text>] [--history]
//
// "frame" is the main window over an empty library with engines off: the
// page the router shows (--page), the error banner (--error) and the
// version-history sheet (--history, which exports the sheet). "mark" is the
// brand mark at several sizes, "icons" every symbol of the theme.
// Prints the written path on success; on failure a line on the standard error
// and exit status 1.

#include "AppRouter.h"
#include "ExportEnvironment.h"
#include "FixedAppearanceSource.h"
#include "Icon.h"
#include "MainWindowHost.h"
#include "QmlModules.h"
#include "Theme.h"
#include "WindowExport.h"
#include "engines/EngineSupervisor.h"
#include "store/MeetingStore.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

using namespace kolvi;

namespace {

std::optional<QString> valueOf(const QStringList &arguments, const QString &flag)
{
    const qsizetype at = arguments.indexOf(flag);
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    return arguments[at + 1];
}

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

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    prepareExportEnvironment(QStringList(arguments) << QStringLiteral("--export-ui"));
    qputenv("VELLORA_NO_ENGINES", "1");

    QGuiApplication app(argc, argv);
    const QString view = valueOf(arguments, QStringLiteral("--view")).value_or(QString());
    const std::optional<QString> out = valueOf(arguments, QStringLiteral("--out"));
    if (!out)
        return fail(QStringLiteral("--out <file.png> is needed"));
    FixedAppearanceSource appearance(valueOf(arguments, QStringLiteral("--appearance")) == QStringLiteral("dark"));
    int status = 1;

    if (view == QStringLiteral("frame")) {
        QTemporaryDir library;
        MeetingStore::Options storeOptions;
        storeOptions.storageRoot = library.path();
        MeetingStore store(std::move(storeOptions));
        EngineSupervisor engines(EngineSupervisor::Options{});
        AppRouter router;
        const QString page = valueOf(arguments, QStringLiteral("--page")).value_or(QStringLiteral("library"));
        router.setPage(page == QStringLiteral("deleted")   ? AppRouter::Page::Deleted
                       : page == QStringLiteral("meeting") ? AppRouter::Page::Meeting
                                                           : AppRouter::Page::Library);
        if (const std::optional<QString> error = valueOf(arguments, QStringLiteral("--error")))
            store.setError(*error);
        MainWindowHost host(&store, &engines, &router, nullptr, &appearance);
        host.load();
        const bool history = arguments.contains(QStringLiteral("--history"));
        if (history)
            QObject::connect(&host, &MainWindowHost::contentAppeared, &host,
                             [&host] { host.openHistory(QUuid::createUuid()); });
        host.showWindow();
        QQuickWindow *main = host.window();
        exportSoon(
            app, [&] { return history ? host.attachedSheet(main) : main; },
            [&] { return history ? nullptr : host.attachedSheet(main); }, *out, status);
        app.exec();
        return status;
    }

    QQmlApplicationEngine engine;
    useQmlModules(engine);
    Theme::useAppearance(engine, &appearance);
    QGuiApplication::setFont(Theme::bodyFont());
    if (view == QStringLiteral("mark"))
        engine.load(QUrl(QStringLiteral("qrc:/gallery/MarkGallery.qml")));
    else if (view == QStringLiteral("icons")) {
        engine.setInitialProperties({{QStringLiteral("names"), Icon::names()}});
        engine.load(QUrl(QStringLiteral("qrc:/gallery/IconGallery.qml")));
    } else
        return fail(QStringLiteral("--view must be frame, mark or icons"));
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return fail(QStringLiteral("the view could not be loaded"));
    window->show();
    exportSoon(app, [window] { return window; }, [] { return static_cast<QQuickWindow *>(nullptr); }, *out, status);
    app.exec();
    return status;
}
