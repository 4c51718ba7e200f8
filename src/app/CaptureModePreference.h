#pragma once

#include "audio/CaptureMode.h"

#include <optional>

namespace kolvi {

class MeetingStore;

// The capture mode the user saved for later runs (settings key
// "CaptureMode", written by the settings window and the onboarding), read
// back each time the main window's content appears.
namespace CaptureModePreference {

// The saved mode: exactly "Microphone + system" or "Microphone only";
// nothing for a missing key or any other text.
std::optional<CaptureMode> load();

// Applies a saved mode to the store: microphone-only always; meeting only
// while the sound server offers a monitor of the default output (meeting
// audio can be captured at all); nothing saved leaves the store's mode as it
// is.
void apply(MeetingStore &store, std::optional<CaptureMode> saved, bool meetingAudioAvailable);

} // namespace CaptureModePreference
} // namespace kolvi
