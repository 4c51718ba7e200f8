#pragma once

#include "ViewModelFixture.h"

#include "UserDefaults.h"
#include "calendar/DesktopCalendarStore.h"
#include "store/RecordingFixture.h"

#include <memory>

namespace kolvi::testing {

// What the up-next card records through: a store whose recorders are fakes
// and no speech engine, the record toggle over it, a calendar store in
// memory on a clock of the test's, and calls to list in it.
class UpNextFixture : public RecordingFixture {
protected:
    void SetUp() override
    {
        RecordingFixture::SetUp();
        engineUp = false;
        UserDefaults::shared().setCalendarCardDismissed(false);
        calendar.setClock([this] { return clock; });
        calendar.setAccess(DesktopCalendarStore::Access::Granted);
    }

    // The store on the library as it is by now, and the toggle.
    void openStore()
    {
        store = openRecording();
        coordinator = std::make_unique<RecordingCoordinator>(*store, engines, router);
    }

    // A call of the desktop's calendar that starts `startsIn` seconds from
    // the clock's now.
    CalendarEvent call(const char *title, double startsIn, double lasts) const
    {
        CalendarEvent event;
        event.source = MeetingSource(QStringLiteral("eventkit"), QStringLiteral("local"), QStringLiteral("work"),
                                     QString::fromUtf8(title), std::nullopt, std::nullopt, std::nullopt, false);
        event.title = QString::fromUtf8(title);
        event.start = clock.addingSeconds(startsIn);
        event.end = clock.addingSeconds(startsIn + lasts);
        return event;
    }

    Timestamp clock = Timestamp(800'000'000.0);
    DesktopCalendarStore calendar{false};
    IdleRecordingEngines engines;
    AppRouter router;
    std::unique_ptr<MeetingStore> store;
    std::unique_ptr<RecordingCoordinator> coordinator;
};

} // namespace kolvi::testing
