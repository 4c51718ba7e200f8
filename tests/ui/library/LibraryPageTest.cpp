// The library page on the offscreen platform: the keyboard paths. The
// search field takes the focus when the shell asks; Backspace and Delete
// typed in it only edit the text; Delete with the list focused deletes the
// ticked meetings.

#include "LibraryPageWindow.h"
#include "QuickClicks.h"
#include "ViewModelFixture.h"

#include "FixedAppearanceSource.h"
#include "QmlModules.h"
#include "Theme.h"
#include "store/UndoManager.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

// Drives the page as a user would, with real key presses and clicks on a window loaded from QML,
// then reads the results off the store, the router and the page's library object. SetUp saves two
// meetings, hands the page its host objects and keeps pointers into the loaded scene. The helpers
// find items in that scene by object name and click them. Keys go to the window, so what a key
// does depends on which item has the focus at that moment; the tests move the focus first and wait
// for it.
class LibraryPageTest : public ViewModelFixture {
protected:
    void SetUp() override
    {
        // Saved before the base SetUp, since the tests count on the store holding exactly these
        // two. Design review is an hour older than 800,000,000 and Weekly sync two hours, so
        // Design review is the newer one and the top row.
        saved(QStringLiteral("Design review"), 800'000'000.0 - 3600);
        saved(QStringLiteral("Weekly sync"), 800'000'000.0 - 7200);
        ViewModelFixture::SetUp();
        // The import of Kolvi.Library is resolved while the window text loads, so the engine is
        // prepared before loadData.
        useQmlModules(engine);
        Theme::useAppearance(engine, &appearance);
        // The pointers are wrapped as QObject* so that QML can read them as objects. There is no
        // calendar key here, so host.calendar reads as undefined in the page.
        const QVariantMap host{{QStringLiteral("store"), QVariant::fromValue<QObject *>(store.get())},
                               {QStringLiteral("router"), QVariant::fromValue<QObject *>(&router)},
                               {QStringLiteral("undoManager"), QVariant::fromValue<QObject *>(&undo)},
                               {QStringLiteral("recorder"), QVariant::fromValue<QObject *>(coordinator.get())}};
        // Must come before loadData: host is a required property, and without a value the window
        // is not created and rootObjects stays empty.
        engine.setInitialProperties({{QStringLiteral("host"), host}});
        engine.loadData(libraryPageWindow);
        ASSERT_FALSE(engine.rootObjects().isEmpty());
        root = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        ASSERT_TRUE(root);
        root->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root));
        page = root->findChild<QQuickItem *>(QStringLiteral("page"));
        ASSERT_TRUE(page);
        library = page->property("library").value<QObject *>();
        ASSERT_TRUE(library);
        // Can be set only once the page has made its library object. The typing test reads
        // router.search right after the key presses and leaves no time for a delay.
        library->setProperty("debounceInterval", 0);
    }

    // The items named so in the scene (list delegates included, which are
    // found through their visual parents).
    QList<QQuickItem *> items(const char *name)
    {
        QList<QQuickItem *> found;
        // An explicit stack instead of recursion. The last child is taken first, so the result is
        // not in screen order, and hidden items are included.
        QList<QQuickItem *> pending{root->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem *next = pending.takeLast();
            if (next->objectName() == QLatin1String(name))
                found.append(next);
            pending.append(next->childItems());
        }
        return found;
    }
    QQuickItem *item(const char *name)
    {
        // Meant for names that occur once, as the order of several matches says nothing about
        // their place on screen.
        const QList<QQuickItem *> found = items(name);
        return found.isEmpty() ? nullptr : found.first();
    }

    void click(QQuickItem *target)
    {
        clickItem(root, target);
    }
    // The first row's checkbox on screen.
    QQuickItem *firstCheckbox()
    {
        QQuickItem *best = nullptr;
        // Compares scene positions because items() gives no useful order. Hidden and zero-width
        // boxes are passed over; the result is null when none is left.
        for (QQuickItem *box : items("checkbox"))
            if (box->isVisible() && box->width() > 0 && (!best || box->mapToScene({0, 0}).y() < best->mapToScene({0, 0}).y()))
                best = box;
        return best;
    }

    // Members are destroyed in reverse order, so the engine and its scene go before undo and
    // appearance, which they were given by pointer.
    FixedAppearanceSource appearance{false};
    UndoManager undo;
    QQmlApplicationEngine engine;
    // These three point into the scene the engine owns and are not deleted here.
    QQuickWindow *root = nullptr;
    QQuickItem *page = nullptr;
    QObject *library = nullptr;
};

