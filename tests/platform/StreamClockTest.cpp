#include "StreamClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

using namespace kolvi;

namespace {

constexpr int rate = 48000;
constexpr double start = 500.0;    // monotonic time of the stream's first frame
constexpr double latency = 0.012;  // from capture to the earliest arrival
constexpr double hindsight = 2.0;  // as the meeting recorder asks for

// A stream read every 10 ms, as a sound server hands it over: the frames
// captured up to `latency` (plus `delay`, a busy computer) before the read
// are there, less any lost; each read comes up to `jitter` late. The clock
// cannot see the latency: it times frames by their earliest arrival,
// `latency` after their capture, which is the truth it is held to here.
struct Stream {
    StreamClock clock{rate, hindsight};
    std::mt19937 random{42};
    double jitter = 0.005;
    double delay = 0;       // how late the server hands frames over
    double speed = 1.0;     // the sound card's clock against the computer's
    double t = 0;           // seconds of real time so far
    double captured = 0;    // seconds of audio the card has captured
    std::int64_t lost = 0;  // frames lost so far
    std::int64_t arrived = 0; // frames handed over so far
    // Frames from which on the capture time is later than the count says,
    // and by how much: each loss.
    std::vector<std::pair<std::int64_t, double>> losses;
    double steepestFall = 0; // the most the floor came down in one step once settled
    double now = 0;          // the last read

    void run(double seconds, const std::function<void()> &eachRead = {})
    {
        std::uniform_real_distribution<double> late(0, jitter);
        const auto steps = std::llround(seconds / 0.010);
        for (long long step = 0; step < steps; ++step) {
            t += 0.010;
            captured += 0.010 * speed;
            now = start + t + late(random);
            // What the server hands over by now: frames up to a whole one.
            const double ready = captured - latency - delay;
            const auto frames = std::max(arrived, static_cast<std::int64_t>(std::floor(ready * rate)) - lost);
            if (frames == arrived) {
                clock.elapse(now);
            } else {
                const double before = clock.timeOf(0);
                arrived = frames;
                clock.observe(now, frames);
                if (t > StreamClock::settleSeconds + 0.010)
                    steepestFall = std::max(steepestFall, before - clock.timeOf(0));
            }
            if (eachRead)
                eachRead();
        }
    }
    // The next `seconds` of audio are never handed over.
    void lose(double seconds)
    {
        losses.emplace_back(arrived, seconds);
        lost += std::llround(seconds * rate);
    }
    // When frame `frame` was captured, as its earliest arrival tells.
    double truth(std::int64_t frame) const
    {
        double time = start + latency + static_cast<double>(frame) / rate / speed;
        for (const auto &[from, seconds] : losses) {
            if (frame >= from)
                time += seconds;
        }
        return time;
    }
    std::int64_t frame() const { return arrived; }
    // How far the clock times frame `frame` from when it was captured.
    double error(std::int64_t frame) const { return clock.timeOf(frame) - truth(frame); }
};

} // namespace

TEST(StreamClock, JitterDoesNotMoveTheFrames)
{
    Stream stream;
    stream.run(0.5);
    // Anchored on the earliest arrivals: within a few milliseconds at once.
    EXPECT_NEAR(stream.error(0), 0, 0.002);
    const double settled = stream.clock.timeOf(0);
    for (int i = 0; i < 20; ++i) {
        stream.run(1.0);
        EXPECT_NEAR(stream.clock.timeOf(0), settled, 0.001);
        EXPECT_FALSE(stream.clock.heldFrom());
    }
    EXPECT_NEAR(stream.error(0), 0, 0.0005);
    EXPECT_EQ(stream.clock.anchors(), 1);
    EXPECT_EQ(stream.clock.delays(), 0);
}

TEST(StreamClock, ALateBurstOfCapturedDataChangesNothing)
{
    Stream stream;
    stream.run(2.0);
    const double before = stream.clock.timeOf(0);
    // Nothing read for 300 ms (this process was busy), then all of it.
    stream.t += 0.3;
    stream.captured += 0.3;
    stream.run(1.0);
    EXPECT_NEAR(stream.clock.timeOf(0), before, 0.001);
    EXPECT_EQ(stream.clock.anchors(), 1);
    EXPECT_FALSE(stream.clock.heldFrom());
}

