#include "StreamClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace kolvi;

namespace {

constexpr int rate = 48000;
constexpr double start = 500.0;   // monotonic time of the stream's first frame
constexpr double latency = 0.012; // from capture to the earliest arrival

// Feeds a stream that delivers 10 ms of frames every 10 ms, arriving late
// by `latency` plus up to `jitter`. The clock cannot see the latency: it
// times frames by their earliest arrival, `latency` after their capture.
struct Stream {
    StreamClock clock{rate};
    std::mt19937 random{42};
    double jitter = 0.005;
    double delay = 0;    // a busy sound server: every arrival this much later
    double captured = 0; // seconds of audio captured so far
    double steepestFall = 0; // the most the floor came down in one step once settled

    void run(double seconds, double speed = 1.0)
    {
        std::uniform_real_distribution<double> late(0, jitter);
        const auto steps = std::llround(seconds / 0.010);
        for (long long step = 1; step <= steps; ++step) {
            captured += 0.010 * speed;
            const auto frames = static_cast<std::int64_t>(std::llround(captured * rate));
            // The last of these frames was captured at the end of the 10 ms.
            const double before = clock.timeOf(0);
            clock.observe(start + t0 + static_cast<double>(step) * 0.010 + latency + delay + late(random), frames);
            if (t0 + static_cast<double>(step) * 0.010 > StreamClock::settleSeconds + 0.010)
                steepestFall = std::max(steepestFall, before - clock.timeOf(0));
        }
        t0 += static_cast<double>(steps) * 0.010;
    }
    double t0 = 0; // seconds of real time so far
};

} // namespace

TEST(StreamClock, JitterDoesNotMoveTheFrames)
{
    Stream stream;
    stream.run(0.5);
    // Anchored on the earliest arrivals: within a few milliseconds at once.
    EXPECT_NEAR(stream.clock.timeOf(0), start + latency, 0.002);
    const double settled = stream.clock.timeOf(0);
    for (int i = 0; i < 20; ++i) {
        stream.run(1.0);
        EXPECT_NEAR(stream.clock.timeOf(0), settled, 0.001);
    }
    EXPECT_NEAR(stream.clock.timeOf(0), start + latency, 0.0005);
    EXPECT_EQ(stream.clock.anchors(), 1);
}

TEST(StreamClock, ALateBurstOfCapturedDataChangesNothing)
{
    Stream stream;
    stream.run(2.0);
    const double before = stream.clock.timeOf(0);
    // Nothing read for 300 ms (this process was busy), then all of it.
    stream.captured += 0.3;
    stream.t0 += 0.3;
    stream.run(1.0);
    EXPECT_NEAR(stream.clock.timeOf(0), before, 0.001);
    EXPECT_EQ(stream.clock.anchors(), 1);
}

TEST(StreamClock, AStallWithoutDataAnchorsTheStreamAnew)
{
    Stream stream;
    stream.run(2.0);
    // The device delivered nothing for a second: the frames after it were
    // captured a second later than their count says.
    stream.t0 += 1.0;
    stream.run(0.3);
    EXPECT_EQ(stream.clock.anchors(), 2);
    const auto frame = static_cast<std::int64_t>(std::llround(stream.captured * rate));
    EXPECT_NEAR(stream.clock.timeOf(frame), start + stream.t0 + latency, 0.002);
}

