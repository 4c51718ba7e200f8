/*
 * Turns the saved setting's text into a capture mode and hands it to the store, leaving the
 * store's own mode alone when the saved one cannot apply.
 */
#include "CaptureModePreference.h"

#include "UserDefaults.h"
#include "store/MeetingStore.h"

namespace kolvi::CaptureModePreference {

std::optional<CaptureMode> load()
{
    return CaptureModes::fromRawValue(UserDefaults::shared().captureMode());
}

void apply(MeetingStore &store, std::optional<CaptureMode> saved, bool meetingAudioAvailable)
{
    if (!saved)
        return;
    if (*saved == CaptureMode::Meeting && !meetingAudioAvailable)
        return;
    store.setCaptureMode(*saved);
}

} // namespace kolvi::CaptureModePreference
