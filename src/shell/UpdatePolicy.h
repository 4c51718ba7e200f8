#pragma once

namespace kolvi::UpdatePolicy {

// The moments at which an application update could disturb a recording.
enum class Moment { ScheduledCheck, RequestedCheck, Relaunch };

// Whether an update may go ahead now: a check the user asked for always may;
// a scheduled check and the relaunch into an update only while nothing is
// being recorded or processed.
constexpr bool mayProceed(Moment moment, bool recording, bool busy)
{
    if (moment == Moment::RequestedCheck)
        return true;
    return !recording && !busy;
}

} // namespace kolvi::UpdatePolicy
