/*
 * Stores level pairs at a fixed spacing and averages them over a span of time. An entry's index
 * times m_entrySeconds is its start, so entries carry no time of their own, and a skipped append
 * would shift the later ones. The spacing must be above zero, since over() divides by it.
 */
#include "audio/LevelHistory.h"

#include <algorithm>
#include <cmath>

namespace kolvi {
namespace {

// What a half-precision number holds of a level: 0 for what is not a level.
qfloat16 stored(float level)
{
    // The largest finite half-precision number; a much larger level would turn into infinity and
    // spoil the averages.
    constexpr float largest = 65504.0f;
    return qfloat16(std::isfinite(level) && level > 0 ? std::min(level, largest) : 0.0f);
}

} // namespace

LevelHistory::LevelHistory(double entrySeconds)
    : m_entrySeconds(entrySeconds)
{
}

void LevelHistory::append(float microphone, float call)
{
    m_entries.push_back({stored(microphone), stored(call)});
}

SpeakerNumbering::TrackLevels LevelHistory::over(double from, double to) const
{
    const double covered = static_cast<double>(m_entries.size()) * m_entrySeconds;
    if (m_entries.empty() || !std::isfinite(from) || !std::isfinite(to))
        return {0.0f, 0.0f};
    // Clamped first, so that no time converts to an index it does not fit.
    from = std::clamp(from, 0.0, covered);
    // The lower bound is the clamped start, so a span given backwards shrinks to no length.
    to = std::clamp(to, from, covered);
    if (to == from) {
        // A time at the very end gives an index one past the last entry, hence the limit.
        const auto at = std::min(static_cast<std::size_t>(from / m_entrySeconds), m_entries.size() - 1);
        return {static_cast<float>(m_entries[at].microphone), static_cast<float>(m_entries[at].call)};
    }
    double microphone = 0;
    double call = 0;
    double weight = 0;
    const auto first = static_cast<std::size_t>(from / m_entrySeconds);
    const auto last = std::min(static_cast<std::size_t>(std::ceil(to / m_entrySeconds)), m_entries.size());
    for (std::size_t k = first; k < last; ++k) {
        const double start = static_cast<double>(k) * m_entrySeconds;
        // With entries of 1 s, a span from 0.5 to 2 weighs entry 0 by 0.5 and entry 1 by 1. Levels
        // 0 and 0.6 then give the root of 0.36 / 1.5, about 0.49.
        const double w = std::min(to, start + m_entrySeconds) - std::max(from, start);
        if (w <= 0)
            continue;
        const double m = static_cast<float>(m_entries[k].microphone);
        const double c = static_cast<float>(m_entries[k].call);
        microphone += w * m * m;
        call += w * c * c;
        weight += w;
    }
    if (weight <= 0)
        return {0.0f, 0.0f};
    return {static_cast<float>(std::sqrt(microphone / weight)), static_cast<float>(std::sqrt(call / weight))};
}

} // namespace kolvi
