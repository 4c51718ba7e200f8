// "--help" and "--version" of the built program: what they print, and that
// they answer before the program touches a library, a lock, the session bus
// or the display.

#include "ProgramRun.h"
#include "SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kolvi;
using kolvi::testing::ProgramRun;
using kolvi::testing::runProgram;

namespace {

const QString program = QStringLiteral(KOLVI_BINARY);

} // namespace

TEST(ProgramHelp, AnswersAtOnceWithoutALibraryABusOrADisplay)
{
    QTemporaryDir temp;
    // Becomes the data home of the runs and has to be still empty at the end. The fresh library is
    // only named, never created here, so its existence would give a run away.
    const QString data = temp.path() + QStringLiteral("/data");
    const QString fresh = temp.path() + QStringLiteral("/fresh-library");
    // A library another process holds.
    const QString held = temp.path() + QStringLiteral("/held-library");
    // The folder is made before the lock on it is taken.
    ASSERT_TRUE(QDir().mkpath(held));
    QLockFile lock(SingleInstance::lockPath(held));
    ASSERT_TRUE(lock.tryLock(0));
    ASSERT_TRUE(QDir().mkpath(data));

    // Any window would need the X display this environment lacks, any bus
    // call a bus that is not there.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Points to a socket in the temporary folder that nobody creates, so a connection attempt
    // fails instead of reaching the user's bus.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + temp.path() + QStringLiteral("/no-bus"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), temp.path());

    // Taken from one run and used as the expected text for the others. Checking its first line
    // keeps an empty or wrong answer from being compared with itself.
    const QString usage = runProgram(program, {QStringLiteral("--help")}, environment).out;
    ASSERT_TRUE(usage.startsWith(QStringLiteral("Usage: kolvi [options]\n"))) << usage.toStdString();
    const QString version = QStringLiteral("Kolvi " KOLVI_VERSION "\n");
    struct Case {
        QStringList arguments;
        QString out;
    };
    // The other flags must not change the answer, even with a held library or an export asked for.
    // Given both questions, version first, the program answers with the version alone.
    const Case cases[] = {
        {{QStringLiteral("--help")}, usage},
        {{QStringLiteral("--version")}, version},
        {{QStringLiteral("--storage-root"), fresh, QStringLiteral("--help")}, usage},
        {{QStringLiteral("--storage-root"), held, QStringLiteral("--version")}, version},
        {{QStringLiteral("--export-ui"), temp.path() + QStringLiteral("/window.png"), QStringLiteral("--show-meeting"),
          QStringLiteral("--help")},
         usage},
        {{QStringLiteral("--version"), QStringLiteral("--help")}, version},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const ProgramRun run = runProgram(program, c.arguments, environment);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, c.out);
        // A failed attempt at the display or the library would likely leave a message here even if
        // the answer itself were right.
        EXPECT_EQ(run.err, QString());
    }
    EXPECT_FALSE(QFileInfo::exists(fresh));
    EXPECT_FALSE(QFileInfo::exists(temp.path() + QStringLiteral("/window.png")));
    EXPECT_TRUE(QDir(data).isEmpty());
}

// The flags of the launch contract, each with its value as the usage names
// it, within 80 columns.
TEST(ProgramHelp, TheUsageNamesEveryLaunchFlagWithItsValue)
{
    const ProgramRun run = runProgram(program, {QStringLiteral("--help")});
    ASSERT_EQ(run.exitCode, 0);
    QStringList flags;
    static const QRegularExpression flag(QStringLiteral(R"(^  (--[a-z-]+(?: <[^>]+>)?)  )"));
    for (const QString &line : run.out.split(u'\n')) {
        // Strictly less, so a line may hold 79 characters at most.
        EXPECT_LT(line.size(), 80) << line.toStdString();
        if (const QRegularExpressionMatch match = flag.match(line); match.hasMatch())
            flags += match.captured(1);
    }
    // Compared as an ordered list: a flag that is added, dropped, renamed or moved in the usage
    // has to be changed here too.
    const QStringList expected = {
        QStringLiteral("--storage-root <folder>"),
        QStringLiteral("--export-ui <file>"),
        QStringLiteral("--help"),
        QStringLiteral("--version"),
        QStringLiteral("--appearance <dark|light>"),
        QStringLiteral("--export-scale <number>"),
        QStringLiteral("--select-meeting <uuid>"),
        QStringLiteral("--show-meeting"),
        QStringLiteral("--show-history"),
        QStringLiteral("--show-deleted"),
        QStringLiteral("--show-onboarding"),
        QStringLiteral("--preview-calendar"),
        QStringLiteral("--preview-recording"),
        QStringLiteral("--preview-call-missing"),
        QStringLiteral("--preview-notes-download <state>"),
    };
    EXPECT_EQ(flags, expected) << run.out.toStdString();
}
