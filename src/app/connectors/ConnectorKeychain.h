#pragma once

#include "SecretStore.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace kolvi::ConnectorKeychain {

// The one keyring entry the connectors own: the user's connector service
// project key, as UTF-8 text. It is read, replaced or created, never deleted.
inline const QString service = QStringLiteral("org.vellora.composio");
inline const QString account = QStringLiteral("project-api-key");

// The stored key, or nothing when none was saved yet (or the stored bytes
// are not UTF-8 text). Throws ConnectorFailure "Could not read the Composio
// key from the keyring (code)." for any failure of the keyring.
QCoro::Task<std::optional<QString>> read(std::shared_ptr<SecretStore> keyring);

// Stores the key unchanged (trimming is the caller's business). Throws
// ConnectorFailure "Could not update the Composio key (code)." when a key
// was there or the keyring could not tell, else "Could not save the
// Composio key in the keyring (code).".
QCoro::Task<void> save(std::shared_ptr<SecretStore> keyring, QString key);

} // namespace kolvi::ConnectorKeychain
