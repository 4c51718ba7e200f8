// The undo toast's model over a real store: its message, Undo, close, and
// its lifetime keyed by the receipt (a short lifetime stands in for 8 s).

#include "ThreeMeetingsFixture.h"

#include "library/UndoToastModel.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

class UndoToastModelTest : public ThreeMeetingsFixture {
protected:
    void SetUp() override
    {
        ThreeMeetingsFixture::SetUp();
        toast = std::make_unique<UndoToastModel>();
        toast->setLifetime(60'000);
        toast->setStore(store.get());
        toast->setUndoManager(&undo);
    }

    std::unique_ptr<UndoToastModel> toast;
};

TEST_F(UndoToastModelTest, MessageCountsTheMeetingsOfTheReceipt)
{
    EXPECT_FALSE(toast->shown());
    store->deleteMeetings({a.id}, &undo);
    EXPECT_TRUE(toast->shown());
    EXPECT_EQ(toast->message(), QStringLiteral("Meeting moved to Recently deleted"));
    store->deleteMeetings({b.id, c.id}, &undo);
    EXPECT_EQ(toast->message(), QStringLiteral("2 meetings moved to Recently deleted"));
}

TEST_F(UndoToastModelTest, UndoRestoresTheReceiptAndLeavesOnlyTheRestoreOnTheUndoManager)
{
    store->deleteMeetings({a.id}, &undo);
    store->deleteMeetings({b.id}, &undo);
    toast->undo();
    EXPECT_FALSE(toast->shown());
    EXPECT_EQ(titles(*store), (QStringList{QStringLiteral("C"), QStringLiteral("B")}));
    // Edit ▸ Undo now undoes the restore, not the earlier deletion of A.
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_EQ(titles(*store), QStringList{QStringLiteral("C")});
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(UndoToastModelTest, CloseKeepsMeetingsAndUndoHistory)
{
    store->deleteMeetings({a.id}, &undo);
    toast->dismiss();
    EXPECT_FALSE(toast->shown());
    EXPECT_EQ(store->deletedMeetings().size(), 1);
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_EQ(store->meetings().size(), 3);
}

TEST_F(UndoToastModelTest, ExpiresAfterItsLifetime)
{
    toast->setLifetime(50);
    store->deleteMeetings({a.id}, &undo);
    EXPECT_TRUE(toast->shown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toast->shown(); }, 10'000));
    EXPECT_EQ(store->deletedMeetings().size(), 1);
    EXPECT_TRUE(undo.canUndo());
}

TEST_F(UndoToastModelTest, ANewerDeletionGetsItsOwnFullLifetime)
{
    toast->setLifetime(600);
    store->deleteMeetings({a.id}, &undo);
    QTest::qWait(400);
    store->deleteMeetings({b.id}, &undo);
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    const DeletionReceipt second = *store->pendingUndo();
    // Past the first deletion's lifetime: the toast shows the second (when
    // this test ran late, the second's lifetime may be over too).
    QTest::qWait(350);
    if (sinceSecond.elapsed() < 550) {
        ASSERT_TRUE(store->pendingUndo());
        EXPECT_EQ(store->pendingUndo()->id, second.id);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toast->shown(); }, 10'000));
    // It went no sooner than the second's full lifetime (a coarse timer may
    // fire up to 5 % early).
    EXPECT_GE(sinceSecond.elapsed(), 560);
}

TEST_F(UndoToastModelTest, LeavingTheScreenEarlyClearsItsPendingReceipt)
{
    store->deleteMeetings({a.id}, &undo);
    toast.reset();
    EXPECT_FALSE(store->pendingUndo());
    EXPECT_TRUE(undo.canUndo());
}

TEST_F(UndoToastModelTest, UndoWithoutUndoManagerStillRestores)
{
    toast->setUndoManager(nullptr);
    store->deleteMeetings({a.id, b.id}, nullptr);
    toast->undo();
    EXPECT_EQ(store->meetings().size(), 3);
    EXPECT_FALSE(toast->shown());
}

} // namespace
