/*
 * Runs a MeetingRepository against real folders in a temporary directory and checks what lands on
 * disk and what comes back. Records get there through save(), or are written directly as files
 * when a test needs a damaged, foreign or oddly placed one. They are read back through
 * loadRecovering(), which lists unreadable folders beside the good meetings, or through load(),
 * which throws on the first bad one. Other tests check the files themselves: bytes, permissions,
 * saved versions, and that a failed write leaves the tree as it was.
 */
#include "base/Uuid.h"
#include "files/FileFailure.h"
#include "files/FileSystem.h"
#include "json/JsonReader.h"
#include "json/JsonWriter.h"
#include "AudioFixtures.h"
#include "audio/DurableWAV.h"
#include "library/MeetingRepository.h"
#include "MeetingFixtures.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <functional>

#include <sys/stat.h>

using namespace kolvi;

namespace {

// GoogleTest builds a new fixture object for each test, so each starts with its own empty
// temporary directory, removed again afterwards.
class MeetingRepositoryTest : public ::testing::Test {
protected:
    QTemporaryDir temp;
    // Two levels below the temporary directory and not created here, so opening a repository has
    // to make the parent as well.
    QString libraryPath() const { return temp.path() + QStringLiteral("/Vellora/meetings"); }

    // Bypasses the repository to plant files it would not write itself. Missing parent folders are
    // made first. The ASSERT needs a void function, and on failure it leaves this helper, not the
    // calling test.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // The creation time is the sort key of a load, so tests set the expected order with small
    // numbers such as 1 and 2.
    static Meeting meetingAt(double createdAt, const char *title)
    {
        Meeting meeting(QString::fromUtf8(title));
        meeting.createdAt = Timestamp(createdAt);
        return meeting;
    }

    static QStringList titles(const QList<Meeting> &meetings)
    {
        QStringList list;
        for (const Meeting &m : meetings)
            list.append(m.title);
        return list;
    }

    // Hidden and system entries are included so that a leftover temporary file or a special file
    // would show up in the comparison.
    static QStringList entriesOf(const QString &folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }
};

} // namespace

TEST_F(MeetingRepositoryTest, OpeningCreatesTheLibraryFolderWithItsParents)
{
    // The trailing slash must be dropped, or paths built from root() would hold a double slash and
    // differ from the expected ones.
    const MeetingRepository repository(libraryPath() + u'/');
    EXPECT_TRUE(QFileInfo(libraryPath()).isDir());
    EXPECT_EQ(repository.root(), libraryPath());
    // Opening a library that already exists is not an error.
    EXPECT_NO_THROW(MeetingRepository{libraryPath()});

    const QUuid id = QUuid(QStringLiteral("6f1c2e1a-0b7d-4c1e-9a7b-3f2d1e0c9b8a"));
    // Folder names use the id in upper case without braces, although it was given in lower case.
    // On a case-sensitive file system another spelling would be another folder.
    EXPECT_EQ(repository.directory(id), libraryPath() + QStringLiteral("/6F1C2E1A-0B7D-4C1E-9A7B-3F2D1E0C9B8A"));

    // A plain file where a parent folder is needed cannot be turned into one, so opening has to
    // fail.
    writeFile(temp.path() + QStringLiteral("/plain-file"), "x");
    EXPECT_THROW(MeetingRepository(temp.path() + QStringLiteral("/plain-file/meetings")), FileFailure);
}

