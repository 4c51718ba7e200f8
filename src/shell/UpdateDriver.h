#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace kolvi {

// An update framework under the Updater: it checks a feed, downloads,
// verifies, installs and relaunches, and asks its delegate (the Updater)
// before a check and before the relaunch. The product has none (a packaged
// Linux application is updated by its package manager and never replaces
// itself); tests use FakeUpdateDriver.
class UpdateDriver : public QObject {
    Q_OBJECT

public:
    enum class CheckKind {
        Scheduled,   // the framework's own background check
        Requested,   // a check the user started
        Information, // a check for update information only
    };

    // One update the framework found: its version for people and its build
    // version.
    struct Item {
        QString displayVersion;
        QString version;
    };

    // Why a check was refused.
    struct Refusal {
        QString domain;
        int code = 0;
        QString description;
        friend bool operator==(const Refusal &, const Refusal &) = default;
    };

    // What the framework asks of and tells its delegate, in the order it does.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        // Nothing when the check may run; else the refusal.
        virtual std::optional<Refusal> mayPerformCheck(CheckKind kind) = 0;
        // True holds the relaunch: the framework waits until `relaunch` is
        // called (it may never be).
        virtual bool shouldPostponeRelaunch(const Item &item, std::function<void()> relaunch) = 0;
        virtual void didFindValidUpdate(const Item &item) = 0;
        virtual void didNotFindUpdate() = 0;
        virtual void didDownloadUpdate(const Item &item) = 0;
        virtual void didExtractUpdate(const Item &item) = 0;
        virtual void willInstallUpdate(const Item &item) = 0;
        virtual void didAbort(const QString &description) = 0;
    };

    using QObject::QObject;

    // Starts the framework with its delegate.
    virtual void start(Delegate *delegate) = 0;
    // Whether a check can start now; announced by canCheckForUpdatesChanged.
    virtual bool canCheckForUpdates() const = 0;
    // A check in the background, as a scheduled one runs.
    virtual void checkForUpdatesInBackground() = 0;
    // A check the user asked for.
    virtual void checkForUpdates() = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);
};

} // namespace kolvi