// A loss as small as the delay of a busy sound server is believed once it
// has lasted longer than such a delay does; a larger one soon, and so is one
// right after the server moved the stream to another device.
TEST(StreamClock, ALossIsBelievedOnceItCannotBeADelay)
{
    struct Case {
        const char *name;
        double lost;         // seconds of the stream never delivered
        bool moved;          // the stream was moved to another device then
        double notYetAfter;  // still on the old anchor this long after it
        double believedAfter;
    };
    const Case cases[] = {
        {"50 ms", 0.050, false, 0.9, 1.1},
        {"200 ms", 0.200, false, 0.9, 1.1},
        {"half a second", 0.5, false, 0.05, 0.2},
        {"25 ms as the stream moves", 0.025, true, 0.05, 0.2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Stream stream;
        stream.jitter = 0.002;
        stream.run(2.0);
        if (c.moved)
            stream.clock.moved(start + stream.t0);
        stream.t0 += c.lost;
        stream.run(c.notYetAfter);
        EXPECT_EQ(stream.clock.anchors(), 1);
        stream.run(c.believedAfter - c.notYetAfter);
        EXPECT_EQ(stream.clock.anchors(), 2);
        const auto frame = static_cast<std::int64_t>(std::llround(stream.captured * rate));
        EXPECT_NEAR(stream.clock.timeOf(frame), start + stream.t0 + latency, 0.003);
    }
}

TEST(StreamClock, AStrayLateArrivalIsIgnored)
{
    Stream stream;
    stream.run(2.0);
    const double before = stream.clock.timeOf(0);
    const auto frames = static_cast<std::int64_t>(std::llround(stream.captured * rate));
    stream.clock.observe(start + stream.t0 + latency + 0.2, frames); // 200 ms late, once
    stream.run(1.0);
    EXPECT_NEAR(stream.clock.timeOf(0), before, 0.001);
    EXPECT_EQ(stream.clock.anchors(), 1);
}

TEST(StreamClock, FollowsASlowDriftOfTheSoundCard)
{
    // The card's clock runs 200 ppm slow (its frames fall behind real time)
    // or fast: 12 ms of drift after a minute either way.
    for (const double ppm : {-200.0, 200.0}) {
        SCOPED_TRACE(ppm);
        Stream stream;
        stream.run(60.0, 1.0 + ppm * 1e-6);
        const auto frames = static_cast<std::int64_t>(std::llround(stream.captured * rate));
        // The anchor follows within a few windows.
        EXPECT_NEAR(stream.clock.timeOf(frames), start + stream.t0 + latency, 0.003);
        EXPECT_EQ(stream.clock.anchors(), 1);
    }
}

// A sound server too busy to hand the frames over promptly, for a while:
// the clock learns only afterwards where the stream sits. Frames handed out
// before were timed later than they were captured, and the frames after them
// must not be timed before them (a recorder placing the stream by time would
// write them over the audio it has): the floor comes down slowly enough to
// be taken up by resampling. At the start nothing has been placed yet, and
// it settles at once.
TEST(StreamClock, AFloorLearnedLateComesDownSlowly)
{
    struct Case {
        const char *name;
        double busyFrom;    // the server's delay starts (seconds into the stream)
        double busyFor;     // and lasts this long
        double delay;
        int anchors;
        double settledWithin; // the floor is within 1 ms of the truth after this long
    };
    const Case cases[] = {
        {"busy at the start", 0.0, 0.3, 0.015, 1, 0.5},
        {"busy from the start for longer", 0.0, 2.0, 0.015, 1, 16.0},
        // Caught up before the delay could be taken for a loss: the floor
        // never moved.
        {"behind by 50 ms for 0.3 s, then caught up", 3.0, 0.3, 0.050, 1, 0.5},
        {"behind by 200 ms for 0.8 s, then caught up", 3.0, 0.8, 0.200, 1, 0.5},
        // Behind for longer than a busy server is: taken for a loss, and
        // then come down from slowly.
        {"behind by 50 ms for 1.5 s, then caught up", 3.0, 1.5, 0.050, 2, 51.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Stream stream;
        stream.jitter = 0.002;
        stream.run(c.busyFrom);
        stream.delay = c.delay;
        stream.run(c.busyFor);
        const double busyEnd = stream.t0;
        stream.delay = 0;
        stream.run(0.5);
        // Once settled, never more than resampling takes up: 1 ms a second
        // (a step is 10 ms between arrivals, give or take the jitter).
        EXPECT_LE(stream.steepestFall, (0.010 + stream.jitter) * StreamClock::slewPerSecond + 1e-9);
        stream.run(c.settledWithin - (stream.t0 - busyEnd));
        EXPECT_NEAR(stream.clock.timeOf(0), start + latency, 0.001);
        EXPECT_EQ(stream.clock.anchors(), c.anchors);
    }
}
