// The main window's frame: its sizes, the sidebar, the menu bar, the page the
// router selects, the banners, the content's life with the window's
// visibility, and QML's quit.

#include "QuickClicks.h"
#include "ContentController.h"
#include "ShellFixture.h"
#include "WindowExport.h"
#include "base/Uuid.h"
#include "store/UndoManager.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QTest>
#include <QTimer>

using namespace kolvi;
using kolvi::testing::clickItem;
using kolvi::testing::ShellFixture;

using MainWindow = ShellFixture;

namespace {

// Takes the file addresses the application asks the desktop to open.
class FileOpener : public QObject {
    Q_OBJECT

public:
    FileOpener() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~FileOpener() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

// The main window over a library whose folder name holds "#" and "%".
class MainWindowOnAnOddFolder : public ShellFixture {
protected:
    void SetUp() override
    {
        libraryFolderName = QStringLiteral("Team #1 100%20 notes");
        ShellFixture::SetUp();
    }
};

} // namespace

TEST_F(MainWindow, IsTheMainWindowAtItsSizeAndRendersUnclamped)
{
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(window()->objectName(), QStringLiteral("main"));
    EXPECT_EQ(window()->title(), QStringLiteral("Kolvi"));
    EXPECT_EQ(window()->size(), QSize(1280, 820));
    EXPECT_EQ(window()->minimumSize(), QSize(1000, 640));

    // The offscreen screen is smaller than the window; the picture is not.
    const QString path = temp.path() + QStringLiteral("/main.png");
    WindowExport::write(window(), path, host->attachedSheet(window()));
    EXPECT_EQ(QImage(path).size(), QSize(1280, 820));
}

TEST_F(MainWindow, TheSidebarKeepsItsWidthAndThePageTakesTheRest)
{
    for (const QSize size : {QSize(1280, 820), QSize(1000, 640), QSize(1600, 1000)}) {
        window()->resize(size);
        ASSERT_TRUE(laidOut(window()));
        QQuickItem *sidebar = item("sidebarColumn");
        QQuickItem *column = item("pageColumn");
        auto *menuBar = window()->property("menuBar").value<QQuickItem *>();
        ASSERT_TRUE(sidebar && column && menuBar);
        window()->grabWindow(); // lays the window out
        EXPECT_EQ(sidebar->width(), 248) << size.width();
        EXPECT_EQ(column->width(), size.width() - 248) << size.width();
        // The menu bar runs across the top; the columns fill the rest.
        EXPECT_GT(menuBar->height(), 0) << size.width();
        EXPECT_EQ(menuBar->width(), size.width()) << size.width();
        EXPECT_EQ(sidebar->height(), size.height() - menuBar->height()) << size.width();
        EXPECT_EQ(column->height(), size.height() - menuBar->height()) << size.width();
    }
}

TEST_F(MainWindow, TheSidebarAndTheMenusWorkOnTheHostsState)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    QQuickItem *sidebar = item("sidebarColumn");
    ASSERT_NE(sidebar, nullptr);
    EXPECT_EQ(sidebar->property("sidebar").value<QObject *>(), host->sidebar());

