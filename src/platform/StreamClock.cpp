#include "StreamClock.h"

#include <algorithm>
#include <cmath>

namespace kolvi {

StreamClock::StreamClock(int sampleRate)
    : m_sampleRate(sampleRate)
{
}

void StreamClock::observe(double now, std::int64_t frames)
{
    const double bound = now - static_cast<double>(frames) / m_sampleRate;
    if (!std::isfinite(bound))
        return;
    if (!m_anchored) {
        anchor(bound, now);
        return;
    }
    // A loss: every arrival of the last moments far above the floor (of the
    // last second, when a busy server could have fallen that far behind).
    if (bound > lowest() + jumpSeconds) {
        if (!m_recentHigh) {
            m_recentHigh = true;
            m_recentStart = now;
            m_recentLowest = bound;
        }
        m_recentLowest = std::min(m_recentLowest, bound);
        const bool afterMove = m_movedAt && m_recentStart >= *m_movedAt && m_recentStart - *m_movedAt < moveSeconds;
        const double wait = m_recentLowest - lowest() < busyJumpSeconds && !afterMove ? busySeconds : recentSeconds;
        if (now - m_recentStart >= wait) {
            anchor(m_recentLowest, now);
            return;
        }
    } else {
        m_recentHigh = false;
    }
    if (now - m_windowStart >= windowSeconds) {
        m_previousLowest = m_windowLowest;
        m_windowStart = now;
        m_windowLowest = bound;
    } else {
        m_windowLowest = std::min(m_windowLowest, bound);
    }
    if (lowest() >= m_floor || now - m_startTime < settleSeconds)
        m_floor = lowest();
    else
        m_floor = std::max(lowest(), m_floor - slewPerSecond * std::max(now - m_lastSeen, 0.0));
    m_lastSeen = now;
}

void StreamClock::anchor(double bound, double now)
{
    // Anew after a loss: frames were handed out, so a floor still coming
    // down keeps coming down slowly.
    if (m_anchored)
        m_jumped += std::max(bound - m_floor, 0.0);
    m_floor = m_anchored ? std::max(bound, m_floor) : bound;
    if (!m_anchored)
        m_startTime = now;
    m_lastSeen = now;
    m_windowStart = now;
    m_windowLowest = bound;
    m_previousLowest = bound;
    m_recentHigh = false;
    m_anchored = true;
    ++m_anchors;
}

double StreamClock::timeOf(std::int64_t frame) const noexcept
{
    return m_floor + static_cast<double>(frame) / m_sampleRate;
}

} // namespace kolvi
