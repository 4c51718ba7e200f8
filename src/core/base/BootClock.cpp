/*
 * Joins the clock's whole seconds and nanoseconds into one floating-point number.
 */
#include "base/BootClock.h"

#include <time.h>

namespace kolvi {

double bootSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace kolvi
