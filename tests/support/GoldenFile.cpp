/*
 * Reads a test's expected bytes from disk, or in update mode writes the actual bytes there and
 * hands them back for the caller to compare with themselves.
 */
#include "GoldenFile.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kolvi::fixtures {

QByteArray goldenFile(const QString &path, const QByteArray &actual)
{
    QFile file(path);
    if (qEnvironmentVariableIsSet("KOLVI_UPDATE_GOLDEN")) {
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(actual) != actual.size())
            ADD_FAILURE() << "could not write golden file " << path.toStdString();
        // ADD_FAILURE() does not leave the function, so a failed write also ends here.
        return actual;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing golden file " << path.toStdString();
        return {};
    }
    return file.readAll();
}

} // namespace kolvi::fixtures
