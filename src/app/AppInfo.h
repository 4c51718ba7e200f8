#pragma once

#include <QString>
#include <QVariantMap>

namespace kolvi::AppInfo {

// The application's name as users see it (the main window's title), chosen
// by resolveName() from the build information. Computed once; never fails.
const QString &name();

// The application's build version, set when it is built (empty when none
// was given).
QString buildVersion();

// The name rule over an information map: the entry "CFBundleDisplayName"
// when present and a text (an empty text counts), else "CFBundleName" when
// present and a text, else "Kolvi". Entries of any other type are passed over.
QString resolveName(const QVariantMap &information);

// The information map of this build: the display name when one was
// configured, and the project's name.
QVariantMap buildInformation();

} // namespace kolvi::AppInfo
