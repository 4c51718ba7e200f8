/*
 * Checks how the store creates, edits, selects, restores and exports meetings, and that memory and
 * disk agree afterwards. The tests save records through a repository, open a store on the same
 * folder, change something and read the record back from disk. An edit that cannot be written
 * stays in memory and is listed as a save failure until a retry succeeds, and restoring an older
 * version is refused in the meantime. Both test names stand for the same fixture and only group
 * the tests.
 */
#include "AudioFixtures.h"
#include "base/Uuid.h"
#include "files/FileFailure.h"
#include "files/FileSystem.h"
#include "MeetingFixtures.h"
#include "records/MeetingStatus.h"
#include "speech/SpeechFailure.h"
#include "store/StoreFixture.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

using namespace kolvi;
using kolvi::testing::StoreFixture;

using MeetingStorePersistence = StoreFixture;
using MeetingStoreEdits = StoreFixture;

TEST_F(MeetingStorePersistence, CreateSavesSelectsAndPutsTheMeetingFirst)
{
    saved(QStringLiteral("older"), 1);
    const auto store = open();
    // Attached after opening, so the count of 1 below belongs to create() alone.
    QSignalSpy listSpy(store.get(), &MeetingStore::meetingsChanged);
    // Creating keeps the spaces around a title, whereas setTitle() trims them.
    const Meeting made = store->create(QStringLiteral("  Title kept as given "));
    EXPECT_EQ(made.title, QStringLiteral("  Title kept as given "));
    EXPECT_EQ(made.status, QStringLiteral("Ready"));
    EXPECT_EQ(store->meetings().first().id, made.id);
    EXPECT_EQ(store->selectedID(), made.id);
    EXPECT_EQ(store->librarySelection(), QSet<QUuid>{made.id});
    EXPECT_EQ(onDisk(made.id).title, made.title);
    EXPECT_EQ(listSpy.size(), 1);
}

TEST_F(MeetingStorePersistence, ACreateThatFailsOnAFullDiskChangesNothing)
{
    saved(QStringLiteral("older"), 1);
    const auto store = open();
    // Taken once the store is open, so that anything opening writes is already part of the
    // comparison.
    const auto before = testfiles::snapshot(temp.path());
    {
        // A file size limit of 0 bytes makes writing fail as a full disk would. The inner block
        // ends the limit before the folder is compared.
        const fixtures::FileSizeLimit full(0);
        EXPECT_THROW(store->create(QStringLiteral("new")), FileFailure);
    }
    EXPECT_EQ(testfiles::snapshot(temp.path()), before); // no empty meeting folder
    EXPECT_EQ(titles(*store), QStringList{QStringLiteral("older")});
}

TEST_F(MeetingStorePersistence, AFailedSaveIsKeptForRetryAndTheEditStaysInMemory)
{
    const Meeting meeting = saved(QStringLiteral("m"), 1);
    const auto store = open();
    QSignalSpy failures(store.get(), &MeetingStore::saveFailuresChanged);
    // Puts a folder where the record file belongs, so writing the record fails until the folder is
    // removed below.
    blockRecord(meeting.id);

    store->setTitle(QStringLiteral("edited"), meeting.id);
    EXPECT_EQ(store->meeting(meeting.id)->title, QStringLiteral("edited"));
    ASSERT_TRUE(store->saveFailures().contains(meeting.id));
    EXPECT_TRUE(store->saveFailures()[meeting.id].startsWith(QStringLiteral("Could not write")));
    // A failed save is listed under its meeting and is not also raised as the store's general
    // error.
    EXPECT_FALSE(store->error());
    EXPECT_FALSE(store->retrySaving());

    QDir(repository().directory(meeting.id) + QStringLiteral("/meeting.json")).removeRecursively();
    EXPECT_TRUE(store->retrySaving());
    EXPECT_TRUE(store->saveFailures().isEmpty());
    EXPECT_EQ(onDisk(meeting.id).title, QStringLiteral("edited"));
    // One signal for the failure appearing and one for it going away; the failed retry in between
    // may add more, hence no exact count.
    EXPECT_GE(failures.size(), 2);
}

// An id the store does not hold must not end up in the list of failures, where no retry could ever
// clear it.
TEST_F(MeetingStorePersistence, PersistOfAnUnknownIdChangesNothingAndRetryWithNothingFailedIsTrue)
{
    const auto store = open();
    QSignalSpy failures(store.get(), &MeetingStore::saveFailuresChanged);
    store->persist(fixtures::fixedUuid(99));
    EXPECT_TRUE(store->saveFailures().isEmpty());
    EXPECT_EQ(failures.size(), 0);
    EXPECT_TRUE(store->retrySaving());
}

