/*
 * Checks deleting meetings from the store and getting them back, with the effects on selection,
 * undo, error text and files. Each test starts from three saved meetings and usually opens a store
 * on them. Deleting moves a meeting's folder to Recently deleted and leaves a receipt, the pending
 * undo, which lasts until its meetings have been restored or erased. The last two tests follow
 * edits that could not be written to disk through a deletion and back.
 */
#include "files/FileSystem.h"
#include "MeetingFixtures.h"
#include "store/StoreFixture.h"
#include "store/UndoManager.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

using namespace kolvi;
using kolvi::testing::StoreFixture;

namespace {

// The second argument of saved() sets the order: 30, 20, 10 lists A before B before C.
class MeetingStoreDeletion : public StoreFixture {
protected:
    // Library A, B, C (newest first).
    Meeting a, b, c;
    void SetUp() override
    {
        a = saved(QStringLiteral("A"), 30);
        b = saved(QStringLiteral("B"), 20);
        c = saved(QStringLiteral("C"), 10);
    }
};

} // namespace

// The store is taken through the refusals one by one; each returns an empty list and explains
// itself in error().
TEST_F(MeetingStoreDeletion, RefusalsComeFirstAndChangeNothing)
{
    const auto store = open();
    EXPECT_TRUE(store->deleteMeetings({}, nullptr).isEmpty());
    EXPECT_EQ(store->error(), QStringLiteral("Select a meeting first."));

    store->setRecordingID(b.id);
    // One recording meeting in the request blocks all of it: A could go by itself but stays too.
    EXPECT_TRUE(store->deleteMeetings({a.id, b.id}, nullptr).isEmpty());
    EXPECT_EQ(store->error(), QStringLiteral("Stop recording before deleting this meeting."));
    EXPECT_EQ(titles(*store), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));

    // Busy blocks the deletion of A as well, although A is not the meeting being recorded.
    store->setBusy(true);
    EXPECT_TRUE(store->deleteMeetings({a.id}, nullptr).isEmpty());
    EXPECT_EQ(store->error(), QStringLiteral("Wait for the current transcription or notes to finish, then delete."));

    // While recording, other meetings can go.
    store->setBusy(false);
    // Cleared by hand, so that the checks below show that no new message was set.
    store->setError(std::nullopt);
    EXPECT_EQ(store->deleteMeetings({a.id}, nullptr), QList<QUuid>{a.id});
    EXPECT_FALSE(store->error());

    // Ids not in the library: nothing happens, nothing is said.
    EXPECT_TRUE(store->deleteMeetings({fixtures::fixedUuid(9)}, nullptr).isEmpty());
    EXPECT_FALSE(store->error());
}

// The selection moves to the next remaining meeting in library order, and to the one before only
// when none follows.
TEST_F(MeetingStoreDeletion, TheNextMeetingTakesTheSelection)
{
    struct Case {
        const char *name;
        QList<const Meeting *> deleted;
        const Meeting *selectedBefore;
        const Meeting *selectedAfter; // nullptr: nothing
    };
    // In the third case C is last and A goes as well, which leaves B. In the last case C is not
    // selected, so A keeps the selection.
    const Case cases[] = {
        {"selected B goes: C", {&b}, &b, &c},
        {"selected C (last) goes: B", {&c}, &c, &b},
        {"A and C go with C selected: B", {&a, &c}, &c, &b},
        {"all go: nothing", {&a, &b, &c}, &a, nullptr},
        {"an unselected one goes: the selection stays", {&c}, &a, &a},
    };
    for (const Case &k : cases) {
        // Each case needs a library of its own, since deleting moves the folders of the one it
        // works on. Declared before the store, the folder also outlives it.
        QTemporaryDir fresh;
        QDir().mkpath(fresh.path());
        MeetingRepository library(fresh.path() + QStringLiteral("/library"));
        for (const Meeting *m : {&a, &b, &c})
            library.save(*m);
        MeetingStore::Options options;
        options.storageRoot = library.root();
        MeetingStore store(std::move(options));
        // Set before deleting, because the outcome depends on where the selection stood.
        store.setSelectedID(k.selectedBefore->id);
        QSet<QUuid> ids;
        for (const Meeting *m : k.deleted)
            ids.insert(m->id);
        store.deleteMeetings(ids, nullptr);
        if (k.selectedAfter) {
            EXPECT_EQ(store.selectedID(), k.selectedAfter->id) << k.name;
            // The checked meetings must follow the selection, or a later command could act on ids
            // that are gone.
            EXPECT_EQ(store.librarySelection(), QSet<QUuid>{k.selectedAfter->id}) << k.name;
        } else {
            EXPECT_FALSE(store.selectedID()) << k.name;
            EXPECT_TRUE(store.librarySelection().isEmpty()) << k.name;
        }
    }
}

