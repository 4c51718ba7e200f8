// The library page's model over a real store on a temporary library: the
// day-grouped rows, search, the summary line, the ticked set and bulk
// deletion with its target and pruning.

#include "ViewModelFixture.h"

#include "FakeFileManager.h"
#include "base/Uuid.h"
#include "library/LibraryModel.h"
#include "presentation/SearchIndex.h"
#include "presentation/FixedLocale.h"
#include "store/UndoManager.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

// Runs a LibraryModel over four saved meetings, with a store, a router and an undo manager
// attached. The meetings are saved before the base SetUp, so the store the model gets has them
// from the start. Tests change the model or the store and then read the rows back through the
// model's roles, in the order a, b, c, d when no search is applied.
class LibraryModelTest : public ViewModelFixture {
protected:
    void SetUp() override
    {
        // Four meetings: two on the store's day, one the day before, one
        // three days before (the store's now is 800,000,000).
        a = saved(QStringLiteral("Design review"), 800'000'000.0 - 3600);
        // Counted from a midnight, 800,000,000 seconds end 22,400 seconds into a day, so 3600 and
        // 7200 seconds earlier are both still that day in UTC. The fixed locale keeps the grouping
        // independent of the machine's time zone.
        b = saved(QStringLiteral("Customer call"), 800'000'000.0 - 7200);
        c = saved(QStringLiteral("Meeting · Mar 11"), 800'000'000.0 - 86400);
        d = saved(QStringLiteral("Weekly sync"), 800'000'000.0 - 3 * 86400);
        ViewModelFixture::SetUp();
        model.setDebounceInterval(0);
        model.setStore(store.get());
        model.setRouter(&router);
        model.setUndoManager(&undo);
    }

    QStringList shownTitles() const
    {
        QStringList titles;
        for (int i = 0; i < model.rowCount(); ++i)
            titles.append(model.data(model.index(i), LibraryModel::TitleRole).toString());
        return titles;
    }
    QVariant role(int row, int role) const { return model.data(model.index(row), role); }
    QString id(const Meeting &meeting) const { return uuidText(meeting.id); }
    // Applies the text directly instead of waiting for the debounce timer, so the rows can be
    // checked on the next line.
    void search(const QString &text)
    {
        model.setSearch(text);
        model.applySearch();
    }

    FixedLocale locale{"en_US", "UTC"};
    Meeting a{QString()}, b{QString()}, c{QString()}, d{QString()};
    UndoManager undo;
    // Destroyed before undo and before the base's store and router, all of which it is given by
    // pointer.
    LibraryModel model;
};

TEST_F(LibraryModelTest, RowsAreGroupedByDayNewestFirstWithTheirHeadings)
{
    EXPECT_EQ(shownTitles(), (QStringList{QStringLiteral("Design review"), QStringLiteral("Customer call"),
                                          QStringLiteral("Meeting · Mar 11"), QStringLiteral("Weekly sync")}));
    // Only "Customer call" is false: it shares its day with "Design review" above it.
    const QList<bool> first = {true, false, true, true};
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(role(row, LibraryModel::FirstOfDayRole).toBool(), first.at(row)) << row;
    EXPECT_EQ(role(0, LibraryModel::DayFirstRole).toString(), QStringLiteral("Today"));
    EXPECT_EQ(role(2, LibraryModel::DayFirstRole).toString(), QStringLiteral("Yesterday"));
    // The title "Meeting · Mar 11" counts as a placeholder, an ordinary title does not; renaming
    // the meeting ends it.
    EXPECT_TRUE(role(2, LibraryModel::PlaceholderRole).toBool());
    EXPECT_FALSE(role(0, LibraryModel::PlaceholderRole).toBool());
    EXPECT_EQ(model.summaryLine(), QStringLiteral("4 meetings · 0 min of audio · stored on this computer"));
}

