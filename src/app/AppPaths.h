#pragma once

#include <QString>

#include <optional>

namespace kolvi::AppPaths {

// The application's own folder for user data: "Vellora" in the user's data
// folder ($XDG_DATA_HOME, by default ~/.local/share), the counterpart of an
// Application Support folder. Nothing when the data folder cannot be had.
// Nothing here is created.
std::optional<QString> applicationFolder();

// The library folder used when no storage root is given at launch.
std::optional<QString> defaultLibraryFolder();

} // namespace kolvi::AppPaths