TEST_F(LibraryPageTest, FindMeetingsFocusesTheSearchFieldEachTime)
{
    QQuickItem *field = item("searchField");
    ASSERT_TRUE(field);
    EXPECT_FALSE(field->hasActiveFocus()); // opening the page focuses nothing
    router.requestSearchFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasActiveFocus(); }, 10'000));
    // Without this step the second wait for the focus would succeed at once and prove nothing
    // about the second request.
    click(firstCheckbox()); // the focus goes to the list
    ASSERT_TRUE(QTest::qWaitFor([&] { return !field->hasActiveFocus(); }, 10'000));
    router.setSearch(QStringLiteral("sync"));
    router.requestSearchFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasActiveFocus(); }, 10'000));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("sync"));
}

TEST_F(LibraryPageTest, BackspaceAndDeleteInTheSearchFieldNeverDeleteMeetings)
{
    // With a row ticked, a Delete that reached the page would have something to delete.
    click(firstCheckbox());
    ASSERT_EQ(library->property("checkedCount").toInt(), 1);
    router.requestSearchFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("searchField")->hasActiveFocus(); }, 10'000));
    QTest::keyClick(root, Qt::Key_A);
    QTest::keyClick(root, Qt::Key_B);
    EXPECT_EQ(router.search().toLower(), QStringLiteral("ab"));
    // Two letters, four rounds: the first two Backspaces empty the field, and the last two rounds
    // press both keys in an empty field, where a key the field has no use for could travel on to
    // the page.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(root, Qt::Key_Backspace);
        QTest::keyClick(root, Qt::Key_Delete);
    }
    EXPECT_EQ(router.search(), QString());
    EXPECT_EQ(store->meetings().size(), 2);
    // The tick outlasts the search, though "ab" occurs in neither title.
    EXPECT_EQ(library->property("checkedCount").toInt(), 1);
}

TEST_F(LibraryPageTest, DeleteWithATickedRowMovesItToRecentlyDeleted)
{
    click(firstCheckbox());
    ASSERT_EQ(library->property("checkedCount").toInt(), 1);
    QTest::keyClick(root, Qt::Key_Delete);
    // The top row was the newer Design review, so Weekly sync is what remains.
    EXPECT_EQ(titles(*store), QStringList{QStringLiteral("Weekly sync")});
    EXPECT_EQ(library->property("checkedCount").toInt(), 0);
    ASSERT_TRUE(store->pendingUndo());
    // Undo brings it back unticked; Backspace then does nothing.
    undo.undo();
    EXPECT_EQ(store->meetings().size(), 2);
    QTest::keyClick(root, Qt::Key_Backspace);
    EXPECT_EQ(store->meetings().size(), 2);
    EXPECT_FALSE(store->error());
}

TEST_F(LibraryPageTest, ClickingARowOpensItsMeeting)
{
    QQuickItem *title = nullptr;
    // Picked by its text, as the order of items() is not the order of the rows. Weekly sync is the
    // second row, so a click that just opened the first one would fail here.
    for (QQuickItem *candidate : items("rowTitle"))
        if (candidate->property("text").toString() == QStringLiteral("Weekly sync"))
            title = candidate;
    ASSERT_TRUE(title);
    click(title);
    ASSERT_TRUE(store->selectedID());
    EXPECT_EQ(store->selected()->title, QStringLiteral("Weekly sync"));
    EXPECT_EQ(router.page(), AppRouter::Page::Meeting);
}

} // namespace
