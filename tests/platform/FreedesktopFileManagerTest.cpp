// The file manager seam: the session's file manager is asked to show the
// item selected (ShowItems, against a stand-in on the private bus of
// scripts/with-test-keyring); when it cannot be reached or fails, the folder
// that holds the item is opened with the desktop's default handler.

#include "FileManagerStandIn.h"
#include "FreedesktopFileManager.h"
#include "TestBus.h"

#include <QDBusConnection>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kolvi;
using kolvi::standin::FileManagerStandIn;

namespace {

const QString clientName = QStringLiteral("kolvi-test-file-manager-client");
// A meeting's folder in a library whose path holds a space, "#" and "%".
const QString item = QStringLiteral("/tmp/library dir/#1 100%/5B0A1C2D-0000-4000-8000-000000000001");
const QStringList openedFolder{QStringLiteral("xdg-open"), QStringLiteral("file:///tmp/library%20dir/%231%20100%25")};

// Records the programs started instead of starting them.
struct Starts {
    QList<QStringList> started;
    FreedesktopFileManager::Opener opener()
    {
        return [this](const QString &program, const QStringList &arguments) {
            started.append(QStringList{program} + arguments);
            return true;
        };
    }
};

class FreedesktopFileManagerOnTheBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (kolvi::testing::testBusAddress().isEmpty())
            GTEST_SKIP() << "no test bus (run under scripts/with-test-keyring)";
        client = kolvi::testing::connectToTestBus(clientName);
        ASSERT_TRUE(client.isConnected());
    }

    void TearDown() override { QDBusConnection::disconnectFromBus(clientName); }

    QDBusConnection client{QString()};
    Starts starts;
};

} // namespace

TEST(FreedesktopFileManager, WithoutABusItOpensTheFolderThatHoldsTheItem)
{
    Starts starts;
    FreedesktopFileManager files(QDBusConnection(QStringLiteral("no such bus")), starts.opener());
    files.reveal(item);
    EXPECT_EQ(starts.started, QList<QStringList>{openedFolder});
}

TEST_F(FreedesktopFileManagerOnTheBus, TheFileManagerShowsTheItemSelectedAndNothingElseIsStarted)
{
    FileManagerStandIn fileManager(kolvi::testing::testBusAddress());
    ASSERT_TRUE(fileManager.start());
    FreedesktopFileManager files(client, starts.opener());
    files.reveal(item);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileManager.shown.size() == 1; }, 10'000)) << fileManager.shown.size();
    EXPECT_EQ(fileManager.shown.first().uris,
              QStringList{QStringLiteral(
                  "file:///tmp/library%20dir/%231%20100%25/5B0A1C2D-0000-4000-8000-000000000001")});
    EXPECT_EQ(fileManager.shown.first().startupId, QString());
    // The answer has come back by now; no fallback follows it.
    QTest::qWait(200);
    EXPECT_TRUE(starts.started.isEmpty());
}

TEST_F(FreedesktopFileManagerOnTheBus, AMissingOrFailingFileManagerOpensTheFolderInstead)
{
    for (const bool present : {false, true}) {
        starts.started.clear();
        std::unique_ptr<FileManagerStandIn> fileManager;
        if (present) {
            fileManager = std::make_unique<FileManagerStandIn>(kolvi::testing::testBusAddress());
            fileManager->failure = QStringLiteral("org.freedesktop.DBus.Error.Failed");
            ASSERT_TRUE(fileManager->start());
        }
        FreedesktopFileManager files(client, starts.opener());
        files.reveal(item);
        ASSERT_TRUE(QTest::qWaitFor([&] { return starts.started.size() == 1; }, 10'000)) << starts.started.size();
        EXPECT_EQ(starts.started.first(), openedFolder) << present;
        if (fileManager) {
            EXPECT_EQ(fileManager->shown.size(), 1);
        }
    }
}
