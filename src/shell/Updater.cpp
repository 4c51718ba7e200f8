/*
 * Answers the update driver from a cached pair of flags, so a check or a relaunch is decided
 * without asking the meeting store at that moment. The pair travels from the store's change
 * signals through queued calls to deliverFlags(), which reads both flags and hands them to
 * update(). When mayPerformCheck() or shouldPostponeRelaunch() holds something back, it leaves a
 * mark in a member, and the first update() that finds both flags false acts on it. The remaining
 * delegate methods only write to the log.
 */
#include "Updater.h"

#include "AppIdentity.h"
#include "UpdatePolicy.h"
#include "store/MeetingStore.h"

namespace kolvi {

namespace {
QByteArray categoryName()
{
    const QString identifier = AppIdentity::applicationId();
    return (identifier.isEmpty() ? QStringLiteral("Vellora") : identifier).toUtf8() + ".updates";
}
} // namespace

// QLoggingCategory keeps the name pointer it is given, not a copy. m_logName must therefore stay
// declared before m_log, so that it is built first and destroyed last, and must not be changed
// afterwards.
Updater::Updater(std::unique_ptr<UpdateDriver> driver, QObject *parent)
    : QObject(parent), m_driver(std::move(driver)), m_logName(categoryName()),
      m_log(std::make_unique<QLoggingCategory>(m_logName.constData()))
{
    if (!m_driver)
        return;
    connect(m_driver.get(), &UpdateDriver::canCheckForUpdatesChanged, this, [this](bool canCheck) {
        if (canCheck == m_canCheckForUpdates)
            return;
        m_canCheckForUpdates = canCheck;
        Q_EMIT canCheckForUpdatesChanged();
    });
    // Connected before start(), so a change signalled during start() is caught; the read
    // afterwards picks up a state that was set without a signal.
    m_driver->start(this);
    m_canCheckForUpdates = m_driver->canCheckForUpdates();
}

Updater::~Updater()
{
    // The driver goes first: nothing may call back into a half-destroyed
    // delegate.
    m_driver.reset();
}

bool Updater::automaticallyChecksForUpdates() const
{
    return m_driver && m_driver->automaticallyChecksForUpdates();
}

void Updater::setAutomaticallyChecksForUpdates(bool on)
{
    if (!m_driver || m_driver->automaticallyChecksForUpdates() == on)
        return;
    m_driver->setAutomaticallyChecksForUpdates(on);
    Q_EMIT automaticallyChecksForUpdatesChanged();
}

void Updater::checkForUpdates()
{
    if (m_driver)
        m_driver->checkForUpdates();
}

void Updater::watch(MeetingStore *store)
{
    if (!isAvailable())
        return;
    for (const QMetaObject::Connection &connection : std::as_const(m_storeObserver))
        disconnect(connection);
    m_storeObserver.clear();
    m_store = store;
    if (!store)
        return;
    // Queued, so both flags are read after the store has finished its change. If one call cleared
    // recording and then set busy, a direct connection would see false/false in between and
    // release a held relaunch too early.
    m_storeObserver.append(
        connect(store, &MeetingStore::recordingChanged, this, &Updater::deliverFlags, Qt::QueuedConnection));
    m_storeObserver.append(
        connect(store, &MeetingStore::busyChanged, this, &Updater::deliverFlags, Qt::QueuedConnection));
    QMetaObject::invokeMethod(this, &Updater::deliverFlags, Qt::QueuedConnection);
}

void Updater::deliverFlags()
{
    // A call queued earlier can arrive after the store is gone, when the guarded pointer is null,
    // or after a replacement, when the new store is read.
    if (m_store)
        update(m_store->recording(), m_store->busy());
}

void Updater::update(bool recording, bool busy)
{
    // Stored before anything runs below, because a check started there may come back through
    // mayPerformCheck(), which reads these members.
    m_recording = recording;
    m_busy = busy;
    const bool idle = UpdatePolicy::mayProceed(UpdatePolicy::Moment::Relaunch, recording, busy);
    if (m_heldRelaunch && idle) {
        // Emptied before the call, so an update() nested inside the relaunch cannot run it a
        // second time.
        const std::function<void()> relaunch = std::exchange(m_heldRelaunch, nullptr);
        qCInfo(*m_log, "Recording finished; relaunching into the update");
        relaunch();
    }
    // Tests the members again instead of reusing idle, as the relaunch may have led to another
    // update(). The mark is cleared before the check starts, so a new refusal during it is kept.
    if (m_checkSkipped && UpdatePolicy::mayProceed(UpdatePolicy::Moment::ScheduledCheck, m_recording, m_busy)) {
        m_checkSkipped = false;
        qCInfo(*m_log, "Recording finished; running the skipped update check");
        if (m_driver)
            m_driver->checkForUpdatesInBackground();
    }
}

std::optional<UpdateDriver::Refusal> Updater::mayPerformCheck(UpdateDriver::CheckKind kind)
{
    if (kind == UpdateDriver::CheckKind::Scheduled
        && !UpdatePolicy::mayProceed(UpdatePolicy::Moment::ScheduledCheck, m_recording, m_busy)) {
        // A mark, not a count: three checks refused during one recording lead to one background
        // check afterwards.
        m_checkSkipped = true;
        qCInfo(*m_log, "Skipping a scheduled update check during a recording");
        return UpdateDriver::Refusal{errorDomain, 1, refusalText};
    }
    return std::nullopt;
}

bool Updater::shouldPostponeRelaunch(const UpdateDriver::Item &item, std::function<void()> relaunch)
{
    if (UpdatePolicy::mayProceed(UpdatePolicy::Moment::Relaunch, m_recording, m_busy))
        return false;
    qCInfo(*m_log, "Holding the update to %s until the recording is finished",
           qUtf8Printable(item.displayVersion));
    // A continuation held from before is dropped without being called.
    m_heldRelaunch = std::move(relaunch);
    return true;
}

void Updater::didFindValidUpdate(const UpdateDriver::Item &item)
{
    qCInfo(*m_log, "Found update %s (%s)", qUtf8Printable(item.displayVersion), qUtf8Printable(item.version));
}

void Updater::didNotFindUpdate()
{
    qCInfo(*m_log, "No update available");
}

void Updater::didDownloadUpdate(const UpdateDriver::Item &item)
{
    qCInfo(*m_log, "Downloaded update %s", qUtf8Printable(item.version));
}

void Updater::didExtractUpdate(const UpdateDriver::Item &item)
{
    qCInfo(*m_log, "Verified and extracted update %s", qUtf8Printable(item.version));
}

void Updater::willInstallUpdate(const UpdateDriver::Item &item)
{
    qCInfo(*m_log, "Installing update %s", qUtf8Printable(item.version));
}

void Updater::didAbort(const QString &description)
{
    qCCritical(*m_log, "Update stopped: %s", qUtf8Printable(description));
}

} // namespace kolvi
