#pragma once

#include "SecretStore.h"

#include <chrono>

namespace kolvi {

// The Secret Service keyring (GNOME Keyring, KWallet and the like) through
// qtkeychain. Never falls back to a plain file. Error codes are qtkeychain's
// (1 no such entry, 3 or 4 access denied, 5 no keyring available, 7 other).
class KeychainSecretStore final : public SecretStore {
public:
    // How long an operation may wait for the keyring, the user's unlock
    // prompt included.
    static constexpr std::chrono::seconds timeout{120};

    QCoro::Task<std::optional<QByteArray>> read(QString service, QString account) override;
    QCoro::Task<void> write(QString service, QString account, QString secret) override;
};

} // namespace kolvi
