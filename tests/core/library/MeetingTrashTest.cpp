/*
 * Exercises how the meeting repository deletes, lists, restores, expires and erases meetings,
 * using real folders under a temporary directory. A test fills the library through the repository
 * or plants deleted folders by hand, calls one operation, then compares folder snapshots taken
 * before and after, so a stray change on disk counts as a failure. A deleted meeting is a folder
 * named by its id that holds its record plus a deleted.json marker with the deletion time. Much of
 * the code checks what happens when name, record and marker disagree or when an entry is a link.
 * The times are plain seconds passed in by the tests, so no result depends on the clock.
 */
#include "base/Uuid.h"
#include "ErrorKind.h"
#include "files/FileFailure.h"
#include "files/FileSystem.h"
#include "json/JsonReader.h"
#include "json/JsonWriter.h"
#include "library/MeetingRepository.h"
#include "MeetingFixtures.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <ostream>
#include <utility>

namespace kolvi {
// Failed expectations name the error by its sentence.
void PrintTo(MeetingTrashError::Kind kind, std::ostream *out);
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace that
// encloses MeetingTrashError; moved into the anonymous namespace below, it would no longer be
// picked up.
void PrintTo(MeetingTrashError::Kind kind, std::ostream *out)
{
    *out << MeetingTrashError(kind).what();
}
} // namespace kolvi

using namespace kolvi;
using namespace kolvi::testfiles;
using TrashKind = MeetingTrashError::Kind;
using kolvi::testing::errorKindOf;

namespace {

// Meetings are compared through their encoded bytes, so one comparison covers whatever the encoder
// writes. The same bytes serve as the record in hand-made folders.
QByteArray stored(const Meeting &meeting)
{
    return MeetingRepository::encode(meeting);
}

// Seventeen significant digits let a double survive the trip through text, and the 'g' format
// drops trailing zeros: 1000.5 becomes {"deletedAt":1000.5} and 5 becomes {"deletedAt":5}. The
// listing test compares this byte for byte with markers the repository writes.
QByteArray markerJson(double deletedAt)
{
    return "{\"deletedAt\":" + QByteArray::number(deletedAt, 'g', 17) + '}';
}

// The creation time is fixed with a fractional half second, so lost fractions would show up in
// comparisons. Callers rely on two calls giving meetings with different ids, as in the cases that
// plant someone else's record.
Meeting titled(const char *title)
{
    Meeting meeting(QString::fromUtf8(title));
    meeting.createdAt = Timestamp(700'000'000.5);
    return meeting;
}

// Keeps the order of the list, so comparing the result checks sorting as well as membership.
QList<QUuid> idsOf(const QList<DeletedMeeting> &list)
{
    QList<QUuid> ids;
    for (const DeletedMeeting &entry : list)
        ids.append(entry.id());
    return ids;
}

// GoogleTest builds a new fixture for each test, so each starts with its own empty temporary
// directory, removed again with the fixture. Members initialise in declaration order and the later
// paths are built from the earlier ones, so temp has to come first and storage before repository
// and trash. The trash path is spelled out here rather than asked of the repository, which lets
// the first test check the repository's answer against it.
class MeetingTrashTest : public ::testing::Test {
protected:
    QTemporaryDir temp;
    const QString storage = temp.path() + QStringLiteral("/Vellora");
    MeetingRepository repository{storage + QStringLiteral("/meetings")};
    const QString trash = storage + QStringLiteral("/deleted-meetings");
    const QString elsewhere = temp.path() + QStringLiteral("/elsewhere"); // outside the storage folder

    // A meeting in the library with a saved version, audio and diagnostics.
    Meeting savedMeeting(const char *title)
    {
        Meeting meeting = titled(title);
        meeting.audioFilename = QStringLiteral("meeting.wav");
        repository.archiveBeforeTranscription(meeting);
        repository.save(meeting);
        // These two files are written straight into the folder, past the repository, so a move
        // that carried over just the record would be noticed.
        writeFile(repository.directory(meeting.id) + QStringLiteral("/meeting.wav"), "RIFF....WAVE");
        writeFile(repository.directory(meeting.id) + QStringLiteral("/capture-diagnostics.json"), "{}");
        return meeting;
    }

