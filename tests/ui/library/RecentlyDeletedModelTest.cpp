// Recently deleted's model over a real store: the rows and their date
// line, restore, and the erase confirmation with what erasing does to the
// undo history and the toast.

#include "ThreeMeetingsFixture.h"

#include "base/Uuid.h"
#include "library/LibraryRules.h"
#include "library/RecentlyDeletedModel.h"
#include "presentation/FixedLocale.h"

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

// Deletes meetings through the store and checks what the model then shows, and checks that the
// model's restore and erase reach the store and the undo history. Model and tests share one store
// and one undo manager, so a change made on either side shows on the other. Erasing takes two
// steps: an ask sets what is to be erased and its wording, then a confirm or a cancel ends it. The
// base SetUp has to run first, as it provides the store.
class RecentlyDeletedModelTest : public ThreeMeetingsFixture {
protected:
    void SetUp() override
    {
        ThreeMeetingsFixture::SetUp();
        model.setStore(store.get());
        model.setUndoManager(&undo);
    }
    // Reads the id by role, as a QML delegate does, in the text form that askErase takes.
    QString rowId(int row) const { return model.data(model.index(row), RecentlyDeletedModel::IdRole).toString(); }

    FixedLocale locale{"en_US", "UTC"};
    RecentlyDeletedModel model;
};

TEST_F(RecentlyDeletedModelTest, EmptyUntilMeetingsAreDeleted)
{
    EXPECT_TRUE(model.empty());
    // With nothing deleted, asking to erase everything opens no confirmation.
    model.askEraseAll();
    EXPECT_FALSE(model.confirming());
    store->deleteMeetings({a.id}, &undo);
    EXPECT_FALSE(model.empty());
    EXPECT_EQ(model.rowCount(), 1);
    // Deleted at the store's now (800,000,000 s after 2001: 2026-05-09).
    EXPECT_EQ(model.data(model.index(0), RecentlyDeletedModel::DateLineRole).toString(),
              LibraryRules::deletedDateLine(a.createdAt, now));
}

TEST_F(RecentlyDeletedModelTest, EraseWordingFollowsTheCount)
{
    store->deleteMeetings({a.id, b.id, c.id}, &undo);
    // Three meetings are deleted but one row is asked about, so the wording counts what would be
    // erased and not the rows.
    model.askErase(rowId(0));
    EXPECT_TRUE(model.confirming());
    EXPECT_EQ(model.confirmTitle(), QStringLiteral("Erase this meeting now?"));
    EXPECT_EQ(model.confirmButton(), QStringLiteral("Erase"));
    model.cancelErase();
    EXPECT_FALSE(model.confirming());
    EXPECT_EQ(store->deletedMeetings().size(), 3);
    model.askEraseAll();
    EXPECT_EQ(model.confirmTitle(), QStringLiteral("Erase 3 meetings now?"));
    EXPECT_EQ(model.confirmButton(), QStringLiteral("Erase 3"));
}

TEST_F(RecentlyDeletedModelTest, EraseAllWithOneMeetingUsesTheOneMeetingWording)
{
    store->deleteMeetings({b.id}, &undo);
    model.askEraseAll();
    EXPECT_EQ(model.confirmTitle(), QStringLiteral("Erase this meeting now?"));
}

TEST_F(RecentlyDeletedModelTest, ConfirmingErasesClearsTheUndoHistoryAndTheToast)
{
    // Two deletions make two undo steps. Erasing b must clear both, although a is still there to
    // restore, because the history would otherwise hold a step for a meeting that is gone.
    store->deleteMeetings({a.id}, &undo);
    store->deleteMeetings({b.id}, &undo);
    ASSERT_TRUE(store->pendingUndo());
    const QString erased = uuidText(b.id);
    model.askErase(erased);
    model.confirmErase();
    EXPECT_FALSE(model.confirming());
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_NE(rowId(0), erased);
    EXPECT_FALSE(store->pendingUndo());
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
}

TEST_F(RecentlyDeletedModelTest, RestoreSelectsTheMeetingAndCanBeUndone)
{
    store->deleteMeetings({a.id}, &undo);
    model.restore(uuidText(a.id));
    EXPECT_TRUE(model.empty());
    EXPECT_EQ(store->selectedID(), a.id);
    // The deletion had already left a step, so this alone proves little. The row coming back after
    // the undo shows that the newest step is the restore.
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_EQ(model.rowCount(), 1);
}

} // namespace
