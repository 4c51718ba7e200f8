#pragma once

#include <cstdint>
#include <optional>

namespace kolvi {

// Turns the frame positions of one record stream into capture times on the
// monotonic clock.
//
// A frame cannot arrive before it was captured: each time data are read,
// "now minus the frames read so far" bounds from above the time of the
// stream's first frame. Arrivals jitter upwards (scheduling, the server's
// timer), so the lowest of these bounds over the last seconds (the floor)
// is where the stream sits; frames are then timed by their count from it,
// and jitter never moves them. The floor follows a slow drift between the
// sound card's clock and the computer's as old arrivals leave the window.
// When arrivals stay well above the floor for a while, the stream lost
// data (or stalled): the floor is set anew from the recent arrivals.
//
// A sound server with too little of the processor falls behind, for a
// second or so, and then catches up: until it does, its arrivals look like
// a loss. Taken for one, the delay would stay in the stream's times until
// the floor had come back down (below), a second for each millisecond, and
// the stream would stand that far from the streams recorded beside it for
// as long. So a jump no larger than such a delay is believed only once it
// has lasted busySeconds; a larger one after recentSeconds. After a real
// loss that small, the frames of that second are timed early by the loss
// and follow the ones before it; the gap opens when the loss is believed.
//
// A stream the server moves to another device may go without data for a
// moment, and the new device delivers in steps and with a delay of its own,
// which no arrival tells from a loss: a jump that begins within moveSeconds
// of a move is the move's, and is believed as soon as a larger one is.
//
// Frames already handed out were timed by the floor of their day; one that
// turns out lower (an early arrival seen only now, on a busy computer) would
// time the next frames before them, and whoever places the stream by time
// would write the new frames over the ones before. So once the stream has
// settled, the floor comes down no faster than slewPerSecond, slow enough
// to be taken up by resampling, and the stream stays continuous. Before
// that, and upwards, it moves at once.
//
// The server's own timing reports are not used: they jump whenever a device
// is reconfigured (another program starting to play, for one), which would
// tear gaps into the recording.
class StreamClock {
public:
    // The floor is the lowest bound of the last two windows of this length.
    static constexpr double windowSeconds = 4.0;
    // Arrivals all this far above the floor for recentSeconds mean a loss;
    // when none is busyJumpSeconds above it, only after busySeconds.
    static constexpr double jumpSeconds = 0.020;
    static constexpr double recentSeconds = 0.1;
    static constexpr double busyJumpSeconds = 0.25;
    static constexpr double busySeconds = 1.0;
    // At the start, the floor settles freely for this long; then it comes
    // down by at most slewPerSecond seconds per second.
    static constexpr double settleSeconds = 0.5;
    static constexpr double slewPerSecond = 0.001;
    static constexpr double moveSeconds = 1.0;

    explicit StreamClock(int sampleRate);

    // At monotonic time `now`, `frames` frames of the stream have arrived
    // in all (gaps in the stream included).
    void observe(double now, std::int64_t frames);

    // At monotonic time `now`, the server moved the stream to another device.
    void moved(double now) noexcept { m_movedAt = now; }

    bool isAnchored() const noexcept { return m_anchored; }
    // When stream frame `frame` was captured; observe something first.
    double timeOf(std::int64_t frame) const noexcept;
    // How often the stream was anchored anew after a loss, plus one.
    int anchors() const noexcept { return m_anchors; }
    // How far those anchors after a loss moved the stream's times on, in all.
    double jumpedSeconds() const noexcept { return m_jumped; }

private:
    void anchor(double bound, double now);
    // Where the arrivals put frame 0: the floor comes down to it.
    double lowest() const noexcept { return m_previousLowest < m_windowLowest ? m_previousLowest : m_windowLowest; }

    int m_sampleRate;
    bool m_anchored = false;
    double m_floor = 0;          // the monotonic time of stream frame 0, as used
    double m_startTime = 0;      // when the stream was first anchored
    double m_lastSeen = 0;       // the previous observation
    double m_windowStart = 0;    // the current window: its start and lowest bound
    double m_windowLowest = 0;
    double m_previousLowest = 0; // the lowest bound of the window before
    double m_recentStart = 0;    // arrivals since then were all far above the floor
    double m_recentLowest = 0;
    bool m_recentHigh = false;
    int m_anchors = 0;
    double m_jumped = 0;
    std::optional<double> m_movedAt; // the last move
};

} // namespace kolvi
