#pragma once

#include "base/Failure.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace kolvi {

// A keyring operation that did not succeed. `code` is the keyring's own
// error number; the message is its description, for logs of developers
// only (never a secret).
class SecretStoreFailure : public Failure {
public:
    SecretStoreFailure(int code, QString message);

    int code() const noexcept { return m_code; }

private:
    int m_code;
};

// The desktop's keyring: secrets stored encrypted under a service and an
// account name. Operations may wait for the keyring (or for the user, when
// the keyring asks to be unlocked); they run on the main thread.
class SecretStore {
public:
    virtual ~SecretStore();

    // The secret's bytes as stored, or nothing when there is no such entry
    // (not a failure). Throws SecretStoreFailure.
    virtual QCoro::Task<std::optional<QByteArray>> read(QString service, QString account) = 0;

    // Stores the text (as UTF-8), creating the entry or replacing its
    // secret. Throws SecretStoreFailure.
    virtual QCoro::Task<void> write(QString service, QString account, QString secret) = 0;
};

} // namespace kolvi
