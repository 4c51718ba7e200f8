/*
 * Exercises the saved versions of a meeting on real files in a temporary folder: listing them with
 * history(), previewing a restore in memory and carrying it out with restore(). A version is a
 * JSON file named by a UUID in the meeting's history folder, and many tests write such files by
 * hand to control their dates and contents. A restore takes a listed entry, the chosen parts and
 * the record the caller believes is current, and must refuse when the entry or that record no
 * longer matches the disk. Whole records are compared by their encoded bytes, so no field has to
 * be named.
 */
#include "base/Uuid.h"
#include "ErrorKind.h"
#include "files/FileFailure.h"
#include "files/FileSystem.h"
#include "json/JsonWriter.h"
#include "library/MeetingRepository.h"
#include "MeetingFixtures.h"
#include "TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <ostream>
#include <tuple>
#include <utility>

namespace kolvi {
// Failed expectations name the error by its sentence.
void PrintTo(MeetingHistoryError::Kind kind, std::ostream *out);
// Has to live in kolvi, the namespace of the error type, because GoogleTest finds a printer by
// argument-dependent lookup. The temporary error lasts until the end of the statement, so its text
// is still there while it is streamed.
void PrintTo(MeetingHistoryError::Kind kind, std::ostream *out)
{
    *out << MeetingHistoryError(kind).what();
}
} // namespace kolvi

using namespace kolvi;
using namespace kolvi::testfiles;
using HistoryKind = MeetingHistoryError::Kind;
using kolvi::testing::errorKindOf;