    // A folder in Recently deleted written by hand: any name, any record,
    // and a marker when a time is given.
    QString plantDeleted(const QString &folderName, const Meeting &record, std::optional<double> deletedAt)
    {
        const QString folder = trash + u'/' + folderName;
        writeFile(folder + QStringLiteral("/meeting.json"), stored(record));
        // The audio bytes include the title, which makes planted folders with different titles
        // tell apart in a snapshot.
        writeFile(folder + QStringLiteral("/microphone.wav"), "audio of " + record.title.toUtf8());
        // Tests for presence, not value: a time of 0 would still write a marker, while
        // std::nullopt leaves the folder unmarked.
        if (deletedAt)
            writeFile(folder + QStringLiteral("/deleted.json"), markerJson(*deletedAt));
        return folder;
    }
    // The well-formed case: the folder is named by the id of the record inside it. The other
    // overload is for names that don't match.
    QString plantDeleted(const Meeting &record, std::optional<double> deletedAt)
    {
        return plantDeleted(uuidText(record.id), record, deletedAt);
    }

    struct RefusalCase {
        const char *name;
        std::function<void()> arrange;
        std::optional<TrashKind> expected; // none: a failure of type OtherFailure
    };

    // Runs `act` after each case's arrangement on a fresh library and checks
    // that it fails as the case expects and changes nothing on disk.
    template <class OtherFailure>
    void expectRefusals(std::initializer_list<RefusalCase> cases, const std::function<void()> &act)
    {
        for (const RefusalCase &c : cases) {
            SCOPED_TRACE(c.name);
            // Both places a case can write to are emptied first, so nothing planted by one case
            // can cause the refusal in the next. The library root is then recreated, leaving
            // Recently deleted absent unless the case makes it.
            QDir(storage).removeRecursively();
            QDir(elsewhere).removeRecursively();
            QDir().mkpath(repository.root());
            c.arrange();
            // Taken after the arrangement and over the whole temporary directory, so damage to a
            // link's target outside the storage folder would be caught too. The checks below are
            // non-fatal, so one failing case doesn't hide the others.
            const auto before = snapshot(temp.path());
            if (c.expected)
                EXPECT_EQ(errorKindOf<MeetingTrashError>(act), c.expected);
            else
                EXPECT_THROW(act(), OtherFailure);
            EXPECT_EQ(snapshot(temp.path()), before);
        }
    }
};

} // namespace