TEST_F(LibraryModelTest, SearchFiltersAfterTheDebounceAndClearingAppliesAtOnce)
{
    // Long enough that the timer cannot fire during the checks that follow, so the typed text
    // stays pending.
    model.setDebounceInterval(10'000);
    model.setSearch(QStringLiteral("sync"));
    EXPECT_EQ(model.rowCount(), 4); // not yet applied
    EXPECT_TRUE(model.showUpNext());
    model.setSearch(QString());     // cleared within the pause: never filtered
    EXPECT_EQ(model.query(), QString());
    EXPECT_EQ(model.rowCount(), 4);

    model.setDebounceInterval(1);
    model.setSearch(QStringLiteral("sync"));
    // The timer needs a running event loop, which qWaitFor provides; the limit only bounds a
    // failing run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.rowCount() == 1; }, 10'000)) << model.rowCount();
    EXPECT_EQ(shownTitles(), QStringList{QStringLiteral("Weekly sync")});
    EXPECT_FALSE(model.showUpNext());
}

TEST_F(LibraryModelTest, SpacesOnlyListEverythingButHideTheUpNextCard)
{
    // Blank text matches every meeting, but it is still a search, so the card is hidden although
    // no row is.
    search(QStringLiteral("   "));
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_FALSE(model.showUpNext());
    EXPECT_FALSE(model.noMatch());
}

TEST_F(LibraryModelTest, NoMatchShowsTheQueryAsTyped)
{
    search(QStringLiteral(" zebra "));
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(model.noMatch());
    // Emptiness is judged by the store's meetings, not by the rows shown, so a search without
    // results does not make the library empty.
    EXPECT_FALSE(model.libraryEmpty());
    EXPECT_EQ(model.noMatchText(), QStringLiteral("No meetings match “ zebra ”."));
}

TEST_F(LibraryModelTest, TickingShowsCountAndLabelAndHidesTheCard)
{
    model.toggleChecked(id(a));
    // A single tick gives the plain label "Delete"; the number appears from two on.
    EXPECT_EQ(model.selectedText(), QStringLiteral("1 selected"));
    EXPECT_EQ(model.deleteLabel(), QStringLiteral("Delete"));
    EXPECT_FALSE(model.showUpNext());
    EXPECT_TRUE(role(0, LibraryModel::CheckedRole).toBool());
    model.toggleChecked(id(b));
    EXPECT_EQ(model.selectedText(), QStringLiteral("2 selected"));
    EXPECT_EQ(model.deleteLabel(), QStringLiteral("Delete 2"));
    model.toggleChecked(id(a));
    EXPECT_EQ(model.checked(), QSet<QUuid>{b.id});
    model.clearChecked();
    EXPECT_EQ(model.checkedCount(), 0);
    EXPECT_TRUE(model.showUpNext());
}

TEST_F(LibraryModelTest, DeleteMovesOnlyTheVisibleCheckedMeetingsAndKeepsTheHiddenOnesTicked)
{
    for (const Meeting &m : {a, b, d})
        model.toggleChecked(id(m));
    // "Design review", "Customer call" and "Meeting · Mar 11" all contain an r. Of the three
    // ticked meetings a and b stay visible and d is hidden; c is visible but not ticked.
    search(QStringLiteral("r")); // hides "Weekly sync"
    ASSERT_FALSE(shownTitles().contains(QStringLiteral("Weekly sync")));
    // The label counts the whole ticked set, including the hidden meeting.
    EXPECT_EQ(model.deleteLabel(), QStringLiteral("Delete 3"));

    model.deleteChecked();

    // Only meetings both ticked and visible go: a and b. The unticked c and the hidden d stay, d
    // keeps its tick, and one undo entry covers the two deleted.
    EXPECT_EQ(titles(*store), (QStringList{QStringLiteral("Meeting · Mar 11"), QStringLiteral("Weekly sync")}));
    EXPECT_EQ(model.checked(), QSet<QUuid>{d.id});
    EXPECT_EQ(model.selectedText(), QStringLiteral("1 selected"));
    ASSERT_TRUE(store->pendingUndo());
    EXPECT_EQ(store->pendingUndo()->meetingIDs.size(), 2);
}

TEST_F(LibraryModelTest, DeleteWithEveryCheckedMeetingHiddenIsRefusedAndKeepsTheSet)
{
    model.toggleChecked(id(d));
    search(QStringLiteral("design"));
    // The set is not empty, but nothing in it is visible, so the store reports an error and the
    // tick survives for when the search is cleared.
    model.deleteChecked();
    EXPECT_EQ(store->meetings().size(), 4);
    EXPECT_EQ(model.checked(), QSet<QUuid>{d.id});
    EXPECT_EQ(store->error(), QStringLiteral("Select a meeting first."));
}

TEST_F(LibraryModelTest, DeleteWithNothingCheckedDoesNothingAtAll)
{
    model.deleteChecked();
    EXPECT_EQ(store->meetings().size(), 4);
    // Unlike ticks that are all hidden, an empty set is no error: nothing is reported and no undo
    // is offered.
    EXPECT_FALSE(store->error());
    EXPECT_FALSE(store->pendingUndo());
}

TEST_F(LibraryModelTest, RecordingMeetingBlocksAndTheRefusalKeepsTheSet)
{
    fakeRecording(a.id, now);
    model.toggleChecked(id(a));
    model.toggleChecked(id(b));
    EXPECT_EQ(model.blocker(), QStringLiteral("Stop recording before deleting this meeting."));
    EXPECT_FALSE(role(0, LibraryModel::DeletableRole).toBool());
    // One recording meeting holds back the whole deletion: b could be deleted alone, but stays as
    // well, and both ticks are kept for another try.
    model.deleteChecked();
    EXPECT_EQ(store->meetings().size(), 4);
    EXPECT_EQ(model.checkedCount(), 2);
    EXPECT_EQ(store->error(), QStringLiteral("Stop recording before deleting this meeting."));
}

TEST_F(LibraryModelTest, BusyStoreBlocksWithItsOwnReason)
{
    model.toggleChecked(id(b));
    // Created after the tick, so it counts only what setBusy() causes. The set itself does not
    // change, but the signal must still come because blocker() now has a different answer.
    QSignalSpy changed(&model, &LibraryModel::checkedChanged);
    store->setBusy(true);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(model.blocker(), QStringLiteral("Wait for the current transcription or notes to finish, then delete."));
    EXPECT_FALSE(model.canImport());
}

TEST_F(LibraryModelTest, DeletingThroughTheRowMenuPrunesTheSetAndUndoBringsItBackUnticked)
{
    model.toggleChecked(id(a));
    model.toggleChecked(id(b));
    // Ignores the ticks: b is ticked too and stays. Deleting a also drops its id from the set, and
    // the undo does not put that id back.
    model.deleteMeeting(id(a)); // the row menu: exactly this meeting
    EXPECT_EQ(model.checked(), QSet<QUuid>{b.id});
    EXPECT_EQ(store->pendingUndo()->meetingIDs, QList<QUuid>{a.id});
    undo.undo();
    EXPECT_EQ(store->meetings().size(), 4);
    EXPECT_EQ(model.checked(), QSet<QUuid>{b.id});
}

TEST_F(LibraryModelTest, OpenSelectsTheMeetingAndShowsItsPage)
{
    model.open(id(c));
    EXPECT_EQ(store->selectedID(), c.id);
    EXPECT_EQ(router.page(), AppRouter::Page::Meeting);
    // Importing goes through the router as well, which carries the state the test reads.
    model.importAudio();
    EXPECT_TRUE(router.importing());
}

// A search or a change moves only the rows it concerns: rows that stay keep
// their identity in the view (a persistent index follows them), their
// order and their ticks, and a day heading moves to the day's new first row.
TEST_F(LibraryModelTest, SearchingMovesOnlyTheRowsItConcerns)
{
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.toggleChecked(id(b));
    // Persistent indexes follow a row through inserts and removals and turn invalid once their own
    // row is removed, so they show whether a row was kept or removed and added again.
    const QPersistentModelIndex customer(model.index(1));
    const QPersistentModelIndex placeholder(model.index(2));
    const QPersistentModelIndex weekly(model.index(3));

    search(QStringLiteral("c")); // "Customer call" and "Weekly sync"
    EXPECT_EQ(shownTitles(), (QStringList{QStringLiteral("Customer call"), QStringLiteral("Weekly sync")}));
    EXPECT_EQ(resets.count(), 0);
    // "Design review" and "Meeting · Mar 11" go. The row between them stays, so they cannot leave
    // as one range and two signals are needed.
    EXPECT_EQ(removed.count(), 2);
    ASSERT_TRUE(customer.isValid());
    EXPECT_EQ(customer.row(), 0);
    EXPECT_EQ(weekly.row(), 1);
    EXPECT_FALSE(placeholder.isValid());
    // "Customer call" now begins its day, ticked as before.
    EXPECT_TRUE(role(0, LibraryModel::FirstOfDayRole).toBool());
    EXPECT_EQ(role(0, LibraryModel::DayFirstRole).toString(), QStringLiteral("Today"));
    EXPECT_TRUE(role(0, LibraryModel::CheckedRole).toBool());
    // "Customer call" went from second to first of its day without being replaced, so the view
    // needs dataChanged to redraw its heading.
    EXPECT_GE(changed.count(), 1);

    // Only "Customer call" contains "ca"; "Weekly sync" has a c but no a after it.
    search(QStringLiteral("ca")); // typing on
    EXPECT_EQ(shownTitles(), QStringList{QStringLiteral("Customer call")});
    EXPECT_EQ(customer.row(), 0);
    EXPECT_FALSE(weekly.isValid());

    // An empty search applies at once, without applySearch().
    model.setSearch(QString()); // clearing puts the others back around it
    EXPECT_EQ(shownTitles(), (QStringList{QStringLiteral("Design review"), QStringLiteral("Customer call"),
                                          QStringLiteral("Meeting · Mar 11"), QStringLiteral("Weekly sync")}));
    EXPECT_EQ(resets.count(), 0);
    // One row returns above "Customer call" and two below it, so at least two separate insertions
    // are needed; the last two may come as one range.
    EXPECT_GE(inserted.count(), 2);
    EXPECT_EQ(customer.row(), 1);
    // With "Design review" back above it on the same day, "Customer call" gives up the heading
    // again.
    EXPECT_FALSE(role(1, LibraryModel::FirstOfDayRole).toBool());
    EXPECT_TRUE(role(1, LibraryModel::CheckedRole).toBool());
}

// A meeting that changes comes into the applied search or leaves it in its
// place in the list; the rows around it stay.
TEST_F(LibraryModelTest, AChangedMeetingComesIntoTheSearchOrLeavesIt)
{
    search(QStringLiteral("review"));
    ASSERT_EQ(shownTitles(), QStringList{QStringLiteral("Design review")});
    const QPersistentModelIndex design(model.index(0));
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    // d enters the search below a, because rows keep the list's newest-first order.
    store->setTitle(QStringLiteral("Weekly review"), d.id);
    EXPECT_EQ(shownTitles(), (QStringList{QStringLiteral("Design review"), QStringLiteral("Weekly review")}));
    EXPECT_TRUE(role(1, LibraryModel::FirstOfDayRole).toBool());
    // The new title no longer matches "review", so the row is removed and the index to it becomes
    // invalid.
    store->setTitle(QStringLiteral("Design sync"), a.id);
    EXPECT_EQ(shownTitles(), QStringList{QStringLiteral("Weekly review")});
    EXPECT_FALSE(design.isValid());
    // b comes in last but lands above d, since its date and not the moment of matching decides its
    // place.
    store->setTitle(QStringLiteral("Customer review"), b.id);
    EXPECT_EQ(shownTitles(), (QStringList{QStringLiteral("Customer review"), QStringLiteral("Weekly review")}));
    EXPECT_EQ(resets.count(), 0);

    // A changed title shows in its row at once, searched or not.
    model.setSearch(QString());
    // With the search cleared all four rows are back, so c is at row 2. Its new title also ends
    // its placeholder state.
    store->setTitle(QStringLiteral("Renamed"), c.id);
    EXPECT_EQ(role(2, LibraryModel::TitleRole).toString(), QStringLiteral("Renamed"));
    EXPECT_FALSE(role(2, LibraryModel::PlaceholderRole).toBool());
}

// A meeting that leaves the store's list (deleted) or comes back (undone)
// takes only its own row with it: the rows after it keep their meetings and
// day headings, searched or not.
TEST_F(LibraryModelTest, AMeetingLeavingOrComingBackMovesOnlyItsRow)
{
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    const QPersistentModelIndex weekly(model.index(3));
    model.deleteMeeting(id(b));
    EXPECT_EQ(shownTitles(), (QStringList{QStringLiteral("Design review"), QStringLiteral("Meeting · Mar 11"),
                                          QStringLiteral("Weekly sync")}));
    // The index moves up from row 3 to row 2 with its meeting, which shows that one row was
    // removed and the list was not rebuilt.
    EXPECT_EQ(weekly.row(), 2);
    EXPECT_EQ(role(1, LibraryModel::DayFirstRole).toString(), QStringLiteral("Yesterday"));
    EXPECT_TRUE(role(2, LibraryModel::FirstOfDayRole).toBool());

    search(QStringLiteral("e")); // all but "Customer call", which is gone
    model.deleteMeeting(id(c));
    EXPECT_EQ(shownTitles(), (QStringList{QStringLiteral("Design review"), QStringLiteral("Weekly sync")}));
    // Undo takes the latest deletion first: c returns here, while the search is still applied, and
    // b only with the second undo below.
    undo.undo();
    EXPECT_EQ(shownTitles(), (QStringList{QStringLiteral("Design review"), QStringLiteral("Meeting · Mar 11"),
                                          QStringLiteral("Weekly sync")}));
    model.setSearch(QString());
    undo.undo();
    EXPECT_EQ(shownTitles(), (QStringList{QStringLiteral("Design review"), QStringLiteral("Customer call"),
                                          QStringLiteral("Meeting · Mar 11"), QStringLiteral("Weekly sync")}));
    // With b back at row 1, "Weekly sync" is at row 3 again under the same index, and b takes no
    // heading because "Design review" still begins the day.
    EXPECT_EQ(weekly.row(), 3);
    EXPECT_FALSE(role(1, LibraryModel::FirstOfDayRole).toBool());
    EXPECT_EQ(resets.count(), 0);
}

// A library too large for the search index to be made on the spot: a search
// applied while the index is made shows what the made part finds (never a
// "No meetings match" it cannot know yet) and takes in the rest as it comes.
class LargeLibraryModelTest : public StoreFixture {};

TEST_F(LargeLibraryModelTest, ASearchWhileTheIndexIsMadeFillsInAsItComes)
{
    QStringList expected;
    // Every index with remainder 3 when divided by 7 gets a matching title: 3, 10, 17 and so on to
    // 199, 29 in all. Each meeting is an hour older than the one before, so expected is already in
    // the newest-first order of the rows.
    for (int i = 0; i < 200; ++i) {
        const QString title = i % 7 == 3 ? QStringLiteral("Kestrel %1").arg(i) : QStringLiteral("Sync %1").arg(i);
        saved(title, 800'000'000.0 - i * 3600.0);
        if (i % 7 == 3)
            expected.append(title);
    }
    std::unique_ptr<MeetingStore> store = open();
    LibraryModel model;
    model.setDebounceInterval(0);
    model.setStore(store.get());
    // A condition for the rest of the test: if the index were already finished, the checks on a
    // partial search would prove nothing.
    ASSERT_TRUE(SearchIndex::shared().building());

    model.setSearch(QStringLiteral("kestrel"));
    model.applySearch();
    // No event loop has run since the store was set, so the search works on an unfinished index.
    // Having no match can't be claimed yet, whatever rows have been found.
    EXPECT_FALSE(model.searchComplete());
    EXPECT_FALSE(model.noMatch());
    const auto titles = [&model] {
        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown.append(model.data(model.index(row), LibraryModel::TitleRole).toString());
        return shown;
    };
    // Waiting runs the event loop, which lets the index be finished and the remaining matches come
    // in without another applySearch().
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.searchComplete(); }, 20'000));
    EXPECT_EQ(titles(), expected);
    EXPECT_FALSE(model.noMatch());

    model.setSearch(QStringLiteral("nothing like this"));
    model.applySearch();
    // The index is complete now, so a new search is complete at once and may say that nothing
    // matches.
    EXPECT_TRUE(model.searchComplete());
    EXPECT_TRUE(model.noMatch());
}

