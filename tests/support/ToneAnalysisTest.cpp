// The yardstick of the recorder tests: a gap or a jump a recorder leaves in
// a tone is seen, and told from one the sound server's source had too.

#include "AudioFixtures.h"
#include "ToneAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace kolvi::fixtures;

namespace {

// Samples per second, so 16 samples are 1 ms; the counts passed to `silenced` and `cut` below are
// in samples.
constexpr int rate = 16000;

// `seconds` of a tone at half of full scale, as the tests play them, between
// 0.3 s of silence on each side.
std::vector<std::int16_t> tone(double frequency, double seconds)
{
    std::vector<std::int16_t> samples(4800, 0);
    // At amplitude 0.5 a peak is 0.5 * 32767 = 16383.5, which rounds to 16384; even a full-scale
    // 1.0 would still fit 16 bits.
    for (const float value : sine(frequency, seconds, rate, 0.5f))
        samples.push_back(static_cast<std::int16_t>(std::lround(value * 32767)));
    samples.insert(samples.end(), 4800, 0);
    return samples;
}

// The same audio with `count` samples from `at` (seconds) on silenced, or
// left out.
std::vector<std::int16_t> silenced(std::vector<std::int16_t> samples, double at, std::size_t count)
{
    // `at` counts from the start of the tone, so the 4800 samples of leading silence are added:
    // 1.0 s is sample 20800. The range has to end within the samples.
    const auto first = samples.begin() + static_cast<std::ptrdiff_t>(4800 + at * rate);
    std::fill(first, first + static_cast<std::ptrdiff_t>(count), 0);
    return samples;
}
std::vector<std::int16_t> cut(std::vector<std::int16_t> samples, double at, std::size_t count)
{
    const auto first = samples.begin() + static_cast<std::ptrdiff_t>(4800 + at * rate);
    // What follows moves up and the two sides meet with no silence between them, unlike in
    // `silenced`, which keeps the length.
    samples.erase(first, first + static_cast<std::ptrdiff_t>(count));
    return samples;
}

TEST(ToneAnalysis, GapsAndJumpsInATrackAreToldFromTheSourcesOwn)
{
    struct Case {
        const char *what;
        std::function<std::vector<std::int16_t>(std::vector<std::int16_t>)> track;
        std::function<std::vector<std::int16_t>(std::vector<std::int16_t>)> source;
        bool kept;
    };
    const auto same = [](std::vector<std::int16_t> samples) { return samples; };
    // The cases lie on either side of the limits of `keepsTheTones`. A source's gap moved by 10 ms
    // is within the 20 ms allowed, one moved by 500 ms is not; 320 samples against 160 are 10 ms
    // too many, where 3 ms pass. 6400 silent samples are 0.4 s, past the 0.2 s that still join
    // into one tone, and losing the last 100 ms exceeds the 30 ms of length. The 110 samples left
    // out shorten the tone by under 7 ms, so only the seam gives them away.
    const Case cases[] = {
        {"the tone as delivered", same, same, true},
        {"3 ms silenced", [](auto s) { return silenced(s, 1.0, 48); }, same, false},
        {"3 ms silenced every 250 ms",
         [](auto s) {
             // Eight gaps, from 0.1 s to 1.85 s, clear of the first and last 20 ms, where breaks
             // do not count.
             for (double at = 0.1; at < 1.9; at += 0.25)
                 s = silenced(s, at, 48);
             return s;
         },
         same, false},
        {"100 ms silenced", [](auto s) { return silenced(s, 1.0, 1600); }, same, false},
        {"a single sample left out", [](auto s) { return cut(s, 1.0, 1); }, same, false},
        {"7 ms left out", [](auto s) { return cut(s, 0.7, 110); }, same, false},
        {"the source's own gap, kept", [](auto s) { return silenced(s, 1.0, 160); },
         [](auto s) { return silenced(s, 1.0, 160); }, true},
        {"the source's own gap, a little elsewhere", [](auto s) { return silenced(s, 1.01, 160); },
         [](auto s) { return silenced(s, 1.0, 160); }, true},
        {"a gap longer than the source's", [](auto s) { return silenced(s, 1.0, 320); },
         [](auto s) { return silenced(s, 1.0, 160); }, false},
        {"a gap far from the source's", [](auto s) { return silenced(s, 1.5, 160); },
         [](auto s) { return silenced(s, 1.0, 160); }, false},
        {"the tone broken in two", [](auto s) { return silenced(s, 0.8, 6400); }, same, false},
        {"the end lost", [](auto s) { return silenced(s, 1.9, 1600); }, same, false},
    };
    // A period is exactly 16 samples at 1000 Hz but about 36.4 at 440 Hz, so the samples fall on
    // the wave differently.
    for (const auto &[frequency, what] : {std::pair{440.0, "at 440 Hz"}, std::pair{1000.0, "at 1000 Hz"}}) {
        SCOPED_TRACE(what);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            const std::vector<std::int16_t> played = tone(frequency, 2.0);
            EXPECT_EQ(static_cast<bool>(keepsTheTones(c.track(played), {c.source(played)})), c.kept);
        }
    }
}

TEST(ToneAnalysis, TonesHeardOneAfterTheOtherAreMatchedInTurn)
{
    std::vector<std::int16_t> track = tone(1000, 1.0);
    const std::vector<std::int16_t> second = tone(600, 1.0);
    // The silences at the join add up to 0.6 s, which keeps the tones two stretches.
    track.insert(track.end(), second.begin(), second.end());
    EXPECT_EQ(toneStretches(track).size(), 2u);
    EXPECT_TRUE(keepsTheTones(track, {tone(1000, 1.0), tone(600, 1.0)}));
    EXPECT_FALSE(keepsTheTones(track, {tone(1000, 1.0)}));
    // The second tone starts 1.6 s after the first (1 s of tone, then 0.6 s of silence), so this
    // gap lies in its middle.
    EXPECT_FALSE(keepsTheTones(silenced(track, 1.6 + 0.5, 48), {tone(1000, 1.0), tone(600, 1.0)}));
}

} // namespace
