// How much of its bar a level fills, and when it counts as sound heard.

#include "live/CaptureMeter.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kolvi;

namespace {

struct MeterCase {
    float level;
    double width;
    bool heard;
    const char *value;
};

class MeterFill : public ::testing::TestWithParam<MeterCase> {};

TEST_P(MeterFill, WidthColourAndAccessibleValue)
{
    const MeterCase &c = GetParam();
    EXPECT_NEAR(CaptureMeter::fillWidth(c.level), c.width, 0.01) << c.level;
    EXPECT_EQ(CaptureMeter::heard(c.level), c.heard) << c.level;
    EXPECT_EQ(CaptureMeter::accessibleValue(c.level), QString::fromLatin1(c.value)) << c.level;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MeterFill,
    ::testing::Values(MeterCase{0.0f, 4.0, false, "silent"},           // silence keeps a stub
                      MeterCase{0.0019f, 9.36, false, "silent"},       // below the threshold: faint
                      MeterCase{0.002f, 9.6, true, "hearing sound"},   // at it: heard
                      MeterCase{0.01f, 21.47, true, "hearing sound"},
                      MeterCase{0.05f, 48.0, true, "hearing sound"},
                      MeterCase{0.2f, 96.0, true, "hearing sound"},
                      MeterCase{0.9f, 96.0, true, "hearing sound"},
                      // A broken report shows silence, never a bar of no width.
                      MeterCase{-0.5f, 4.0, false, "silent"},
                      MeterCase{std::numeric_limits<float>::quiet_NaN(), 4.0, false, "silent"}));

TEST(MeterFill, TheSquareRootSpreadsTheQuietRange)
{
    EXPECT_NEAR(CaptureMeter::fill(0.002f), 0.1, 1e-4);
    EXPECT_NEAR(CaptureMeter::fill(0.01f), 0.2236, 1e-4);
    EXPECT_NEAR(CaptureMeter::fill(0.05f), 0.5, 1e-4);
    EXPECT_EQ(CaptureMeter::accessibleName(QStringLiteral("The call")), QStringLiteral("The call level"));
}

} // namespace
