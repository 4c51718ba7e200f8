// A shell in a process of its own, for the quit-signal tests:
//
//   shell_quit_child record <library>   records (with a recorder that records
//                                       nothing) and waits for a signal
//   shell_quit_child unsaved <library>  holds an edit that cannot be saved
//                                       and waits for a signal
//
// It prints "ready" once it waits, and "ended <recorder stops>" when the
// event loop has ended.

#include "Shell.h"
#include "ShellFixture.h"
#include "store/RecordingCoordinator.h"

#include <QCoreApplication>

#include <cstdio>

using namespace kolvi;
using namespace kolvi::testing;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString root = QString::fromLocal8Bit(argv[2]);
    auto recorder = std::make_shared<SilentRecorder>();

    Shell::Options options;
    options.arguments = LaunchArguments({QStringLiteral("kolvi")});
    options.store = silentStore(root, recorder);
    Shell shell(std::move(options));
    shell.listenForQuitSignals();
    shell.wire();

    if (mode == QStringLiteral("record")) {
        shell.recorder().toggle();
        if (!settle([&] { return shell.store().recording(); }))
            return 3;
    } else {
        const QUuid id = shell.store().create(QStringLiteral("Standup")).id;
        blockRecord(root, id);
        shell.store().setTitle(QStringLiteral("Standup, renamed"), id);
    }
    std::puts("ready");
    std::fflush(stdout);
    const int status = app.exec();
    std::printf("ended %d\n", recorder->stops);
    std::fflush(stdout);
    return status;
}
