/*
 * Mixes the two sources into one signal; samples of the longer one beyond the shorter one's end
 * are ignored.
 */
#include "audio/AudioBlock.h"

#include <algorithm>

namespace kolvi {

std::vector<float> AudioBlock::mixed() const
{
    const std::size_t length = std::min(microphone.size(), system.size());
    std::vector<float> sum(length);
    for (std::size_t i = 0; i < length; ++i)
        sum[i] = std::max(std::min(microphone[i] + system[i], 1.0f), -1.0f);
    return sum;
}

} // namespace kolvi