TEST_F(MeetingTrashTest, ADeletedMeetingMovesWholeBesideTheLibraryAndComesBackUnchanged)
{
    const Meeting meeting = savedMeeting("weekly");
    const auto inLibrary = snapshot(repository.directory(meeting.id));
    EXPECT_EQ(repository.deletedRoot(), trash);
    EXPECT_EQ(repository.deletedDirectory(meeting.id), trash + u'/' + uuidText(meeting.id));
    // The folder for deleted meetings doesn't exist until something is deleted.
    EXPECT_FALSE(QFileInfo::exists(trash));

    repository.moveToDeleted(meeting.id, Timestamp(800'000'000.25));
    EXPECT_FALSE(QFileInfo::exists(repository.directory(meeting.id)));
    const QString deleted = repository.deletedDirectory(meeting.id);
    EXPECT_EQ(FileSystem::readFile(deleted + QStringLiteral("/deleted.json")),
              QByteArray(R"({"deletedAt":800000000.25})"));
    // Everything else came along unchanged.
    auto moved = snapshot(deleted);
    // The marker should be the one difference from the library copy. The space after the name in
    // the prefix keeps a file whose name merely starts with deleted.json in the comparison.
    std::erase_if(moved, [](const std::string &line) { return line.starts_with("deleted.json "); });
    EXPECT_EQ(moved, inLibrary);

    // This time lies well past the expiry at 802,592,000.25, yet the meeting is still listed:
    // listing reports expired meetings and leaves erasing to eraseExpired.
    const QList<DeletedMeeting> listed = repository.loadDeleted(Timestamp(900'000'000));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].id(), meeting.id);
    EXPECT_EQ(stored(listed[0].meeting), stored(meeting));
    EXPECT_EQ(listed[0].deletedAt, Timestamp(800'000'000.25));
    // 800,000,000.25 plus the retention of 2,592,000 seconds gives 802,592,000.25, with the
    // fraction kept.
    EXPECT_EQ(listed[0].erasesAt(MeetingRepository::deletedRetention), Timestamp(802'592'000.25));

    const Meeting restored = repository.restoreDeleted(meeting.id);
    EXPECT_EQ(stored(restored), stored(meeting));
    EXPECT_EQ(snapshot(repository.directory(meeting.id)), inLibrary); // no marker left behind
    EXPECT_FALSE(QFileInfo::exists(deleted));
    EXPECT_TRUE(repository.loadDeleted(Timestamp(900'000'000)).isEmpty());

    // Once restored, the id no longer names anything in Recently deleted, so a second restore and
    // an erase both report NotFound, even though the meeting is back in the library.
    EXPECT_EQ(errorKindOf<MeetingTrashError>([&] { repository.restoreDeleted(meeting.id); }), TrashKind::NotFound);
    EXPECT_EQ(errorKindOf<MeetingTrashError>([&] { repository.eraseDeleted(meeting.id); }), TrashKind::NotFound);
    EXPECT_EQ(MeetingTrashError(TrashKind::NotFound).message(),
              QStringLiteral("This meeting's files could not be found."));

    // Erasing takes everything.
    repository.moveToDeleted(meeting.id, Timestamp(800'000'000));
    repository.eraseDeleted(meeting.id);
    EXPECT_TRUE(FileSystem::entryNames(trash).isEmpty());
    EXPECT_TRUE(repository.load().isEmpty());
}

// Texts with a leading byte-order mark or other invisible format characters
// are listed in Recently deleted and come back from it exactly.
TEST_F(MeetingTrashTest, DeletedMeetingsKeepEveryTextExactly)
{
    for (const QString &run : fixtures::formatCharacterRuns()) {
        // The characters under test are invisible, so a failure names them by their UTF-8 bytes in
        // hex.
        SCOPED_TRACE(run.toUtf8().toHex(' ').constData());
        const Meeting meeting = fixtures::fullMeetingWithFormatCharacters(run);
        repository.save(meeting);
        repository.moveToDeleted(meeting.id, Timestamp(800'000'000));
        const QList<DeletedMeeting> listed = repository.loadDeleted(Timestamp(800'000'001));
        ASSERT_EQ(listed.size(), 1);
        EXPECT_EQ(fixtures::everyText(listed[0].meeting), fixtures::everyText(meeting));

        // An edit that reached the meeting only after its deletion.
        Meeting edited = meeting;
        edited.notes = run + QStringLiteral("edited") + run;
        // Writes into the deleted folder instead of the library, so the restore below has to bring
        // back the edited text and not the text as it was at deletion.
        repository.saveDeleted(edited);
        const Meeting restored = repository.restoreDeleted(meeting.id);
        EXPECT_EQ(fixtures::everyText(restored), fixtures::everyText(edited));
        // Reads the library again from disk, since the returned meeting alone wouldn't prove what
        // was stored. value(0) yields a default meeting on an empty list, so that case fails the
        // comparison instead of indexing out of range.
        EXPECT_EQ(fixtures::everyText(repository.load().value(0)), fixtures::everyText(edited));
        // Empties both places before the next run of characters, which the expected list size of 1
        // depends on.
        repository.moveToDeleted(meeting.id, Timestamp(800'000'000));
        repository.eraseDeleted(meeting.id);
    }
}