TEST_F(MeetingStoreDeletion, UndoBringsTheMeetingsBackAndRedoDeletesThemAgain)
{
    const auto store = open();
    UndoManager undo;
    store->setSelectedID(b.id);
    const QList<QUuid> moved = store->deleteMeetings({c.id, a.id}, &undo);
    // The ids go in as an unordered set, so the result takes its order from the library: A, then
    // C.
    EXPECT_EQ(moved, (QList<QUuid>{a.id, c.id})); // library order
    EXPECT_EQ(titles(*store), QStringList{QStringLiteral("B")});
    EXPECT_EQ(store->deletedMeetings().size(), 2);
    ASSERT_TRUE(store->pendingUndo());
    EXPECT_EQ(store->pendingUndo()->meetingIDs, moved);
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Delete 2 Meetings"));
    // Kept to tell this receipt from the one that redo makes.
    const QUuid firstReceipt = store->pendingUndo()->id;

    undo.undo();
    EXPECT_EQ(titles(*store), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    // Undo selects the first meeting it brought back and checks all of them; B, selected until
    // then, gives way.
    EXPECT_EQ(store->selectedID(), a.id);
    EXPECT_EQ(store->librarySelection(), (QSet<QUuid>{a.id, c.id}));
    EXPECT_FALSE(store->pendingUndo());
    EXPECT_TRUE(store->deletedMeetings().isEmpty());
    EXPECT_EQ(undo.redoActionName(), QStringLiteral("Delete 2 Meetings"));

    undo.redo();
    EXPECT_EQ(titles(*store), QStringList{QStringLiteral("B")});
    ASSERT_TRUE(store->pendingUndo());
    // Redo is a deletion of its own with a new receipt, so an id remembered from the first no
    // longer matches.
    EXPECT_NE(store->pendingUndo()->id, firstReceipt);
    EXPECT_TRUE(undo.canUndo());

    store->deleteMeetings({b.id}, &undo);
    // The action name counts the meetings, and a single one drops the number.
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Delete Meeting"));
}

TEST_F(MeetingStoreDeletion, PartialFailuresAreReportedMeetingByMeeting)
{
    const MeetingRepository library = repository();
    // Something already stands where B would go in Recently deleted.
    QDir().mkpath(library.deletedDirectory(b.id));
    const auto store = open();
    // A moves although B cannot: each meeting succeeds or fails by itself, and only the moved ones
    // are returned.
    const QList<QUuid> moved = store->deleteMeetings({a.id, b.id}, nullptr);
    EXPECT_EQ(moved, QList<QUuid>{a.id});
    EXPECT_EQ(store->error(), QStringLiteral("Some meetings could not be deleted. Their files were left in place.\n"
                                             "B: This meeting is already in Recently deleted."));
    // The receipt names only what was moved, so undoing it does not try to restore B.
    EXPECT_EQ(store->pendingUndo()->meetingIDs, QList<QUuid>{a.id});
    EXPECT_TRUE(QFileInfo::exists(library.directory(b.id) + QStringLiteral("/meeting.json")));

    // Restoring A while its library folder came back: reported with its title.
    QDir().mkpath(library.directory(a.id));
    // The folder just made is empty, yet its presence alone is enough to refuse the restore.
    EXPECT_TRUE(store->restoreMeetings({a.id}, nullptr).isEmpty());
    EXPECT_EQ(store->error(), QStringLiteral("Some meetings could not be restored.\n"
                                             "A: A meeting with the same identity is already in the library."));
    EXPECT_FALSE(store->pendingUndo()); // every id of the receipt was asked for
}

TEST_F(MeetingStoreDeletion, PendingUndoFollowsRestoresAndErases)
{
    // The receipt covers A and B. Restoring A leaves B to undo; erasing B leaves nothing, and the
    // receipt goes.
    const auto store = open();
    store->deleteMeetings({a.id, b.id}, nullptr);
    store->restoreMeetings({a.id}, nullptr);
    EXPECT_TRUE(store->pendingUndo()); // only part of it came back
    store->eraseDeleted({b.id});
    EXPECT_FALSE(store->pendingUndo());
    EXPECT_TRUE(store->deletedMeetings().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(repository().deletedDirectory(b.id)));

    store->deleteMeetings({c.id}, nullptr);
    // The unknown id is reported without a title, as there is no meeting to take one from. It does
    // not hold up C, whose receipt ends.
    store->eraseDeleted({fixtures::fixedUuid(8), c.id});
    ASSERT_TRUE(store->error());
    EXPECT_EQ(*store->error(), QStringLiteral("Some meetings could not be erased.\nThis meeting's files could not be found."));
    EXPECT_FALSE(store->pendingUndo());
}

TEST_F(MeetingStoreDeletion, EditsThatCouldNotBeSavedSurviveDeletion)
{
    const auto store = open();
    UndoManager undo;
    // Block B's record, a folder where the file goes, so its edit cannot be saved.
    blockRecord(b.id);
    // The new title is now in memory only, and the store notes the failed save.
    store->setTitle(QStringLiteral("B, edited"), b.id);
    ASSERT_TRUE(store->saveFailures().contains(b.id));

    // A failed save does not prevent deletion. The folder blocking the record moves along with the
    // meeting, which is why the retry below fails again.
    ASSERT_EQ(store->deleteMeetings({b.id}, &undo), QList<QUuid>{b.id});
    // The edit is not on disk anywhere yet: it stays listed as unsaved, and
    // quitting must not look safe.
    EXPECT_TRUE(store->saveFailures().contains(b.id));
    EXPECT_FALSE(store->retrySaving());

    // Once the deleted folder can take the record, a retry writes it there...
    const QString deletedRecord = repository().deletedDirectory(b.id) + QStringLiteral("/meeting.json");
    // The blocking folder has the record's own name, so it must be removed before a file can take
    // its place.
    QDir(deletedRecord).removeRecursively();
    EXPECT_TRUE(store->retrySaving());
    EXPECT_FALSE(store->saveFailures().contains(b.id));
    EXPECT_EQ(MeetingRepository::decode(FileSystem::readFile(deletedRecord)).title, QStringLiteral("B, edited"));

    // ...and Undo brings the edited meeting back.
    undo.undo();
    ASSERT_TRUE(store->meeting(b.id));
    EXPECT_EQ(store->meeting(b.id)->title, QStringLiteral("B, edited"));
    // The record is back in the library folder with the edit in it, not only in memory.
    EXPECT_EQ(onDisk(b.id).title, QStringLiteral("B, edited"));
}

TEST_F(MeetingStoreDeletion, UndoPlacesEditsKeptInMemory)
{
    const auto store = open();
    UndoManager undo;
    blockRecord(b.id);
    store->setNotes(QStringLiteral("only in memory"), b.id);
    ASSERT_EQ(store->deleteMeetings({b.id}, &undo), QList<QUuid>{b.id});

    // Unlike the test above, nothing retries the save here: undo itself has to write the notes
    // that exist only in memory.
    QDir(repository().deletedDirectory(b.id) + QStringLiteral("/meeting.json")).removeRecursively();
    undo.undo();
    ASSERT_TRUE(store->meeting(b.id));
    EXPECT_EQ(store->meeting(b.id)->notes, QStringLiteral("only in memory"));
    EXPECT_EQ(onDisk(b.id).notes, QStringLiteral("only in memory"));
    // True means that no failed save is left over from before the undo.
    EXPECT_TRUE(store->retrySaving());
}
