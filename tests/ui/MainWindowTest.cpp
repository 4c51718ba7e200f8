// The main window's frame: its sizes, the sidebar, the menu bar, the page the
// router selects, the banners, the content's life with the window's
// visibility, and QML's quit.

#include "QuickClicks.h"
#include "ContentController.h"
#include "FakeAudioAccess.h"
#include "ShellFixture.h"
#include "WindowExport.h"
#include "Theme.h"
#include "WavFixtures.h"
#include "audio/CaptureLevels.h"
#include "base/Uuid.h"
#include "library/MeetingRepository.h"
#include "store/UndoManager.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QTest>
#include <QTimer>

#include <algorithm>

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

// The main window on the page of one meeting with a long transcript and
// 150 s of saved audio, selected when the window appears.
// The main window whose capture menu asks a sound server the test controls.
class MainWindowWithASoundServer : public ShellFixture {
protected:
    void SetUp() override
    {
        makeHost();
        SidebarModel::Options sidebar;
        sidebar.meetingAudio = &meetingAudio;
        host->setSidebarOptions(std::move(sidebar));
        host->load();
        QSignalSpy appeared(host.get(), &MainWindowHost::contentAppeared);
        host->showWindow();
        ASSERT_TRUE(appeared.count() > 0 || appeared.wait(10'000));
    }

    // The menu's choices as the open menu shows them, from the top.
    QStringList shownCaptureChoices() const
    {
        QList<QQuickItem *> items;
        kolvi::testing::findItem(window()->contentItem(), [&](QQuickItem *candidate) {
            if (candidate->inherits("QQuickMenuItem") && candidate->isVisible())
                items.append(candidate);
            return false;
        });
        std::sort(items.begin(), items.end(), [](const QQuickItem *a, const QQuickItem *b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        QStringList titles;
        for (const QQuickItem *shown : items)
            titles.append(shown->property("text").toString());
        return titles;
    }

    std::shared_ptr<FakeAudioAccess> soundServer = std::make_shared<FakeAudioAccess>();
    MeetingAudioCheck meetingAudio{soundServer};
};

class MainWindowOnAMeeting : public ShellFixture {
protected:
    void SetUp() override
    {
        MeetingRepository library(temp.path() + u'/' + libraryFolderName);
        Meeting meeting(QStringLiteral("Weekly call"));
        for (int i = 0; i < 60; ++i)
            meeting.turns.append(TranscriptTurn(QUuid::createUuid(), i * 10.0, i * 10.0 + 8,
                                                QStringLiteral("Speaker %1").arg(i % 2 + 1),
                                                QStringLiteral("Turn %1, long enough to wrap onto a second line "
                                                               "of the transcript panel.")
                                                    .arg(i)));
        meeting.audioFilename = QStringLiteral("meeting.wav");
        library.save(meeting);
        QFile audio(library.directory(meeting.id) + QStringLiteral("/meeting.wav"));
        ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
        audio.write(kolvi::fixtures::wavHeader(150 * 16000 * 2));
        audio.write(QByteArray(150 * 16000 * 2, '\0'));
        audio.close();
        id = meeting.id;
        ShellFixture::SetUp();
        store->setSelectedID(id);
        router.setPage(AppRouter::Page::Meeting);
        ASSERT_TRUE(QTest::qWaitFor([&] { return item("meetingPageView") != nullptr; }, 10'000));
    }

    // A menu's items; each shows its whole title.
    static void expectWhole(QObject *menu, const char *name)
    {
        ASSERT_NE(menu, nullptr) << name;
        const int count = menu->property("count").toInt();
        ASSERT_GT(count, 0) << name;
        for (int i = 0; i < count; ++i) {
            QQuickItem *entry = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, i));
            ASSERT_NE(entry, nullptr);
            EXPECT_GE(entry->width(), entry->implicitWidth())
                << name << ": " << entry->property("text").toString().toStdString();
        }
    }

    QUuid id;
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
    ASSERT_TRUE(appeared.count() == 1 || appeared.wait(10'000));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return toast->isVisible(); }, 10'000));
    QQuickItem *message = item("toastMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->property("text").toString(), QStringLiteral("2 meetings moved to Recently deleted"));

    QMetaObject::invokeMethod(item("undoButton"), "clicked");
    EXPECT_EQ(store->meetings().size(), 2);
    EXPECT_FALSE(store->pendingUndo());
    // It fades out as it was, its text and all.
    QElapsedTimer fading;
    fading.start();
    while (toast->isVisible() && fading.elapsed() < 10'000) {
        EXPECT_EQ(message->property("text").toString(), QStringLiteral("2 meetings moved to Recently deleted"));
        QTest::qWait(10);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toast->isVisible(); }, 10'000));
    // Edit ▸ Undo now takes the restore back.
    EXPECT_TRUE(host->undoManager()->canUndo());
}

TEST_F(MainWindowOnAnOddFolder, ShowMeetingFilesInTheHistorySheetOpensTheLibraryFolderItself)
{
    const Meeting meeting = store->create(QStringLiteral("Standup"));
    FileOpener opener;
    host->openHistory(meeting.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->attachedSheet(window()) != nullptr; }, 10'000));
    QQuickWindow *sheet = host->attachedSheet(window());
    QQuickItem *button = find(sheet->contentItem(), QStringLiteral("showFilesButton"));
    ASSERT_NE(button, nullptr);
    QMetaObject::invokeMethod(button, "clicked");
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened.first().toLocalFile().toStdString(), store->repository()->root().toStdString());
    EXPECT_TRUE(QDir(opener.opened.first().toLocalFile()).exists());
}

// The sound server starts after the application, offers a monitor, then loses
// it: each time the capture menu opens it offers what can be recorded then,
// and the meeting mode can be chosen again once the call can be recorded.
TEST_F(MainWindowWithASoundServer, TheCaptureMenuOffersWhatTheSoundServerOffersWhenItOpens)
{
    QQuickItem *menuButton = item("captureModeMenu");
    ASSERT_TRUE(menuButton);
    QObject *menu = window()->findChild<QObject *>(QStringLiteral("captureMenu"));
    ASSERT_TRUE(menu);
    const QStringList both{QStringLiteral("Microphone and meeting audio"), QStringLiteral("Microphone only")};
    const QStringList microphone{QStringLiteral("Microphone only")};
    struct Step {
        const char *what;
        bool monitor;
        QStringList offered;
    };
    const Step steps[] = {
        {"no sound server yet", false, microphone},
        {"it starts with a monitor", true, both},
        {"the monitor goes", false, microphone},
    };
    store->setCaptureMode(CaptureMode::Microphone);
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        soundServer->state.meetingAudioSupported = step.monitor;
        clickItem(window(), menuButton);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return menu->property("opened").toBool() && shownCaptureChoices() == step.offered; }, 10'000))
            << shownCaptureChoices().join(u',').toStdString();
        if (step.monitor) {
            QQuickItem *meeting = item("meetingAudioChoice");
            ASSERT_TRUE(meeting);
            clickItem(window(), meeting);
            EXPECT_EQ(store->captureMode(), CaptureMode::Meeting);
            EXPECT_EQ(menuButton->property("text").toString(), QStringLiteral("Microphone and meeting audio"));
        } else {
            QTest::keyClick(window(), Qt::Key_Escape);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, 10'000));
    }
    EXPECT_EQ(soundServer->checks(), 3);
}

// Every menu is as wide as its widest item: no title is cut.
TEST_F(MainWindowOnAMeeting, EveryMenuIsAsWideAsItsWidestItem)
{
    QObject *actions = window()->findChild<QObject *>(QStringLiteral("meetingActionsMenu"));
    QMetaObject::invokeMethod(item("meetingActions"), "clicked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return actions && actions->property("opened").toBool(); }, 10'000));
    expectWhole(actions, "the meeting's actions");
    QMetaObject::invokeMethod(actions, "close");

    QObject *capture = window()->findChild<QObject *>(QStringLiteral("captureMenu"));
    QMetaObject::invokeMethod(item("captureModeMenu"), "clicked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return capture && capture->property("opened").toBool(); }, 10'000));
    expectWhole(capture, "the capture mode");
    QMetaObject::invokeMethod(capture, "close");

    router.setPage(AppRouter::Page::Library);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window()->findChild<QObject *>(QStringLiteral("rowMenu")) != nullptr; }, 10'000));
    QObject *row = window()->findChild<QObject *>(QStringLiteral("rowMenu"));
    QMetaObject::invokeMethod(row, "openFor", Q_ARG(QVariant, uuidText(id)), Q_ARG(QVariant, true),
                              Q_ARG(QVariant, QVariant::fromValue(item("libraryPage"))), Q_ARG(QVariant, 0),
                              Q_ARG(QVariant, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->property("opened").toBool(); }, 10'000));
    expectWhole(row, "a library row");
    QMetaObject::invokeMethod(row, "close");

    QObject *bar = window()->findChild<QObject *>(QStringLiteral("menuBar"));
    ASSERT_NE(bar, nullptr);
    const QList<QObject *> children = bar->findChildren<QObject *>();
    for (QObject *menu : children) {
        if (!menu->inherits("QQuickMenu"))
            continue;
        QMetaObject::invokeMethod(menu, "open");
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, 10'000));
        expectWhole(menu, qPrintable(menu->property("title").toString()));
        QMetaObject::invokeMethod(menu, "close");
    }
}

// "Move to Recently Deleted" is drawn as destructive, in the meeting's menu
// and in a row's: the recording red; the other items are not.
TEST_F(MainWindowOnAMeeting, MoveToRecentlyDeletedIsDrawnAsDestructive)
{
    const QColor red = Theme::colour(Theme::Colour::Rec, false);
    const auto titleColour = [](QObject *entry) {
        auto *label = entry ? entry->property("contentItem").value<QObject *>() : nullptr;
        return label ? label->property("color").value<QColor>() : QColor();
    };
    QObject *actions = window()->findChild<QObject *>(QStringLiteral("meetingActionsMenu"));
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(titleColour(actions->findChild<QObject *>(QStringLiteral("deleteItem"))), red);
    EXPECT_NE(titleColour(actions->findChild<QObject *>(QStringLiteral("historyItem"))), red);
    router.setPage(AppRouter::Page::Library);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window()->findChild<QObject *>(QStringLiteral("rowMenu")) != nullptr; }, 10'000));
    QObject *row = window()->findChild<QObject *>(QStringLiteral("rowMenu"));
    EXPECT_EQ(titleColour(row->findChild<QObject *>(QStringLiteral("moveToDeletedItem"))), red);
    EXPECT_NE(titleColour(row->findChild<QObject *>(QStringLiteral("showInFilesItem"))), red);
}

// Hidden and shown again, the transcript is where it was.
TEST_F(MainWindowOnAMeeting, TheTranscriptKeepsItsPlaceWhenHiddenAndShownAgain)
{
    QQuickItem *turns = item("turnList");
    ASSERT_NE(turns, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return turns->property("contentHeight").toDouble() > turns->height() + 1000; }, 10'000));
    QMetaObject::invokeMethod(turns, "positionViewAtIndex", Q_ARG(int, 30), Q_ARG(int, 1)); // ListView.Beginning
    // The turn at the top of the view (the list's origin moves as it
    // measures the turns above, so contentY alone does not tell).
    const auto topTurn = [&] {
        int index = -1;
        QMetaObject::invokeMethod(turns, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, turns->width() / 2),
                                  Q_ARG(qreal, turns->property("contentY").toDouble() + 40));
        return index;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return topTurn() >= 10; }, 10'000)) << "the top turn is " << topTurn();
    const int top = topTurn();
    const double place = turns->property("contentY").toDouble();
    QQuickItem *toggle = item("transcriptToggle");
    QMetaObject::invokeMethod(toggle, "clicked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !item("transcriptPanel")->isVisible(); }, 10'000));
    QMetaObject::invokeMethod(toggle, "clicked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("transcriptPanel")->isVisible(); }, 10'000));
    QTest::qWait(100);
    EXPECT_DOUBLE_EQ(item("turnList")->property("contentY").toDouble(), place);
    EXPECT_EQ(topTurn(), top);
}

// The live view's recording bar and footer show their texts whole, each in
// its own place, at the window's default size and at its smallest: the
// button whole beside the clock, the word "Recording" only where it fits, the
// footer's note beside the live state or under it, never under the notes
// panel or over the state.
TEST_F(MainWindowOnAMeeting, TheLiveBarAndFooterShowTheirTextsWholeAtTheDefaultAndSmallestSizes)
{
    ASSERT_EQ(window()->size(), QSize(1280, 820));
    store->setRecordingID(id);
    store->setRecordingStartedAt(Timestamp::now());
    store->setRecording(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("liveFooterNote") != nullptr && item("liveFooterNote")->isVisible(); }, 10'000));
    const auto scene = [](const QQuickItem *shown) {
        return shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height()));
    };
    struct Case {
        QSize size;
        bool wordShown;
    };
    for (const Case c : {Case{QSize(1280, 820), true}, Case{QSize(1000, 640), false}}) {
        SCOPED_TRACE(c.size.width());
        window()->resize(c.size);
        ASSERT_TRUE(laidOut(window()));
        QQuickItem *note = item("liveFooterNote");
        QQuickItem *state = item("liveFooter");
        QQuickItem *bar = item("liveFooterBar");
        QQuickItem *panel = item("liveNotesPanel");
        QQuickItem *clock = item("liveClock");
        QQuickItem *button = item("stopAndSave");
        QQuickItem *word = item("liveRecordingWord");
        ASSERT_TRUE(note && state && bar && panel && clock && button && word);
        // Once the column has its width and the rows their places.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            window()->grabWindow();
            return bar->width() == c.size.width() - 248 - 380 && note->width() > 0;
        }, 10'000));
        EXPECT_EQ(note->property("text").toString(),
                  QStringLiteral("Lighter words may still change. Speakers are confirmed when you stop."));
        EXPECT_FALSE(note->property("truncated").toBool());
        EXPECT_LE(note->property("contentWidth").toDouble(), note->width() + 0.5);
        EXPECT_LE(note->property("lineCount").toInt(), 2);
        const QRectF column = scene(bar).adjusted(48, 0, -32, 0);
        EXPECT_LE(column.right(), scene(panel).left());
        for (const QQuickItem *shown : {note, state, clock, button}) {
            EXPECT_TRUE(shown->isVisible()) << shown->objectName().toStdString();
            EXPECT_GE(scene(shown).left(), column.left()) << shown->objectName().toStdString();
            EXPECT_LE(scene(shown).right(), column.right() + 0.5) << shown->objectName().toStdString();
        }
        EXPECT_TRUE(scene(bar).contains(scene(note)));
        EXPECT_FALSE(scene(note).intersects(scene(state)));
        EXPECT_FALSE(state->property("truncated").toBool());
        EXPECT_EQ(word->isVisible(), c.wordShown);
        EXPECT_FALSE(scene(clock).intersects(scene(button)));
        if (word->isVisible()) {
            EXPECT_FALSE(scene(word).intersects(scene(button)));
            EXPECT_FALSE(scene(word).intersects(scene(clock)));
        }
    }
    window()->resize(QSize(1280, 820));
    store->setRecording(false);
}

// With a notes engine answering beside the recording, the band's note shows
// its whole text in two lines at the most: beside the meters where two lines
// there hold it, else under them, never cut, never under the notes panel or
// over the meters; at the window's default size, at its smallest and at a
// wide one, with the call's meter or without it.
TEST_F(MainWindowOnAMeeting, TheLiveBandsNoteShowsWholeBesideTheMetersOrUnderThem)
{
    store->setNotesRuntimeReady(true);
    store->setRecordingID(id);
    store->setRecordingStartedAt(Timestamp::now());
    store->setRecording(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("meterNote") != nullptr && item("meterNote")->isVisible(); }, 10'000));
    struct Case {
        QSize size;
        bool call;
        bool beside;
    };
    // 1318 and 1319 wide without the call's meter: the room beside the
    // meters is a fraction of a pixel short of the note's two lines, then
    // just enough.
    for (const Case c : {Case{QSize(1280, 820), true, false}, Case{QSize(1000, 640), true, false},
                         Case{QSize(1280, 820), false, false}, Case{QSize(1000, 640), false, false},
                         Case{QSize(1700, 900), true, true}, Case{QSize(1700, 900), false, true},
                         Case{QSize(1318, 820), false, false}, Case{QSize(1319, 820), false, true}}) {
        SCOPED_TRACE(c.size.width());
        SCOPED_TRACE(c.call ? "with the call's meter" : "microphone only");
        // Again at each size: the window's engine checks, every 15 s, find
        // no notes engine here.
        store->setNotesRuntimeReady(true);
        if (c.call)
            store->levels().preview(0.07f, 0.05f, false);
        else
            store->levels().reset(false);
        window()->resize(c.size);
        ASSERT_TRUE(laidOut(window()));
        QQuickItem *band = item("captureMeters");
        QQuickItem *note = item("meterNote");
        QQuickItem *panel = item("liveNotesPanel");
        QQuickItem *second = item(c.call ? "callMeter" : "callNotRecorded");
        ASSERT_TRUE(band && note && panel && second);
        const auto scene = [](const QQuickItem *shown) {
            return shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height()));
        };
        const QString hint =
            QStringLiteral("The notes engine is also running. Stopping it frees memory for live transcription.");
        // Once the band has its width and its rows their places.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            window()->grabWindow();
            return band->width() == c.size.width() - 248 - 380 && note->width() > 0 && second->isVisible()
                && note->property("text").toString() == hint;
        }, 10'000));
        // The band's room: inside its padding, left of the notes panel.
        const QRectF room = scene(band).adjusted(48, 0, -32, 0);
        EXPECT_LE(room.right(), scene(panel).left());
        const QRectF shown = scene(note);
        EXPECT_TRUE(room.contains(shown)) << "note at " << shown.left() << ".." << shown.right() << ", room "
                                          << room.left() << ".." << room.right();
        EXPECT_LE(note->width(), 360);
        EXPECT_FALSE(note->property("truncated").toBool());
        EXPECT_LE(note->property("lineCount").toInt(), 2);
        EXPECT_LE(note->property("contentWidth").toDouble(), note->width() + 0.5);
        EXPECT_LE(note->property("contentHeight").toDouble(), note->height() + 0.5);
        QRectF meters;
        for (const QQuickItem *meter : {item("microphoneMeter"), second}) {
            EXPECT_TRUE(room.contains(scene(meter))) << meter->objectName().toStdString();
            EXPECT_FALSE(scene(meter).intersects(shown)) << meter->objectName().toStdString();
            meters = meters.united(scene(meter));
        }
        if (c.beside) {
            EXPECT_GE(shown.left(), meters.right());
            EXPECT_LT(shown.top(), meters.bottom());
        } else {
            EXPECT_GE(shown.top(), meters.bottom());
        }
    }
    window()->resize(QSize(1280, 820));
    store->setRecording(false);
}

