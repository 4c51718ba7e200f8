/*
 * Measures loudness and, from successive levels, tracks whether call audio is missing. Call sound
 * clears the warning at once; otherwise the time since the reference point decides.
 */
#include "audio/CallAudioMonitor.h"

#include <algorithm>
#include <cmath>

namespace kolvi {

float rmsLevel(std::span<const float> samples)
{
    if (samples.empty())
        return 0.0f;
    float sum = 0.0f;
    for (const float sample : samples) {
        if (std::isfinite(sample))
            sum += sample * sample;
    }
    return std::sqrt(sum / static_cast<float>(samples.size()));
}

bool CallAudioMonitor::observe(float microphone, float call, double time)
{
    if (call >= soundLevel) {
        m_lastCallSound = time;
        m_callMissing = false;
        return false;
    }
    if (!m_firstSpeech) {
        if (!(microphone >= speechLevel)) // a NaN level is no speech either
            return false;
        m_firstSpeech = time;
    }
    // With speech at 5 s, call sound at 20 s and a window of 30, the warning starts at 50 s.
    const double reference = m_lastCallSound ? std::max(*m_firstSpeech, *m_lastCallSound) : *m_firstSpeech;
    m_callMissing = time - reference >= window;
    return m_callMissing;
}

} // namespace kolvi
