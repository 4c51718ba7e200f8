#pragma once

#include <QString>

namespace kolvi {

class EngineState;

// The one word a local engine's state is shown with in the tray's menu and
// the settings' engines tab: "Ready", "Not installed", "Didn't start",
// "Checking", "Starting" or "Off".
QString engineStateWord(const EngineState &state);

} // namespace kolvi
