// The meeting page's model over a library in a temporary folder: the meeting
// it shows follows the selection, the details line, the live test, the menu's
// enabled states and its actions through the store and the file manager.

#include "FakeFileManager.h"
#include "LibraryFixture.h"
#include "base/Uuid.h"
#include "meeting/MeetingPageModel.h"
#include "presentation/FixedLocale.h"
#include "records/MeetingStatus.h"
#include "store/UndoManager.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kolvi;
using kolvi::testing::LibraryFixture;

namespace {

// Points a MeetingPageModel at a store over two saved meetings and checks what the page reports as
// the selection, the recording flags and the menu actions change. withAudio has a chosen title,
// named speakers and an audio file; bare has a placeholder title, one unassigned turn and no
// audio, so the two lie on opposite sides of most conditions. SetUp() writes both to disk before
// it opens the store. Actions are checked by their effects in the store, in the fake file manager
// and in an exported file.
class MeetingPageModelTest : public ::testing::Test {
protected:
    // First member, so the language and time zone are fixed before anything else here is built and
    // until everything else is gone.
    kolvi::testing::FixedLocale locale{"en_US", "UTC"};
    LibraryFixture library;
    Meeting withAudio;
    Meeting bare;
    std::unique_ptr<MeetingStore> store;
    // Declared after the store, so the page is destroyed before the store it points to.
    MeetingPageModel page;
    FakeFileManager *files = nullptr;

    void SetUp() override
    {
        Meeting m(QStringLiteral("Design review"));
        // Three turns but two speakers: the "Unassigned" one must not be counted.
        m.turns = {LibraryFixture::turn(1, 0, QStringLiteral("Speaker 1"), QStringLiteral("hello")),
                   LibraryFixture::turn(2, 5, QStringLiteral("Speaker 2"), QStringLiteral("hi")),
                   LibraryFixture::turn(3, 9, QStringLiteral("Unassigned"), QStringLiteral("hm"))};
        const Timestamp march12 = Timestamp::fromUnixSeconds(
            double(QDateTime(QDate(2026, 3, 12), QTime(10, 0), Qt::UTC).toSecsSinceEpoch()));
        withAudio = library.add(m);
        withAudio.createdAt = march12;
        // 272 seconds are the 4:32 of the details line.
        library.addAudio(withAudio, 272.0);
        Meeting placeholder(QStringLiteral("Meeting \u00B7 Mar 11, 2026 at 4:02 PM"));
        placeholder.turns = {LibraryFixture::turn(4, 0, QStringLiteral("Unassigned"), QStringLiteral("x"))};
        bare = library.add(placeholder);
        // One day earlier, still at 10:00. The title says 4:02 PM, so a details line that took its
        // time from the title would be noticed.
        bare.createdAt = march12.addingSeconds(-86400);
        library.repository().save(bare);
        store = library.openStore();
        auto fake = std::make_unique<FakeFileManager>();
        // Kept before the ownership moves to the page; usable for as long as the page keeps the
        // file manager.
        files = fake.get();
        page.setFileManager(std::move(fake));
        page.setStore(store.get());
    }
};

TEST_F(MeetingPageModelTest, ShowsTheSelectedMeeting)
{
    store->setSelectedID(withAudio.id);
    EXPECT_EQ(page.meetingId(), uuidText(withAudio.id));
    EXPECT_EQ(page.title(), QStringLiteral("Design review"));
    EXPECT_FALSE(page.titlePlaceholder());
    // The space before AM is U+202F, a narrow no-break space, so an ordinary space would not
    // match.
    EXPECT_EQ(page.metaLine(), QStringLiteral("Thursday, March 12 at 10:00\u202FAM \u00B7 4:32 \u00B7 2 speakers \u00B7 "
                                              "Microphone and meeting audio"));
    EXPECT_TRUE(page.retryEnabled());

    store->setSelectedID(bare.id);
    EXPECT_EQ(page.title(), QStringLiteral("Meeting \u00B7 Mar 11, 2026 at 4:02 PM"));
    EXPECT_TRUE(page.titlePlaceholder());
    // No audio: no length from the file, the last turn's end instead; no
    // speakers ("Unassigned" does not count) and no source.
    EXPECT_EQ(page.metaLine(), QStringLiteral("Wednesday, March 11 at 10:00\u202FAM \u00B7 0:04"));
    EXPECT_FALSE(page.retryEnabled());
}

TEST_F(MeetingPageModelTest, TheDetailsLineNamesOneSpeakerAndKnownSourcesOnly)
{
    Meeting m = withAudio;
    // Takes out Speaker 2, leaving one speaker and the unassigned turn, which tests the singular.
    m.turns.removeAt(1);
    for (const auto &[file, source] : {std::pair{"microphone.wav", " \u00B7 Microphone only"},
                                       std::pair{"imported.wav", " \u00B7 Imported audio"},
                                       std::pair{"system.wav", ""}}) {
        m.audioFilename = QString::fromLatin1(file);
        // Without a length that part is left out together with its dot. An audio file name that is
        // not recognised, "system.wav" here, adds no source either.
        EXPECT_EQ(MeetingPageModel::metaLine(m, std::nullopt),
                  QStringLiteral("Thursday, March 12 at 10:00\u202FAM \u00B7 1 speaker") + QString::fromUtf8(source))
            << file;
    }
}

TEST_F(MeetingPageModelTest, IsLiveWhileThisMeetingIsRecorded)
{
    store->setSelectedID(withAudio.id);
    EXPECT_FALSE(page.isLive());
    // Another meeting recorded: the saved layout, with retry and history off.
    store->setRecordingID(bare.id);
    store->setRecording(true);
    EXPECT_FALSE(page.isLive());
    EXPECT_FALSE(page.retryEnabled());
    EXPECT_FALSE(page.historyEnabled());
    store->setRecording(false);
    store->setRecordingID(withAudio.id);
    store->setRecording(true);
    // Live needs both a running recording and this meeting's id; the same flag with the other id
    // gave the saved layout above.
    EXPECT_TRUE(page.isLive());
    store->setRecording(false);
    EXPECT_FALSE(page.isLive());
    EXPECT_TRUE(page.historyEnabled());
}

TEST_F(MeetingPageModelTest, MenuActionsGoThroughTheStore)
{
    store->setSelectedID(withAudio.id);
    page.rename(QStringLiteral("  Design review, final \n"));
    EXPECT_EQ(page.title(), QStringLiteral("Design review, final"));
    // Nothing is left after trimming, so the old title stays.
    page.rename(QStringLiteral("   "));
    EXPECT_EQ(page.title(), QStringLiteral("Design review, final"));

    EXPECT_EQ(page.showInFilesText(), QStringLiteral("Show in File Manager"));
    page.showInFiles();
    EXPECT_EQ(files->revealed(), QStringList{library.repository().directory(withAudio.id)});

    // One level above the library's root, so the export does not land among the library's own
    // files.
    const QString exported = library.root() + QStringLiteral("/../Meeting.md");
    page.exportTo(QUrl::fromLocalFile(exported));
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("Design review, final")));

    UndoManager undo;
    page.setUndoManager(&undo);
    ASSERT_TRUE(page.deleteEnabled());
    page.moveToDeleted();
    EXPECT_EQ(store->meeting(withAudio.id), nullptr);
    // The deletion can be taken back in two ways: through the undo manager and through the store's
    // own pending undo.
    EXPECT_TRUE(undo.canUndo());
    EXPECT_TRUE(store->pendingUndo().has_value());
}

} // namespace
