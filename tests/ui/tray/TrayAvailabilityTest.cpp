/*
 * Checks that on a platform without a tray the host neither builds a tray item nor holds one.
 */
#include "ViewModelFixture.h"

#include "commands/UpdaterLink.h"
#include "tray/TrayHost.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

class TrayAvailabilityTest : public ViewModelFixture {};

TEST_F(TrayAvailabilityTest, WithoutATrayThereIsNoItem)
{
    // The offscreen platform has no tray of any kind.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    UpdaterLink updater;
    // Counts the factory's runs, which tells an item never built from one built and then dropped.
    int made = 0;
    TrayHost host([&] {
        ++made;
        return std::make_unique<TrayItem>(*store, *engines, *coordinator, updater, TrayItem::Actions{});
    });
    EXPECT_FALSE(TrayHost::x11TrayPresent());
    EXPECT_EQ(host.item(), nullptr);
    EXPECT_EQ(made, 0);
}

} // namespace
