#include "StreamClock.h"

#include <algorithm>
#include <cmath>

namespace kolvi {

StreamClock::StreamClock(int sampleRate, double hindsightSeconds)
    : m_sampleRate(sampleRate)
    , m_hindsight(std::max(hindsightSeconds, 0.0))
{
}

void StreamClock::observe(double now, std::int64_t frames)
{
    const double bound = now - static_cast<double>(frames) / m_sampleRate;
    if (!std::isfinite(bound) || !std::isfinite(now))
        return;
    if (!m_anchored) {
        anchor(bound, now);
        m_lastFrames = frames;
        return;
    }
    if (bound > m_floor + jumpSeconds) {
        // Late: delayed, or after a loss. Judged once the arrivals come back
        // down, or once the first frame since was captured long enough ago.
        if (!m_hold) {
            hold(now, true, bound);
        } else if (!m_hold->late) {
            m_hold->late = true;
            m_hold->lowest = bound;
        } else {
            m_hold->lowest = std::min(m_hold->lowest, bound);
        }
    } else if (m_hold && m_hold->late) {
        // Back down: it was a delay, and the times stay as they were.
        ++m_delays;
        m_hold->late = false;
    }
    decide(now);
    follow(now, bound);
    m_lastFrames = frames;
}

void StreamClock::moved(double now)
{
    if (!m_anchored || !std::isfinite(now))
        return;
    if (!m_hold)
        hold(now, false, 0);
    m_hold->until = std::max(m_hold->until, now + moveHoldSeconds);
}

void StreamClock::elapse(double now)
{
    if (std::isfinite(now))
        decide(now);
}

// Ends the hold once its time has come: still late by its due time, a loss
// that moves the times on; no longer late, once the move's hold is over.
void StreamClock::decide(double now)
{
    if (!m_hold)
        return;
    if (m_hold->late && now >= m_hold->due) {
        const double lowestLate = m_hold->lowest;
        release(now);
        anchor(lowestLate, now);
    } else if (!m_hold->late && now >= m_hold->until) {
        release(now);
    }
}

std::optional<std::int64_t> StreamClock::heldFrom() const noexcept
{
    if (!m_hold)
        return std::nullopt;
    return m_hold->from;
}

std::optional<double> StreamClock::decisionDue() const noexcept
{
    if (!m_hold)
        return std::nullopt;
    return m_hold->late ? m_hold->due : m_hold->until;
}

double StreamClock::timeOf(std::int64_t frame) const noexcept
{
    return m_floor + static_cast<double>(frame) / m_sampleRate;
}

void StreamClock::hold(double now, bool late, double bound)
{
    Hold held;
    held.from = m_lastFrames;
    held.captured = timeOf(m_lastFrames);
    held.due = held.captured + m_hindsight;
    held.until = now;
    held.late = late;
    held.lowest = bound;
    m_hold = held;
}

void StreamClock::release(double now)
{
    m_longestHold = std::max(m_longestHold, now - m_hold->captured);
    m_hold.reset();
}

void StreamClock::anchor(double bound, double now)
{
    if (m_anchored)
        m_jumped += std::max(bound - m_floor, 0.0);
    else
        m_startTime = now;
    m_floor = m_anchored ? std::max(bound, m_floor) : bound;
    m_lastSeen = now;
    m_windowStart = now;
    m_windowLowest = bound;
    m_previousLowest = bound;
    m_anchored = true;
    ++m_anchors;
}

// Follows the lowest bound of the last windows: freely while the stream
// settles, at once down to it when the floor is far too high, else slowly.
void StreamClock::follow(double now, double bound)
{
    if (now - m_windowStart >= windowSeconds) {
        m_previousLowest = m_windowLowest;
        m_windowStart = now;
        m_windowLowest = bound;
    } else {
        m_windowLowest = std::min(m_windowLowest, bound);
    }
    const double target = lowest();
    if (now - m_startTime < settleSeconds) {
        m_floor = target;
    } else if (target < m_floor - returnSeconds) {
        ++m_returns;
        m_returned += m_floor - target;
        m_floor = target;
    } else {
        const double step = slewPerSecond * std::max(now - m_lastSeen, 0.0);
        m_floor = std::clamp(target, m_floor - step, m_floor + step);
    }
    m_lastSeen = now;
}

} // namespace kolvi