TEST_F(MeetingTrashTest, DeletingRefusesWhatIsNotThisMeetingsFolderAndMovesNothing)
{
    const Meeting meeting = titled("target");
    const QString folder = repository.directory(meeting.id);
    // FileFailure applies to the last case alone, the one without an expected kind. The others
    // must be refused with the kind given.
    expectRefusals<FileFailure>({
        {"no folder", [] {}, TrashKind::NotFound},
        {"a plain file", [&] { writeFile(folder, "not a folder"); }, TrashKind::NotFound},
        {"a link to a folder elsewhere",
         [&] {
             // The target holds the right record, so the link itself is the sole reason for
             // refusal.
             writeFile(elsewhere + QStringLiteral("/meeting.json"), stored(meeting));
             makeLink(elsewhere, folder);
         },
         TrashKind::NotFound},
        {"another meeting's record in it",
         [&] { writeFile(folder + QStringLiteral("/meeting.json"), stored(titled("someone else"))); },
         TrashKind::NotFound},
        {"already in Recently deleted",
         [&] {
             // The meeting is now in both places. Moving it would collide with the earlier deleted
             // copy, which must survive along with its marker.
             repository.save(meeting);
             plantDeleted(meeting, 5);
         },
         TrashKind::AlreadyDeleted},
        {"a file where the deleted folder goes",
         [&] {
             repository.save(meeting);
             // Whatever occupies the destination counts as already deleted, even a plain file that
             // holds no meeting.
             writeFile(repository.deletedDirectory(meeting.id), "x");
         },
         TrashKind::AlreadyDeleted},
        {"a file where Recently deleted goes",
         [&] {
             repository.save(meeting);
             writeFile(trash, "x");
         },
         std::nullopt},
    }, [&] { repository.moveToDeleted(meeting.id, Timestamp(1)); });
    EXPECT_EQ(MeetingTrashError(TrashKind::AlreadyDeleted).message(),
              QStringLiteral("This meeting is already in Recently deleted."));
}

TEST_F(MeetingTrashTest, AMarkerThatCannotBeWrittenPutsTheMeetingBack)
{
    const Meeting meeting = savedMeeting("blocked marker");
    // A folder named like the marker travels with the meeting, so the
    // marker's final rename fails whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(repository.directory(meeting.id) + QStringLiteral("/deleted.json")));
    // Includes the blocking folder, so the rollback must bring that back as well.
    const auto before = snapshot(repository.directory(meeting.id));
    try {
        // A file can't be renamed over a directory, so the marker write fails after the folder has
        // already moved. The repository must then move the folder back and still report the write
        // failure.
        repository.moveToDeleted(meeting.id, Timestamp(800'000'000));
        FAIL() << "deleted without a marker";
    } catch (const FileFailure &failure) {
        EXPECT_EQ(failure.operation(), FileFailure::Operation::Write);
    }
    EXPECT_EQ(snapshot(repository.directory(meeting.id)), before);
    EXPECT_TRUE(FileSystem::entryNames(trash).isEmpty());

    // A time that cannot be written is refused the same way.
    QDir(repository.directory(meeting.id) + QStringLiteral("/deleted.json")).removeRecursively();
    const auto clean = snapshot(repository.directory(meeting.id));
    EXPECT_THROW(repository.moveToDeleted(meeting.id, Timestamp(std::nan(""))), EncodingFailure);
    EXPECT_EQ(snapshot(repository.directory(meeting.id)), clean);
    EXPECT_TRUE(FileSystem::entryNames(trash).isEmpty());
}

TEST_F(MeetingTrashTest, AMoveToAnotherFileSystemIsRefusedNotCopied)
{
    // /dev/shm is normally a memory-backed file system on Linux. Where it's unavailable or shares
    // a file system with the temporary directory, the test is skipped, because a rename would
    // simply succeed.
    QTemporaryDir otherDevice(QStringLiteral("/dev/shm/kolvi-test-XXXXXX"));
    if (!otherDevice.isValid() || !onDifferentFileSystems(temp.path(), otherDevice.path()))
        GTEST_SKIP() << "no second file system to move to";
    // Recently deleted itself may be a link and is followed, unlike links found inside it. That is
    // how the destination ends up on the other device.
    makeLink(otherDevice.path(), trash);
    const Meeting meeting = savedMeeting("far away");
    const auto before = snapshot(repository.directory(meeting.id));
    try {
        repository.moveToDeleted(meeting.id, Timestamp(1));
        FAIL() << "moved across file systems";
    } catch (const FileFailure &failure) {
        // EXDEV is what a rename across file systems reports. Seeing it reach the caller shows
        // there was no fallback to copying and deleting, which could stop halfway.
        EXPECT_EQ(failure.errorNumber(), EXDEV);
    }
    EXPECT_EQ(snapshot(repository.directory(meeting.id)), before);
    EXPECT_TRUE(FileSystem::entryNames(otherDevice.path()).isEmpty());
}

