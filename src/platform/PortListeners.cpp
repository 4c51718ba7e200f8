#include "PortListeners.h"

namespace kolvi {

PortListeners::~PortListeners() = default;

} // namespace kolvi