// A busy computer hands the stream over late for a while, then catches up
// with no frame missing. Until it does, that looks like a loss: the clock
// holds the frames from the first late arrival on, untimed, and when the
// arrivals come back down they keep the times they had. Late by the server
// (for `lateFor` of its reads), then at once.
TEST(StreamClock, ADelayThatCatchesUpWithinTheHindsightMovesNothing)
{
    struct Case {
        double delay;
        double lateFor;
    };
    const Case cases[] = {{0.080, 1.2}, {0.150, 1.2}, {0.300, 1.2}, {0.600, 1.2}, {0.600, 1.8}, {0.030, 1.9}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.delay * 1000 << " ms late for " << c.lateFor << " s");
        Stream stream;
        stream.jitter = 0.002;
        stream.run(3.0);
        const std::int64_t onset = stream.frame();
        stream.delay = c.delay;
        std::optional<std::int64_t> heldFrom;
        stream.run(c.lateFor, [&] {
            if (!heldFrom)
                heldFrom = stream.clock.heldFrom();
        });
        // Held from the last frame handed over on time.
        ASSERT_TRUE(heldFrom);
        EXPECT_EQ(*heldFrom, onset);
        stream.delay = 0;
        stream.run(0.02);
        EXPECT_FALSE(stream.clock.heldFrom());
        EXPECT_NEAR(stream.error(onset), 0, 0.002);
        EXPECT_NEAR(stream.error(stream.frame()), 0, 0.002);
        stream.run(5.0);
        EXPECT_NEAR(stream.error(stream.frame()), 0, 0.002);
        EXPECT_EQ(stream.clock.anchors(), 1);
        EXPECT_EQ(stream.clock.delays(), 1);
        EXPECT_EQ(stream.clock.returns(), 0);
        EXPECT_LE(stream.clock.longestHoldSeconds(), hindsight);
    }
}

// Frames that never came: the arrivals stay up. Once the first frame held
// was captured as long ago as the hindsight, it is a loss, and the times
// move on from that frame, where the gap opens; the frames before keep
// theirs. A device that stalled for longer than that is believed at once.
TEST(StreamClock, ALossMovesTheTimesOnWhereItHappened)
{
    for (const double lost : {0.025, 0.2, 1.0, 2.5}) {
        SCOPED_TRACE(testing::Message() << lost * 1000 << " ms lost");
        Stream stream;
        stream.jitter = 0.002;
        stream.run(3.0);
        const std::int64_t onset = stream.frame();
        const double onsetTime = stream.clock.timeOf(onset);
        stream.lose(lost);
        std::optional<std::int64_t> heldFrom;
        double decidedAt = 0;
        stream.run(3.0, [&] {
            if (const auto held = stream.clock.heldFrom(); held && !heldFrom)
                heldFrom = held;
            if (heldFrom && !stream.clock.heldFrom() && decidedAt == 0)
                decidedAt = start + stream.t;
        });
        EXPECT_EQ(stream.clock.anchors(), 2);
        EXPECT_NEAR(stream.clock.jumpedSeconds(), lost, 0.003);
        EXPECT_NEAR(stream.error(stream.frame()), 0, 0.003);
        if (lost < hindsight) {
            ASSERT_TRUE(heldFrom);
            EXPECT_EQ(*heldFrom, onset);
            // Not before the first frame held is as old as the hindsight.
            EXPECT_GE(decidedAt, onsetTime + hindsight - 0.003);
            EXPECT_LE(decidedAt, onsetTime + hindsight + 0.02);
            // The frames from the loss on are timed after it.
            EXPECT_NEAR(stream.error(onset), 0, 0.003);
        }
        EXPECT_EQ(stream.clock.delays(), 0);
    }
}

