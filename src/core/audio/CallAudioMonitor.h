#pragma once

#include <optional>
#include <span>

namespace kolvi {

// The root mean square of the samples, in single precision. Infinite and NaN
// samples add nothing but still count in the divisor; no samples give 0.
float rmsLevel(std::span<const float> samples);

// Decides when a call's audio seems to be missing: the user has spoken (the
// microphone reached speechLevel at least once) and for `window` seconds
// nothing came from the call (no call level reached soundLevel), counted
// from the later of the first speech and the last call sound. The first call
// level of soundLevel or more ends the warning.
//
// Fed with raw levels and the time of each measurement in seconds; keeps no
// clock of its own.
class CallAudioMonitor {
public:
    float speechLevel = 0.01f;
    float soundLevel = 0.002f;
    double window = 30;

    CallAudioMonitor() = default;
    explicit CallAudioMonitor(double windowSeconds)
        : window(windowSeconds)
    {
    }

    // Takes one pair of levels measured at `time` and returns callMissing().
    bool observe(float microphone, float call, double time);

    bool callMissing() const noexcept { return m_callMissing; }

private:
    bool m_callMissing = false;
    std::optional<double> m_firstSpeech;
    std::optional<double> m_lastCallSound;
};

} // namespace kolvi
