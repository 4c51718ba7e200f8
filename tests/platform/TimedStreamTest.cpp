#include "TimedStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kolvi;

namespace {

constexpr int rate = 48000;
constexpr double start = 700.0;   // the monotonic time of the stream's first frame
constexpr double latency = 0.012; // from capture to the earliest arrival

struct Handed {
    std::vector<float> samples;
    double time;
};

// A sound server handing a stream over every 10 ms (see StreamClockTest),
// each frame's sample the number the card gave it as it captured it: the
// buffers tell which frames they hold, and when they should be timed.
struct Server {
    TimedStream stream;
    int channels;
    double t = 0;
    double delay = 0;                // how late the server hands frames over
    std::int64_t cardFrames = 0;     // frames of the card gone to the stream so far
    std::int64_t lossLeft = 0;       // of the next ones, lost
    std::vector<Handed> handed;

    explicit Server(int framesPerBuffer = 480, int channelCount = 1)
        : stream(CaptureRequest{CaptureSource::Microphone, CaptureFormat{rate, channelCount}, framesPerBuffer, 2.0})
        , channels(channelCount)
    {
        stream.started(start);
    }

    void run(double seconds)
    {
        const auto steps = std::llround(seconds / 0.010);
        for (long long step = 0; step < steps; ++step) {
            t += 0.010;
            const double now = start + t;
            const auto ready = std::max(cardFrames, static_cast<std::int64_t>(std::floor((t - latency - delay) * rate)));
            const std::int64_t dropped = std::min(ready - cardFrames, lossLeft);
            lossLeft -= dropped;
            std::vector<float> samples;
            for (std::int64_t frame = cardFrames + dropped; frame < ready; ++frame)
                samples.insert(samples.end(), static_cast<std::size_t>(channels), static_cast<float>(frame));
            cardFrames = ready;
            stream.arrived(now, static_cast<std::int64_t>(samples.size()) / channels);
            stream.read(samples);
            handOut();
        }
    }
    void handOut()
    {
        stream.handOut([this](std::span<const float> samples, double time) {
            handed.push_back({{samples.begin(), samples.end()}, time});
        });
    }
    // The next `seconds` the card captures never reach the stream.
    void lose(double seconds) { lossLeft = std::llround(seconds * rate); }

    // When the card captured its frame `cardFrame`, as its earliest arrival
    // tells: the time it should be handed out with.
    static double truth(float cardFrame) { return start + latency + static_cast<double>(cardFrame) / rate; }
};

} // namespace

TEST(TimedStream, HandsOutWholeBuffersTimedByTheirFirstFrame)
{
    for (const int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        Server server(441, channels);
        server.run(2.0);
        ASSERT_GT(server.handed.size(), 200u);
        float next = 0;
        for (const Handed &buffer : server.handed) {
            ASSERT_EQ(buffer.samples.size(), 441u * static_cast<std::size_t>(channels));
            EXPECT_EQ(buffer.samples.front(), next);
            EXPECT_EQ(buffer.samples.back(), next + 440);
            EXPECT_NEAR(buffer.time, server.truth(next), 0.001);
            next += 441;
        }
        // What does not fill a buffer waits.
        EXPECT_LT(server.cardFrames - static_cast<std::int64_t>(next), 441);
        const CaptureStreamReport report = server.stream.report(start + server.t);
        EXPECT_EQ(report.frames, server.cardFrames);
        EXPECT_EQ(report.anchors, 1);
        EXPECT_NEAR(report.firstDataSeconds, 0.020, 1e-9);
        EXPECT_FALSE(server.stream.heldSince());
    }
}

TEST(TimedStream, AGapTheServerReportsEndsABufferAndTheNextIsTimedAfterIt)
{
    TimedStream stream(CaptureRequest{CaptureSource::System, CaptureFormat{rate, 1}, 480, 2.0});
    std::vector<Handed> handed;
    const auto handOut = [&] {
        stream.handOut([&](std::span<const float> samples, double time) {
            handed.push_back({{samples.begin(), samples.end()}, time});
        });
    };
    stream.arrived(start + 0.01, 480);
    stream.read(std::vector<float>(480, 1.0f));
    handOut();
    stream.arrived(start + 0.03, 780);
    stream.read(std::vector<float>(300, 2.0f));
    stream.skip(480);
    handOut();
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[1].samples.size(), 300u);
    EXPECT_NEAR(handed[1].time - handed[0].time, 0.010, 1e-9);
    stream.arrived(start + 0.04, 480);
    stream.read(std::vector<float>(480, 3.0f));
    handOut();
    ASSERT_EQ(handed.size(), 3u);
    EXPECT_NEAR(handed[2].time - handed[0].time, (480.0 + 300 + 480) / rate, 1e-9);
    EXPECT_EQ(stream.report(start + 0.04).holeFrames, 480);
}

// A stream handed over late: the frames before the first late arrival leave
// at once, the ones after wait until the arrivals come back down, and then
// follow on from them with the times they would have had.
TEST(TimedStream, HeldFramesWaitForTheirTimeAndFollowOnAfterADelay)
{
    Server server;
    server.run(3.0);
    server.delay = 0.6;
    server.run(0.7);
    ASSERT_TRUE(server.stream.heldSince());
    const std::size_t handedBefore = server.handed.size();
    const Handed &last = server.handed.back();
    const float heldFrom = last.samples.back() + 1;
    EXPECT_NEAR(*server.stream.heldSince(), server.truth(heldFrom), 0.001);
    server.run(0.5);
    EXPECT_EQ(server.handed.size(), handedBefore);
    EXPECT_NEAR(server.stream.report(start + server.t).longestHoldSeconds, start + server.t - server.truth(heldFrom),
                0.001);
    server.delay = 0;
    server.run(0.01);
    EXPECT_FALSE(server.stream.heldSince());
    ASSERT_GT(server.handed.size(), handedBefore);
    float next = 0;
    for (const Handed &buffer : server.handed) {
        ASSERT_EQ(buffer.samples.front(), next);
        EXPECT_NEAR(buffer.time, server.truth(next), 0.001);
        next = buffer.samples.back() + 1;
    }
    const CaptureStreamReport report = server.stream.report(start + server.t);
    EXPECT_EQ(report.delays, 1);
    EXPECT_EQ(report.anchors, 1);
}

// Frames that never came: the held frames leave when their time is due,
// timed after the gap, which lies where the stream lost them. A stream that
// goes quiet meanwhile hands them out when told that time has passed.
TEST(TimedStream, HeldFramesAfterALossLeaveWithTheGapWhereItHappened)
{
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet after the loss" : "delivering after the loss");
        Server server;
        server.run(3.0);
        const float lostFrom = static_cast<float>(server.cardFrames);
        server.lose(0.1);
        server.run(0.3);
        ASSERT_TRUE(server.stream.heldSince());
        const std::optional<double> due = server.stream.decisionDue();
        ASSERT_TRUE(due);
        if (quiet) {
            server.stream.elapse(*due);
            server.handOut();
        } else {
            server.run(*due - (start + server.t) + 0.01);
        }
        EXPECT_FALSE(server.stream.heldSince());
        bool afterGap = false;
        for (const Handed &buffer : server.handed) {
            const float first = buffer.samples.front();
            afterGap = afterGap || first > lostFrom;
            EXPECT_NEAR(buffer.time, server.truth(first), 0.003) << "card frame " << first;
        }
        EXPECT_TRUE(afterGap);
        EXPECT_EQ(server.stream.report(start + server.t).anchors, 2);
    }
}