namespace {

QByteArray stored(const Meeting &meeting)
{
    return MeetingRepository::encode(meeting);
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty temporary
// folder. `temp` must be declared before `repository`, whose initialiser uses its path; it is then
// also destroyed after it.
class MeetingHistoryTest : public ::testing::Test {
protected:
    QTemporaryDir temp;
    MeetingRepository repository{temp.path() + QStringLiteral("/Vellora/meetings")};
    Meeting current = fixtures::fullMeeting();

    QString historyFolder() const { return repository.directory(current.id) + QStringLiteral("/history"); }
    // uuidText() gives the spelling a version name must have; the same name in lower case is
    // counted as unreadable.
    QString versionPath(const QUuid &version) const
    {
        return historyFolder() + u'/' + uuidText(version) + QStringLiteral(".json");
    }
    QString recordPath() const { return repository.directory(current.id) + QStringLiteral("/meeting.json"); }

    // Writes a version file by hand, dated `unixSeconds`.
    void writeVersion(const QUuid &version, const Meeting &record, double unixSeconds = 1'700'000'000)
    {
        writeFile(versionPath(version), stored(record));
        // The listing reports the modification time as archivedAt. It is set after the write,
        // which would otherwise leave the present time.
        setModificationTime(versionPath(version), unixSeconds);
    }

    // The current record saved, and one version of it with other notes.
    MeetingHistoryEntry savedWithOneVersion()
    {
        repository.save(current);
        Meeting older = current;
        older.notes = QStringLiteral("older notes");
        writeVersion(fixtures::fixedUuid(90), older);
        const MeetingHistory listed = repository.history(current.id);
        // ASSERT can't be used in a function that returns a value, so a wrong count is only
        // recorded here, and value(0) yields a default entry if the list is empty.
        EXPECT_EQ(listed.entries.size(), 1);
        return listed.entries.value(0);
    }
};

} // namespace

TEST_F(MeetingHistoryTest, AMeetingWithoutHistoryHasNoVersions)
{
    MeetingHistory listed = repository.history(current.id); // no folder at all
    EXPECT_TRUE(listed.entries.isEmpty());
    EXPECT_EQ(listed.unreadable, 0);
    repository.save(current);
    listed = repository.history(current.id);
    EXPECT_TRUE(listed.entries.isEmpty());
    EXPECT_EQ(listed.unreadable, 0);
}

TEST_F(MeetingHistoryTest, VersionsAreNewestFirstThenByNameAndOddFilesAreCounted)
{
    // Versions archived the usual way are listed.
    repository.archiveBeforeTranscription(current);
    ASSERT_EQ(repository.history(current.id).entries.size(), 1);
    // Removes the version just archived, so that only the hand-written ones are left to order.
    QDir(historyFolder()).removeRecursively();

    const QUuid a = QUuid(QStringLiteral("0A000000-0000-4000-8000-000000000000"));
    const QUuid b = QUuid(QStringLiteral("0B000000-0000-4000-8000-000000000000"));
    const QUuid c = QUuid(QStringLiteral("C0000000-0000-4000-8000-000000000000"));
    const QUuid newest = fixtures::fixedUuid(7);
    const QUuid middle = fixtures::fixedUuid(8);
    // Written as c, a, b with one date, so neither the order of creation nor its reverse gives the
    // expected a, b, c. The names decide: 0A, 0B, C0.
    writeVersion(c, current, 1'700'000'000);
    writeVersion(a, current, 1'700'000'000);
    writeVersion(b, current, 1'700'000'000);
    writeVersion(middle, current, 1'700'000'000.25);
    writeVersion(newest, current, 1'700'000'000.5);

    // Ignored: not exactly ".json".
    writeFile(historyFolder() + QStringLiteral("/notes.txt"), "x");
    writeFile(historyFolder() + u'/' + uuidText(newUuid()) + QStringLiteral(".JSON"), stored(current));
    writeFile(historyFolder() + u'/' + uuidText(newUuid()) + QStringLiteral(".json.tmp"), stored(current));
    // Counted: not a version name, a lower-case name, damaged, another
    // meeting's record, a link, a folder.
    writeFile(historyFolder() + QStringLiteral("/x.json"), stored(current));
    writeFile(historyFolder() + u'/' + uuidText(a).toLower() + QStringLiteral(".json"), stored(current));
    // The name is a proper one, but without its last ten bytes the JSON no longer parses.
    writeFile(versionPath(newUuid()), stored(current).chopped(10));
    Meeting other = current;
    other.id = newUuid();
    writeFile(versionPath(newUuid()), stored(other));
    // The link leads to a good version in the same folder, so it is counted for being a link and
    // not for its content.
    makeLink(versionPath(a), versionPath(newUuid()));
    ASSERT_TRUE(QDir().mkpath(versionPath(newUuid())));

    const MeetingHistory listed = repository.history(current.id);
    // One each for x.json, the lower-case name, the cut record, the other meeting's record, the
    // link and the folder. The three ignored files add nothing.
    EXPECT_EQ(listed.unreadable, 6);
    QList<QUuid> order;
    for (const MeetingHistoryEntry &entry : listed.entries) {
        order.append(entry.id);
        EXPECT_EQ(stored(entry.meeting), stored(current));
    }
    EXPECT_EQ(order, (QList<QUuid>{newest, middle, a, b, c}));
    ASSERT_EQ(listed.entries.size(), 5);
    // Half a second is exact in binary, so the dates can be compared for equality, and a date cut
    // to whole seconds would fail here.
    EXPECT_EQ(listed.entries[0].archivedAt, Timestamp::fromUnixSeconds(1'700'000'000.5));
    EXPECT_EQ(listed.entries[4].archivedAt, Timestamp::fromUnixSeconds(1'700'000'000));
}

TEST_F(MeetingHistoryTest, AHistoryReachedThroughALinkIsRefused)
{
    // Valid versions of this meeting, but kept outside its folder.
    const QString outside = temp.path() + QStringLiteral("/outside");
    Meeting older = current;
    older.notes = QStringLiteral("from outside");
    writeFile(outside + u'/' + uuidText(fixtures::fixedUuid(90)) + QStringLiteral(".json"), stored(older));
    // Built by hand, since history() refuses to list through the link and can't supply an entry.
    // Its id and record match the outside file, so the location is what gets refused.
    const MeetingHistoryEntry entry{fixtures::fixedUuid(90), Timestamp(), older};

    repository.save(current);
    makeLink(outside, historyFolder());
    std::optional<HistoryKind> kind = errorKindOf<MeetingHistoryError>([&] { repository.history(current.id); });
    EXPECT_EQ(kind, HistoryKind::InvalidLocation);
    EXPECT_EQ(MeetingHistoryError(HistoryKind::InvalidLocation).message(),
              QStringLiteral("This version is not a regular file in this meeting's history folder."));
    const QByteArray before = FileSystem::readFile(recordPath());
    kind = errorKindOf<MeetingHistoryError>([&] { repository.restore(entry, MeetingRestoreOptions(false, true, false), current); });
    EXPECT_EQ(kind, HistoryKind::InvalidLocation);
    EXPECT_EQ(FileSystem::readFile(recordPath()), before);

    // The meeting's folder itself as a link.
    const QString elsewhere = temp.path() + QStringLiteral("/elsewhere");
    // Moves the meeting's folder away and puts a link in its place. The history link moved along
    // with it and is removed, so that the link at the meeting's folder is the one being tested.
    ASSERT_TRUE(QDir().rename(repository.directory(current.id), elsewhere));
    QFile::remove(elsewhere + QStringLiteral("/history"));
    makeLink(elsewhere, repository.directory(current.id));
    kind = errorKindOf<MeetingHistoryError>([&] { repository.history(current.id); });
    EXPECT_EQ(kind, HistoryKind::InvalidLocation);
}

TEST_F(MeetingHistoryTest, ALibraryReachedThroughALinkIsFine)
{
    const QString real = temp.path() + QStringLiteral("/real");
    ASSERT_TRUE(QDir().mkpath(real));
    const QString linked = temp.path() + QStringLiteral("/linked");
    makeLink(real, linked);
    // Here the link lies above the library's root, which is accepted; the refusals in the test
    // before concern the meeting's folder and the history inside it. Saving, archiving, listing
    // and restoring all go through the linked path.
    const MeetingRepository throughLink(linked + QStringLiteral("/meetings"));
    throughLink.save(current);
    throughLink.archiveBeforeTranscription(current);
    const MeetingHistory listed = throughLink.history(current.id);
    ASSERT_EQ(listed.entries.size(), 1);
    EXPECT_EQ(listed.unreadable, 0);
    EXPECT_NO_THROW(throughLink.restore(listed.entries[0], MeetingRestoreOptions(true, true, true), current));
}

TEST_F(MeetingHistoryTest, PreviewTakesOnlyTheChosenParts)
{
    // Differs from the current record in the parts that can be chosen, and also in title, imported
    // content and attendees, which no choice covers. Those must keep their current values even
    // when everything is chosen.
    Meeting archived = current;
    archived.title = QStringLiteral("old title");
    archived.status = QStringLiteral("Ready");
    archived.turns.removeLast();
    archived.turns[0].editedText = QStringLiteral("corrected");
    archived.speakerNames = QMap<QString, QString>{{QStringLiteral("Speaker 0"), QStringLiteral("Old name")}};
    archived.notes = QStringLiteral("old notes");
    archived.generatedNotes->model = QStringLiteral("old model");
    archived.importedContent.reset();
    archived.attendees.reset();

    struct Case {
        const char *name;
        MeetingRestoreOptions options;
        std::function<void(Meeting &)> expectedChange;
    };
    // The turns and the speaker names travel together. The status is not copied from the version,
    // which says Ready, but becomes a fixed text.
    const auto transcript = [&](Meeting &m) {
        m.turns = archived.turns;
        m.speakerNames = archived.speakerNames;
        m.status = QStringLiteral("Transcript restored");
    };
    const auto notes = [&](Meeting &m) { m.notes = archived.notes; };
    const auto draft = [&](Meeting &m) { m.generatedNotes = archived.generatedNotes; };
    const Case cases[] = {
        {"transcript", {true, false, false}, transcript},
        {"personal notes", {false, true, false}, notes},
        {"generated notes", {false, false, true}, draft},
        {"notes and draft", {false, true, true}, [&](Meeting &m) { notes(m), draft(m); }},
        {"everything", {true, true, true}, [&](Meeting &m) { transcript(m), notes(m), draft(m); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the current record and applies just the expected change, so a stored field
        // altered without being chosen shows up in the byte comparison.
        Meeting expected = current;
        c.expectedChange(expected);
        EXPECT_EQ(stored(MeetingRestoration::preview(current, archived, c.options)), stored(expected));
    }

    // Absent parts of the version remove the current ones.
    Meeting bare = current;
    bare.speakerNames.reset();
    bare.generatedNotes.reset();
    const Meeting restored = MeetingRestoration::preview(current, bare, MeetingRestoreOptions(true, false, true));
    EXPECT_FALSE(restored.speakerNames.has_value());
    EXPECT_FALSE(restored.generatedNotes.has_value());
}

TEST_F(MeetingHistoryTest, PreviewRefusesWhatCannotBeRestored)
{
    Meeting archived = current;
    Meeting otherMeeting = current;
    otherMeeting.id = newUuid();
    const MeetingRestoreOptions none(false, false, false);
    const MeetingRestoreOptions transcript(true, false, false);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_FALSE(transcript.isEmpty());

    // Nothing is chosen here either, yet the answer is WrongMeeting: the meeting's identity is
    // checked before the choice. With the right meeting the same empty choice gives NoSelection.
    EXPECT_EQ(errorKindOf<MeetingHistoryError>([&] { MeetingRestoration::preview(current, otherMeeting, none); }),
              HistoryKind::WrongMeeting);
    EXPECT_EQ(errorKindOf<MeetingHistoryError>([&] { MeetingRestoration::preview(current, archived, none); }), HistoryKind::NoSelection);
    EXPECT_EQ(MeetingHistoryError(HistoryKind::NoSelection).message(),
              QStringLiteral("Choose at least one type of content to restore."));

    // A transcript timed against other audio, or against none.
    Meeting imported = current;
    imported.audioFilename = QStringLiteral("imported.wav");
    Meeting noAudio = current;
    noAudio.audioFilename.reset();
    // The version has turns and names the original audio, so it fits neither a record with another
    // file name nor one without audio.
    EXPECT_EQ(errorKindOf<MeetingHistoryError>([&] { MeetingRestoration::preview(imported, archived, transcript); }),
              HistoryKind::DifferentAudio);
    EXPECT_EQ(errorKindOf<MeetingHistoryError>([&] { MeetingRestoration::preview(noAudio, archived, transcript); }),
              HistoryKind::DifferentAudio);
    EXPECT_EQ(MeetingHistoryError(HistoryKind::DifferentAudio).message(),
              QStringLiteral("This transcript belonged to a different audio attachment and cannot replace the "
                             "current transcript."));
    // Only the transcript cares about the audio.
    EXPECT_NO_THROW(MeetingRestoration::preview(imported, archived, MeetingRestoreOptions(false, true, true)));

    // An empty transcript may always be restored, and empties the current one.
    Meeting emptyTranscript = current;
    // The audio names still differ, meeting.wav against imported.wav, but without turns there is
    // no timing that could be wrong. The result keeps the current record's audio name.
    emptyTranscript.turns.clear();
    emptyTranscript.audioFilename = QStringLiteral("meeting.wav");
    const Meeting emptied = MeetingRestoration::preview(imported, emptyTranscript, transcript);
    EXPECT_TRUE(emptied.turns.isEmpty());
    EXPECT_EQ(emptied.audioFilename, QStringLiteral("imported.wav"));

    // The same file name in another Unicode form is the same audio.
    Meeting composed = current;
    // One name holds é as the single code point U+00E9, the other as e followed by the combining
    // accent U+0301. They differ as strings, so a plain comparison would report DifferentAudio.
    composed.audioFilename = QStringLiteral("r\u00E9union.wav");
    Meeting decomposed = current;
    decomposed.audioFilename = QStringLiteral("re\u0301union.wav");
    EXPECT_NO_THROW(MeetingRestoration::preview(composed, decomposed, transcript));
}

TEST_F(MeetingHistoryTest, RevisionIsAFingerprintOfTheStoredRecord)
{
    // Leaves the optional fields unset, so the JSON can be spelled out in full: they don't appear
    // at all, while the untouched notes and turns appear as empty.
    Meeting small;
    small.id = fixtures::fixedUuid(1);
    small.title = QStringLiteral("T");
    small.createdAt = Timestamp(0.5);
    small.status = QStringLiteral("Ready");
    const QByteArray compactSorted =
        R"({"createdAt":0.5,"id":"00000000-0000-4000-8000-000000000001",)"
        R"("notes":"","status":"Ready","title":"T","turns":[]})";
    // The digest covers compact JSON with sorted keys, so a change to key order, spacing or number
    // form would give existing records another revision.
    EXPECT_EQ(MeetingRestoration::revision(small),
              QString::fromLatin1(QCryptographicHash::hash(compactSorted, QCryptographicHash::Sha256).toHex()));

    const QString revision = MeetingRestoration::revision(current);
    // SHA-256 gives 32 bytes of two hex digits each, hence 64.
    EXPECT_EQ(revision.size(), 64);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(revision).hasMatch());
    EXPECT_EQ(MeetingRestoration::revision(Meeting(current)), revision);

    Meeting changed = current;
    changed.title.append(u'!');
    EXPECT_NE(MeetingRestoration::revision(changed), revision);
    changed = current;
    // Moves the time by one representable double, the smallest change possible. It still shows in
    // the revision, because numbers are written in a form that reads back exactly.
    changed.turns[1].end = std::nextafter(changed.turns[1].end, 100.0);
    EXPECT_NE(MeetingRestoration::revision(changed), revision);

    // A record read back from disk has the revision it was written with, so
    // a restore of an unchanged meeting is never refused as changed.
    for (const Meeting &meeting : {current, fixtures::realisticMeeting(120, 7)}) {
        repository.save(meeting);
        const QList<Meeting> loaded = repository.load();
        const auto found =
            std::find_if(loaded.begin(), loaded.end(), [&](const Meeting &m) { return m.id == meeting.id; });
        ASSERT_NE(found, loaded.end());
        EXPECT_EQ(MeetingRestoration::revision(*found), MeetingRestoration::revision(meeting));
    }
}

TEST_F(MeetingHistoryTest, ARestoreKeepsTheReplacedRecordAsAVersion)
{
    const MeetingHistoryEntry entry = savedWithOneVersion();
    const Meeting restored = repository.restore(entry, MeetingRestoreOptions(false, true, false), current);
    EXPECT_EQ(restored.notes, QStringLiteral("older notes"));
    EXPECT_EQ(FileSystem::readFile(recordPath()), stored(restored));

    // One more version: the record as it was before the restore.
    const MeetingHistory listed = repository.history(current.id);
    ASSERT_EQ(listed.entries.size(), 2);
    EXPECT_EQ(listed.unreadable, 0);
    // Of the two entries, the one without the hand-written version's id must be the one the
    // restore added. The count is asserted first because `kept` is dereferenced below.
    const auto kept = std::find_if(listed.entries.begin(), listed.entries.end(),
                                   [&](const MeetingHistoryEntry &e) { return e.id != entry.id; });
    EXPECT_EQ(stored(kept->meeting), stored(current));

    // And so the restore can itself be undone.
    const Meeting undone = repository.restore(*kept, MeetingRestoreOptions(false, true, false), restored);
    EXPECT_EQ(stored(undone), stored(current));
    // Each restore archives the record it replaces, the undoing one too: one hand-written version,
    // then two, then three.
    EXPECT_EQ(repository.history(current.id).entries.size(), 3);
}

// Texts with a leading byte-order mark or other invisible format characters
// come back exactly from a saved version, and a restore of a meeting that
// holds them is not refused as changed.
TEST_F(MeetingHistoryTest, VersionsKeepEveryTextExactly)
{
    const MeetingRestoreOptions everything(true, true, true);
    for (const QString &run : fixtures::formatCharacterRuns()) {
        SCOPED_TRACE(run.toUtf8().toHex(' ').constData());
        // Clears what the previous round wrote, while `current` still has the id it was written
        // under. Otherwise old versions would add to the single entry asserted below.
        QDir(repository.directory(current.id)).removeRecursively();
        current = fixtures::fullMeetingWithFormatCharacters(run);
        Meeting older = current;
        older.notes = run + QStringLiteral("older notes");
        older.turns[0].editedText = run;
        // The call archives the record it is given, whatever is saved, so the version goes through
        // the repository's own writing path.
        repository.archiveBeforeTranscription(older);
        repository.save(current);

        const MeetingHistory listed = repository.history(current.id);
        ASSERT_EQ(listed.entries.size(), 1);
        EXPECT_EQ(fixtures::everyText(listed.entries[0].meeting), fixtures::everyText(older));

        Meeting restored;
        ASSERT_NO_THROW(restored = repository.restore(listed.entries[0], everything, current));
        // preview() computes in memory what restore() has to write, so the same choice must give
        // the same texts and the same bytes on disk.
        const Meeting expected = MeetingRestoration::preview(current, older, everything);
        EXPECT_EQ(fixtures::everyText(restored), fixtures::everyText(expected));
        EXPECT_EQ(FileSystem::readFile(recordPath()), stored(expected));
    }
}

TEST_F(MeetingHistoryTest, ARefusedRestoreWritesNothing)
{
    const MeetingRestoreOptions notes(false, true, false);
    // Each case takes the entry from savedWithOneVersion(), arranges one reason to refuse and
    // returns the arguments for restore(). Where two refusals could apply, the expected one also
    // fixes which check comes first.
    struct Case {
        const char *name;
        // Prepares the disk and returns what the caller passes to restore().
        std::function<std::tuple<MeetingHistoryEntry, MeetingRestoreOptions, Meeting>(MeetingHistoryEntry)> arrange;
        std::optional<HistoryKind> expected; // none: a file failure
    };
    const Case cases[] = {
        {"record edited since it was read",
         [&](MeetingHistoryEntry entry) {
             // The disk now holds the edited title while the caller still passes the record it
             // read earlier; going ahead would overwrite that edit.
             Meeting edited = current;
             edited.title = QStringLiteral("edited elsewhere");
             repository.save(edited);
             return std::tuple{entry, notes, current};
         },
         HistoryKind::Changed},
        {"version changed since it was listed",
         [&](MeetingHistoryEntry entry) {
             Meeting changed = entry.meeting;
             changed.notes = QStringLiteral("changed on disk");
             writeFile(versionPath(entry.id), stored(changed));
             return std::tuple{entry, notes, current};
         },
         HistoryKind::Changed},
        {"caller's version differs from the disk",
         [&](MeetingHistoryEntry entry) {
             // The reverse of the case above: the file is untouched and the caller's copy
             // deviates. A difference on either side is enough to refuse.
             entry.meeting.notes = QStringLiteral("not what is stored");
             return std::tuple{entry, notes, current};
         },
         HistoryKind::Changed},
        {"version of another meeting",
         [&](MeetingHistoryEntry entry) {
             entry.meeting.id = newUuid();
             return std::tuple{entry, notes, current};
         },
         HistoryKind::WrongMeeting},
        {"version file holds another meeting",
         [&](MeetingHistoryEntry entry) {
             // The stored record now differs from the listed one as well, but the foreign id is
             // reported as WrongMeeting, not as Changed. The case above, with the foreign id in
             // the entry, is decided the same way.
             Meeting other = entry.meeting;
             other.id = newUuid();
             writeFile(versionPath(entry.id), stored(other));
             return std::tuple{entry, notes, current};
         },
         HistoryKind::WrongMeeting},
        {"nothing chosen",
         [&](MeetingHistoryEntry entry) {
             return std::tuple{entry, MeetingRestoreOptions(false, false, false), current};
         },
         HistoryKind::NoSelection},
        {"transcript of other audio",
         [&](MeetingHistoryEntry entry) {
             // This record is saved as well as passed, so disk and caller agree and the refusal is
             // about the audio, not about a change.
             Meeting imported = current;
             imported.audioFilename = QStringLiteral("imported.wav");
             repository.save(imported);
             return std::tuple{entry, MeetingRestoreOptions(true, false, false), imported};
         },
         HistoryKind::DifferentAudio},
        {"version replaced by a link",
         [&](MeetingHistoryEntry entry) {
             // The link's target holds the very same bytes, so comparing contents would find
             // nothing wrong; the link itself has to be noticed.
             const QString outside = temp.path() + QStringLiteral("/outside.json");
             writeFile(outside, FileSystem::readFile(versionPath(entry.id)));
             QFile::remove(versionPath(entry.id));
             makeLink(outside, versionPath(entry.id));
             return std::tuple{entry, notes, current};
         },
         HistoryKind::InvalidLocation},
        {"record replaced by a link",
         [&](MeetingHistoryEntry entry) {
             const QString outside = temp.path() + QStringLiteral("/outside.json");
             writeFile(outside, FileSystem::readFile(recordPath()));
             QFile::remove(recordPath());
             makeLink(outside, recordPath());
             return std::tuple{entry, notes, current};
         },
         HistoryKind::InvalidLocation},
        {"record is a folder",
         [&](MeetingHistoryEntry entry) {
             // Something does exist at the record's path, but it is no regular file, so the error
             // names the location and is not a FileFailure.
             QFile::remove(recordPath());
             QDir().mkpath(recordPath());
             return std::tuple{entry, notes, current};
         },
         HistoryKind::InvalidLocation},
        {"version gone",
         [&](MeetingHistoryEntry entry) {
             // A missing version is not one of the history errors: it surfaces as a FileFailure.
             QFile::remove(versionPath(entry.id));
             return std::tuple{entry, notes, current};
         },
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(repository.directory(current.id)).removeRecursively();
        const auto [entry, options, expectedCurrent] = c.arrange(savedWithOneVersion());
        // Taken after the case is arranged and over the whole temporary folder, so a write through
        // a link to outside.json would show too.
        const auto before = snapshot(temp.path());
        if (c.expected) {
            EXPECT_EQ(errorKindOf<MeetingHistoryError>([&] { repository.restore(entry, options, expectedCurrent); }), c.expected);
        } else {
            EXPECT_THROW(repository.restore(entry, options, expectedCurrent), FileFailure);
        }
        // Not even a new version may have been archived, so restore() has to finish these checks
        // before its first write.
        EXPECT_EQ(snapshot(temp.path()), before);
    }
    EXPECT_EQ(MeetingHistoryError(HistoryKind::Changed).message(),
              QStringLiteral("The meeting or saved version changed after this preview opened. Close history and "
                             "open it again before restoring."));
    EXPECT_EQ(MeetingHistoryError(HistoryKind::WrongMeeting).message(),
              QStringLiteral("This version belongs to a different meeting."));
}
