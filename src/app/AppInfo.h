#pragma once

#include <QString>

namespace kolvi::AppInfo {

// The application's name as users see it, from its build information: the
// display name, else the name, else "Kolvi". Computed once; never fails.
const QString &name();

// The application's build version, set when it is built (empty when none
// was given).
QString buildVersion();

// The rule behind name(): the first of the two that is not empty, else "Kolvi".
QString chooseName(const QString &displayName, const QString &name);

} // namespace kolvi::AppInfo
