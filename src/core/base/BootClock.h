#pragma once

namespace kolvi {

// Seconds on a clock that keeps counting while the computer sleeps
// (CLOCK_BOOTTIME), for time limits that must expire across a suspend.
// Only differences between readings mean anything.
double bootSeconds();

} // namespace kolvi
