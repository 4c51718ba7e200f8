#pragma once

#include "SecretStore.h"

#include <QHash>
#include <QPair>

#include <chrono>

namespace kolvi {

// A keyring in memory for tests: entries a test can look at, and failures
// it can arrange.
class FakeSecretStore final : public SecretStore {
public:
    using Entry = QPair<QString, QString>; // service, account

    QHash<Entry, QByteArray> entries;
    // When set, every read (or write) fails with this code.
    std::optional<int> readFailure;
    std::optional<int> writeFailure;
    int reads = 0;
    int writes = 0;
    // How long a write takes, as a keyring daemon's answer does.
    std::chrono::milliseconds writeDelay{0};

    QCoro::Task<std::optional<QByteArray>> read(QString service, QString account) override;
    QCoro::Task<void> write(QString service, QString account, QString secret) override;
};

} // namespace kolvi
