#pragma once

#include "store/StoreFixture.h"

#include "AppRouter.h"
#include "engines/EngineSupervisor.h"
#include "store/RecordingCoordinator.h"

#include <memory>

namespace kolvi::testing {

// Engines a toggle may ask for without anything starting.
class IdleRecordingEngines final : public RecordingEngines {
public:
    QCoro::Task<std::optional<QString>> prepareForRecording() override { co_return std::nullopt; }
    void recordingEnded() override {}
};

// The state objects a view model is built over: a store on a temporary
// library, an engine supervisor that starts nothing, the router and the
// record toggle.
class ViewModelFixture : public StoreFixture {
protected:
    void SetUp() override
    {
        store = open();
        engines = std::make_unique<EngineSupervisor>(EngineSupervisor::Options{});
        coordinator = std::make_unique<RecordingCoordinator>(*store, recordingEngines, router);
    }

    // Makes the store look as if a recording of `meeting` runs since `since`.
    void fakeRecording(const QUuid &meeting, Timestamp since)
    {
        store->setSelectedID(meeting);
        store->setRecordingID(meeting);
        store->setRecordingStartedAt(since);
        store->setRecording(true);
    }

    std::unique_ptr<MeetingStore> store;
    std::unique_ptr<EngineSupervisor> engines;
    AppRouter router;
    IdleRecordingEngines recordingEngines;
    std::unique_ptr<RecordingCoordinator> coordinator;
};

} // namespace kolvi::testing