// A single checked meeting and the selected one go together; several checked meetings leave the
// selection alone.
TEST_F(MeetingStorePersistence, SelectionAndCheckedMeetingsFollowEachOther)
{
    const Meeting a = saved(QStringLiteral("a"), 3);
    const Meeting b = saved(QStringLiteral("b"), 2);
    const Meeting c = saved(QStringLiteral("c"), 1);
    const auto store = open();

    store->setSelectedID(b.id);
    EXPECT_EQ(store->librarySelection(), QSet<QUuid>{b.id});
    // B stays selected here although it is no longer among the checked meetings.
    store->setLibrarySelection({a.id, c.id});
    EXPECT_EQ(store->selectedID(), b.id); // two checked: the selection stays
    store->setSelectedID(c.id);            // already checked: the checks stay
    EXPECT_EQ(store->librarySelection(), (QSet<QUuid>{a.id, c.id}));
    // Down to one checked meeting, the selection moves from C to A.
    store->setLibrarySelection({a.id});
    EXPECT_EQ(store->selectedID(), a.id);
    // Clearing the selection clears the checks as well, and selected() then has nothing to return.
    store->setSelectedID(std::nullopt);
    EXPECT_TRUE(store->librarySelection().isEmpty());
    EXPECT_FALSE(store->selected());
    store->setSelectedID(b.id);
    EXPECT_EQ(store->selected()->title, QStringLiteral("b"));
    // True because the meeting being recorded is also the one selected.
    store->setRecordingID(b.id);
    EXPECT_TRUE(store->showingLiveMeeting());
}

TEST_F(MeetingStorePersistence, AudioPathIsAPlainFileInTheMeetingsFolder)
{
    Meeting meeting = saved(QStringLiteral("m"), 1);
    const QString folder = repository().directory(meeting.id);
    testfiles::writeFile(folder + QStringLiteral("/meeting.wav"), "RIFF");
    // This file really exists, so the refusal of "sub/meeting.wav" below is due to the path and
    // not to an absent file.
    testfiles::writeFile(folder + QStringLiteral("/sub/meeting.wav"), "RIFF");
    const auto store = open();
    struct Case {
        std::optional<QString> name;
        bool found;
    };
    // Only a bare name of an existing file is accepted. The "../" case leads back to the very file
    // the first case finds and is still refused, as is the same name with a slash at the end.
    const Case cases[] = {
        {QStringLiteral("meeting.wav"), true},
        {QStringLiteral("microphone.wav"), false}, // no such file
        {QStringLiteral("sub/meeting.wav"), false},
        {QStringLiteral("../") + uuidText(meeting.id) + QStringLiteral("/meeting.wav"), false},
        {QStringLiteral("meeting.wav/"), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral(""), false},
        {QStringLiteral("sub"), false}, // a folder, not a file
        {std::nullopt, false},
    };
    for (const Case &c : cases) {
        // Changes only the local copy: audioPath() goes by the meeting it is given, so nothing has
        // to be saved between cases.
        meeting.audioFilename = c.name;
        const auto path = store->audioPath(meeting);
        EXPECT_EQ(path.has_value(), c.found) << (c.name ? c.name->toStdString() : "absent");
        if (path) {
            EXPECT_EQ(*path, folder + QStringLiteral("/meeting.wav"));
        }
    }
}

// Trimming comes before the test for empty, so a title of spaces, tabs and line ends counts as
// empty.
TEST_F(MeetingStoreEdits, TitleIsTrimmedAndAnEmptyTitleChangesNothing)
{
    const Meeting meeting = saved(QStringLiteral("old"), 1);
    const auto store = open();
    store->setTitle(QStringLiteral("  New title \n"), meeting.id);
    EXPECT_EQ(store->meeting(meeting.id)->title, QStringLiteral("New title"));
    EXPECT_EQ(onDisk(meeting.id).title, QStringLiteral("New title"));
    store->setTitle(QStringLiteral(" \n\t "), meeting.id);
    // Read from disk, which shows that the blank title did not overwrite the record either.
    EXPECT_EQ(onDisk(meeting.id).title, QStringLiteral("New title"));
    store->setTitle(QStringLiteral("elsewhere"), fixtures::fixedUuid(77)); // unknown: nothing
}