// "Transcribe saved audio again…" asks first, in a sheet over the window drawn
// with the theme; only "Transcribe again" transcribes.
TEST_F(MainWindowOnAMeeting, TheReTranscriptionQuestionIsAThemedSheetAndOnlyItsYesTranscribes)
{
    QObject *retry = window()->findChild<QObject *>(QStringLiteral("retryItem"));
    ASSERT_NE(retry, nullptr);
    ASSERT_TRUE(retry->property("enabled").toBool());
    QSignalSpy busy(store.get(), &MeetingStore::busyChanged);
    for (const char *answer : {"cancelRetry", "transcribeAgain"}) {
        SCOPED_TRACE(answer);
        QMetaObject::invokeMethod(retry, "triggered");
        ASSERT_TRUE(QTest::qWaitFor([&] { return host->attachedSheet(window()) != nullptr; }, 10'000));
        QQuickWindow *sheet = host->attachedSheet(window());
        EXPECT_EQ(sheet->objectName(), QStringLiteral("retrySheet"));
        EXPECT_EQ(sheet->modality(), Qt::WindowModal);
        EXPECT_EQ(sheet->color(), Theme::colour(Theme::Colour::Page, false));
        EXPECT_EQ(busy.count(), 0);
        QMetaObject::invokeMethod(find(sheet->contentItem(), QString::fromLatin1(answer)), "clicked");
        ASSERT_TRUE(QTest::qWaitFor([&] { return host->attachedSheet(window()) == nullptr; }, 10'000));
    }
    // The transcription started (and, without a speech engine, ends).
    ASSERT_TRUE(QTest::qWaitFor([&] { return busy.count() >= 1; }, 10'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store->busy(); }, 10'000));
}

#include "MainWindowTest.moc"
