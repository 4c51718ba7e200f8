/*
 * Holds the interface's out-of-line destructor; subclasses do the reading.
 */
#include "CalendarBackend.h"

namespace kolvi {

CalendarBackend::~CalendarBackend() = default;

} // namespace kolvi
