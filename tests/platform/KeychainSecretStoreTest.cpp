// Against the private keyring of scripts/with-test-keyring (scripts/test
// starts it); skipped without one, so it never meets a real keyring.

#include "KeychainSecretStore.h"
#include "base/Uuid.h"

#include <QCoroTask>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <optional>

using namespace kolvi;

namespace {

// Points this process's session bus at the test keyring's; false without one.
bool useTestKeyring()
{
    const char *bus = std::getenv("KOLVI_TEST_KEYRING_BUS");
    if (!bus || !*bus)
        return false;
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    return true;
}

template <class T>
T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

} // namespace

TEST(KeychainSecretStore, StoresReplacesAndReadsASecretInTheKeyring)
{
    if (!useTestKeyring())
        GTEST_SKIP() << "no test keyring (run under scripts/with-test-keyring)";
    KeychainSecretStore keyring;
    const QString service = QStringLiteral("org.vellora.composio");
    const QString account = QStringLiteral("test-") + uuidText(newUuid()); // each run its own entry

    std::optional<QByteArray> read;
    ASSERT_NO_THROW(read = run(keyring.read(service, account)));
    EXPECT_FALSE(read); // nothing stored yet is no failure

    const QString first = QStringLiteral("sk-\u00E9t\u00E9 \U0001F511 1");
    ASSERT_NO_THROW(QCoro::waitFor(keyring.write(service, account, first)));
    EXPECT_EQ(run(keyring.read(service, account)), first.toUtf8());

    ASSERT_NO_THROW(QCoro::waitFor(keyring.write(service, account, QStringLiteral("sk-2"))));
    EXPECT_EQ(run(keyring.read(service, account)), QByteArray("sk-2"));
    EXPECT_FALSE(run(keyring.read(service, account + QStringLiteral("-other"))));
}
