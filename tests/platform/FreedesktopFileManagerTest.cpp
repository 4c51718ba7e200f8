// The file manager seam: without a session bus to ask, revealing a meeting's
// folder opens the folder that holds it with the desktop's default handler.

#include "FreedesktopFileManager.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

using namespace kolvi;

TEST(FreedesktopFileManager, WithoutABusItOpensTheFolderThatHoldsTheItem)
{
    QStringList started;
    FreedesktopFileManager files(QDBusConnection(QStringLiteral("no such bus")),
                                 [&](const QString &program, const QStringList &arguments) {
                                     started = QStringList{program} + arguments;
                                     return true;
                                 });
    files.reveal(QStringLiteral("/tmp/library dir/5B0A1C2D-0000-4000-8000-000000000001"));
    EXPECT_EQ(started, (QStringList{QStringLiteral("xdg-open"), QStringLiteral("file:///tmp/library%20dir")}));
}
