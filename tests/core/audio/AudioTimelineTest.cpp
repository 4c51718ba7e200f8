/*
 * Checks a timeline that lines up microphone and system samples by frame number in a ring of fixed
 * capacity. Appends place samples at absolute frames; drains hand out both sources side by side,
 * in blocks, and move the rendered position forward. Frames before that position are late and only
 * counted, and an append may not end more than the capacity beyond it. A refused call throws
 * TimelineFailure and must change nothing. The last test replays random operations against a
 * simple map to reach combinations the fixed cases do not.
 */
#include "audio/AudioTimeline.h"
#include "audio/TimelineFailure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <vector>

using namespace kolvi;

namespace {

using Samples = std::vector<float>;

// Turns a refusal into a value that can be compared: the failure's kind, or nullopt when the
// operation went through. Other exceptions pass on and fail the test.
std::optional<TimelineFailure::Kind> failureOf(const auto &operation)
{
    try {
        operation();
    } catch (const TimelineFailure &failure) {
        return failure.kind();
    }
    return std::nullopt;
}

constexpr auto exceeded = TimelineFailure::Kind::ExceededCapacity;
constexpr auto invalid = TimelineFailure::Kind::InvalidTimestamp;

} // namespace

TEST(CaptureSource, RawValues)
{
    EXPECT_EQ(rawValue(CaptureSource::Microphone), QStringLiteral("microphone"));
    EXPECT_EQ(rawValue(CaptureSource::System), QStringLiteral("system"));
    for (const CaptureSource source : allCaptureSources)
        EXPECT_EQ(captureSourceFromRawValue(rawValue(source)), source);
    EXPECT_EQ(captureSourceFromRawValue(QStringLiteral("Microphone")), std::nullopt);
    EXPECT_EQ(captureSourceFromRawValue(QString()), std::nullopt);
    EXPECT_EQ(allCaptureSources[0], CaptureSource::Microphone);
}

TEST(AudioBlock, MixAddsClampsAndTakesTheShorterLength)
{
    // 0.9 + 0.3 would be 1.2 and is held at 1, its negative at -1; the fourth microphone sample
    // has no partner and is dropped.
    const AudioBlock block{{0.25f, 0.9f, -0.9f, 0.5f}, {0.25f, 0.3f, -0.3f}};
    EXPECT_EQ(block.mixed(), (Samples{0.5f, 1.0f, -1.0f}));
    EXPECT_TRUE(AudioBlock{}.mixed().empty());
}

TEST(AudioTimeline, NothingAppendedDrainsAsSilence)
{
    AudioTimeline timeline(4);
    const auto blocks = timeline.drain(3, 2);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], (AudioBlock{{0, 0}, {0, 0}}));
    EXPECT_EQ(blocks[1], (AudioBlock{{0}, {0}}));
    EXPECT_EQ(timeline.renderedFrames(), 3);
    EXPECT_EQ(timeline.lateFrames(), 0);
}

TEST(AudioTimeline, BothSourcesLandAtTheirPositions)
{
    AudioTimeline timeline(4);
    timeline.append(Samples{1, 2}, CaptureSource::Microphone, 0);
    timeline.append(Samples{5}, CaptureSource::System, 1);
    const auto blocks = timeline.drain(2, 2);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].microphone, (Samples{1, 2}));
    EXPECT_EQ(blocks[0].system, (Samples{0, 5}));
    EXPECT_EQ(blocks[0].mixed(), (Samples{1, 1}));
}

TEST(AudioTimeline, LateSamplesAreDroppedAndCounted)
{
    AudioTimeline timeline(16);
    timeline.drain(10, 16);
    // Frames 0 to 9 are already out, so of frames 8 to 11 the first two are late, and only the
    // samples 3 and 4 are kept, at 10 and 11.
    timeline.append(Samples{1, 2, 3, 4}, CaptureSource::Microphone, 8);
    EXPECT_EQ(timeline.lateFrames(), 2);
    EXPECT_EQ(timeline.drain(12, 16), (std::vector<AudioBlock>{{{3, 4}, {0, 0}}}));

    // Wholly late: counted, nothing stored.
    timeline.append(Samples{9, 9}, CaptureSource::System, 0);
    EXPECT_EQ(timeline.lateFrames(), 4);
    EXPECT_EQ(timeline.drain(28, 16), (std::vector<AudioBlock>{{Samples(16, 0), Samples(16, 0)}}));
}