// Records, saved versions, audio, markers, every folder that holds them and
// every folder made for the library are their owner's alone whatever the
// umask. A record that others could read before is
// replaced by one they cannot.
TEST_F(MeetingRepositoryTest, EverythingTheLibraryWritesIsTheUsersAloneWhateverTheUmask)
{
    // Neither mask produces private files by itself: 0 takes no permission away and 022 still lets
    // others read. The modes below can therefore come from the library alone.
    for (const mode_t mask : {mode_t{0}, mode_t{022}}) {
        SCOPED_TRACE(mask);
        const QTemporaryDir place;
        const QString root = place.path() + QStringLiteral("/Vellora/meetings");
        // Set before the repository is opened, because opening already creates folders.
        const testfiles::UmaskScope umask(mask);
        const MeetingRepository repository(root);
        const Meeting kept = meetingAt(2, "kept");
        repository.save(kept);
        // Loosens the record so that the next save has something to tighten. Writing into the
        // existing file would keep its 0644; putting a new file in its place gives 0600.
        ASSERT_EQ(::chmod(QFile::encodeName(repository.directory(kept.id) + QStringLiteral("/meeting.json")).constData(),
                          0644),
                  0);
        repository.save(kept);
        repository.archiveBeforeTranscription(kept);
        {
            // The recording goes into the folder that save() made, and is closed before the modes
            // are listed.
            DurableWAV audio(repository.directory(kept.id) + QStringLiteral("/meeting.wav"));
            audio.append(QByteArray(64, '\1'));
            audio.close();
        }
        const Meeting deleted = meetingAt(1, "deleted");
        repository.save(deleted);
        // The order matters: the folder has to be moved before saveDeleted() can rewrite the
        // record in its new place. Both the moved folder and the rewritten record are then covered
        // by the mode check.
        repository.moveToDeleted(deleted.id, Timestamp(5));
        repository.saveDeleted(deleted);
        QFile::remove(repository.deletedDirectory(deleted.id) + QStringLiteral("/deleted.json"));
        ASSERT_EQ(repository.loadDeleted(Timestamp(9)).size(), 1); // writes a new marker

        const QString keptFolder = uuidText(kept.id);
        // The id of a history entry is also the name of its file, which lets the test predict the
        // path.
        const QString history = uuidText(repository.history(kept.id).entries.value(0).id);
        // The list is complete, so it also shows that no temporary file remains and that the
        // deleted meeting has left this tree; deletedRoot() lies outside root().
        EXPECT_EQ(testfiles::modes(root),
                  (std::vector<std::string>{
                      ".  700",
                      (keptFolder + QStringLiteral("  700")).toStdString(),
                      (keptFolder + QStringLiteral("/history  700")).toStdString(),
                      (keptFolder + QStringLiteral("/history/") + history + QStringLiteral(".json  600")).toStdString(),
                      (keptFolder + QStringLiteral("/meeting.json  600")).toStdString(),
                      (keptFolder + QStringLiteral("/meeting.wav  600")).toStdString(),
                  }));
        const QString deletedFolder = uuidText(deleted.id);
        EXPECT_EQ(testfiles::modes(repository.deletedRoot()),
                  (std::vector<std::string>{
                      ".  700",
                      (deletedFolder + QStringLiteral("  700")).toStdString(),
                      (deletedFolder + QStringLiteral("/deleted.json  600")).toStdString(),
                      (deletedFolder + QStringLiteral("/meeting.json  600")).toStdString(),
                  }));
        // The folder made for the library is as private as the library.
        EXPECT_EQ(testfiles::modeOf(place.path() + QStringLiteral("/Vellora")), 0700);
    }
}

TEST_F(MeetingRepositoryTest, EmptyLibraryLoadsNothing)
{
    const MeetingRepository repository(libraryPath());
    const auto result = repository.loadRecovering();
    EXPECT_TRUE(result.meetings.isEmpty());
    EXPECT_TRUE(result.unreadable.isEmpty());
    EXPECT_TRUE(repository.load().isEmpty());
}

TEST_F(MeetingRepositoryTest, SavedMeetingsLoadBackNewestFirst)
{
    const MeetingRepository repository(libraryPath());
    const Meeting full = fixtures::fullMeeting();
    // Saved in the order old, full, new, so returning them in the order of saving would fail. The
    // full fixture's creation time has to lie between the other two.
    repository.save(meetingAt(100.5, "old"));
    repository.save(full);
    repository.save(meetingAt(900'000'000.25, "new"));

    const QList<Meeting> loaded = repository.load();
    EXPECT_EQ(titles(loaded), (QStringList{QStringLiteral("new"), full.title, QStringLiteral("old")}));
    // Comparing encoded bytes covers all the encoded fields at once, without a field-by-field list
    // here.
    EXPECT_EQ(MeetingRepository::encode(loaded[1]), MeetingRepository::encode(full));

    const QByteArray onDisk = FileSystem::readFile(repository.directory(full.id) + QStringLiteral("/meeting.json"));
    EXPECT_EQ(onDisk, MeetingRepository::encode(full));
    EXPECT_TRUE(onDisk.startsWith("{\n  \"attendees\": ["));
}