TEST_F(MeetingStoreEdits, NotesLandInTheMeetingTheyWereWrittenFor)
{
    const Meeting a = saved(QStringLiteral("a"), 2);
    const Meeting b = saved(QStringLiteral("b"), 1);
    const auto store = open();
    store->setSelectedID(a.id);
    // The editor of meeting a saves after the user already moved on to b.
    store->setSelectedID(b.id);
    // The id passed in decides where the notes go, not the selection. They are stored exactly as
    // typed, with spaces and line end, unlike a title.
    store->setNotes(QStringLiteral("  notes for a\n"), a.id);
    EXPECT_EQ(onDisk(a.id).notes, QStringLiteral("  notes for a\n"));
    EXPECT_EQ(onDisk(b.id).notes, QString());
    // Empty notes are a real edit and replace the old ones, whereas an empty title is ignored.
    store->setNotes(QString(), a.id);
    EXPECT_EQ(onDisk(a.id).notes, QString());
}

TEST_F(MeetingStoreEdits, TurnCorrectionsAndSpeakerNames)
{
    Meeting meeting = fixtures::fullMeeting();
    repository().save(meeting);
    const auto store = open();
    const QUuid turn = meeting.turns[0].id; // "We agreed on the budget."

    // One added space is enough to count as a correction; turn texts are not trimmed.
    store->editTurn(turn, QStringLiteral("We agreed on the budget. "), meeting.id);
    EXPECT_EQ(onDisk(meeting.id).turns[0].editedText, QStringLiteral("We agreed on the budget. "));
    // Going back to the transcribed text removes the correction instead of storing a copy of it.
    store->editTurn(turn, QStringLiteral("We agreed on the budget."), meeting.id);
    EXPECT_FALSE(onDisk(meeting.id).turns[0].editedText);
    // An empty text is a correction too: the field is present and empty, which differs from the
    // absent field just above.
    store->editTurn(turn, QString(), meeting.id);
    EXPECT_EQ(onDisk(meeting.id).turns[0].editedText, QString());

    // Unicode text equality: the same words composed differently are no correction.
    const QUuid second = meeting.turns[1].id; // "Zoë will send the report by Friday." (composed)
    // Here the letter is an e followed by the combining mark U+0308, while the transcript has the
    // single character. A plain comparison of code units would take this for a correction.
    store->editTurn(second, QStringLiteral("Zoe\u0308 will send the report by Friday."), meeting.id);
    EXPECT_FALSE(onDisk(meeting.id).turns[1].editedText);

    // An unknown turn still saves the meeting as it is.
    FileSystem::writeAtomically(repository().directory(meeting.id) + QStringLiteral("/meeting.json"), "{}");
    // The record on disk was just replaced by "{}", so finding the title there again proves that
    // the whole meeting was written.
    store->editTurn(fixtures::fixedUuid(404), QStringLiteral("x"), meeting.id);
    EXPECT_EQ(onDisk(meeting.id).title, meeting.title);

    store->nameSpeaker(QStringLiteral("Speaker 1"), QStringLiteral("  Zoe  "), meeting.id);
    EXPECT_EQ(onDisk(meeting.id).speakerNames->value(QStringLiteral("Speaker 1")), QStringLiteral("Zoe"));
    // Trimmed, the name equals the speaker's own label, so the entry is removed instead of mapping
    // "Speaker 1" to itself.
    store->nameSpeaker(QStringLiteral("Speaker 1"), QStringLiteral(" Speaker 1 "), meeting.id);
    EXPECT_FALSE(onDisk(meeting.id).speakerNames->contains(QStringLiteral("Speaker 1")));
    // An empty name removes the entry as well. That was the last one, and the map is saved empty
    // rather than left out.
    store->nameSpeaker(QStringLiteral("Speaker 0"), QString(), meeting.id);
    EXPECT_TRUE(onDisk(meeting.id).speakerNames->isEmpty()); // present and empty

    const Meeting bare = store->create(QStringLiteral("bare"));
    // A name of spaces trims to nothing and adds no entry, but the map is still written to the
    // record.
    store->nameSpeaker(QStringLiteral("Speaker 3"), QStringLiteral("   "), bare.id);
    ASSERT_TRUE(onDisk(bare.id).speakerNames.has_value());
    EXPECT_TRUE(onDisk(bare.id).speakerNames->isEmpty());
}

