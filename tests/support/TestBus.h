#pragma once

// The private session bus of scripts/with-test-keyring (scripts/test starts
// it), for tests that put stand-in services on a bus. Tests skip without it,
// so they never meet the user's own session bus.

#include <QDBusConnection>
#include <QString>
#include <QtGlobal>

namespace kolvi::testing {

// The test bus's address, or empty when there is none.
inline QString testBusAddress()
{
    return qEnvironmentVariable("KOLVI_TEST_BUS");
}

// A client connection of its own to the test bus, under this name; the test
// disconnects it by the name when done.
inline QDBusConnection connectToTestBus(const QString &name)
{
    return QDBusConnection::connectToBus(testBusAddress(), name);
}

} // namespace kolvi::testing