// Texts that begin with a byte-order mark or hold other invisible format
// characters load exactly as they were saved.
TEST_F(MeetingRepositoryTest, SavedTextsLoadBackExactly)
{
    const MeetingRepository repository(libraryPath());
    for (const QString &run : fixtures::formatCharacterRuns()) {
        const Meeting meeting = fixtures::fullMeetingWithFormatCharacters(run);
        repository.save(meeting);
        const QList<Meeting> loaded = repository.load();
        // One meeting after every round shows that the fixture keeps its id, so each save replaces
        // the record of the round before.
        ASSERT_EQ(loaded.size(), 1);
        // The texts are compared directly as well as through the encoder, which could alter both
        // sides alike. The run is printed in hex because its characters are invisible.
        EXPECT_EQ(fixtures::everyText(loaded[0]), fixtures::everyText(meeting)) << run.toUtf8().toHex(' ').constData();
        EXPECT_EQ(MeetingRepository::encode(loaded[0]), MeetingRepository::encode(meeting));
    }
}

// A record written by a writer that puts whole-number doubles beyond 64-bit
// integers as plain digits (as JavaScript does below 1e21) loads, and is
// saved back in a form every strict reader takes.
TEST_F(MeetingRepositoryTest, ARecordWithWholeNumbersBeyondSixtyFourBitsLoads)
{
    const MeetingRepository repository(libraryPath());
    Meeting meeting = fixtures::fullMeeting();
    meeting.turns[0].end = 1234.5;
    const QString path = repository.directory(meeting.id) + QStringLiteral("/meeting.json");
    QByteArray foreign = MeetingRepository::encode(meeting);
    // The replacement below is a plain text edit. It must hit exactly one place, and it would
    // silently do nothing if the encoder wrote the number differently.
    ASSERT_EQ(foreign.count("\"end\": 1234.5"), 1);
    // About 1.2e20, beyond the unsigned 64-bit limit of about 1.8e19, so a reader that takes
    // undotted digits for an integer would overflow. The digits are the exact value of a double,
    // so nothing is lost in reading.
    foreign.replace("\"end\": 1234.5", "\"end\": 123456789012345683968");
    writeFile(path, foreign);

    const QList<Meeting> loaded = repository.load();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].turns[0].end, 123456789012345683968.0);
    repository.save(loaded[0]);
    meeting.turns[0].end = 123456789012345683968.0;
    EXPECT_EQ(FileSystem::readFile(path), MeetingRepository::encode(meeting));
    // Saved back with an exponent, the number can no longer be mistaken for an integer, and its 17
    // significant digits still give the same double.
    EXPECT_TRUE(FileSystem::readFile(path).contains("\"end\": 1.2345678901234568e+20"));
}

// Covers three ways to be unreadable: valid JSON without the needed fields, JSON cut off halfway,
// and a folder where the record file should be.
TEST_F(MeetingRepositoryTest, UnreadableRecordsAreReportedByFolderAndLeftInPlace)
{
    const MeetingRepository repository(libraryPath());
    const Meeting good = meetingAt(10, "good");
    repository.save(good);
    const QString empty = libraryPath() + QStringLiteral("/AAAA-empty-object");
    const QString damaged = libraryPath() + QStringLiteral("/BBBB-damaged");
    const QString folderRecord = libraryPath() + QStringLiteral("/CCCC-folder");
    writeFile(empty + QStringLiteral("/meeting.json"), "{}");
    const QByteArray full = MeetingRepository::encode(fixtures::fullMeeting());
    writeFile(damaged + QStringLiteral("/meeting.json"), full.left(full.size() / 2));
    QDir().mkpath(folderRecord + QStringLiteral("/meeting.json"));

    const auto result = repository.loadRecovering();
    EXPECT_EQ(titles(result.meetings), QStringList{QStringLiteral("good")});
    // Reported by folder name, in name order, since a record that cannot be decoded has no id or
    // title to show.
    EXPECT_EQ(result.unreadable, (QStringList{QStringLiteral("AAAA-empty-object"), QStringLiteral("BBBB-damaged"),
                                              QStringLiteral("CCCC-folder")}));
    // Loading must not repair, move or delete what it cannot read; the damaged bytes may be all
    // that is left of a meeting.
    EXPECT_EQ(FileSystem::readFile(empty + QStringLiteral("/meeting.json")), QByteArray("{}"));
    EXPECT_EQ(FileSystem::readFile(damaged + QStringLiteral("/meeting.json")), full.left(full.size() / 2));
    EXPECT_TRUE(QFileInfo(folderRecord + QStringLiteral("/meeting.json")).isDir());

    // The strict load names the first unreadable record's own problem.
    try {
        repository.load();
        FAIL() << "load() accepted an unreadable record";
    } catch (const DecodingFailure &failure) {
        // The folder AAAA comes first in the listing, so the error has to be that of its empty
        // object, a missing field, and not that of the truncated record after it.
        EXPECT_EQ(failure.problem(), DecodingFailure::Problem::Missing);
    }

    // Mended, it loads again.
    writeFile(empty + QStringLiteral("/meeting.json"), MeetingRepository::encode(meetingAt(5, "mended")));
    writeFile(damaged + QStringLiteral("/meeting.json"), full);
    // The third folder is removed instead of mended, which leaves good, mended and the full
    // meeting: three records.
    QDir(folderRecord).removeRecursively();
    EXPECT_EQ(repository.load().size(), 3);
}

