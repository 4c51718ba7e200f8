#include "ViewModelFixture.h"

#include "commands/UpdaterLink.h"
#include "tray/TrayItem.h"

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
    EXPECT_FALSE(TrayItem::available());
    EXPECT_EQ(TrayItem::createIfAvailable(*store, *engines, *coordinator, updater, {}), nullptr);
}

} // namespace
