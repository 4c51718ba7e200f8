#pragma once

#include <vector>

namespace kolvi {

// Equal stretches of the two sources of a recording, frame by frame.
struct AudioBlock {
    std::vector<float> microphone;
    std::vector<float> system;

    // The two sources added sample by sample and clamped to [-1, 1]; as long
    // as the shorter of the two.
    std::vector<float> mixed() const;

    friend bool operator==(const AudioBlock &, const AudioBlock &) = default;
};

} // namespace kolvi