// What makes a folder a meeting is an entry called meeting.json. Loose files in the library, empty
// folders and folders with other contents are skipped without being called unreadable, so users
// are not warned about harmless clutter.
TEST_F(MeetingRepositoryTest, StrayEntriesAreNeitherLoadedNorReported)
{
    const MeetingRepository repository(libraryPath());
    repository.save(meetingAt(1, "only"));
    writeFile(libraryPath() + QStringLiteral("/notes.txt"), "stray");
    writeFile(libraryPath() + QStringLiteral("/.DS_Store"), "stray");
    QDir().mkpath(libraryPath() + QStringLiteral("/empty-folder"));
    writeFile(libraryPath() + QStringLiteral("/other-folder/readme.md"), "stray");

    const auto result = repository.loadRecovering();
    EXPECT_EQ(titles(result.meetings), QStringList{QStringLiteral("only")});
    EXPECT_TRUE(result.unreadable.isEmpty());
}

// A listing without hidden entries would leave out folders that start with a dot, and their
// meetings would vanish without a report.
TEST_F(MeetingRepositoryTest, HiddenFoldersAreLoadedToo)
{
    const MeetingRepository repository(libraryPath());
    writeFile(libraryPath() + QStringLiteral("/.hidden/meeting.json"),
              MeetingRepository::encode(meetingAt(1, "hidden")));
    EXPECT_EQ(titles(repository.load()), QStringList{QStringLiteral("hidden")});
}

TEST_F(MeetingRepositoryTest, EqualCreationTimesKeepTheFolderOrder)
{
    const MeetingRepository repository(libraryPath());
    // Written under folder names of our choosing, so the listing order is known.
    const char *folders[] = {"0-first", "1-second", "2-third", "3-fourth"};
    // The time 70 is newest and moves to the front. The three equal times keep their folder order
    // 0, 2, 3, which an unstable sort could break.
    const double times[] = {50, 70, 50, 50};
    for (int i = 0; i < 4; ++i)
        writeFile(libraryPath() + u'/' + QString::fromLatin1(folders[i]) + QStringLiteral("/meeting.json"),
                  MeetingRepository::encode(meetingAt(times[i], folders[i])));
    EXPECT_EQ(titles(repository.load()),
              (QStringList{QStringLiteral("1-second"), QStringLiteral("0-first"), QStringLiteral("2-third"),
                           QStringLiteral("3-fourth")}));
}

TEST_F(MeetingRepositoryTest, ARecordLoadsWithItsOwnIdWhateverItsFolderIsCalled)
{
    const MeetingRepository repository(libraryPath());
    const Meeting meeting = meetingAt(1, "moved");
    writeFile(libraryPath() + QStringLiteral("/some-other-name/meeting.json"), MeetingRepository::encode(meeting));
    const QList<Meeting> loaded = repository.load();
    ASSERT_EQ(loaded.size(), 1);
    // The id comes from inside the record. This meeting's folder differs from the one directory()
    // gives for its id, and that must neither block loading nor change the id.
    EXPECT_EQ(loaded[0].id, meeting.id);
}

