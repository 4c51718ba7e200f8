#include "WallClock.h"

namespace kolvi {

WallClock::~WallClock() = default;

} // namespace kolvi
