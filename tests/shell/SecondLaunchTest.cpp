// A second start of the built program on a library that a running one holds.

#include "SingleInstance.h"
#include "EventLoopWait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kolvi;
using kolvi::testing::settle;

namespace {

// Both runs of the program get the runtime folder in temp, so they meet in the same place. An
// empty bus takes the variable out, because the inherited one would otherwise still lead the
// program to a session bus.
QProcessEnvironment environment(const QTemporaryDir &temp, const QByteArray &bus)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), temp.path());
    if (bus.isEmpty())
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    else
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bus));
    return env;
}

} // namespace

TEST(SecondLaunch, ShowsTheFirstWindowAndEndsOrSaysWhyItCannot)
{
    const QByteArray address = qgetenv("KOLVI_TEST_KEYRING_BUS");
    if (address.isEmpty())
        GTEST_SKIP() << "no private session bus (run under scripts/with-test-keyring)";
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("watcher"));
    ASSERT_TRUE(bus.isConnected());
    QTemporaryDir temp;
    const QString library = temp.path() + QStringLiteral("/library");
    const QStringList flags{QStringLiteral("--storage-root"), library};

    QProcess first;
    first.setProcessEnvironment(environment(temp, address));
    first.start(QStringLiteral(KOLVI_BINARY), flags);
    ASSERT_TRUE(first.waitForStarted());
    // A started process has not yet claimed its name on the bus, so without this wait the second
    // program could run before the first can be reached.
    ASSERT_TRUE(settle([&] { return bus.interface()->isServiceRegistered(QStringLiteral("org.kolvi.Kolvi")).value(); },
                       std::chrono::seconds(60)));

    struct Case {
        const char *name;
        QByteArray bus;
        int exitCode;
        QByteArray err;
    };
    // With the bus the second program ends with 0 and an empty error stream; without it, it ends
    // with 1 and exactly this message.
    const Case cases[] = {
        {"on the same bus: the first shows its window", address, 0, {}},
        {"without a bus: told why", {}, 1,
         "Another Kolvi process is using the library in " + library.toUtf8()
             + ". Quit it first, or choose another folder with --storage-root.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QProcess second;
        second.setProcessEnvironment(environment(temp, c.bus));
        second.start(QStringLiteral(KOLVI_BINARY), flags);
        ASSERT_TRUE(settle([&] { return second.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
        EXPECT_EQ(second.exitCode(), c.exitCode);
        EXPECT_EQ(second.readAllStandardError(), c.err);
        // The first has to survive each second start, as the next case needs it to go on holding
        // the library.
        EXPECT_EQ(first.state(), QProcess::Running);
    }

    // terminate() sends SIGTERM, whose default action would count as a crash exit, so a normal
    // exit with 0 means that the program handled the signal.
    first.terminate();
    ASSERT_TRUE(settle([&] { return first.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
}