TEST_F(MeetingRepositoryTest, ManyRecordsLoadInParallelIntoTheSameOrder)
{
    const MeetingRepository repository(libraryPath());
    QStringList expected;
    // The division is between integers: meetings 0 to 9 get time 1000, 10 to 19 get 999, down to
    // 971 for the last ten. Newest first with ties in folder order is then plain number order.
    for (int i = 0; i < 300; ++i) {
        // Groups of equal times, so order within a group comes from the folders.
        Meeting meeting = meetingAt(1000.0 - i / 10, "m");
        // Padded to three digits so that name order equals number order; unpadded, "10" would sort
        // before "2".
        meeting.title = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
        writeFile(libraryPath() + u'/' + meeting.title + QStringLiteral("/meeting.json"),
                  MeetingRepository::encode(meeting));
        expected.append(meeting.title);
    }
    // Sorts between 150 and 151, so the failure falls in the middle of the work and must not shift
    // or drop its neighbours.
    writeFile(libraryPath() + QStringLiteral("/150-bad/meeting.json"), "not json");
    // Repeated because an order that depends on thread timing may come out right once by chance.
    for (int run = 0; run < 3; ++run) {
        const auto result = repository.loadRecovering();
        EXPECT_EQ(titles(result.meetings), expected);
        EXPECT_EQ(result.unreadable, QStringList{QStringLiteral("150-bad")});
    }
}

TEST_F(MeetingRepositoryTest, SavingRecreatesMissingFoldersAndReplacesTheRecord)
{
    const MeetingRepository repository(libraryPath());
    Meeting meeting = meetingAt(1, "first");
    repository.save(meeting);
    meeting.title = QStringLiteral("second");
    repository.save(meeting);
    // The second save leaves a single file: no temporary file and no copy of the earlier record.
    EXPECT_EQ(entriesOf(repository.directory(meeting.id)), QStringList{QStringLiteral("meeting.json")});
    EXPECT_EQ(titles(repository.load()), QStringList{QStringLiteral("second")});

    // The repository object outlives its folder here. save() cannot rely on the folders made at
    // opening and has to create the whole path again.
    ASSERT_TRUE(QDir(libraryPath()).removeRecursively());
    repository.save(meeting);
    EXPECT_EQ(titles(repository.load()), QStringList{QStringLiteral("second")});
}

TEST_F(MeetingRepositoryTest, AFailedSaveLeavesTheEarlierRecord)
{
    const MeetingRepository repository(libraryPath());
    Meeting meeting = fixtures::fullMeeting();
    repository.save(meeting);
    const QString record = repository.directory(meeting.id) + QStringLiteral("/meeting.json");
    const QByteArray before = FileSystem::readFile(record);

    meeting.title = QStringLiteral("changed");
    // JSON has no form for NaN, so encoding fails. The title was changed too, so that any partial
    // write would show in the byte comparison.
    meeting.turns[0].start = std::nan("");
    EXPECT_THROW(repository.save(meeting), EncodingFailure);
    EXPECT_EQ(FileSystem::readFile(record), before);
    EXPECT_EQ(entriesOf(repository.directory(meeting.id)), QStringList{QStringLiteral("meeting.json")});

    // A folder where the meeting's folder should be: the save fails and says so.
    Meeting blocked = meetingAt(1, "blocked");
    writeFile(repository.directory(blocked.id), "a file, not a folder");
    // Encoding succeeds this time and the folder cannot be made, so the failure is of the file
    // kind rather than the encoding kind.
    EXPECT_THROW(repository.save(blocked), FileFailure);
}

