#pragma once

#include <QByteArray>
#include <QString>

namespace kolvi::fixtures {

// The expected bytes kept in the golden file `path`, for comparing with
// `actual`. With KOLVI_UPDATE_GOLDEN=1 in the environment the file is first
// rewritten from `actual` (review the difference before committing it).
// A missing file fails the current test and gives no bytes.
QByteArray goldenFile(const QString &path, const QByteArray &actual);

} // namespace kolvi::fixtures
