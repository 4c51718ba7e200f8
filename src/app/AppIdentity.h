#pragma once

#include <QString>

namespace kolvi::AppIdentity {

// The application's reverse-DNS id (its desktop file name and D-Bus name).
// Only the application program sets it, at the start of main(); test
// programs leave it empty, so that everything gated on it (notifications,
// the single-instance name) stays off in tests, as it does for a program
// without an identity.
QString applicationId();
void setApplicationId(const QString &identifier);

} // namespace kolvi::AppIdentity