// A delay that outlasts the hindsight is taken for a loss; when the stream
// catches up, no frame can arrive as early as that says: the times come
// back at once, and the clock counts by how much.
TEST(StreamClock, ALongerDelayTakenForALossComesBackWhenTheStreamCatchesUp)
{
    for (const double delay : {0.080, 0.150, 0.600}) {
        SCOPED_TRACE(testing::Message() << delay * 1000 << " ms late");
        Stream stream;
        stream.jitter = 0.002;
        stream.run(3.0);
        stream.delay = delay;
        stream.run(4.5);
        EXPECT_EQ(stream.clock.anchors(), 2);
        EXPECT_NEAR(stream.clock.jumpedSeconds(), delay, 0.003);
        stream.delay = 0;
        stream.run(1.0);
        EXPECT_NEAR(stream.error(stream.frame()), 0, 0.014);
        EXPECT_EQ(stream.clock.returns(), 1);
        EXPECT_NEAR(stream.clock.returnedSeconds(), delay, 0.003);
        stream.run(10.0);
        EXPECT_NEAR(stream.error(stream.frame()), 0, 0.002);
    }
}

TEST(StreamClock, AStreamThatGoesQuietWhileHeldIsDecidedWhenItsTimeIsDue)
{
    Stream stream;
    stream.jitter = 0.002;
    stream.run(3.0);
    const std::int64_t onset = stream.frame();
    stream.lose(0.1);
    stream.run(0.2);
    ASSERT_EQ(stream.clock.heldFrom(), onset);
    const std::optional<double> due = stream.clock.decisionDue();
    ASSERT_TRUE(due);
    EXPECT_NEAR(*due, stream.clock.timeOf(onset) + hindsight, 1e-6);
    // No data at all from here on.
    stream.clock.elapse(*due - 0.01);
    EXPECT_TRUE(stream.clock.heldFrom());
    stream.clock.elapse(*due);
    EXPECT_FALSE(stream.clock.heldFrom());
    EXPECT_EQ(stream.clock.anchors(), 2);
    EXPECT_FALSE(stream.clock.decisionDue());
}

TEST(StreamClock, WithoutHindsightEveryLateArrivalIsTimedAsItComes)
{
    Stream stream;
    stream.clock = StreamClock(rate, 0);
    stream.jitter = 0.002;
    stream.run(3.0);
    stream.lose(0.1);
    stream.run(0.12);
    EXPECT_FALSE(stream.clock.heldFrom());
    EXPECT_EQ(stream.clock.anchors(), 2);
    EXPECT_NEAR(stream.error(stream.frame()), 0, 0.003);
}

