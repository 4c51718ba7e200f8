// The sidebar and the menu bar on the offscreen platform: what they show
// comes from their models, a click and a shortcut reach them.

#include "QuickClicks.h"
#include "ViewModelFixture.h"

#include "FixedAppearanceSource.h"
#include "QmlModules.h"
#include "Theme.h"
#include "commands/CommandModel.h"
#include "commands/UpdaterLink.h"
#include "sidebar/SidebarModel.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

// Both models are required properties, so the window cannot be created unless they are supplied as
// initial properties. The view is a plain child with a fixed width, beside the menu bar that takes
// the commands.
const char *const window = R"(
import QtQuick
import QtQuick.Controls
import Kolvi.Sidebar
import Kolvi.Commands

ApplicationWindow {
    required property var sidebar
    required property var commands
    width: 1000
    height: 640
    visible: true
    id: win
    menuBar: CommandMenuBar { commands: win.commands }
    SidebarView {
        objectName: "sidebar"
        width: 248
        height: parent.height
        sidebar: win.sidebar
    }
}
)";

class SidebarViewTest : public ViewModelFixture {
protected:
    void SetUp() override
    {
        ViewModelFixture::SetUp();
        SidebarModel::Options options;
        options.clock = {[this] { return now; }, std::chrono::milliseconds(0)};
        sidebar = std::make_unique<SidebarModel>(*store, *engines, router, *coordinator, options);
        commands = std::make_unique<CommandModel>(*store, router, *coordinator, updater);
        useQmlModules(engine);
        Theme::useAppearance(engine, &appearance);
        // Has to come before loadData, which creates the window and needs these values while doing
        // so.
        engine.setInitialProperties({{QStringLiteral("sidebar"), QVariant::fromValue(sidebar.get())},
                                     {QStringLiteral("commands"), QVariant::fromValue(commands.get())}});
        engine.loadData(window);
        // A QML error leaves the list empty, and first() needs an entry. A fatal failure in SetUp
        // also keeps the test body from running, so the tests can use root without checking it.
        ASSERT_FALSE(engine.rootObjects().isEmpty());
        root = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        ASSERT_TRUE(root);
        // The tests send clicks and keys straight away, so the window must be on screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root));
    }

    // Searches by objectName through all descendants of the window; the result is null when none
    // has that name.
    QQuickItem *item(const char *name) { return root->findChild<QQuickItem *>(QLatin1String(name)); }

    void click(QQuickItem *target)
    {
        clickItem(root, target);
    }

    Timestamp now = Timestamp(900'000'000.0);
    FixedAppearanceSource appearance{false};
    UpdaterLink updater;
    std::unique_ptr<SidebarModel> sidebar;
    std::unique_ptr<CommandModel> commands;
    // Declared after the models, the updater and the appearance, so it is destroyed before them
    // and the QML objects never outlive what they are bound to.
    QQmlApplicationEngine engine;
    QQuickWindow *root = nullptr;
};

TEST_F(SidebarViewTest, TheRecordButtonShowsTheRunningClockWhileRecording)
{
    // The item exists before any recording and is merely hidden, so the same pointer serves for
    // the whole test.
    QQuickItem *clock = item("recordingClock");
    ASSERT_TRUE(clock);
    EXPECT_FALSE(clock->isVisible());
    const Meeting meeting = store->create(QStringLiteral("Standup"));
    fakeRecording(meeting.id, now.addingSeconds(-3725));
    EXPECT_TRUE(clock->isVisible());
    EXPECT_EQ(clock->property("text").toString(), QStringLiteral("1:02:05"));
    // Busy while recording: stopping stays possible, the menu does not.
    store->setBusy(true);
    EXPECT_TRUE(item("recordButton")->isEnabled());
    EXPECT_FALSE(item("captureModeMenu")->isEnabled());
    EXPECT_FALSE(item("connectionsButton")->isEnabled());
}

TEST_F(SidebarViewTest, ARowClickAndAShortcutChangeThePage)
{
    click(item("deletedRow"));
    EXPECT_EQ(router.page(), AppRouter::Page::Deleted);
    // Each key starts from a page other than its target, so no check passes by standing still.
    QTest::keyClick(root, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(router.page(), AppRouter::Page::Library);
    QTest::keyClick(root, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(router.page(), AppRouter::Page::Deleted);
    QTest::keyClick(root, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(router.page(), AppRouter::Page::Library);
    // Ctrl+1 led to the library too, but a count of 1 shows that only Ctrl+F asked for the search
    // field.
    EXPECT_EQ(router.searchFocusRequest(), 1);
}

} // namespace