    // A navigation row of the sidebar and a menu shortcut both reach the router.
    router.setPage(AppRouter::Page::Library);
    QQuickItem *deleted = item("deletedRow");
    ASSERT_NE(deleted, nullptr);
    clickItem(window(), deleted);
    EXPECT_EQ(router.page(), AppRouter::Page::Deleted);
    QTest::keyClick(window(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(router.page(), AppRouter::Page::Library);

    // "Calendar & connections" is passed on to the application.
    QSignalSpy connections(host.get(), &MainWindowHost::connectionsRequested);
    QQuickItem *button = item("connectionsButton");
    ASSERT_NE(button, nullptr);
    QMetaObject::invokeMethod(button, "clicked");
    EXPECT_EQ(connections.count(), 1);

    // The menu's quit (Ctrl+Q) asks the application.
    QSignalSpy asked(host.get(), &MainWindowHost::quitRequested);
    QTest::keyClick(window(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(asked.count(), 1);
}

TEST_F(MainWindow, TheSaveFailureBannerShowsWhileAMeetingCannotBeSaved)
{
    QQuickItem *banner = item("saveFailureBanner");
    ASSERT_NE(banner, nullptr);
    EXPECT_FALSE(banner->isVisible());

    // A folder where the meeting's record goes makes its saves fail.
    const Meeting meeting = store->create(QStringLiteral("Standup"));
    const QString record =
        temp.path() + QStringLiteral("/library/") + uuidText(meeting.id) + QStringLiteral("/meeting.json");
    ASSERT_TRUE(QFile::remove(record));
    ASSERT_TRUE(QDir().mkpath(record + QStringLiteral("/blocked")));
    store->setTitle(QStringLiteral("Standup, renamed"), meeting.id);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_GT(banner->height(), 0);

    // Once the record can be written, "Retry" saves it and the strip goes.
    ASSERT_TRUE(QDir(record).removeRecursively());
    QMetaObject::invokeMethod(item("retrySavingButton"), "clicked");
    EXPECT_FALSE(banner->isVisible());
}

TEST_F(MainWindow, ShowsThePageTheRouterSelects)
{
    const Meeting meeting = store->create(QStringLiteral("Standup"));
    struct Case {
        AppRouter::Page page;
        bool selected;
        const char *shown;
    };
    const Case cases[] = {
        {AppRouter::Page::Library, true, "libraryPage"},
        {AppRouter::Page::Deleted, true, "deletedPage"},
        {AppRouter::Page::Meeting, true, "meetingPage"},
        // The meeting page needs a selected meeting; the router keeps its page.
        {AppRouter::Page::Meeting, false, "libraryPage"},
        {AppRouter::Page::Deleted, false, "deletedPage"},
    };
    for (const Case &c : cases) {
        store->setSelectedID(c.selected ? std::optional<QUuid>(meeting.id) : std::nullopt);
        router.setPage(c.page);
        for (const char *page : {"libraryPage", "deletedPage", "meetingPage"}) {
            QQuickItem *shown = item(page);
            ASSERT_NE(shown, nullptr) << page;
            EXPECT_EQ(shown->isVisible(), qstrcmp(page, c.shown) == 0)
                << page << " for page " << int(c.page) << (c.selected ? " with" : " without") << " a selection";
        }
        EXPECT_EQ(router.page(), c.page);
    }
}

TEST_F(MainWindow, TheErrorBannerShowsExactlyWhileTheStoreHasAnError)
{
    QQuickItem *banner = item("errorBanner");
    ASSERT_NE(banner, nullptr);
    struct Case {
        std::optional<QString> error;
        bool shown;
    };
    const Case cases[] = {
        {std::nullopt, false},
        {QString(), true}, // set but empty still shows the strip
        {QStringLiteral("Could not save.\nThe disk is full."), true},
        {QStringLiteral("<b>not bold</b>"), true},
    };
    for (const Case &c : cases) {
        store->setError(c.error);
        EXPECT_EQ(banner->isVisible(), c.shown) << c.error.value_or(QStringLiteral("(none)")).toStdString();
        if (c.shown) {
            QQuickItem *message = item("errorMessage");
            ASSERT_NE(message, nullptr);
            EXPECT_EQ(message->property("text").toString(), *c.error);
            EXPECT_EQ(message->property("textFormat").toInt(), 0); // plain text, never markup
        }
    }

    // "Dismiss" clears the store's error, and the strip goes.
    store->setError(QStringLiteral("Speech engine didn't start"));
    QQuickItem *dismiss = item("dismissButton");
    ASSERT_NE(dismiss, nullptr);
    QMetaObject::invokeMethod(dismiss, "clicked");
    EXPECT_FALSE(store->error().has_value());
    EXPECT_FALSE(banner->isVisible());
}

TEST_F(MainWindow, TheContentLivesWhileTheWindowIsVisible)
{
    QSignalSpy appeared(host.get(), &MainWindowHost::contentAppeared);
    QSignalSpy disappeared(host.get(), &MainWindowHost::contentDisappeared);
    QQuickItem *root = item("rootContent");
    ASSERT_NE(root, nullptr);
    EXPECT_NE(root->property("item").value<QObject *>(), nullptr);

    window()->hide();
    EXPECT_EQ(disappeared.count(), 1);
    EXPECT_EQ(root->property("item").value<QObject *>(), nullptr);

    host->showWindow();
    ASSERT_TRUE(appeared.count() == 1 || appeared.wait(5000));
    EXPECT_NE(root->property("item").value<QObject *>(), nullptr);
    EXPECT_EQ(appeared.count(), 1);
}

TEST_F(MainWindow, QmlQuitAsksTheApplicationInsteadOfQuitting)
{
    QSignalSpy asked(host.get(), &MainWindowHost::quitRequested);
    // The application's own event loop, which a quit would end at once.
    bool stillRunning = false;
    QTimer::singleShot(0, host.get(), [this] { host->engine()->evaluate(QStringLiteral("Qt.quit()")); });
    QTimer::singleShot(300, host.get(), [&] {
        stillRunning = true;
        QCoreApplication::exit(7);
    });
    EXPECT_EQ(QCoreApplication::exec(), 7);
    EXPECT_TRUE(stillRunning);
    EXPECT_EQ(asked.count(), 1);
}

TEST_F(MainWindow, TheUndoToastShowsTheLatestDeletionOnEveryPageAndUndoesIt)
{
    const Meeting first = store->create(QStringLiteral("Standup"));
    const Meeting second = store->create(QStringLiteral("Retro"));
    QQuickItem *toast = item("undoToast");
    ASSERT_NE(toast, nullptr);
    EXPECT_FALSE(toast->isVisible());

    router.setPage(AppRouter::Page::Deleted);
    store->deleteMeetings({first.id, second.id}, host->undoManager());
    QTRY_VERIFY(toast->isVisible());
    QQuickItem *message = item("toastMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->property("text").toString(), QStringLiteral("2 meetings moved to Recently deleted"));

    QMetaObject::invokeMethod(item("undoButton"), "clicked");
    EXPECT_EQ(store->meetings().size(), 2);
    EXPECT_FALSE(store->pendingUndo());
    QTRY_VERIFY(!toast->isVisible());
    // Edit ▸ Undo now takes the restore back.
    EXPECT_TRUE(host->undoManager()->canUndo());
}

TEST_F(MainWindowOnAnOddFolder, ShowMeetingFilesInTheHistorySheetOpensTheLibraryFolderItself)
{
    const Meeting meeting = store->create(QStringLiteral("Standup"));
    FileOpener opener;
    host->openHistory(meeting.id);
    QTRY_VERIFY(host->attachedSheet(window()) != nullptr);
    QQuickWindow *sheet = host->attachedSheet(window());
    QQuickItem *button = find(sheet->contentItem(), QStringLiteral("showFilesButton"));
    ASSERT_NE(button, nullptr);
    QMetaObject::invokeMethod(button, "clicked");
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened.first().toLocalFile().toStdString(), store->repository()->root().toStdString());
    EXPECT_TRUE(QDir(opener.opened.first().toLocalFile()).exists());
}

#include "MainWindowTest.moc"
