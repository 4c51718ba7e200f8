#pragma once

#include <cstdint>
#include <span>

namespace parvox {

// Tells speech from background in 10 ms frames by their energy against a
// running estimate of the background level: the estimate follows quieter
// frames down at once and creeps up slowly (about 1 dB a second), so a
// louder room is learnt within seconds while speech, which keeps dipping
// into pauses, never becomes the background.
class VoiceActivity {
public:
    // Whether the frame is louder than the background by the margin.
    bool isSpeech(std::span<const std::int16_t> frame);

    double backgroundLevel() const { return m_background; }

    // Levels in dB over one unit of a 16-bit sample (full scale is about 90).
    static constexpr double margin = 12;
    static constexpr double quietest = 35;  // about -55 dB of full scale: quieter is never speech
    static constexpr double risePerFrame = 0.01;

private:
    double m_background = 30;
};

} // namespace parvox
