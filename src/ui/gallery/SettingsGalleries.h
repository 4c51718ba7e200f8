#pragma once

#include <QString>

#include <optional>

class QGuiApplication;

namespace kolvi {

class AppearanceSource;
class LaunchArguments;

// The gallery's views of the first run and the configuration windows:
//   --view onboarding --step 0|1      the first-run flow on that step
//   --view strip --card <name>        one engine strip card: download,
//                                     failure, slow, ready, starting, off
//   --view settings --tab <title>     the settings window on that tab
//                                     (Recording, Calendar, Engines,
//                                     Storage, Updates)
//   --view connections --tab <name>   the connections window on that tab
//                                     (calendar, granola, settings)
//     --granola listed|preview        the Granola tab after "List last 30
//                                     days" (the second meeting picked), or
//                                     showing that meeting's preview, from a
//                                     stand-in for the connector service
// Renders the view to `out` and gives the exit status; none when `view` is
// not one of these. The user's own settings are never read or written: the
// views get a settings file of their own.
std::optional<int> renderSettingsGallery(QGuiApplication &app, const QString &view, const LaunchArguments &flags,
                                         AppearanceSource &appearance, const QString &out);

} // namespace kolvi
