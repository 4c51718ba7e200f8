// The wake-up from logind, played by its stand-in on the private bus of
// scripts/with-test-keyring (scripts/test starts it); skipped without one.

#include "BusSignals.h"
#include "SystemWallClock.h"
#include "TestBus.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>

using namespace kolvi;

namespace {

TEST(SystemWallClock, AWakeUpAnnouncedByLogindIsAJumpAndNoOneElsesIs)
{
    if (kolvi::testing::testBusAddress().isEmpty())
        GTEST_SKIP() << "no test bus (run under scripts/with-test-keyring)";
    standin::LoginManagerStandIn logind(kolvi::testing::testBusAddress());
    ASSERT_TRUE(logind.start());
    const QString clientName = QStringLiteral("kolvi-test-wall-clock");
    {
        SystemWallClock clock(kolvi::testing::connectToTestBus(clientName), std::chrono::hours(1));
        QSignalSpy jumps(&clock, &WallClock::jumped);

        // Another program pretends the computer woke up; logind says it goes
        // to sleep, then that it woke.
        standin::sendSignalAsAnotherProgram(kolvi::testing::testBusAddress(), QStringLiteral("/org/freedesktop/login1"),
                                            QStringLiteral("org.freedesktop.login1.Manager"),
                                            QStringLiteral("PrepareForSleep"), {false});
        logind.prepareForSleep(true);
        logind.prepareForSleep(false);
        ASSERT_TRUE(jumps.wait(10'000));
        QCoreApplication::processEvents();
        EXPECT_EQ(jumps.size(), 1);
    }
    QDBusConnection::disconnectFromBus(clientName);
}

} // namespace
