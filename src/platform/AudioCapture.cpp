/*
 * Reads the monotonic clock as seconds: 12 s and 500000000 ns give 12.5.
 */
#include "AudioCapture.h"

#include <ctime>

namespace kolvi {

double captureClockSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace kolvi
