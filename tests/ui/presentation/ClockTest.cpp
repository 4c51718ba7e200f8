/*
 * Checks how a number of seconds is turned into clock text, and that this format stays apart from
 * the timestamp of a moment in a recording. A table feeds ordinary and negative lengths through
 * one parameterized test, and two plain tests take the extremes and the comparison. The functions
 * under test are static, so no state passes between the cases.
 */
#include "presentation/MeetingPresentation.h"
#include "records/Meeting.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kolvi;

namespace {

struct ClockCase {
    double seconds;
    const char *clock;
};

class Clock : public ::testing::TestWithParam<ClockCase> {};

// The table's tests run under the suite name Table/Clock and the plain ones below under Clock, so
// their different fixture classes do not collide.
TEST_P(Clock, RoundsHalvesAwayFromZeroAndShowsHoursFromAnHourUp)
{
    EXPECT_EQ(MeetingPresentation::clock(GetParam().seconds), QString::fromUtf8(GetParam().clock));
}

// Rounding comes before the split into units: 3599.5 becomes 3600 and so gains an hour, while 3599
// stays at 59:59. Halves below zero round to -1 and are then held at zero.
INSTANTIATE_TEST_SUITE_P(Table, Clock,
                         ::testing::Values(ClockCase{0, "0:00"}, ClockCase{5, "0:05"}, ClockCase{4.49, "0:04"},
                                           ClockCase{4.5, "0:05"}, ClockCase{59.5, "1:00"}, ClockCase{59.6, "1:00"},
                                           ClockCase{599.4, "9:59"}, ClockCase{3599, "59:59"},
                                           ClockCase{3599.5, "1:00:00"}, ClockCase{3723, "1:02:03"},
                                           ClockCase{3725, "1:02:05"}, ClockCase{36000, "10:00:00"},
                                           ClockCase{360000 + 61, "100:01:01"}, ClockCase{-0.4, "0:00"},
                                           ClockCase{-0.5, "0:00"}, ClockCase{-2, "0:00"},
                                           ClockCase{-1e300, "0:00"}));

TEST(Clock, ValuesBeyondAnyDurationGiveAClockInsteadOfUndefinedConversion)
{
    EXPECT_EQ(MeetingPresentation::clock(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("0:00"));
    EXPECT_EQ(MeetingPresentation::clock(-std::numeric_limits<double>::infinity()), QStringLiteral("0:00"));
    // 2562047788015215 hours, 30 minutes and 7 seconds make 9223372036854775807 seconds.
    const QString saturated = QStringLiteral("2562047788015215:30:07"); // the largest 64-bit count of seconds
    EXPECT_EQ(MeetingPresentation::clock(std::numeric_limits<double>::infinity()), saturated);
    EXPECT_EQ(MeetingPresentation::clock(1e300), saturated);
}

// The clock and the record's timestamp are two formats: a duration rounds and
// gains hours, a moment inside the recording truncates and keeps counting
// minutes.
TEST(Clock, DiffersFromTheRecordTimestamp)
{
    struct Case {
        double seconds;
        const char *clock;
        const char *timestamp;
    };
    // 3725.9 rounds to 3726 for the clock but is cut to 3725 for the timestamp, which is 62 * 60 +
    // 5.
    for (const Case &c : {Case{59.6, "1:00", "00:59"}, Case{3725.4, "1:02:05", "62:05"},
                          Case{3725.9, "1:02:06", "62:05"}, Case{7.5, "0:08", "00:07"}}) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(MeetingPresentation::clock(c.seconds), QString::fromUtf8(c.clock));
        EXPECT_EQ(Meeting::timestamp(c.seconds), QString::fromUtf8(c.timestamp));
    }
}

} // namespace
