#pragma once

#include <cstdint>
#include <optional>

namespace kolvi {

// Turns the frame positions of one record stream into capture times on the
// monotonic clock.
//
// A frame cannot arrive before it was captured: each time data arrive, "now
// minus the frames of the stream so far" bounds from above the time of the
// stream's first frame. Arrivals jitter upwards (scheduling, the server's
// timer), so the lowest of these bounds over the last seconds (the floor) is
// where the stream sits; frames are then timed by their count from it, and
// jitter never moves them. The floor follows a slow drift between the sound
// card's clock and the computer's as old arrivals leave the window.
//
// Arrivals well above the floor mean one of two things, which no arrival
// tells apart as it comes: the stream lost data (or its device stalled), and
// the frames from then on were captured later than their count says; or a
// busy computer (the sound server, or this process) hands them over late,
// and they will catch up. Taking a delay for a loss would move the stream's
// times by the delay and leave it that far from the streams recorded beside
// it; taking a loss for a delay would open its gap late, where the clock
// finally believes it. So the clock holds its judgement: from the first late
// arrival on, frames are not timed (heldFrom()) until the arrivals come back
// down (a delay: the times stay as they were) or until the first of them was
// captured `hindsightSeconds` ago with the arrivals still up (a loss: the
// times move on from that frame, where the gap then opens). Whoever reads
// the stream holds those frames back meanwhile.
//
// A delay longer than that is taken for a loss, and when the stream catches
// up, its arrivals come in below the floor, which no frame can do: the floor
// was too high. More than returnSeconds too high, it comes down at once (the
// frames timed after that come before some handed out already: that is what
// the mistake costs, and returnedSeconds() counts it); less (a floor learned
// while a busy computer started the stream late, say), no faster than
// slewPerSecond, which resampling takes up unheard, so that the stream stays
// continuous. At the start it settles freely.
//
// A stream the server moves to another device may go without data for a
// moment, and the new device delivers in steps and with a delay of its own:
// its frames from the move on are held for moveHoldSeconds, and a lateness
// that shows meanwhile counts from the move, so that a gap the move leaves
// lies where it happened, not in the first words heard on the new device.
//
// The server's own timing reports are not used: they jump whenever a device
// is reconfigured (another program starting to play, for one), which would
// tear gaps into the recording.
class StreamClock {
public:
    // The floor is the lowest bound of the last two windows of this length.
    static constexpr double windowSeconds = 4.0;
    // Arrivals this far above the floor are late (delayed, or after a loss).
    static constexpr double jumpSeconds = 0.020;
    // A floor this far above an arrival comes down at once: as far as two
    // streams recorded side by side may stand apart. Less is within that,
    // and coming down at once would cut as much out of the stream.
    static constexpr double returnSeconds = 0.014;
    // At the start, the floor settles freely for this long; then it comes
    // down by at most slewPerSecond seconds per second.
    static constexpr double settleSeconds = 0.5;
    static constexpr double slewPerSecond = 0.001;
    static constexpr double moveHoldSeconds = 0.25;

    // `hindsightSeconds`: how long after its capture a frame may wait for
    // its time to be decided (0: decided from each arrival at once).
    StreamClock(int sampleRate, double hindsightSeconds);

    // At monotonic time `now`, data arrived: `frames` frames of the stream
    // in all (gaps in the stream included).
    void observe(double now, std::int64_t frames);
    // At monotonic time `now`, the server moved the stream to another device.
    void moved(double now);
    // Time passed without data: decides what has fallen due by `now`.
    void elapse(double now);

    bool isAnchored() const noexcept { return m_anchored; }
    // The first frame whose time is not decided yet, while there is one;
    // frames before it are timed.
    std::optional<std::int64_t> heldFrom() const noexcept;
    // When the held frames' time is decided at the latest: elapse() then.
    std::optional<double> decisionDue() const noexcept;
    // When stream frame `frame` was captured; observe something first.
    double timeOf(std::int64_t frame) const noexcept;

    // How often the stream was anchored anew after a loss, plus one, and
    // how far those losses moved its times on, in all.
    int anchors() const noexcept { return m_anchors; }
    double jumpedSeconds() const noexcept { return m_jumped; }
    // How often the arrivals came back down after being late (delays), and
    // the longest a held frame waited for its time, from its capture.
    int delays() const noexcept { return m_delays; }
    double longestHoldSeconds() const noexcept { return m_longestHold; }
    // How often the floor came down at once, and how far in all.
    int returns() const noexcept { return m_returns; }
    double returnedSeconds() const noexcept { return m_returned; }

private:
    // The frames whose time waits for a decision.
    struct Hold {
        std::int64_t from = 0; // the first of them
        double captured = 0;   // and when it was captured, as timed then
        double due = 0;        // decided by then at the latest
        double until = 0;      // not released before then (after a move)
        bool late = false;     // arrivals since were all late
        double lowest = 0;     // the lowest bound among those late arrivals
    };

    void anchor(double bound, double now);
    void hold(double now, bool late, double bound);
    void decide(double now);
    // The hold ends at `now`; what it held is timed as the floor then has it.
    void release(double now);
    void follow(double now, double bound);
    // Where the arrivals put frame 0: the floor comes down to it.
    double lowest() const noexcept { return m_previousLowest < m_windowLowest ? m_previousLowest : m_windowLowest; }

    int m_sampleRate;
    double m_hindsight;
    bool m_anchored = false;
    double m_floor = 0;          // the monotonic time of stream frame 0, as used
    double m_startTime = 0;      // when the stream was first anchored
    double m_lastSeen = 0;       // the previous observation
    std::int64_t m_lastFrames = 0; // the frames it counted
    double m_windowStart = 0;    // the current window: its start and lowest bound
    double m_windowLowest = 0;
    double m_previousLowest = 0; // the lowest bound of the window before
    std::optional<Hold> m_hold;
    int m_anchors = 0;
    double m_jumped = 0;
    int m_delays = 0;
    double m_longestHold = 0;
    int m_returns = 0;
    double m_returned = 0;
};

} // namespace kolvi
