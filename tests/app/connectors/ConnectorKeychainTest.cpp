/*
 * Checks that one connector key survives a save and a read, and that keyring errors become the
 * expected messages. Two tests run ConnectorKeychain through settle() against a FakeSecretStore,
 * whose entries and failure codes they set and inspect directly. The last repeats the round trip
 * through KeychainSecretStore and runs only when the environment names a test bus.
 */
#include "FakeSecretStore.h"
#include "KeychainSecretStore.h"
#include "Settle.h"
#include "connectors/ConnectorKeychain.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

// The one place where a saved key must land. The tests look it up and overwrite it directly, so a
// changed name in ConnectorKeychain shows up here as a missing value.
const FakeSecretStore::Entry entry{QStringLiteral("org.vellora.composio"), QStringLiteral("project-api-key")};

} // namespace

TEST(ConnectorKeychain, ReadsNothingUntilAKeyIsSavedAndThenTheLastKey)
{
    const auto keyring = std::make_shared<FakeSecretStore>();
    // The outer optional says whether the read succeeded and the inner one whether there is a key.
    // std::in_place builds a full outer optional around an empty inner one, so "no key yet" is a
    // success.
    EXPECT_EQ(settle(ConnectorKeychain::read(keyring)).value, std::optional<std::optional<QString>>(std::in_place));
    // The accents and the space in the first key test the text encoding, and the second key must
    // replace the first instead of adding an entry.
    for (const QString &key : {QStringLiteral("sk-\u00E9t\u00E9 1"), QStringLiteral("sk-2")}) {
        ASSERT_FALSE(settle(ConnectorKeychain::save(keyring, key)).failure());
        EXPECT_EQ(settle(ConnectorKeychain::read(keyring)).value, std::optional(std::optional(key)));
    }
    EXPECT_EQ(keyring->entries.size(), 1);
    EXPECT_EQ(keyring->entries.value(entry), QByteArray("sk-2"));

    // Bytes another program stored that are not UTF-8 text are no key.
    keyring->entries.insert(entry, QByteArray("\xff\xfe", 2));
    EXPECT_EQ(settle(ConnectorKeychain::read(keyring)).value, std::optional<std::optional<QString>>(std::in_place));
}

TEST(ConnectorKeychain, FailuresNameTheKeyringsCode)
{
    const auto keyring = std::make_shared<FakeSecretStore>();
    keyring->readFailure = 4;
    EXPECT_EQ(settle(ConnectorKeychain::read(keyring)).failure(),
              QStringLiteral("Could not read the Composio key from the keyring (4)."));
    // A save also fails on the read code, so it consults the keyring before it writes.
    EXPECT_EQ(settle(ConnectorKeychain::save(keyring, QStringLiteral("k"))).failure(),
              QStringLiteral("Could not update the Composio key (4)."));

    keyring->readFailure.reset();
    keyring->writeFailure = 5;
    EXPECT_EQ(settle(ConnectorKeychain::save(keyring, QStringLiteral("k"))).failure(),
              QStringLiteral("Could not save the Composio key in the keyring (5)."));
    // With a key already present, the same write failure is worded "update" instead of "save", and
    // the old key must survive it.
    keyring->entries.insert(entry, "old");
    EXPECT_EQ(settle(ConnectorKeychain::save(keyring, QStringLiteral("k"))).failure(),
              QStringLiteral("Could not update the Composio key (5)."));
    EXPECT_EQ(keyring->entries.value(entry), QByteArray("old"));
}

// Against the private keyring of scripts/with-test-keyring (scripts/test
// starts it); skipped without one, so it never meets a real keyring.
TEST(ConnectorKeychain, TheKeyIsKeptInTheDesktopKeyring)
{
    const char *bus = std::getenv("KOLVI_TEST_KEYRING_BUS");
    if (!bus || !*bus)
        GTEST_SKIP() << "no test keyring (run under scripts/with-test-keyring)";
    // The session bus address is read when the process connects, so it has to be set before the
    // store is first used.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    const auto keyring = std::make_shared<KeychainSecretStore>();
    for (const QString &key : {QStringLiteral("sk-first"), QStringLiteral("sk-\u00E9-second")}) {
        const auto saved = settle(ConnectorKeychain::save(keyring, key));
        ASSERT_FALSE(saved.error) << saved.failure()->toStdString();
        EXPECT_EQ(settle(ConnectorKeychain::read(keyring)).value, std::optional(std::optional(key)));
    }
}