class EmptyLibraryModelTest : public StoreFixture {};

// Nothing is saved before open(), so the store starts without meetings. An applied search finds no
// rows here either, but the empty library takes precedence: noMatch() stays false and the summary
// line invites instead of counting.
TEST_F(EmptyLibraryModelTest, EmptyLibraryHasItsOwnSummaryAndNoNoMatchLine)
{
    std::unique_ptr<MeetingStore> store = open();
    LibraryModel model;
    model.setStore(store.get());
    model.setDebounceInterval(0);
    model.setSearch(QStringLiteral("x"));
    model.applySearch();
    EXPECT_TRUE(model.libraryEmpty());
    EXPECT_FALSE(model.noMatch());
    EXPECT_EQ(model.summaryLine(), QStringLiteral("Your meetings will show up here."));
}

} // namespace

TEST_F(LibraryModelTest, ShowInFilesSelectsTheMeetingsOwnFolderAndNothingForAnUnknownId)
{
    auto files = std::make_unique<FakeFileManager>();
    // The model takes ownership in the next step; this plain pointer is kept to read what was
    // revealed and is valid as long as the model holds the manager.
    FakeFileManager *shown = files.get();
    model.setFileManager(std::move(files));

    model.showInFiles(id(b));
    // Two kinds of unknown id: text that is no UUID, and a valid UUID that belongs to no meeting.
    // Neither may reveal a folder, so the one entry checked below comes from b.
    model.showInFiles(QStringLiteral("not-an-id"));
    model.showInFiles(uuidText(QUuid::createUuid()));

    ASSERT_EQ(shown->revealed().size(), 1);
    EXPECT_EQ(shown->revealed().at(0), store->repository()->directory(b.id));
}
