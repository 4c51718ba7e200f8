#pragma once

#include "base/Timestamp.h"
#include "records/CalendarEvent.h"

#include <QList>

namespace kolvi::CalendarPreview {

// The three sample calls of the export mode's calendar preview: one under
// way (a Zoom call with one other person), one in seven minutes (a Google
// Meet call with three), one 26 hours away (a Zoom call with one).
QList<CalendarEvent> events(Timestamp now);

} // namespace kolvi::CalendarPreview
