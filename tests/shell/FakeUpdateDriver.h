#pragma once

#include "UpdateDriver.h"

#include <functional>
#include <optional>

namespace kolvi::testing {

// An update framework a test drives: it asks the delegate what a real one
// would, when told to, and records the calls made to it.
class FakeUpdateDriver final : public UpdateDriver {
public:
    Delegate *delegate = nullptr;
    bool canCheck = true;
    bool automatic = true;
    int backgroundChecks = 0;
    int userChecks = 0;

    void start(Delegate *d) override { delegate = d; }
    bool canCheckForUpdates() const override { return canCheck; }
    void checkForUpdatesInBackground() override { ++backgroundChecks; }
    void checkForUpdates() override { ++userChecks; }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override { automatic = on; }

    void setCanCheck(bool value)
    {
        canCheck = value;
        Q_EMIT canCheckForUpdatesChanged(value);
    }
    // The framework's own question before a check of this kind.
    std::optional<Refusal> askCheck(CheckKind kind) { return delegate->mayPerformCheck(kind); }
    // The framework's question before relaunching into `item`; `relaunched`
    // counts the calls of the continuation it hands over.
    bool askRelaunch(const Item &item, int &relaunched)
    {
        return delegate->shouldPostponeRelaunch(item, [&relaunched] { ++relaunched; });
    }
};

} // namespace kolvi::testing
