// The version-history sheet's model over a library with saved versions:
// loading, the preview texts, refusals, and restoring against the snapshot.

#include "LibraryFixture.h"

#include "base/Uuid.h"
#include "history/HistoryModel.h"
#include "presentation/FixedLocale.h"
#include "records/GeneratedNotes.h"
#include "store/MeetingStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

// Sets up one meeting whose saved version differs from its current record, and gives both to a
// HistoryModel through a MeetingStore. The version has two turns and "old notes", the current
// record three turns and "new notes", so a check can tell which of the two a text came from. Tests
// call open() themselves, once the library holds the versions they need.
class HistoryModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Meeting meeting(QStringLiteral("Design review"));
        meeting.audioFilename = QStringLiteral("meeting.wav");
        meeting.turns = {LibraryFixture::turn(1, 0, QStringLiteral("Speaker 1"), QStringLiteral("Hello")),
                         LibraryFixture::turn(2, 65, QStringLiteral("Speaker 2"), QStringLiteral("Hi"),
                                              QStringLiteral("Hi there"))};
        meeting.speakerNames = QMap<QString, QString>{{QStringLiteral("Speaker 1"), QStringLiteral("Priya")}};
        meeting.notes = QStringLiteral("old notes");
        // The version is taken from current before the edits below; the other way round, both
        // records would be alike. The store is opened last, over the finished records.
        current = library.add(meeting);
        library.addVersion(current);
        // The current record: one turn more, new notes.
        current.turns.append(LibraryFixture::turn(3, 130, QStringLiteral("Speaker 1"), QStringLiteral("Bye")));
        current.notes = QStringLiteral("new notes");
        library.repository().save(current);
        store = library.openStore();
    }

    void open()
    {
        model.setStore(store.get());
        model.setMeetingId(uuidText(current.id));
    }

    FixedLocale locale{"en_US", "UTC"};
    LibraryFixture library;
    Meeting current{QString()};
    std::unique_ptr<MeetingStore> store;
    // Declared after store, so it is destroyed first, while the store behind its raw pointer still
    // exists.
    HistoryModel model;
};

TEST_F(HistoryModelTest, NewestVersionIsSelectedWithTheTranscriptPreview)
{
    open();
    EXPECT_EQ(model.title(), QStringLiteral("Design review"));
    ASSERT_EQ(model.entries().size(), 1);
    // Counts the version's two turns, not the current record's three.
    EXPECT_EQ(model.entries().first().toMap().value(QStringLiteral("countsText")).toString(),
              QStringLiteral("2 turns · 0 draft items"));
    EXPECT_EQ(model.selectedIndex(), 0);
    EXPECT_TRUE(model.restoreTranscript());
    EXPECT_FALSE(model.restoreNotes());
    EXPECT_TRUE(model.hasPreview());
    EXPECT_EQ(model.transcriptHeading(), QStringLiteral("TRANSCRIPT · 3 → 2 turns"));
    const QVariantList turns = model.turns();
    ASSERT_EQ(turns.size(), 2);
    // Speaker 1 has an entry in speakerNames and appears as Priya; Speaker 2 has none and keeps
    // the label. The start of 65 seconds reads 01:05.
    EXPECT_EQ(turns.at(0).toMap().value(QStringLiteral("heading")).toString(), QStringLiteral("Priya · 00:00"));
    EXPECT_EQ(turns.at(1).toMap().value(QStringLiteral("heading")).toString(), QStringLiteral("Speaker 2 · 01:05"));
    // The turn was made with "Hi" and a corrected text; the preview shows the correction and flags
    // it.
    EXPECT_EQ(turns.at(1).toMap().value(QStringLiteral("text")).toString(), QStringLiteral("Hi there"));
    EXPECT_TRUE(turns.at(1).toMap().value(QStringLiteral("corrected")).toBool());
    EXPECT_TRUE(model.canRestore());
}

TEST_F(HistoryModelTest, PreviewTextsOfNotesAndDraft)
{
    open();
    model.setRestoreNotes(true);
    model.setRestoreDraft(true);
    EXPECT_EQ(model.notesText(), QStringLiteral("old notes"));
    // The version has no draft items, so choosing the draft means clearing it, and the preview
    // says so.
    EXPECT_EQ(model.draftText(), QStringLiteral("The generated draft will be cleared."));
}

