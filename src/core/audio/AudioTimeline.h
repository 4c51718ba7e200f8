#pragma once

#include "audio/AudioBlock.h"
#include "audio/CaptureSource.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kolvi {

// Places the microphone and the system audio of one capture on a shared frame
// clock (frame 0 is the start of the capture) and hands both out as aligned
// blocks, with silence where a source delivered nothing.
//
// Each source has a ring of `capacity` frames; the sample of frame f lives in
// slot f mod capacity. The frames from renderedFrames() up to
// renderedFrames() + capacity - 1 own one slot each, so audio may arrive up to
// `capacity` frames ahead of what was handed out. Audio for frames already
// handed out is dropped and counted in lateFrames(). Draining reads and
// clears the slots, so a slot holds 0 unless something was written to it
// since.
//
// Not safe for concurrent use.
class AudioTimeline {
public:
    // `capacity` must be at least 1.
    explicit AudioTimeline(std::int64_t capacity);

    // Writes the samples of one source from `frame` on; non-finite samples
    // are stored as 0 and a later write to a frame wins. Throws
    // TimelineFailure (changing nothing): InvalidTimestamp for a frame before
    // -capacity or an end that overflows, ExceededCapacity for an end past
    // renderedFrames() + capacity. Even an empty block is checked.
    void append(std::span<const float> samples, CaptureSource source, std::int64_t frame);

    // Hands out every frame from renderedFrames() up to, not including,
    // `end`, in blocks of `chunkSize` frames (the last may be shorter).
    // Nothing to hand out gives no blocks. Throws TimelineFailure
    // (ExceededCapacity), changing nothing, for a chunk size below 1 or more
    // than `capacity` frames at once.
    std::vector<AudioBlock> drain(std::int64_t end, std::int64_t chunkSize);

    std::int64_t capacity() const noexcept { return m_capacity; }
    // Frames handed out so far: the position of the next block.
    std::int64_t renderedFrames() const noexcept { return m_renderedFrames; }
    // Frames dropped because they came for positions already handed out.
    std::int64_t lateFrames() const noexcept { return m_lateFrames; }

private:
    std::int64_t m_capacity;
    std::int64_t m_renderedFrames = 0;
    std::int64_t m_lateFrames = 0;
    std::vector<float> m_microphone;
    std::vector<float> m_system;
};

} // namespace kolvi
