// The program: reads the launch arguments from the raw argv, answers
// "--help" and "--version", prepares the export mode's environment, keeps
// one process per library, and runs the application (Program: the shell
// joined to the main window and the tray).

#include "AppIdentity.h"
#include "AppInfo.h"
#include "AppPaths.h"
#include "ApplicationIcon.h"
#include "ExportEnvironment.h"
#include "LaunchArguments.h"
#include "Program.h"
#include "SingleInstance.h"
#include "library/LibraryOpening.h"

#include <QApplication>
#include <QDBusConnection>
#include <QProcess>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

using namespace kolvi;

namespace {

void printLine(std::FILE *stream, const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char **argv)
{
    const LaunchArguments arguments = LaunchArguments::fromArgv(argc, argv);
    // Answered at once: no library, bus, lock or window is touched.
    switch (arguments.inquiry()) {
    case LaunchArguments::Inquiry::Usage:
        printLine(stdout, LaunchArguments::usage());
        return 0;
    case LaunchArguments::Inquiry::Version:
        printLine(stdout, LaunchArguments::version());
        return 0;
    case LaunchArguments::Inquiry::None:
        break;
    }
    AppIdentity::setApplicationId(QStringLiteral(KOLVI_APP_ID));
    const bool exporting = arguments.value(QStringLiteral("--export-ui")).has_value();
    if (exporting)
        prepareExportEnvironment(arguments);

    QApplication::setApplicationName(AppInfo::name());
    // Made once the library's reading is under way (below): its start on
    // the desktop's display and services takes a while, and the reading is
    // what the window waits for. Destroyed last, after the instance's lock
    // and the relaunch below.
    std::optional<QApplication> app;
    const auto startApplication = [&app, &argc, argv] {
        app.emplace(argc, argv);
        QApplication::setApplicationDisplayName(AppInfo::name());
        QGuiApplication::setDesktopFileName(QStringLiteral(KOLVI_APP_ID));
        QGuiApplication::setWindowIcon(applicationIcon(QStringLiteral(KOLVI_APP_ID)));
        // Closing the main window leaves the application running (in the tray).
        QApplication::setQuitOnLastWindowClosed(false);
    };

    // The first run's "Restart app" starts the new instance only once this
    // one has let go of its library (after `instance` below has gone), so
    // that the new one does not just hand over to this one and end.
    struct RelaunchAtExit {
        std::optional<std::pair<QString, QStringList>> command;
        ~RelaunchAtExit()
        {
            if (command)
                QProcess::startDetached(command->first, command->second);
        }
    } relaunch;

    // One process per library: a second launch shows the first one's window.
    const QString library = arguments.storageRoot().value_or(AppPaths::defaultLibraryFolder().value_or(QString()));
    SingleInstance instance(library, AppIdentity::applicationId());
    if (!library.isEmpty() && !instance.lock()) {
        if (exporting) {
            printLine(stderr, QStringLiteral("Window export failed: ") + instance.lockFailure());
            return 1;
        }
        startApplication();
        if (SingleInstance::activateOther(library, AppIdentity::applicationId(), QDBusConnection::sessionBus()))
            return 0;
        printLine(stderr, instance.lockFailure());
        return 1;
    }
    // The library is this process's now: its records load on other threads
    // while the application starts and the window is made.
    std::shared_ptr<LibraryOpening> opening;
    if (!library.isEmpty())
        opening = LibraryOpening::start(library);
    startApplication();
    Program::Options options;
    options.store.opening = std::move(opening);
    if (!exporting)
        instance.listen(QDBusConnection::sessionBus());

    options.arguments = arguments;
    options.relaunch = [&relaunch](QString program, QStringList programArguments) {
        relaunch.command = std::pair(std::move(program), std::move(programArguments));
    };
    Program program(std::move(options));
    QObject::connect(&instance, &SingleInstance::activationRequested, &program, &Program::showWindow);
    try {
        program.start();
    } catch (const std::exception &error) {
        printLine(stderr, QString::fromUtf8(error.what()));
        return 1;
    }
    const int status = QApplication::exec();
    program.ended();
    return status;
}
