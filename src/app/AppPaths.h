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

// The application's folder for logs: "Vellora" in the user's state folder
// ($XDG_STATE_HOME, by default ~/.local/state). Nothing when neither that
// variable nor HOME gives an absolute folder.
std::optional<QString> logFolder();

// The application's settings file, in INI form: "Vellora/Vellora.conf" in the
// user's configuration folder ($XDG_CONFIG_HOME, by default ~/.config).
QString settingsFile();

// The application's resource folder: "share/kolvi" beside the folder of the
// executable ("../share/kolvi" from "bin/"), so that a build tree and an
// installed tree both find theirs. It may not exist.
QString resourceFolder();

// The folder of the programs the application runs (the speech engine):
// "libexec/kolvi" beside the folder of the executable ("../libexec/kolvi"
// from "bin/"), the architecture-dependent counterpart of the resource
// folder. It may not exist.
QString programFolder();

} // namespace kolvi::AppPaths
