/*
 * Checks that audio of different rates and channel counts becomes 16 kHz mono with its level and
 * timing kept. Each case makes its own converter, because one that has been fed still holds back
 * some frames. The length tests therefore add delaySeconds(), or what flush() returns, to the
 * frames convert() gave. Formats that cannot be converted must yield an empty result from the
 * factory.
 */
#include "audio/SampleConverter.h"
#include "AudioFixtures.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <gtest/gtest.h>

#include <cmath>

using namespace kolvi;

TEST(SampleConverter, ChannelsAreMixedDownToAtMostFullScale)
{
    struct Case {
        float left, right, mono;
    };
    // The mix is the mean of both channels: opposite signals cancel, 0.8 on both stays 0.8 instead
    // of adding up to 1.6, and a signal on one side is halved.
    for (const Case c : {Case{0.5f, -0.5f, 0.0f}, Case{0.8f, 0.8f, 0.8f}, Case{1.0f, 0.0f, 0.5f}}) {
        auto converter = SampleConverter::forCapture(CaptureFormat{16000, 2});
        ASSERT_TRUE(converter);
        std::vector<float> input;
        for (int i = 0; i < 1600; ++i) {
            input.push_back(c.left);
            input.push_back(c.right);
        }
        std::vector<float> output;
        ASSERT_TRUE(converter->convert(input, 2, 2000, output));
        ASSERT_GT(output.size(), 1000u);
        // Frame 800 is the middle of the 1,600, away from the resampler's edges.
        EXPECT_NEAR(output[800], c.mono, 1e-3) << c.left << ' ' << c.right;
    }
}

TEST(SampleConverter, KeepsTheTimeOfEverySample)
{
    // An impulse 200 output frames in comes out at frame 200: the first
    // output frame is the first input frame; the converter holds back a
    // little of the end, which delaySeconds() tells.
    for (const int rate : {48000, 44100, 16000}) {
        SCOPED_TRACE(rate);
        auto converter = SampleConverter::forCapture(CaptureFormat{rate, 1});
        ASSERT_TRUE(converter);
        std::vector<float> input(static_cast<std::size_t>(rate / 10), 0.0f);
        // At 48,000 Hz this is input frame 600; at 44,100 Hz 551.25 is cut to 551, which is output
        // frame 199.9 and still peaks at 200.
        input[static_cast<std::size_t>(200 * rate / 16000)] = 1.0f;
        std::vector<float> output;
        EXPECT_EQ(converter->delaySeconds(), 0.0);
        ASSERT_TRUE(converter->convert(input, 1, SampleConverter::outputCapacity(rate / 10, rate, 64), output));
        // Compared by magnitude, as a resampling filter can ring below zero around the impulse.
        const auto peak = std::max_element(output.begin(), output.end(),
                                           [](float a, float b) { return std::abs(a) < std::abs(b); });
        EXPECT_EQ(peak - output.begin(), 200);
        EXPECT_NEAR(static_cast<double>(output.size()) / 16000 + converter->delaySeconds(), 0.1, 1.0 / 16000);
        std::vector<float> rest;
        ASSERT_TRUE(converter->flush(rest));
        EXPECT_NEAR(static_cast<double>(output.size() + rest.size()), 1600, 2);
    }
}

TEST(SampleConverter, CompensationAddsOrRemovesFrames)
{
    for (const int extra : {8, -8}) {
        auto converter = SampleConverter::forCapture(CaptureFormat{48000, 1});
        ASSERT_TRUE(converter);
        // The 8 frames are spread over 16,000 output frames, the one second fed below, so 16,008
        // or 15,992 are due.
        ASSERT_TRUE(converter->compensate(extra, 16000));
        const std::vector<float> second = fixtures::sine(300, 1.0, 48000, 0.5f);
        std::vector<float> output;
        ASSERT_TRUE(converter->convert(second, 1, 20000, output));
        const double produced = static_cast<double>(output.size()) + converter->delaySeconds() * 16000;
        EXPECT_NEAR(produced, 16000 + extra, 1.5) << extra;
    }
}

TEST(SampleConverter, ChannelsWithoutPositionsAreMixedDownToo)
{
    AVChannelLayout unspecified{};
    // This order gives only a channel count, with no left or right to base a mix on.
    unspecified.order = AV_CHANNEL_ORDER_UNSPEC;
    unspecified.nb_channels = 2;
    auto converter = SampleConverter::forFrames(16000, unspecified, AV_SAMPLE_FMT_FLT);
    ASSERT_TRUE(converter);
    std::vector<float> interleaved(3200);
    for (std::size_t i = 0; i < interleaved.size(); i += 2) {
        interleaved[i] = 0.6f;
        interleaved[i + 1] = 0.2f;
    }
    std::vector<float> output;
    ASSERT_TRUE(converter->convert(interleaved, 2, 2000, output));
    ASSERT_GT(output.size(), 1000u);
    EXPECT_NEAR(output[800], 0.4f, 1e-3);
}

TEST(SampleConverter, RefusesUnusableFormats)
{
    EXPECT_FALSE(SampleConverter::forCapture(CaptureFormat{0, 1}));
    EXPECT_FALSE(SampleConverter::forCapture(CaptureFormat{48000, 0}));
    EXPECT_FALSE(SampleConverter::forCapture(CaptureFormat{48000, 64}));
}