TEST(AudioTimeline, PositionsOutOfReachAreRefusedWithoutChanges)
{
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    // One append of `count` samples at `frame` to a ring of 4 with nothing drained yet, with the
    // failure it should give and the late frames counted afterwards.
    struct Case {
        const char *name;
        std::int64_t frame;
        int count;
        std::optional<TimelineFailure::Kind> failure;
        std::int64_t late;
    };
    // With nothing rendered, an append must start at -4 or later and end at 4 or earlier, even
    // when it is empty. An end of max + 1 does not fit in 64 bits and is invalid, while max - 2
    // plus 2 is a real end that is merely too far ahead.
    const Case cases[] = {
        {"one sample at -capacity", -4, 1, std::nullopt, 1},
        {"one sample before -capacity", -5, 1, invalid, 0},
        {"an empty block before -capacity", -5, 0, invalid, 0},
        {"the whole ring", 0, 4, std::nullopt, 0},
        {"one past the ring", 4, 1, exceeded, 0},
        {"an empty block past the ring", 5, 0, exceeded, 0},
        {"an end that overflows", max - 1, 2, invalid, 0},
        {"far ahead", max - 2, 2, exceeded, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AudioTimeline timeline(4);
        timeline.append(Samples{0.5f}, CaptureSource::Microphone, 0);
        const Samples samples(static_cast<std::size_t>(c.count), 0.25f);
        EXPECT_EQ(failureOf([&] { timeline.append(samples, CaptureSource::System, c.frame); }), c.failure);
        EXPECT_EQ(timeline.lateFrames(), c.late);
        // Only the case at frame 0 stores anything; the microphone sample appended first must
        // survive each case.
        const Samples system = c.frame == 0 ? Samples(4, 0.25f) : Samples{0, 0, 0, 0};
        EXPECT_EQ(timeline.drain(4, 4), (std::vector<AudioBlock>{{{0.5f, 0, 0, 0}, system}}));
    }
}

TEST(AudioTimeline, DrainLimits)
{
    AudioTimeline timeline(4);
    // Five frames exceed the ring of 4, and a chunk below 1 could never cover the frames that are
    // due.
    EXPECT_EQ(failureOf([&] { timeline.drain(5, 4); }), exceeded);
    EXPECT_EQ(failureOf([&] { timeline.drain(5, 0); }), exceeded);
    EXPECT_EQ(failureOf([&] { timeline.drain(2, -1); }), exceeded);
    EXPECT_EQ(timeline.renderedFrames(), 0);
    timeline.drain(4, 4);
    timeline.drain(5, 1);
    // No frames are due up to these ends, so a chunk of 0 is accepted, and an end in the past does
    // not move the position back.
    EXPECT_TRUE(timeline.drain(5, 0).empty());
    EXPECT_TRUE(timeline.drain(-3, 0).empty());
    EXPECT_EQ(timeline.renderedFrames(), 5);
}

TEST(AudioTimeline, NonFiniteSamplesComeOutAsSilence)
{
    AudioTimeline timeline(8);
    const float inf = std::numeric_limits<float>::infinity();
    // Infinities become 0 as well, not the 1 or -1 that clamping would give.
    timeline.append(Samples{std::numeric_limits<float>::quiet_NaN(), inf, -inf, 0.5f}, CaptureSource::Microphone, 0);
    EXPECT_EQ(timeline.drain(4, 4)[0].microphone, (Samples{0, 0, 0, 0.5f}));
}

TEST(AudioTimeline, DrainingClearsTheRing)
{
    AudioTimeline timeline(4);
    timeline.append(Samples{1, 2, 3, 4}, CaptureSource::Microphone, 0);
    timeline.append(Samples{5, 6, 7, 8}, CaptureSource::System, 0);
    timeline.drain(4, 4);
    // Second lap: only frame 6 written, wrapping reads see zeros elsewhere.
    timeline.append(Samples{9}, CaptureSource::System, 6);
    // Frames 4 to 7 reuse the room of 0 to 3, so samples of the first lap would show here if
    // draining left them. Chunks of 3 split the range into 4 to 6 and 7 alone.
    const auto blocks = timeline.drain(8, 3);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], (AudioBlock{{0, 0, 0}, {0, 0, 9}}));
    EXPECT_EQ(blocks[1], (AudioBlock{{0}, {0}}));
    // A later write to the same position wins.
    timeline.append(Samples{1, 1}, CaptureSource::Microphone, 9);
    timeline.append(Samples{2}, CaptureSource::Microphone, 10);
    EXPECT_EQ(timeline.drain(11, 8), (std::vector<AudioBlock>{{{0, 1, 2}, {0, 0, 0}}}));
}