// A full disk (here a file size limit of 0 bytes) lets folders be made but no
// record written. The failed save or version takes back the folders it made
// and only those: the library looks exactly as before.
TEST_F(MeetingRepositoryTest, AWriteThatFailsOnAFullDiskLeavesNoFolderBehind)
{
    const MeetingRepository repository(libraryPath());
    const Meeting existing = meetingAt(1, "existing"); // its folder holds its record, no history
    repository.save(existing);
    const Meeting fresh = meetingAt(2, "fresh");
    struct Case {
        const char *name;
        std::function<void()> write;
        bool removeLibraryFirst = false;
    };
    // The cases differ in how many folders have to be made before the write fails: none when the
    // meeting already has its folder, history alone for its first version, and up to the library
    // folder itself in the last case.
    const Case cases[] = {
        {"a new meeting", [&] { repository.save(fresh); }},
        {"an existing meeting", [&] { repository.save(existing); }},
        {"the first version of an existing meeting", [&] { repository.archiveBeforeTranscription(existing); }},
        {"the first version of a new meeting", [&] { repository.archiveBeforeTranscription(fresh); }},
        {"a new meeting in a library folder that was removed", [&] { repository.save(fresh); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // This case comes last because it also deletes the existing meeting's record, which
        // earlier cases need.
        if (c.removeLibraryFirst) {
            ASSERT_TRUE(QDir(libraryPath()).removeRecursively());
        }
        // Taken after the removal, so for the last case the expected state is a tree without the
        // library folder, and the failed save must take that folder away again.
        const auto before = testfiles::snapshot(temp.path());
        {
            // The inner block confines the limit to the write itself, before the second snapshot.
            const fixtures::FileSizeLimit full(0);
            try {
                c.write();
                ADD_FAILURE() << "wrote on a full disk";
            } catch (const FileFailure &failure) {
                // A write past a file size limit reports EFBIG, where a disk that is really full
                // reports ENOSPC. Checking the number also shows that the original error survives
                // the cleanup.
                EXPECT_EQ(failure.errorNumber(), EFBIG);
            }
        }
        EXPECT_EQ(testfiles::snapshot(temp.path()), before);
    }
    EXPECT_TRUE(QFileInfo(temp.path() + QStringLiteral("/Vellora")).isDir()); // was there before
}

TEST_F(MeetingRepositoryTest, ArchivingKeepsEachVersionInItsOwnFile)
{
    const MeetingRepository repository(libraryPath());
    Meeting meeting = fixtures::fullMeeting();
    // Archiving has to create the meeting's folder and its history folder itself; it does not
    // depend on an earlier save.
    repository.archiveBeforeTranscription(meeting); // the meeting folder does not exist yet
    // The second version must hold this title, which shows that the object passed in is archived
    // and not the record on disk. There is no such record here.
    meeting.title = QStringLiteral("in memory, not on disk");
    repository.archiveBeforeTranscription(meeting);

    const QString history = repository.directory(meeting.id) + QStringLiteral("/history");
    const QStringList versions = entriesOf(history);
    ASSERT_EQ(versions.size(), 2);
    QStringList archivedTitles;
    for (const QString &name : versions) {
        ASSERT_TRUE(name.endsWith(QStringLiteral(".json")));
        // Removes the five characters of ".json", leaving the id that names the version.
        EXPECT_TRUE(isCanonicalUuidText(name.chopped(5))) << name.toStdString();
        const QByteArray bytes = FileSystem::readFile(history + u'/' + name);
        archivedTitles.append(MeetingRepository::decode(bytes).title);
        EXPECT_TRUE(bytes.startsWith("{\n  \"attendees\""));
    }
    // The file names do not tell which version came first, so the titles are sorted before
    // comparing. The fixture's title has to sort before the lower-case one.
    archivedTitles.sort();
    EXPECT_EQ(archivedTitles, (QStringList{fixtures::fullMeeting().title, QStringLiteral("in memory, not on disk")}));
    // Archiving writes to the history alone and must not create the current record as a side
    // effect.
    EXPECT_FALSE(QFileInfo::exists(repository.directory(meeting.id) + QStringLiteral("/meeting.json")));

    meeting.createdAt = Timestamp(std::nan(""));
    EXPECT_THROW(repository.archiveBeforeTranscription(meeting), EncodingFailure);
    // The failed version leaves no third file behind, not even an empty one.
    EXPECT_EQ(entriesOf(history).size(), 2);
}

TEST_F(MeetingRepositoryTest, APipeNamedLikeARecordIsUnreadableAndDoesNotBlockTheLoad)
{
    const MeetingRepository repository(libraryPath());
    repository.save(meetingAt(1, "good"));
    const QString folder = libraryPath() + QStringLiteral("/pipe");
    QDir().mkpath(folder);
    // Opening a pipe for reading normally waits until someone opens it for writing. Nobody does
    // here, so a loader that opened it like an ordinary file would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/meeting.json")).constData(), 0600), 0);
    const auto result = repository.loadRecovering();
    EXPECT_EQ(titles(result.meetings), QStringList{QStringLiteral("good")});
    EXPECT_EQ(result.unreadable, QStringList{QStringLiteral("pipe")});
}

TEST_F(MeetingRepositoryTest, ListingAMissingLibraryFails)
{
    const MeetingRepository repository(libraryPath());
    ASSERT_TRUE(QDir(libraryPath()).removeRecursively());
    // A missing library is an error, unlike an empty one, which loads as no meetings. Returning an
    // empty list here would make a lost folder look as if there had never been any records.
    EXPECT_THROW(repository.loadRecovering(), FileFailure);
}
