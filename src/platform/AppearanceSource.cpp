/*
 * Holds the interface's out-of-line destructor; the value itself comes from subclasses.
 */
#include "AppearanceSource.h"

namespace kolvi {

AppearanceSource::~AppearanceSource() = default;

} // namespace kolvi
