// The up-next card's buttons on the library page, pressed as a user presses
// them (offscreen): "Connect calendar" asks the calendar service, a call's
// "Record" records that call, and "Record" is off while a recording runs or
// the store is busy.

#include "LibraryPageWindow.h"
#include "QuickClicks.h"
#include "UpNextFixture.h"

#include "AppSettings.h"
#include "FakeCalendarBackend.h"
#include "FixedAppearanceSource.h"
#include "QmlModules.h"
#include "Theme.h"
#include "store/UndoManager.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

// The library page over a library of one meeting, with a calendar store of
// the test's choosing.
class UpNextViewTest : public UpNextFixture {
protected:
    // The meeting is saved before openStore(), so the store opens with exactly one meeting, and a
    // later count of one shows that nothing was added.
    void SetUp() override
    {
        UpNextFixture::SetUp();
        // The setting outlives a single test. It is removed here and again in TearDown(), because
        // a remembered answer would keep a calendar store from starting at NotAsked.
        AppSettings::open()->remove(QStringLiteral("CalendarAccess"));
        saved(QStringLiteral("Weekly sync"), clock.secondsSinceReference() - 7200);
        openStore();
    }

    void TearDown() override
    {
        // The page holds plain pointers to the store, router, coordinator and undo manager handed
        // over in show(), so the engine goes while they still exist.
        qml.reset();
        AppSettings::open()->remove(QStringLiteral("CalendarAccess"));
    }

    // Loads the page with the given calendar store and waits until it can be clicked. A failed
    // ASSERT only leaves this method, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop before
    // they use a null root.
    void show(DesktopCalendarStore &calendarStore)
    {
        qml = std::make_unique<QQmlApplicationEngine>();
        useQmlModules(*qml);
        Theme::useAppearance(*qml, &appearance);
        const QVariantMap host{{QStringLiteral("store"), QVariant::fromValue<QObject *>(store.get())},
                               {QStringLiteral("router"), QVariant::fromValue<QObject *>(&router)},
                               {QStringLiteral("undoManager"), QVariant::fromValue<QObject *>(&undo)},
                               {QStringLiteral("recorder"), QVariant::fromValue<QObject *>(coordinator.get())},
                               {QStringLiteral("calendar"), QVariant::fromValue<QObject *>(&calendarStore)}};
        // Initial properties apply to the root object while it is created, so they have to be set
        // before loadData().
        qml->setInitialProperties({{QStringLiteral("host"), host}});
        qml->loadData(libraryPageWindow);
        ASSERT_FALSE(qml->rootObjects().isEmpty());
        root = qobject_cast<QQuickWindow *>(qml->rootObjects().first());
        ASSERT_TRUE(root);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root));
    }

    // The card's buttons of this name on screen, from the top.
    QList<QQuickItem *> shown(const QString &name) const
    {
        // Buttons that are hidden or have no width are dropped, so the size of the result is the
        // number of buttons a user could press.
        QList<QQuickItem *> found;
        for (QQuickItem *item : findItems(root->contentItem(), name))
            if (item->isVisible() && item->width() > 0)
                found.append(item);
        // Each button's own y is relative to its parent, so the order comes from scene
        // coordinates. Index 1 is then the second call from the top.
        std::sort(found.begin(), found.end(), [](const QQuickItem *a, const QQuickItem *b) {
            return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
        });
        return found;
    }

    // The connected calendar listing three calls, the second one "Planning".
    void showCalls()
    {
        // "Planning" is in the middle, so a button wired to the first or the last call would not
        // pass for the right one.
        calendar.setUpcoming({call("Standup", -60, 900), call("Planning", 300, 1800), call("Retro", 1200, 1800)});
        ASSERT_NO_FATAL_FAILURE(show(calendar));
    }

    UndoManager undo;
    FixedAppearanceSource appearance{false};
    std::unique_ptr<QQmlApplicationEngine> qml;
    // Owned by the engine and valid only as long as qml is.
    QQuickWindow *root = nullptr;
};