TEST_F(MeetingTrashTest, RestoringRefusesAndMovesNothing)
{
    const Meeting meeting = titled("deleted");
    // DecodingFailure is expected just for the damaged record, which can't be read far enough to
    // say whose it is. A readable record with the wrong id gives NotFound instead.
    expectRefusals<DecodingFailure>({
        {"same meeting in the library",
         [&] {
             plantDeleted(meeting, 5);
             repository.save(meeting);
         },
         TrashKind::AlreadyInLibrary},
        {"a file in the library under its name",
         [&] {
             plantDeleted(meeting, 5);
             writeFile(repository.directory(meeting.id), "x");
         },
         TrashKind::AlreadyInLibrary},
        {"a damaged record",
         [&] {
             plantDeleted(meeting, 5);
             // Overwrites the planted record with cut-off JSON, leaving the marker and audio
             // intact.
             writeFile(repository.deletedDirectory(meeting.id) + QStringLiteral("/meeting.json"), "{\"id\":");
         },
         std::nullopt},
        {"another meeting's record under its name",
         [&] { plantDeleted(uuidText(meeting.id), titled("someone else"), 5); },
         TrashKind::NotFound},
        {"a link to a meeting folder elsewhere",
         [&] {
             writeFile(elsewhere + QStringLiteral("/meeting.json"), stored(meeting));
             // Nothing was planted in this case, so the parent folder of the link has to be made
             // by hand.
             QDir().mkpath(trash);
             makeLink(elsewhere, repository.deletedDirectory(meeting.id));
         },
         TrashKind::NotFound},
    }, [&] { repository.restoreDeleted(meeting.id); });
    EXPECT_EQ(MeetingTrashError(TrashKind::AlreadyInLibrary).message(),
              QStringLiteral("A meeting with the same identity is already in the library."));
}

TEST_F(MeetingTrashTest, ListingSortsByDeletionAndGivesUnmarkedMeetingsAMarkerDatedNow)
{
    EXPECT_TRUE(repository.loadDeleted(Timestamp(1000)).isEmpty()); // no folder yet

    Meeting a = titled("a"), b = titled("b"), c = titled("c"), d = titled("d"), e = titled("e"), f = titled("f"),
            g = titled("g");
    // Fixed ids, so the listing order is known: a < b < ... by name.
    for (auto [meeting, n] : {std::pair{&a, 1}, {&b, 2}, {&c, 3}, {&d, 4}, {&e, 5}, {&f, 6}, {&g, 7}})
        meeting->id = fixtures::fixedUuid(n);
    plantDeleted(a, 100);
    plantDeleted(b, std::nullopt);
    // plantDeleted returns the folder, so a broken marker can be added to it. Invalid JSON here
    // and a missing deletedAt key in the next line must be treated like having no marker.
    writeFile(plantDeleted(c, std::nullopt) + QStringLiteral("/deleted.json"), "not json");
    writeFile(plantDeleted(d, std::nullopt) + QStringLiteral("/deleted.json"), "{\"deleted\":1}");
    plantDeleted(e, 300);
    // The same time as a, so the order of these two depends on the tie-break by id.
    plantDeleted(f, 100);
    // A marker that cannot be replaced: listed as deleted now, nothing else.
    QDir().mkpath(plantDeleted(g, std::nullopt) + QStringLiteral("/deleted.json"));
    // Left out and left alone: no record, a damaged one, a stray file.
    QDir().mkpath(trash + QStringLiteral("/00000000-0000-4000-8000-000000000008"));
    writeFile(trash + QStringLiteral("/00000000-0000-4000-8000-000000000009/meeting.json"), "{}");
    writeFile(trash + QStringLiteral("/notes.txt"), "x");

    const QList<DeletedMeeting> listed = repository.loadDeleted(Timestamp(1000.5));
    // Newest deletion first, ties by id. The four without a usable marker count as deleted at
    // 1000.5 and lead as b, c, d, g; then comes e at 300, then a and f at 100.
    EXPECT_EQ(idsOf(listed), (QList<QUuid>{b.id, c.id, d.id, g.id, e.id, a.id, f.id}));
    for (const DeletedMeeting &entry : listed.first(4))
        EXPECT_EQ(entry.deletedAt, Timestamp(1000.5));
    // g is left out because a folder occupies its marker's name, so no marker could be written
    // there.
    for (const Meeting *healed : {&b, &c, &d})
        EXPECT_EQ(FileSystem::readFile(repository.deletedDirectory(healed->id) + QStringLiteral("/deleted.json")),
                  markerJson(1000.5));
    // The folder without a record stays empty: listing doesn't add markers to what it can't
    // identify as a meeting.
    EXPECT_EQ(FileSystem::entryNames(trash + QStringLiteral("/00000000-0000-4000-8000-000000000008")), QStringList());
    EXPECT_EQ(FileSystem::readFile(trash + QStringLiteral("/00000000-0000-4000-8000-000000000009/meeting.json")),
              QByteArray("{}"));

    // Healed markers hold from then on.
    EXPECT_EQ(repository.loadDeleted(Timestamp(5000)).first().deletedAt, Timestamp(5000)); // g still unmarked
    // Index 1 is b, whose marker was written by the first listing. Had it been dated again, an
    // unmarked meeting would never reach its expiry.
    EXPECT_EQ(repository.loadDeleted(Timestamp(5000))[1].deletedAt, Timestamp(1000.5));
}

