/*
 * Checks rmsLevel, which turns a block of samples into one level, and CallAudioMonitor, which
 * takes microphone and call levels with a time and answers whether the call's sound is missing.
 * Each answer depends on the reports before it, so every timeline runs in time order on a fresh
 * monitor. Times are passed in as plain seconds, so nothing here waits.
 */
#include "audio/CallAudioMonitor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace kolvi;

TEST(RmsLevel, SkipsNonFiniteSamplesButCountsThem)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(rmsLevel({}), 0.0f);
    EXPECT_FLOAT_EQ(rmsLevel(std::vector<float>{0.5f, -0.5f}), 0.5f);
    // The NaN adds nothing to the sum but stays in the divisor: sqrt(1 / 2) = 0.7071.
    EXPECT_NEAR(rmsLevel(std::vector<float>{1.0f, nan}), 0.7071f, 1e-4);
    EXPECT_NEAR(rmsLevel(std::vector<float>{inf, -inf, 1.0f, 1.0f}), 0.7071f, 1e-4);
    EXPECT_FLOAT_EQ(rmsLevel(std::vector<float>(2560, 0.25f)), 0.25f);
}

namespace {

struct Report {
    double time;
    float microphone;
    float call;
    bool missing; // the monitor's answer
};

// The value observe returns and the state callMissing reads afterwards must agree on every row.
void play(CallAudioMonitor &monitor, const std::vector<Report> &reports)
{
    for (const Report &r : reports) {
        EXPECT_EQ(monitor.observe(r.microphone, r.call, r.time), r.missing) << "at t = " << r.time;
        EXPECT_EQ(monitor.callMissing(), r.missing) << "at t = " << r.time;
    }
}

} // namespace

TEST(CallAudioMonitor, WarnsOnlyAfterTheUserSpoke)
{
    CallAudioMonitor monitor(30);
    EXPECT_FLOAT_EQ(monitor.speechLevel, 0.01f);
    EXPECT_FLOAT_EQ(monitor.soundLevel, 0.002f);
    // Quiet microphone for minutes: never a warning.
    for (double t = 0; t < 600; t += 0.16)
        ASSERT_FALSE(monitor.observe(0.005f, 0.0f, t));
    // A NaN level is not speech.
    EXPECT_FALSE(monitor.observe(std::numeric_limits<float>::quiet_NaN(), 0.0f, 700));
    // Had the NaN at 700 counted as speech, the 30 second window would have run out by now.
    EXPECT_FALSE(monitor.observe(0.0f, 0.0f, 800));
}

TEST(CallAudioMonitor, CountsThirtySecondsOfSilenceFromTheLaterEvent)
{
    {
        SCOPED_TRACE("silence after the first speech, then call sound and silence again");
        CallAudioMonitor monitor(30);
        // The window's end is inclusive: speech at 0 gives a warning at 30.0. A call level of
        // exactly soundLevel counts as sound, so 45 clears it and moves the next warning to 75.
        play(monitor, {
                          {0.0, 0.02f, 0.0f, false},
                          {29.9, 0.0f, 0.001f, false},
                          {30.0, 0.0f, 0.001f, true},
                          {45.0, 0.0f, 0.002f, false},
                          {74.9, 0.0f, 0.001f, false},
                          {75.0, 0.0f, 0.001f, true},
                      });
    }
    {
        SCOPED_TRACE("call sound before the first speech");
        CallAudioMonitor monitor(30);
        // The window runs from the speech at 20, not the sound at 10, so it ends at 50.
        play(monitor, {
                          {10.0, 0.0f, 0.5f, false},
                          {20.0, 0.02f, 0.0f, false},
                          {49.9, 0.0f, 0.0f, false},
                          {50.0, 0.0f, 0.0f, true},
                      });
    }
    {
        SCOPED_TRACE("the first speech is kept; later speech does not restart the window");
        CallAudioMonitor monitor(30);
        // Exactly speechLevel is already speech: 5 + 30 = 35.
        play(monitor, {
                          {5.0, 0.01f, 0.0f, false},
                          {30.0, 0.5f, 0.0f, false},
                          {35.0, 0.0f, 0.0f, true},
                      });
    }
    {
        SCOPED_TRACE("a shorter window");
        CallAudioMonitor monitor(2);
        play(monitor, {{0.0, 0.02f, 0.0f, false}, {2.0, 0.0f, 0.0f, true}});
    }
}