// The timeline against the plainest possible model of the same rules: every
// written frame in a map, read and erased when handed out.
TEST(AudioTimeline, MatchesANaiveModelOverRandomOperations)
{
    // The seed is fixed so that a failure can be repeated, at least with the same standard
    // library, since the distributions may differ between libraries.
    std::mt19937_64 random(20240605);
    int failures = 0;
    int lateAppends = 0;
    for (int round = 0; round < 60; ++round) {
        const std::int64_t capacity = std::uniform_int_distribution<std::int64_t>(1, 24)(random);
        AudioTimeline timeline(capacity);
        std::map<std::int64_t, float> model[2];
        std::int64_t rendered = 0;
        std::int64_t late = 0;

        for (int step = 0; step < 200; ++step) {
            // Reaches 3 frames past the capacity on either side, so both accepted and refused
            // positions come up. An append before -capacity can only be drawn while fewer than 3
            // frames are rendered.
            std::uniform_int_distribution<std::int64_t> around(rendered - capacity - 3, rendered + capacity + 3);
            if (random() % 2 == 0) {
                const std::int64_t frame = around(random);
                const auto n = std::uniform_int_distribution<std::int64_t>(0, capacity + 2)(random);
                const int source = static_cast<int>(random() % 2);
                Samples samples(static_cast<std::size_t>(n));
                for (float &s : samples) {
                    const auto pick = random() % 20;
                    s = pick == 0 ? std::numeric_limits<float>::quiet_NaN()
                                  : std::uniform_real_distribution<float>(-1, 1)(random);
                }
                std::optional<TimelineFailure::Kind> expected;
                // The start is judged first, against a fixed bound, and the end against the moving
                // rendered position. With capacity 4 and 10 frames rendered, 6 samples at frame 8
                // pass: they end at 14, and the first two are late.
                if (frame < -capacity)
                    expected = invalid;
                else if (frame + n > rendered + capacity)
                    expected = exceeded;
                const auto got = failureOf([&] {
                    timeline.append(samples, source == 0 ? CaptureSource::Microphone : CaptureSource::System, frame);
                });
                ASSERT_EQ(got, expected) << "round " << round << " step " << step;
                // The model is left alone after a refusal, so if the timeline changed anything,
                // later steps would disagree.
                if (expected) {
                    ++failures;
                    continue;
                }
                for (std::int64_t i = 0; i < n; ++i) {
                    if (frame + i < rendered) {
                        ++late;
                        continue;
                    }
                    const float s = samples[static_cast<std::size_t>(i)];
                    // A non-finite sample still overwrites what was at its frame, with silence.
                    model[source][frame + i] = std::isfinite(s) ? s : 0.0f;
                }
                lateAppends += frame < rendered;
            } else {
                const std::int64_t end = around(random);
                const auto chunk = std::uniform_int_distribution<std::int64_t>(-1, capacity + 1)(random);
                std::optional<TimelineFailure::Kind> expected;
                if (rendered < end && (chunk < 1 || end - rendered > capacity))
                    expected = exceeded;
                std::vector<AudioBlock> blocks;
                const auto got = failureOf([&] { blocks = timeline.drain(end, chunk); });
                ASSERT_EQ(got, expected) << "round " << round << " step " << step;
                if (expected) {
                    ++failures;
                    continue;
                }
                std::vector<AudioBlock> wanted;
                while (rendered < end) {
                    AudioBlock block;
                    // The chunk is at least 1 whenever frames remain here, so the outer loop ends;
                    // the last block may be shorter.
                    for (std::int64_t i = 0; i < chunk && rendered < end; ++i, ++rendered) {
                        block.microphone.push_back(model[0].contains(rendered) ? model[0][rendered] : 0.0f);
                        block.system.push_back(model[1].contains(rendered) ? model[1][rendered] : 0.0f);
                        model[0].erase(rendered);
                        model[1].erase(rendered);
                    }
                    wanted.push_back(block);
                }
                ASSERT_EQ(blocks, wanted) << "round " << round << " step " << step;
            }
            ASSERT_EQ(timeline.renderedFrames(), rendered);
            ASSERT_EQ(timeline.lateFrames(), late);
        }
    }
    // The operations reached every branch often enough to mean something.
    EXPECT_GT(failures, 1000);
    EXPECT_GT(lateAppends, 1000);
}
