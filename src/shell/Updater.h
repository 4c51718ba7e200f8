#pragma once

#include "UpdateDriver.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace kolvi {

class MeetingStore;

// Keeps application updates from disturbing a recording: while the meeting
// store records or is busy, a scheduled check is refused and remembered, and
// the relaunch into a downloaded update is held; both run as soon as the
// store is idle again. Without a driver (the product) updates are
// unavailable: both flags stay false, nothing is logged and watch() does
// nothing. Logs to the category "<app id>.updates" ("Vellora.updates"
// without an app id). Main thread.
class Updater : public QObject, private UpdateDriver::Delegate {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool isAvailable READ isAvailable CONSTANT)
    Q_PROPERTY(bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates WRITE
                   setAutomaticallyChecksForUpdates NOTIFY automaticallyChecksForUpdatesChanged)

public:
    static inline const QString errorDomain = QStringLiteral("Vellora.Updater");
    static inline const QString refusalText =
        QStringLiteral("Updates wait until the recording and its transcript are finished.");

    explicit Updater(std::unique_ptr<UpdateDriver> driver = nullptr, QObject *parent = nullptr);
    ~Updater() override;

    bool canCheckForUpdates() const noexcept { return m_canCheckForUpdates; }
    bool isAvailable() const noexcept { return m_driver != nullptr; }
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);

    // Follows the store's recording and busy flags from now on, replacing an
    // earlier store; the current pair arrives soon after, from the event loop.
    void watch(MeetingStore *store);
    // A check the user asked for; nothing without a driver.
    Q_INVOKABLE void checkForUpdates();

    const QLoggingCategory &logCategory() const { return *m_log; }

Q_SIGNALS:
    void canCheckForUpdatesChanged();
    void automaticallyChecksForUpdatesChanged();

private:
    void update(bool recording, bool busy);
    void deliverFlags();

    std::optional<UpdateDriver::Refusal> mayPerformCheck(UpdateDriver::CheckKind kind) override;
    bool shouldPostponeRelaunch(const UpdateDriver::Item &item, std::function<void()> relaunch) override;
    void didFindValidUpdate(const UpdateDriver::Item &item) override;
    void didNotFindUpdate() override;
    void didDownloadUpdate(const UpdateDriver::Item &item) override;
    void didExtractUpdate(const UpdateDriver::Item &item) override;
    void willInstallUpdate(const UpdateDriver::Item &item) override;
    void didAbort(const QString &description) override;

    bool m_canCheckForUpdates = false;
    std::unique_ptr<UpdateDriver> m_driver;
    QByteArray m_logName;
    std::unique_ptr<QLoggingCategory> m_log;
    QPointer<MeetingStore> m_store;
    QList<QMetaObject::Connection> m_storeObserver;
    bool m_recording = false;
    bool m_busy = false;
    std::function<void()> m_heldRelaunch;
    bool m_checkSkipped = false;
};

} // namespace kolvi
