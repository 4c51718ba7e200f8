/*
 * Runs one qtkeychain job per operation and awaits its end in a coroutine. Each method sets up a
 * job, hands it to a JobRun that owns it from then on, and reads its outcome after run() returns.
 * Failures, a timeout included, leave as SecretStoreFailure; for read(), a missing entry is an
 * ordinary empty result.
 */
#include "KeychainSecretStore.h"

#include "base/SignalWait.h"

#include <QPointer>

#include <qt6keychain/keychain.h>

#include <memory>

namespace kolvi {
namespace {

// Runs a started-to-be job to its end: the job is told to start only once
// its end can no longer be missed, and is deleted from the event loop (it
// may still be emitting finished() when the waiter resumes).
class JobRun {
public:
    explicit JobRun(QKeychain::Job *job)
        : m_job(job)
    {
        // Otherwise the job would delete itself after finishing, and the callers still read its
        // error and data once run() has returned.
        m_job->setAutoDelete(false);
        m_job->setInsecureFallback(false);
        // Shared with the lambda, so the flag stays valid for as long as either side holds it.
        m_done = std::make_shared<bool>(false);
        m_connection = QObject::connect(m_job, &QKeychain::Job::finished, m_job, [done = m_done] { *done = true; });
    }
    ~JobRun()
    {
        QObject::disconnect(m_connection);
        if (m_job)
            m_job->deleteLater();
    }
    JobRun(const JobRun &) = delete;
    JobRun &operator=(const JobRun &) = delete;

    QCoro::Task<void> run()
    {
        m_job->start();
        // A job may finish inside start(), before anyone waits for the signal. Without the flag,
        // the wait below would then last until the timeout.
        if (!*m_done) {
            const bool finished = co_await SignalWait(
                m_job.data(), &QKeychain::Job::finished,
                std::chrono::duration_cast<std::chrono::milliseconds>(KeychainSecretStore::timeout));
            if (!finished)
                throw SecretStoreFailure(QKeychain::OtherError, QStringLiteral("The keyring did not answer in time."));
        }
    }

    QKeychain::Job &job() { return *m_job; }

private:
    QPointer<QKeychain::Job> m_job;
    std::shared_ptr<bool> m_done;
    QMetaObject::Connection m_connection;
};

} // namespace

QCoro::Task<std::optional<QByteArray>> KeychainSecretStore::read(QString service, QString account)
{
    auto *job = new QKeychain::ReadPasswordJob(service);
    job->setKey(account);
    // Lives in the coroutine's frame, so the job is released on return and on a throw alike.
    JobRun run(job);
    co_await run.run();
    switch (job->error()) {
    case QKeychain::NoError: co_return job->binaryData();
    case QKeychain::EntryNotFound: co_return std::nullopt;
    default: throw SecretStoreFailure(job->error(), job->errorString());
    }
}

QCoro::Task<void> KeychainSecretStore::write(QString service, QString account, QString secret)
{
    auto *job = new QKeychain::WritePasswordJob(service);
    job->setKey(account);
    job->setTextData(secret);
    JobRun run(job);
    co_await run.run();
    if (job->error() != QKeychain::NoError)
        throw SecretStoreFailure(job->error(), job->errorString());
}

} // namespace kolvi
