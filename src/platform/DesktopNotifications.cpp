/*
 * Holds the interface's out-of-line destructor; subclasses talk to the service.
 */
#include "DesktopNotifications.h"

namespace kolvi {

DesktopNotifications::~DesktopNotifications() = default;

} // namespace kolvi