TEST_F(HistoryModelTest, NothingChosenIsRefusedAndDisablesRestore)
{
    open();
    // The transcript is the only part chosen by default, so this one call leaves nothing to
    // restore.
    model.setRestoreTranscript(false);
    EXPECT_FALSE(model.hasPreview());
    EXPECT_EQ(model.previewError(), QStringLiteral("Choose at least one type of content to restore."));
    EXPECT_FALSE(model.canRestore());
    EXPECT_FALSE(model.restore());
}

TEST_F(HistoryModelTest, RecordingDisablesRestore)
{
    open();
    // Recording starts after the preview opened; canRestore() has to follow the store's present
    // state, not the state at opening.
    store->setRecording(true);
    EXPECT_FALSE(model.canRestore());
}

TEST_F(HistoryModelTest, RestoreAgainstAChangedMeetingIsRefusedWithTheChangedText)
{
    open();
    store->setTitle(QStringLiteral("Renamed"), current.id);
    store->setNotes(QStringLiteral("edited elsewhere"), current.id);
    // Neither edit touches the turns, the only part chosen here, yet the restore is refused: the
    // whole meeting is held against the snapshot taken at opening.
    EXPECT_FALSE(model.restore());
    EXPECT_EQ(model.error(), QStringLiteral("The meeting or saved version changed after this preview opened. Close "
                                            "history and open it again before restoring."));
}

TEST_F(HistoryModelTest, RestoreReplacesTheTranscript)
{
    open();
    ASSERT_TRUE(model.restore());
    const Meeting *restored = store->meeting(current.id);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->turns.size(), 2);
    EXPECT_EQ(restored->status, QStringLiteral("Transcript restored"));
}

TEST_F(HistoryModelTest, TranscriptOfAnotherAudioFileIsRefusedButNotesCanBeRestored)
{
    // A copy keeps the meeting's id, so this becomes a second version of the same meeting,
    // differing from the current record in its audio file.
    Meeting other = current;
    other.audioFilename = QStringLiteral("microphone.wav");
    library.addVersion(other);
    open();
    ASSERT_EQ(model.entries().size(), 2);
    // The newest version first: the one recorded to another file.
    model.setSelectedIndex(0);
    // The test does not depend on the order of the two versions: if row 0 has a preview, it is the
    // one with the matching audio file, and the other row is taken.
    if (model.hasPreview())
        model.setSelectedIndex(1);
    EXPECT_FALSE(model.hasPreview());
    EXPECT_EQ(model.previewError(), QStringLiteral("This transcript belonged to a different audio attachment and "
                                                   "cannot replace the current transcript."));
    EXPECT_FALSE(model.canRestore());
    // The audio file matters to the transcript alone, so the same version can be restored once
    // only its notes are chosen.
    model.setRestoreTranscript(false);
    model.setRestoreNotes(true);
    EXPECT_TRUE(model.hasPreview());
    EXPECT_TRUE(model.canRestore());
}

TEST_F(HistoryModelTest, MeetingWithoutVersionsListsNothing)
{
    Meeting other = library.add(Meeting(QStringLiteral("Fresh")));
    // Reopened so that the store knows the added meeting. The model has not been given the earlier
    // store yet, so replacing it leaves no stale pointer.
    store = library.openStore();
    model.setStore(store.get());
    model.setMeetingId(uuidText(other.id));
    EXPECT_TRUE(model.entries().isEmpty());
    EXPECT_EQ(model.unreadableText(), QString());
    EXPECT_FALSE(model.canRestore());
    EXPECT_EQ(model.error(), QString());
}

TEST(HistoryModelFolder, TheLibraryFolderIsAFileAddressThatKeepsEveryCharacterOfThePath)
{
    QTemporaryDir temp;
    HistoryModel model;
    EXPECT_TRUE(model.libraryFolder().isEmpty());
    // In the second name, a URL parser would read # as the start of a fragment, %20 as a space and
    // ? as the start of a query. The path must come back from toLocalFile() unchanged.
    for (const QString &name : {QStringLiteral("Meetings"), QStringLiteral("Team #1 100%20 notes?x=1")}) {
        MeetingStore::Options options;
        options.storageRoot = temp.path() + u'/' + name;
        MeetingStore store(std::move(options));
        model.setStore(&store);
        const QUrl folder = model.libraryFolder();
        EXPECT_TRUE(folder.isLocalFile()) << name.toStdString();
        EXPECT_EQ(folder.toLocalFile(), store.repository()->root()) << name.toStdString();
        // The store ends with this pass of the loop while the model lives on, so the model has to
        // let go of it first.
        model.setStore(nullptr);
    }
}

} // namespace
