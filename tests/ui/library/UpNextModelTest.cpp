// The up-next card's model: which face the calendar's access and the
// dismissal flag choose, and the calls it lists with their timing.

#include "ViewModelFixture.h"

#include "UserDefaults.h"
#include "calendar/DesktopCalendarStore.h"
#include "library/UpNextModel.h"

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

class UpNextModelTest : public ViewModelFixture {
protected:
    void SetUp() override
    {
        ViewModelFixture::SetUp();
        UserDefaults::shared().setCalendarCardDismissed(false);
        calendar.setClock([this] { return now; });
        model.setCalendar(&calendar);
        model.setStore(store.get());
    }
    void TearDown() override { UserDefaults::shared().setCalendarCardDismissed(false); }

    CalendarEvent call(const char *title, double startsIn)
    {
        CalendarEvent event;
        event.source.provider = QStringLiteral("eventkit");
        event.source.recordID = QString::fromUtf8(title);
        event.title = QString::fromUtf8(title);
        event.start = now.addingSeconds(startsIn);
        return event;
    }

    DesktopCalendarStore calendar{false};
    UpNextModel model;
};

TEST_F(UpNextModelTest, NotAskedShowsTheConnectCardUntilPutAway)
{
    EXPECT_EQ(model.face(), QStringLiteral("connect"));
    model.dismiss();
    EXPECT_EQ(model.face(), QString());
    // Put away for good: a refusal later shows nothing either.
    calendar.setAccess(DesktopCalendarStore::Access::Denied);
    EXPECT_EQ(model.face(), QString());
}

TEST_F(UpNextModelTest, DeniedShowsTheNoticeAndGrantedCallsShowDespiteTheFlag)
{
    calendar.setAccess(DesktopCalendarStore::Access::Denied);
    EXPECT_EQ(model.face(), QStringLiteral("denied"));
    model.dismiss();
    EXPECT_EQ(model.face(), QString());
    calendar.setAccess(DesktopCalendarStore::Access::Granted);
    EXPECT_EQ(model.face(), QString()); // granted without calls: nothing
    calendar.setUpcoming({call("Standup", 300)});
    EXPECT_EQ(model.face(), QStringLiteral("list"));
}

TEST_F(UpNextModelTest, ListsTheFirstThreeCallsWithTheirTiming)
{
    calendar.setAccess(DesktopCalendarStore::Access::Granted);
    calendar.setUpcoming({call("A", -30), call("B", 600), call("C", 601), call("D", 7200), call("E", 9000)});
    const QVariantList calls = model.calls();
    ASSERT_EQ(calls.size(), 3);
    const QStringList expected[] = {{QStringLiteral("A"), QStringLiteral("now"), QStringLiteral("NOW")},
                                    {QStringLiteral("B"), QStringLiteral("soon"), QStringLiteral("IN 10 MIN")},
                                    {QStringLiteral("C"), QStringLiteral("later"), QString()}};
    for (int i = 0; i < 3; ++i) {
        const QVariantMap row = calls.at(i).toMap();
        EXPECT_EQ(row.value(QStringLiteral("title")).toString(), expected[i].at(0));
        EXPECT_EQ(row.value(QStringLiteral("timing")).toString(), expected[i].at(1));
        EXPECT_EQ(row.value(QStringLiteral("tag")).toString(), expected[i].at(2));
    }
}

TEST_F(UpNextModelTest, RecordIsOffWhileRecordingOrBusy)
{
    EXPECT_TRUE(model.canRecord());
    store->setBusy(true);
    EXPECT_FALSE(model.canRecord());
    store->setBusy(false);
    store->setRecording(true);
    EXPECT_FALSE(model.canRecord());
}

} // namespace
