#pragma once

#include <QString>

namespace kolvi::MeetingPresentation {

// A duration or elapsed time as a clock: rounded to whole seconds (halves
// away from zero), "%d:%02d" of minutes and seconds below an hour and
// "%d:%02d:%02d" from an hour up (hours neither padded nor capped). A
// negative or not-a-number time shows as 0:00; an infinite or huge one
// stops at the largest time a 64-bit count of seconds holds.
//
// Not to be confused with Meeting::timestamp, the "%02d:%02d" of a moment
// inside a recording, which truncates and never shows hours.
QString clock(double seconds);

} // namespace kolvi::MeetingPresentation
