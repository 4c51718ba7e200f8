#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kolvi::LaunchArguments {

// The folder named after "--storage-root" on the command line, made absolute
// and without a trailing "/" (so that folders placed beside it really are
// beside it); nothing when the flag is absent or has no value.
std::optional<QString> storageRoot(const QStringList &arguments);

} // namespace kolvi::LaunchArguments