TEST_F(MeetingTrashTest, ExpiryIsDueExactlyThirtyDaysAfterDeletion)
{
    // Thirty days of 86,400 seconds each.
    EXPECT_EQ(MeetingRepository::deletedRetention, 2'592'000);
    const double now = 900'000'000;
    const Meeting due = titled("due"), young = titled("one second younger"), unmarked = titled("unmarked");
    // Deleted at 897,408,000, so the expiry falls exactly on now, and the boundary counts as
    // expired. The next meeting was deleted one second later and is due at 900,000,001.
    plantDeleted(due, now - 2'592'000);
    plantDeleted(young, now - 2'591'999);
    plantDeleted(unmarked, std::nullopt);
    // No readable record: never listed, so never erased.
    const QString unreadable = trash + u'/' + uuidText(newUuid());
    writeFile(unreadable + QStringLiteral("/deleted.json"), markerJson(1));

    EXPECT_EQ(repository.eraseExpired(Timestamp(now), MeetingRepository::deletedRetention), QList<QUuid>{due.id});
    EXPECT_FALSE(QFileInfo::exists(repository.deletedDirectory(due.id)));
    // The unmarked meeting is dated now, which puts it ahead of the younger of the two planted
    // ones. A missing marker therefore starts a full retention period rather than causing an
    // erase.
    EXPECT_EQ(idsOf(repository.loadDeleted(Timestamp(now))), (QList<QUuid>{unmarked.id, young.id}));
    EXPECT_TRUE(QFileInfo::exists(unreadable + QStringLiteral("/deleted.json")));

    EXPECT_TRUE(repository.eraseExpired(Timestamp(now), MeetingRepository::deletedRetention).isEmpty());
    // One second later the second meeting reaches its boundary, while the unmarked one still has
    // nearly thirty days left.
    EXPECT_EQ(repository.eraseExpired(Timestamp(now + 1), MeetingRepository::deletedRetention),
              QList<QUuid>{young.id});
}

