/*
 * Lines up two audio sources by frame number in two rings of equal size. append() stores samples
 * ahead of the shared position m_renderedFrames, and drain() moves that position on while emptying
 * both rings in step. Both do their checks before changing anything, so a throw leaves the
 * timeline as it was.
 */
#include "audio/AudioTimeline.h"

#include "audio/TimelineFailure.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kolvi {
namespace {

// Reads `count` (at most the ring's size) slots from `slot` on, around the
// ring, and clears them.
std::vector<float> takeFrames(std::vector<float> &ring, std::int64_t slot, std::int64_t count)
{
    std::vector<float> frames(static_cast<std::size_t>(count));
    const auto size = static_cast<std::int64_t>(ring.size());
    // The run before the ring's end; the rest wraps to slot 0. With size 10, slot 8 and count 5,
    // two frames come from slots 8 and 9 and three from slots 0 to 2.
    const std::int64_t first = std::min(count, size - slot);
    const auto from = ring.begin() + slot;
    std::copy(from, from + first, frames.begin());
    // Without clearing, a frame that is never written would replay the audio from one lap earlier.
    std::fill(from, from + first, 0.0f);
    std::copy(ring.begin(), ring.begin() + (count - first), frames.begin() + first);
    std::fill(ring.begin(), ring.begin() + (count - first), 0.0f);
    return frames;
}

} // namespace

AudioTimeline::AudioTimeline(std::int64_t capacity)
    : m_capacity(capacity)
{
    if (capacity < 1)
        qFatal("AudioTimeline needs a capacity of at least one frame");
    m_microphone.assign(static_cast<std::size_t>(capacity), 0.0f);
    m_system.assign(static_cast<std::size_t>(capacity), 0.0f);
}

void AudioTimeline::append(std::span<const float> samples, CaptureSource source, std::int64_t frame)
{
    using Kind = TimelineFailure::Kind;
    if (frame < -m_capacity)
        throw TimelineFailure(Kind::InvalidTimestamp);
    if (samples.size() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw TimelineFailure(Kind::InvalidTimestamp);
    const auto n = static_cast<std::int64_t>(samples.size());
    std::int64_t end = 0;
    if (__builtin_add_overflow(frame, n, &end))
        throw TimelineFailure(Kind::InvalidTimestamp);
    // renderedFrames only grows by at most `capacity` per drain, so this sum
    // cannot overflow in any real capture.
    if (end > m_renderedFrames + m_capacity)
        throw TimelineFailure(Kind::ExceededCapacity);

    // With 100 frames rendered, 20 samples from frame 90 have 10 late ones, and writing starts at
    // frame 100. An empty block gives late == n == 0 and returns below.
    const std::int64_t late = std::clamp(m_renderedFrames - frame, std::int64_t{0}, n);
    m_lateFrames += late;
    if (late == n)
        return;

    // The remaining frames are at or after renderedFrames, so their slots
    // are non-negative and form at most two runs around the ring.
    std::vector<float> &ring = source == CaptureSource::Microphone ? m_microphone : m_system;
    std::int64_t slot = (frame + late) % m_capacity;
    for (std::int64_t i = late; i < n;) {
        const std::int64_t run = std::min(n - i, m_capacity - slot);
        float *out = ring.data() + slot;
        const float *in = samples.data() + i;
        for (std::int64_t k = 0; k < run; ++k)
            out[k] = std::isfinite(in[k]) ? in[k] : 0.0f;
        i += run;
        // Only the first run can start mid-ring; a second one continues from slot 0.
        slot = 0;
    }
}

std::vector<AudioBlock> AudioTimeline::drain(std::int64_t end, std::int64_t chunkSize)
{
    // Returning here first means the subtractions below have a positive result.
    if (m_renderedFrames >= end)
        return {};
    if (chunkSize < 1 || end - m_renderedFrames > m_capacity)
        throw TimelineFailure(TimelineFailure::Kind::ExceededCapacity);

    std::vector<AudioBlock> blocks;
    const std::int64_t frames = end - m_renderedFrames;
    // Rounded up for a shorter last block: 10 frames in chunks of 4 make 3 blocks.
    blocks.reserve(static_cast<std::size_t>(frames / chunkSize + (frames % chunkSize != 0 ? 1 : 0)));
    while (m_renderedFrames < end) {
        // At most m_capacity even for a larger chunk size, as takeFrames() requires.
        const std::int64_t k = std::min(end - m_renderedFrames, chunkSize);
        const std::int64_t slot = m_renderedFrames % m_capacity;
        AudioBlock block;
        block.microphone = takeFrames(m_microphone, slot, k);
        block.system = takeFrames(m_system, slot, k);
        m_renderedFrames += k;
        blocks.push_back(std::move(block));
    }
    return blocks;
}

} // namespace kolvi
