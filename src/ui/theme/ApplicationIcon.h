#pragma once

#include <QIcon>
#include <QString>

namespace kolvi {

// The application's icon, which the window carries too: the brand mark on a
// dark rounded square. The desktop's icon theme names it by the application
// id; where no theme holds it (a tree installed outside the desktop's data
// folders, a build tree) the copy built into the program is used.
QIcon applicationIcon(const QString &applicationId);

// The resource path of the built-in copy (a scalable SVG file).
QString applicationIconPath();

} // namespace kolvi
