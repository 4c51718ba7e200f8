#pragma once

#include <QSettings>

#include <memory>

namespace kolvi::AppSettings {

// The application's settings (its user defaults), read and written through
// QSettings in INI form at AppPaths::settingsFile(). Every QSettings of the
// process on that file shares one view, so a value written through one is
// read at once through another. The folder is the user's alone (0700) and so
// is the file (0600), whatever the umask: both are made so at the first open.
std::unique_ptr<QSettings> open();

} // namespace kolvi::AppSettings