TEST_F(MeetingTrashTest, AFolderHoldingAnotherMeetingsRecordNeverLeadsToErasingThatMeeting)
{
    const double now = 900'000'000;
    // Meeting m, deleted yesterday, in its own folder.
    Meeting m = titled("deleted yesterday");
    // A fixed id containing letters, so that its lower-case form is a different folder name. A
    // random id could in rare cases be digits only.
    m.id = QUuid(QStringLiteral("ABCDEF00-1234-4000-8000-00000000000A"));
    const QString own = plantDeleted(m, now - 86'400);
    // Copies of m's record under other names, deleted long ago: a folder
    // named for another meeting, a lower-case name, a name that is no id.
    const Meeting other = titled("other");
    // Marker time 1 is long expired. If the record's id decided what to erase, this folder would
    // cost m its real copy, deleted just a day ago.
    const QString underOtherId = plantDeleted(uuidText(other.id), m, 1);
    plantDeleted(uuidText(m.id).toLower(), m, 1);
    plantDeleted(QStringLiteral("copy of a meeting"), m, 1);
    const auto before = snapshot(trash);

    EXPECT_TRUE(repository.eraseExpired(Timestamp(now), MeetingRepository::deletedRetention).isEmpty());
    EXPECT_EQ(snapshot(trash), before);
    const QList<DeletedMeeting> listed = repository.loadDeleted(Timestamp(now));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].deletedAt, Timestamp(now - 86'400));

    // Asked for by the folder's name, the mismatched folder is not treated
    // as that meeting either.
    EXPECT_EQ(errorKindOf<MeetingTrashError>([&] { repository.eraseDeleted(other.id); }), TrashKind::NotFound);
    EXPECT_EQ(errorKindOf<MeetingTrashError>([&] { repository.restoreDeleted(other.id); }), TrashKind::NotFound);
    EXPECT_EQ(snapshot(trash), before);
    EXPECT_FALSE(QFileInfo::exists(repository.directory(other.id)));

    // Erasing m takes its own folder only.
    repository.eraseDeleted(m.id);
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_TRUE(QFileInfo::exists(underOtherId + QStringLiteral("/meeting.json")));
    // Four folders were planted and one erased, leaving the three mismatched copies.
    EXPECT_EQ(FileSystem::entryNames(trash).size(), 3);
}

TEST_F(MeetingTrashTest, LinkedEntriesAreNeverFollowed)
{
    const double now = 900'000'000;
    // A meeting folder outside Recently deleted, old enough to be erased,
    // reached through a link named by its id.
    const Meeting linked = titled("outside");
    const QString outside = temp.path() + QStringLiteral("/outside");
    writeFile(outside + QStringLiteral("/meeting.json"), stored(linked));
    // Record, id and marker would all make this folder due for erasing, so being reached through a
    // link is the one thing that protects it.
    writeFile(outside + QStringLiteral("/deleted.json"), markerJson(1));
    writeFile(outside + QStringLiteral("/meeting.wav"), "precious audio");
    QDir().mkpath(trash);
    makeLink(outside, repository.deletedDirectory(linked.id));
    // A real deleted folder with a link inside it to another outside folder.
    const Meeting real = titled("real");
    const QString alsoOutside = temp.path() + QStringLiteral("/also-outside");
    writeFile(alsoOutside + QStringLiteral("/keep.txt"), "keep");
    makeLink(alsoOutside, plantDeleted(real, 1) + QStringLiteral("/attachments"));
    const auto outsideBefore = snapshot(outside);
    const auto alsoOutsideBefore = snapshot(alsoOutside);

    EXPECT_EQ(idsOf(repository.loadDeleted(Timestamp(now))), QList<QUuid>{real.id});
    EXPECT_EQ(repository.eraseExpired(Timestamp(now), MeetingRepository::deletedRetention), QList<QUuid>{real.id});
    // The real folder was erased with its attachments link inside, and the recursive removal took
    // the link without entering its target.
    EXPECT_EQ(snapshot(alsoOutside), alsoOutsideBefore);
    // linkStatus describes the entry itself, not what it points to, so this proves the expiry run
    // left the link in place.
    EXPECT_EQ(FileSystem::linkStatus(repository.deletedDirectory(linked.id)).kind,
              FileSystem::EntryStatus::Kind::SymbolicLink);

    // Erasing the link by its id removes the link alone.
    repository.eraseDeleted(linked.id);
    EXPECT_EQ(FileSystem::linkStatus(repository.deletedDirectory(linked.id)).kind,
              FileSystem::EntryStatus::Kind::Missing);
    EXPECT_EQ(snapshot(outside), outsideBefore);
}
