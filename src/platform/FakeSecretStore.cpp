/*
 * Serves secrets from a hash keyed by service and account, with failures thrown out of the
 * coroutine to whoever awaits it.
 */
#include "FakeSecretStore.h"

#include <QCoroTimer>

namespace kolvi {

QCoro::Task<std::optional<QByteArray>> FakeSecretStore::read(QString service, QString account)
{
    ++reads;
    if (readFailure)
        throw SecretStoreFailure(*readFailure, QStringLiteral("The test keyring refused to read."));
    const auto found = entries.constFind(Entry(service, account));
    if (found == entries.cend())
        co_return std::nullopt;
    co_return *found;
}

QCoro::Task<void> FakeSecretStore::write(QString service, QString account, QString secret)
{
    ++writes;
    if (writeDelay.count() > 0)
        co_await QCoro::sleepFor(writeDelay);
    // Checked after the delay, so a failure set during the wait still stops the write and leaves
    // the old entry untouched.
    if (writeFailure)
        throw SecretStoreFailure(*writeFailure, QStringLiteral("The test keyring refused to write."));
    entries.insert(Entry(service, account), secret.toUtf8());
}

} // namespace kolvi
