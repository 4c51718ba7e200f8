#pragma once

#include "AudioCapture.h"
#include "StreamClock.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace kolvi {

// One record stream's audio on its way out of a capture. What is read from
// the sound server waits here until the stream's clock (StreamClock, with
// the hindsight the request asks for) has timed it, then leaves in buffers
// of the size asked for, each stamped with the capture time of its first
// frame. The frames before a gap the server reported, and the ones before
// frames whose time is held, leave at once in a shorter buffer: they are
// timed, and what comes after them may be timed otherwise.
class TimedStream {
public:
    using Handler = std::function<void(std::span<const float> samples, double time)>;

    explicit TimedStream(const CaptureRequest &request);

    const CaptureRequest &request() const noexcept { return m_request; }

    // At `now`, the capture started (for report()).
    void started(double now);
    // At `now`, `frames` frames more than were read so far are there to be
    // read, gaps included: called before reading them.
    void arrived(double now, std::int64_t frames);
    // What was read, in order: interleaved samples of whole frames, or a
    // gap of `frames` frames the server reported in the stream.
    void read(std::span<const float> samples);
    void skip(std::int64_t frames);
    // At `now`, the server moved the stream to another device.
    void moved(double now);
    // At `now`, time passed without data.
    void elapse(double now);
    // Hands out what is timed: every whole buffer, and the rest of what
    // comes before a gap or a hold.
    void handOut(const Handler &handler);

    // The capture time of the first frame held back, while there is one.
    std::optional<double> heldSince() const;
    // When the held frames are timed at the latest: elapse() then.
    std::optional<double> decisionDue() const noexcept { return m_clock.decisionDue(); }
    // What the stream went through, as of `now`.
    CaptureStreamReport report(double now) const;

private:
    // Frames read one after another, from stream frame `start` on.
    struct Run {
        std::int64_t start = 0;
        std::vector<float> samples;
    };

    CaptureRequest m_request;
    StreamClock m_clock;
    std::deque<Run> m_runs;
    std::int64_t m_position = 0; // frames read so far, gaps included
    // What it went through, for report().
    std::int64_t m_holeFrames = 0;
    int m_moves = 0;
    std::optional<double> m_startedAt;
    std::optional<double> m_firstData; // seconds after the start
    std::optional<double> m_lastData;
    double m_longestStall = 0;
};

} // namespace kolvi
