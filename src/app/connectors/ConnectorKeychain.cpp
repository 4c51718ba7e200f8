/*
 * Reads and writes one keyring entry under a fixed service and account, turning each
 * SecretStoreFailure into a ConnectorFailure whose text carries the code.
 */
#include "connectors/ConnectorKeychain.h"

#include "PlatformTexts.h"
#include "connectors/ConnectorFailure.h"

#include <QStringDecoder>

namespace kolvi::ConnectorKeychain {
namespace {

ConnectorFailure updateFailure(int code)
{
    return ConnectorFailure(QStringLiteral("Could not update the Composio key (%1).").arg(code));
}

} // namespace

QCoro::Task<std::optional<QString>> read(std::shared_ptr<SecretStore> keyring)
{
    std::optional<QByteArray> bytes;
    try {
        bytes = co_await keyring->read(service, account);
    } catch (const SecretStoreFailure &failure) {
        throw ConnectorFailure(platformText(PlatformText::ConnectorKeyUnreadable, failure.code()));
    }
    if (!bytes)
        co_return std::nullopt;
    // Stateless decoding treats bytes that stop in the middle of a character as an error, instead
    // of holding them back for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString key = decoder(*bytes);
    if (decoder.hasError())
        co_return std::nullopt;
    co_return key;
}

QCoro::Task<void> save(std::shared_ptr<SecretStore> keyring, QString key)
{
    // The keyring stores in one step whether or not the entry exists; it is
    // asked first so that a failure names what was attempted.
    bool exists = true;
    try {
        exists = (co_await keyring->read(service, account)).has_value();
    } catch (const SecretStoreFailure &failure) {
        throw updateFailure(failure.code());
    }
    try {
        // What the first read found decides only the wording of a failure here: an existing entry
        // gives the update text, a missing one the not-saved text. If that read itself failed,
        // this write is not reached.
        co_await keyring->write(service, account, key);
    } catch (const SecretStoreFailure &failure) {
        if (exists)
            throw updateFailure(failure.code());
        throw ConnectorFailure(platformText(PlatformText::ConnectorKeyNotSaved, failure.code()));
    }
}

} // namespace kolvi::ConnectorKeychain