TEST_F(UpNextViewTest, ConnectCalendarAsksTheCalendarService)
{
    // Shared with the store, so the test can still count the probes after the click.
    auto backend = std::make_shared<FakeCalendarBackend>();
    DesktopCalendarStore connecting(true, backend);
    connecting.setClock([this] { return clock; });
    ASSERT_NO_FATAL_FAILURE(show(connecting));
    // Checked before the click, so that Granted further down can only be the result of pressing
    // the button.
    ASSERT_EQ(connecting.access(), DesktopCalendarStore::Access::NotAsked);
    const QList<QQuickItem *> connect = shown(QStringLiteral("connectButton"));
    ASSERT_EQ(connect.size(), 1);
    clickItem(root, connect.first());
    ASSERT_TRUE(QTest::qWaitFor([&] { return connecting.access() == DesktopCalendarStore::Access::Granted; }, 10'000));
    EXPECT_EQ(backend->probes(), 1);
    // Connected without calls: the card has nothing to show.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(QStringLiteral("connectButton")).isEmpty(); }, 10'000));
}

TEST_F(UpNextViewTest, RecordOnTheSecondCallRecordsThatCall)
{
    ASSERT_NO_FATAL_FAILURE(showCalls());
    const QList<QQuickItem *> record = shown(QStringLiteral("recordCallButton"));
    ASSERT_EQ(record.size(), 3);
    // Read before the click, so the comparison does not depend on what the list holds once a
    // recording runs.
    const QString planning = calendar.upNext().at(1).id();
    ASSERT_EQ(calendar.upNext().at(1).title, QStringLiteral("Planning"));
    clickItem(root, record.at(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->recording(); }, 10'000));
    EXPECT_EQ(microphone->starts, 1);
    const Meeting *recorded = store->meeting(*store->recordingID());
    ASSERT_NE(recorded, nullptr);
    ASSERT_TRUE(recorded->source);
    EXPECT_EQ(recorded->source->key(), planning);
    EXPECT_EQ(recorded->title, QStringLiteral("Planning"));
    EXPECT_EQ(store->selectedID(), store->recordingID());
    EXPECT_EQ(router.page(), AppRouter::Page::Meeting);
    // Waits for the stop to finish, so no recording is left running when the fixture is taken
    // down.
    QCoro::waitFor(store->stopRecording());
}

TEST_F(UpNextViewTest, RecordIsOffWhileRecordingOrBusy)
{
    ASSERT_NO_FATAL_FAILURE(showCalls());
    struct Case {
        const char *what;
        bool recording;
        bool busy;
    };
    for (const Case c : {Case{"recording", true, false}, Case{"busy", false, true}, Case{"both", true, true}}) {
        SCOPED_TRACE(c.what);
        store->setRecording(c.recording);
        store->setBusy(c.busy);
        // Looked up again in each round, as the page may have replaced its buttons after the flags
        // changed.
        const QList<QQuickItem *> record = shown(QStringLiteral("recordCallButton"));
        ASSERT_EQ(record.size(), 3);
        for (QQuickItem *button : record) {
            EXPECT_FALSE(button->isEnabled());
            // Being drawn as disabled is not enough: the press itself must start nothing, which
            // the checks after the loop confirm.
            clickItem(root, button);
        }
        // Lets work queued by a click run first. Without it, the checks that nothing happened
        // could pass too early.
        QCoreApplication::processEvents();
        EXPECT_FALSE(coordinator->inFlight());
        EXPECT_EQ(microphone->starts, 0);
        EXPECT_EQ(store->meetings().size(), 1); // no call's meeting made
        store->setRecording(false);
        store->setBusy(false);
        // With both flags cleared the buttons must come back on; otherwise a button that is
        // permanently off would pass every case.
        for (QQuickItem *button : shown(QStringLiteral("recordCallButton"))) {
            EXPECT_TRUE(button->isEnabled());
        }
    }
}

} // namespace