TEST_F(MeetingStoreEdits, RestoringAVersionChecksTheStoreFirst)
{
    Meeting meeting = fixtures::fullMeeting();
    const MeetingRepository library = repository();
    library.save(meeting);
    // This version holds the original notes; the edit below gives the restore something to change
    // back.
    library.archiveBeforeTranscription(meeting);
    const auto store = open();
    Meeting current = *store->meeting(meeting.id);
    store->setNotes(QStringLiteral("new notes"), meeting.id);
    // Read again after the edit, because the restore compares the expected meeting with the one in
    // the store.
    current = *store->meeting(meeting.id);
    const MeetingHistoryEntry entry = library.history(meeting.id).entries.first();
    // The second flag selects the notes, as the successful restore below shows.
    const MeetingRestoreOptions notesOnly(false, true, false);

    // Brings the store into a state, tries the restore and returns the refusal's message, or
    // "restored" if none was thrown. Catching the base class lets one helper serve the different
    // kinds of error.
    auto refusal = [&](auto &&prepare, const Meeting &expected) -> QString {
        prepare();
        try {
            store->restoreHistory(entry, notesOnly, expected);
        } catch (const Failure &failure) {
            return failure.message();
        }
        return QStringLiteral("restored");
    };
    const QString busyText = QStringLiteral("Finish the current operation before restoring a meeting.");
    EXPECT_EQ(refusal([&] { store->setBusy(true); }, current), busyText);
    // Busy is lifted before recording is switched on, so that each of the two refuses by itself.
    EXPECT_EQ(refusal([&] { store->setBusy(false); store->setRecording(true); }, current), busyText);
    store->setRecording(false);
    Meeting gone = current;
    // A meeting the store does not hold gets the same text as a busy store.
    gone.id = fixtures::fixedUuid(500);
    EXPECT_EQ(refusal([] {}, gone), busyText);
    // The expected meeting is what the user saw when choosing the version. If its notes differ
    // from the store's, the restore is refused rather than replacing text the user has not seen.
    Meeting stale = current;
    stale.notes = QStringLiteral("what the preview showed");
    EXPECT_EQ(refusal([] {}, stale), MeetingHistoryError(MeetingHistoryError::Kind::Changed).message());

    const qsizetype versionsBefore = library.history(meeting.id).entries.size();
    EXPECT_EQ(refusal([] {}, current), QStringLiteral("restored"));
    EXPECT_EQ(store->meeting(meeting.id)->notes, meeting.notes);
    EXPECT_EQ(onDisk(meeting.id).notes, meeting.notes);
    // A restore adds one version to the history.
    EXPECT_EQ(library.history(meeting.id).entries.size(), versionsBefore + 1);
}

TEST_F(MeetingStoreEdits, RestoringRefusesWhileTheMeetingHasUnsavedEdits)
{
    Meeting meeting = saved(QStringLiteral("m"), 1);
    const MeetingRepository library = repository();
    // Archived while the record can still be written, so there is a version to ask for.
    library.archiveBeforeTranscription(meeting);
    const auto store = open();
    blockRecord(meeting.id);
    store->setNotes(QStringLiteral("unsaved"), meeting.id);
    ASSERT_TRUE(store->saveFailures().contains(meeting.id));
    // Taken from the store with the unsaved notes in it, so the refusal cannot come from an
    // outdated expectation.
    const Meeting current = *store->meeting(meeting.id);
    try {
        store->restoreHistory(library.history(meeting.id).entries.first(), MeetingRestoreOptions(false, true, false),
                              current);
        // Reached only if nothing was thrown; without it, a restore that went through would pass
        // unnoticed up to here.
        FAIL() << "restored over unsaved edits";
    } catch (const SpeechFailure &failure) {
        EXPECT_EQ(failure.message(), QStringLiteral("Save this meeting's pending edits before restoring a version."));
    }
    // The refusal leaves the edit in memory, where a later retry can still save it.
    EXPECT_EQ(store->meeting(meeting.id)->notes, QStringLiteral("unsaved"));
}

TEST_F(MeetingStoreEdits, ExportWritesMarkdownOrSaysWhyNot)
{
    const Meeting meeting = fixtures::fullMeeting();
    repository().save(meeting);
    const auto store = open();
    const QString path = temp.path() + QStringLiteral("/Meeting.md");
    {
        // The user chose where it goes and who may read it there: a file
        // made as any other, unlike the library's.
        const testfiles::UmaskScope umask(022);
        store->exportMarkdown(meeting.id, path);
    }
    EXPECT_EQ(FileSystem::readFile(path), meeting.markdown().toUtf8());
    EXPECT_EQ(testfiles::modeOf(path), 0644);
    EXPECT_FALSE(store->error());

    // The parent folder does not exist, and export does not create it. The failure is put in
    // error() and not thrown, so the caller has to look there.
    store->exportMarkdown(meeting.id, temp.path() + QStringLiteral("/missing/Meeting.md"));
    ASSERT_TRUE(store->error());
    EXPECT_TRUE(store->error()->startsWith(QStringLiteral("Could not write"))) << store->error()->toStdString();
}
