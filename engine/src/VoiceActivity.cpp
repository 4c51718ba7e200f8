/*
 * Computes a frame's mean energy in decibels, compares it with the adapting background level, then
 * updates that level.
 */
#include "VoiceActivity.h"

#include <cmath>

namespace parvox {

bool VoiceActivity::isSpeech(std::span<const std::int16_t> frame)
{
    if (frame.empty())
        return false;
    double energy = 0;
    for (const std::int16_t sample : frame)
        energy += static_cast<double>(sample) * sample;
    // The added 1 keeps the logarithm finite: a frame of zeros gives 0 dB.
    const double level = 10 * std::log10(energy / static_cast<double>(frame.size()) + 1);
    // Decided before this frame changes the background.
    const bool speech = level > m_background + margin && level > quietest;
    if (level < m_background)
        m_background = level;
    else
        m_background += std::min(level - m_background, risePerFrame);
    return speech;
}

} // namespace parvox