// After a move, the frames from the move on wait a moment for the new
// device's times; a lateness that shows meanwhile counts from the move.
TEST(StreamClock, AMovedStreamHoldsItsFramesFromTheMove)
{
    struct Case {
        const char *name;
        double lost; // at the move
        int anchors;
    };
    const Case cases[] = {{"no change", 0, 1}, {"25 ms lost", 0.025, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Stream stream;
        stream.jitter = 0.002;
        stream.run(3.0);
        const std::int64_t moved = stream.frame();
        stream.clock.moved(start + stream.t);
        // The new device hands over its first frames on time, then later.
        stream.run(0.05);
        EXPECT_EQ(stream.clock.heldFrom(), moved);
        stream.lose(c.lost);
        stream.run(0.15);
        EXPECT_EQ(stream.clock.heldFrom(), moved);
        stream.run(2.5);
        EXPECT_FALSE(stream.clock.heldFrom());
        EXPECT_EQ(stream.clock.anchors(), c.anchors);
        EXPECT_NEAR(stream.error(stream.frame()), 0, 0.003);
    }
}

// A gap the server reported longer than it was counts frames never
// captured: the frames after it arrive earlier than their count says, which
// brings their times back at once.
TEST(StreamClock, FramesCountedAheadOfTheirCaptureAreTimedByTheirArrival)
{
    Stream stream;
    stream.jitter = 0.002;
    stream.run(3.0);
    stream.lose(-0.5);
    stream.run(0.02);
    EXPECT_NEAR(stream.error(stream.frame()), 0, 0.003);
    EXPECT_EQ(stream.clock.returns(), 1);
    EXPECT_NEAR(stream.clock.returnedSeconds(), 0.5, 0.003);
    EXPECT_EQ(stream.clock.anchors(), 1);
}

// No frame can be captured after it arrived: whatever the server does, the
// frames a reader may hand out (those before the held ones) are never timed
// later than that (but for the little the floor may be too high by and come
// down slowly). A server that fell behind for seconds and then caught up
// once had its frames timed seconds ahead of the clock, which ended the
// recording.
TEST(StreamClock, NoFrameIsTimedAfterItArrived)
{
    struct Case {
        const char *name;
        std::function<double(double)> delay; // how late the server is, seconds into the stream
        double lost;                        // at 3 s (negative: frames counted that never were)
    };
    const Case cases[] = {
        {"falling 1.2 s behind over 4 s, staying there for 2 s, then catching up",
         [](double t) { return std::clamp(t < 7.0 ? 0.3 * (t - 3.0) : 1.2 - 0.6 * (t - 9.0), 0.0, 1.2); }, 0},
        {"late by 600 ms for 3 s", [](double t) { return t > 3.0 && t < 6.0 ? 0.6 : 0.0; }, 0},
        {"a gap reported 0.5 s longer than it was", [](double) { return 0.0; }, -0.5},
        {"200 ms lost", [](double) { return 0.0; }, 0.2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Stream stream;
        stream.run(3.0);
        stream.lose(c.lost);
        double furthestAhead = -1;
        stream.run(15.0, [&] {
            stream.delay = c.delay(stream.t);
            const std::optional<std::int64_t> held = stream.clock.heldFrom();
            const std::int64_t timed = held ? *held : stream.frame();
            if (timed > 0)
                furthestAhead = std::max(furthestAhead, stream.clock.timeOf(timed - 1) - stream.now);
        });
        EXPECT_LE(furthestAhead, StreamClock::returnSeconds + 0.001);
        EXPECT_NEAR(stream.error(stream.frame()), 0, 0.003);
        EXPECT_FALSE(stream.clock.heldFrom());
    }
}

TEST(StreamClock, FollowsASlowDriftOfTheSoundCard)
{
    // The card's clock runs 200 ppm slow (its frames fall behind real time)
    // or fast: 12 ms of drift after a minute either way.
    for (const double ppm : {-200.0, 200.0}) {
        SCOPED_TRACE(ppm);
        Stream stream;
        stream.speed = 1.0 + ppm * 1e-6;
        stream.run(60.0);
        EXPECT_NEAR(stream.error(stream.frame()), 0, 0.003);
        EXPECT_EQ(stream.clock.anchors(), 1);
        EXPECT_EQ(stream.clock.returns(), 0);
    }
}

// A floor learned while the server was busy is too high. Frames handed out
// were timed by it, and those after them must not be timed before them (a
// recorder placing the stream by time would write them over the audio it
// has): by little, the floor comes down slowly enough to be taken up by
// resampling. By more, the times come back at once, at that price. At the
// start nothing has been placed yet, and it settles at once.
TEST(StreamClock, AFloorLearnedLateComesDown)
{
    struct Case {
        const char *name;
        double busyFrom;    // the server's delay starts (seconds into the stream)
        double busyFor;     // and lasts this long
        double delay;
        bool slowly;
        double settledWithin; // the floor is within 1 ms of the truth after this long
    };
    const Case cases[] = {
        {"busy at the start", 0.0, 0.3, 0.015, true, 0.5},
        {"busy from the start for longer", 0.0, 2.0, 0.008, true, 10.0},
        // Less than two streams may stand apart: it would cut 12 ms out.
        {"busy from the start by 12 ms", 0.0, 2.0, 0.012, true, 14.0},
        {"busy from the start by more", 0.0, 2.0, 0.025, false, 2.0},
        // Under the jump: in the floor only once the low arrivals have left
        // both windows, and then slowly.
        {"behind by 15 ms for 12 s", 3.0, 12.0, 0.015, true, 12.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Stream stream;
        stream.jitter = 0.002;
        stream.run(c.busyFrom);
        stream.delay = c.delay;
        stream.run(c.busyFor);
        const double busyEnd = stream.t;
        stream.delay = 0;
        stream.run(0.5);
        if (c.slowly) {
            // Once settled, never more than resampling takes up: 1 ms a
            // second (a step is 10 ms between arrivals, give or take the jitter).
            EXPECT_LE(stream.steepestFall, (0.010 + stream.jitter) * StreamClock::slewPerSecond + 1e-9);
            EXPECT_EQ(stream.clock.returns(), 0);
        } else {
            EXPECT_EQ(stream.clock.returns(), 1);
        }
        stream.run(c.settledWithin - (stream.t - busyEnd));
        EXPECT_NEAR(stream.error(stream.frame()), 0, 0.001);
        EXPECT_EQ(stream.clock.anchors(), 1);
    }
}
