/*
 * Three unrelated checks of small building blocks. The first feeds argument lists to the
 * storage-root lookup and compares the folder it returns. The second drives the undo manager with
 * an action that registers its own opposite, so a single function fills both the undo and the redo
 * side. The third opens a connection store twice on one folder, with the calendar file damaged in
 * between.
 */
#include "connectors/ConnectionStore.h"
#include "files/FileSystem.h"
#include "LaunchArguments.h"
#include "store/UndoManager.h"
#include "TestFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kolvi;

TEST(LaunchArguments, StorageRootIsTheAbsoluteFolderAfterTheFlag)
{
    // The expected path for a relative folder is built from the current directory, so the test
    // passes wherever it is started.
    const QString here = QDir::currentPath();
    struct Case {
        QStringList arguments;
        std::optional<QString> root;
    };
    // A flag with no value or an empty one gives no root. Otherwise the path is made absolute and
    // cleaned: "/data/lib/" loses its last slash, and "/a//b/../c" becomes "/a/c" because the
    // double slash collapses and ".." cancels "b".
    const Case cases[] = {
        {{QStringLiteral("kolvi")}, std::nullopt},
        {{QStringLiteral("kolvi"), QStringLiteral("--storage-root")}, std::nullopt},
        {{QStringLiteral("kolvi"), QStringLiteral("--storage-root"), QString()}, std::nullopt},
        {{QStringLiteral("kolvi"), QStringLiteral("--storage-root"), QStringLiteral("/data/lib/")},
         QStringLiteral("/data/lib")},
        {{QStringLiteral("kolvi"), QStringLiteral("--storage-root"), QStringLiteral("lib")}, here + QStringLiteral("/lib")},
        {{QStringLiteral("kolvi"), QStringLiteral("--show-history"), QStringLiteral("--storage-root"),
          QStringLiteral("/a//b/../c")},
         QStringLiteral("/a/c")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LaunchArguments::storageRoot(c.arguments), c.root) << c.arguments.join(u' ').toStdString();
}

TEST(UndoManager, UndoBecomesRedoAndANewActionClearsRedo)
{
    UndoManager undo;
    QObject owner;
    QStringList log;
    // An action that registers its own opposite, as the store's deletions do.
    std::function<void(int)> act = [&](int n) {
        log.append(QString::number(n));
        // During undo() this same call supplies the redo. The number is captured by value because
        // the closure runs after this call has returned, while act is captured by reference and
        // must outlive the manager's use of it.
        undo.registerUndo(&owner, [&, n] { act(-n); });
        // The absolute value gives 1 and -1 the same name, so undo and redo both read "Step 1".
        undo.setActionName(QStringLiteral("Step %1").arg(std::abs(n)));
    };
    act(1);
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Step 1"));
    undo.undo();
    EXPECT_EQ(log, (QStringList{QStringLiteral("1"), QStringLiteral("-1")}));
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(undo.redoActionName(), QStringLiteral("Step 1"));
    undo.redo();
    EXPECT_EQ(log.last(), QStringLiteral("1"));
    EXPECT_TRUE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());

    undo.undo();
    act(2); // a new action: the redo of step 1 is gone
    EXPECT_FALSE(undo.canRedo());

    undo.removeAllActions(&owner);
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
}

TEST(ConnectionStore, AnUnreadableFileIsReportedAndLeftAsItIs)
{
    QTemporaryDir temp;
    const QString folder = temp.path() + QStringLiteral("/connections");
    {
        // This store only creates the folder. The block ends its life before the file is damaged,
        // so the second store starts from what is on disk.
        const ConnectionStore fresh(folder);
        EXPECT_FALSE(fresh.error());
        EXPECT_TRUE(QDir(folder).exists());
    }
    testfiles::writeFile(folder + QStringLiteral("/calendar.json"), "{ not json");
    const ConnectionStore damaged(folder);
    // An assertion that stops the test, because the next line dereferences the optional.
    ASSERT_TRUE(damaged.error());
    EXPECT_TRUE(damaged.error()->startsWith(
        QStringLiteral("Could not load connection settings/cache. Existing files are unchanged: ")));
    EXPECT_EQ(FileSystem::readFile(folder + QStringLiteral("/calendar.json")), QByteArray("{ not json"));
}
