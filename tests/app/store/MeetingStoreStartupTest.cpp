/*
 * Checks what opening a meeting store does to the library it finds on disk: it clears away
 * half-written saves, tightens file modes, marks interrupted meetings, repairs their audio, erases
 * expired deletions and reports what it could not read. A test typically lays out files through
 * the fixture's repository or by raw writes, opens a store, then compares the store's answers and
 * the disk with what was there before. That order matters, because the startup work happens while
 * the store opens; anything written later is not covered by it. The helpers at the top produce the
 * damage a crash would leave, including by killing a forked child in the middle of a save.
 */
#include "AudioFixtures.h"
#include "audio/DurableWAV.h"
#include "base/Uuid.h"
#include "connectors/ConnectionStore.h"
#include "files/FileSystem.h"
#include "library/LibraryOpening.h"
#include "MeetingFixtures.h"
#include "records/MeetingStatus.h"
#include "store/StoreFixture.h"
#include "TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kolvi;
using kolvi::testing::StoreFixture;

namespace {

// A WAV written by the durable writer whose two length fields were then left
// stale, as after a crash: repair makes them match the file again.
void writeStaleWav(const QString &path, int dataBytes)
{
    {
        // The inner scope destroys the writer before the file is opened a second time, so nothing
        // it still does can overwrite the zeroed fields.
        DurableWAV wav(path);
        wav.append(QByteArray(dataBytes, '\x01'));
        wav.close();
    }
    // A failed ASSERT returns from this helper alone; the calling test is marked failed but runs
    // on.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // In a WAV file with the usual 44-byte header, bytes 4 to 7 hold the RIFF size and bytes 40 to
    // 43 the size of the data. ReadWrite does not truncate, so the audio after the header stays
    // and repair can work the sizes out from the file's length.
    file.seek(4);
    file.write(QByteArray(4, '\0'));
    file.seek(40);
    file.write(QByteArray(4, '\0'));
}

// Reads the data size straight from offset 40, so the file must hold at least 44 bytes. A file
// from writeStaleWav gives 0 until it is repaired; one made with 3200 data bytes then gives 3200.
// The bytes are copied in the host's order, which matches WAV on a little-endian machine.
quint32 dataLength(const QString &path)
{
    const QByteArray bytes = FileSystem::readFile(path);
    quint32 value = 0;
    std::memcpy(&value, bytes.constData() + 40, 4);
    return value;
}

// The hidden ".tmp" files in a folder: what a writer stopped halfway leaves.
QStringList temporaryFiles(const QString &folder)
{
    // Names starting with a dot are left out of a listing unless QDir::Hidden is given. A folder
    // that does not exist yet simply gives an empty list.
    return QDir(folder).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden);
}

// Forks a child that repeats `write` (a bounded number of times, so that a
// child never caught halfway stops by itself) and kills it while a temporary
// file lies in `folder`, as a crash or a forced quit in the middle of a save
// would. Returns the temporary files left there.
QStringList killedMidWrite(const std::function<void()> &write, const QString &folder)
{
    // Catching a save halfway is a matter of timing, so a round in which the child finished, or
    // completed its write just before the kill, is followed by another, up to ten.
    for (int attempt = 0; attempt < 10; ++attempt) {
        // The child gets a copy of the process, including the repository captured by `write`, but
        // shares the disk, so its saves land in the folder the parent watches.
        const pid_t child = ::fork();
        if (child < 0)
            return {};
        if (child == 0) {
            for (int i = 0; i < 20; ++i) {
                // An exception must not leave the child's branch, or the child would go on running
                // the tests as a second copy of the parent. It ends through _exit for the same
                // reason: that skips destructors and exit handlers, which could remove the
                // temporary folder the parent still uses.
                try {
                    write();
                } catch (...) {
                    ::_exit(1);
                }
            }
            ::_exit(0);
        }
        bool exited = false;
        int status = 0;
        // The result is ignored on purpose: after ten seconds without a temporary file or an exit,
        // `exited` is still false and the child is killed like one caught halfway.
        fixtures::waitUntil(
            [&] {
                if (!temporaryFiles(folder).isEmpty())
                    return true;
                // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has
                // ended. That call also reaps it, so the pid must not be signalled afterwards;
                // `exited` remembers this.
                exited = ::waitpid(child, &status, WNOHANG) == child;
                return exited;
            },
            std::chrono::seconds(10));
        // SIGKILL cannot be caught, so the writer gets no chance to clean up. The blocking waitpid
        // then makes sure the child is gone before the folder is listed again.
        if (!exited) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        // Listed afresh because the child may have finished that write between the sighting and
        // the kill. Only files still present once it is dead count.
        const QStringList left = temporaryFiles(folder);
        if (!left.isEmpty())
            return left;
    }
    // An empty list means no save was caught, or fork failed; callers must assert on it, or their
    // checks would run over nothing.
    return {};
}

// Lets an expected list be written in a readable order although one of its names, such as that of
// an archived version, is known only at run time.
std::vector<std::string> sorted(std::vector<std::string> lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A snapshot without the lines of the given paths.
std::vector<std::string> without(std::vector<std::string> lines, const QStringList &paths)
{
    // The two spaces end the path within a snapshot line, so the whole path has to match: leaving
    // out "a.tmp" does not also drop the line of "a.tmp.bak".
    std::erase_if(lines, [&](const std::string &line) {
        return std::any_of(paths.begin(), paths.end(),
                           [&](const QString &path) { return line.starts_with(path.toStdString() + "  "); });
    });
    return lines;
}

} // namespace

using MeetingStoreStartup = StoreFixture;

TEST_F(MeetingStoreStartup, TemporaryFilesOfSavesKilledHalfwayAreRemovedAndNothingElse)
{
    const MeetingRepository library = repository();
    // The size matters: a small record could be written between two looks at the folder, and no
    // save would be caught.
    const Meeting meeting = fixtures::realisticMeeting(1600, 7); // a record of about a megabyte
    library.save(meeting);
    const QString folder = library.directory(meeting.id);
    const QString id = uuidText(meeting.id);
    QStringList left;
    // The names are given the meeting's folder in front, because `left` is later matched against
    // snapshot paths, which are relative to the library root.
    for (const QString &name : killedMidWrite([&] { library.save(meeting); }, folder))
        left.append(id + u'/' + name);
    // The same again for the copies kept in the history folder, which startup has to tidy as well
    // as the meeting folder itself.
    for (const QString &name : killedMidWrite([&] { library.archiveBeforeTranscription(meeting); },
                                              folder + QStringLiteral("/history")))
        left.append(id + QStringLiteral("/history/") + name);
    // One file from each of the two kinds of save. With fewer, the comparison below would pass
    // without having tested both places.
    ASSERT_EQ(left.size(), 2) << "no save was caught halfway";

    // Files that only look like the writer's stay, and so does what lies
    // behind links and outside meeting folders.
    const QString lookalike = QStringLiteral("/.meeting.json.0123456789abcdef.tmp");
    // Each name misses the writer's pattern in one way: capital hex digits, no leading dot, 8
    // digits instead of 16, and a further suffix after ".tmp".
    for (const char *name : {".meeting.json.0123456789ABCDEF.tmp", "meeting.json.0123456789abcdef.tmp",
                             ".meeting.json.01234567.tmp", ".meeting.json.0123456789abcdef.tmp.bak"})
        testfiles::writeFile(folder + u'/' + QString::fromLatin1(name), "the user's");
    testfiles::writeFile(root() + QStringLiteral("/notes") + lookalike, "not a meeting folder");
    const QString outside = temp.path() + QStringLiteral("/outside");
    testfiles::writeFile(outside + lookalike, "behind a link");
    // The link is named like a meeting folder, so its name alone would let the cleanup in; it has
    // to notice that this is a link.
    testfiles::makeLink(outside, root() + u'/' + uuidText(fixtures::fixedUuid(1)));
    // Here the link's own name fits the pattern exactly, yet it must stay too, along with the file
    // it points to.
    testfiles::makeLink(outside + lookalike, folder + QStringLiteral("/.system.wav.0123456789abcdef.tmp"));
    // Taken after the last file is in place and before the store opens, so any difference found
    // later is the work of startup.
    const auto before = testfiles::snapshot(root());
    const auto outsideBefore = testfiles::snapshot(outside);

    const auto store = open();
    EXPECT_EQ(testfiles::snapshot(root()), without(before, left));
    EXPECT_EQ(testfiles::snapshot(outside), outsideBefore);
    ASSERT_TRUE(store->meeting(meeting.id));
    // The killed saves were writing this same meeting, so whether the last one was completed or
    // not, the record must encode to the same bytes.
    EXPECT_EQ(MeetingRepository::encode(*store->meeting(meeting.id)), MeetingRepository::encode(meeting));
    EXPECT_EQ(library.history(meeting.id).unreadable, 0);
}

// A save caught halfway leaves its temporary file: even then nobody but the
// user could read it, though the usual umask lets everyone read new files.
TEST_F(MeetingStoreStartup, ASaveCaughtHalfwayWasNeverReadableByOthers)
{
    // Under this umask a file created with mode 0666 ends up 0644, so a writer relying on default
    // modes would fail the check below.
    const testfiles::UmaskScope umask(022);
    const MeetingRepository library = repository();
    const Meeting meeting = fixtures::realisticMeeting(1600, 7);
    library.save(meeting);
    const QString folder = library.directory(meeting.id);
    const QStringList left = killedMidWrite([&] { library.save(meeting); }, folder);
    ASSERT_FALSE(left.isEmpty()) << "no save was caught halfway";
    // The kill can fall at any point of the write, so 0600 has to hold while the file is being
    // filled, not just once the save is complete.
    for (const QString &name : left)
        EXPECT_EQ(testfiles::modeOf(folder + u'/' + name), 0600) << name.toStdString();
}

// A library written while it was not kept private (or opened up by hand) is
// the user's alone again once the application starts: its own folders and
// files, and nothing else, and nothing through a link.
TEST_F(MeetingStoreStartup, ALibraryOthersCouldReadIsMadeTheUsersAlone)
{
    const testfiles::UmaskScope umask(022);
    const MeetingRepository library = repository();
    const Meeting kept = saved(QStringLiteral("kept"), 2);
    const Meeting deleted = saved(QStringLiteral("deleted"), 1);
    library.archiveBeforeTranscription(kept);
    library.moveToDeleted(deleted.id, now);
    const QString folder = library.directory(kept.id);
    // The repository chooses the version's file name, so it is read back from disk, before
    // notes.txt joins it in the same folder.
    const QString version = QDir(folder + QStringLiteral("/history")).entryList(QDir::Files).value(0);
    for (const char *name : {"meeting.wav", "microphone.wav", "capture-diagnostics.json"})
        testfiles::writeFile(folder + u'/' + QString::fromLatin1(name), "audio");
    // The user's own things in and beside the library, and links to elsewhere.
    testfiles::writeFile(folder + QStringLiteral("/notes.txt"), "mine");
    testfiles::writeFile(folder + QStringLiteral("/history/notes.txt"), "mine");
    testfiles::writeFile(root() + QStringLiteral("/Photos/photo.jpg"), "mine");
    const QString outside = temp.path() + QStringLiteral("/outside");
    // These files carry names the library uses for its own, so nothing but the link in the path
    // marks them as foreign.
    testfiles::writeFile(outside + QStringLiteral("/meeting.json"), "elsewhere");
    testfiles::writeFile(outside + QStringLiteral("/system.wav"), "elsewhere");
    testfiles::makeLink(outside + QStringLiteral("/system.wav"), folder + QStringLiteral("/system.wav"));
    testfiles::makeLink(outside, root() + u'/' + uuidText(fixtures::fixedUuid(1)));
    // Opened up as a library written before was: every folder 0755, every file 0644.
    const QString places[] = {root(), library.deletedRoot()};
    for (const QString &place : places) {
        QDirIterator it(place, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        // The iterator yields what lies below `place` but not `place` itself, so that is added
        // first. It does not descend into linked folders unless asked to.
        std::vector<QString> paths{place};
        while (it.hasNext())
            paths.push_back(it.next());
        for (const QString &path : paths) {
            // chmod acts on a link's target, so links are skipped; otherwise the files outside
            // would be changed by the test's own setup.
            if (!QFileInfo(path).isSymLink())
                ::chmod(QFile::encodeName(path).constData(), QFileInfo(path).isDir() ? 0755 : 0644);
        }
    }
    const auto outsideBefore = testfiles::modes(outside);

    const auto store = open();
    const QString keptFolder = uuidText(kept.id);
    // Names decide: the record, the audio, the diagnostics and the archived version become 600,
    // while notes.txt beside them stays 644 and the Photos folder keeps 755. The two links have no
    // line in this list.
    EXPECT_EQ(testfiles::modes(root()),
              sorted({
                  ".  700",
                  "Photos  755",
                  "Photos/photo.jpg  644",
                  (keptFolder + QStringLiteral("  700")).toStdString(),
                  (keptFolder + QStringLiteral("/capture-diagnostics.json  600")).toStdString(),
                  (keptFolder + QStringLiteral("/history  700")).toStdString(),
                  (keptFolder + QStringLiteral("/history/") + version + QStringLiteral("  600")).toStdString(),
                  (keptFolder + QStringLiteral("/history/notes.txt  644")).toStdString(),
                  (keptFolder + QStringLiteral("/meeting.json  600")).toStdString(),
                  (keptFolder + QStringLiteral("/meeting.wav  600")).toStdString(),
                  (keptFolder + QStringLiteral("/microphone.wav  600")).toStdString(),
                  (keptFolder + QStringLiteral("/notes.txt  644")).toStdString(),
              }));
    const QString deletedFolder = uuidText(deleted.id);
    EXPECT_EQ(testfiles::modes(library.deletedRoot()),
              (std::vector<std::string>{
                  ".  700",
                  (deletedFolder + QStringLiteral("  700")).toStdString(),
                  (deletedFolder + QStringLiteral("/deleted.json  600")).toStdString(),
                  (deletedFolder + QStringLiteral("/meeting.json  600")).toStdString(),
              }));
    EXPECT_EQ(testfiles::modes(outside), outsideBefore);
    // The deleted meeting and the link named like a meeting folder are not counted, which leaves
    // "kept".
    EXPECT_EQ(store->meetings().size(), 1);
}

// An empty library is not a failure: the repository is there and no error is set, unlike when the
// library cannot be opened at all.
TEST_F(MeetingStoreStartup, AnEmptyLibraryOpensWithNothingSelected)
{
    const auto store = open();
    EXPECT_TRUE(store->meetings().isEmpty());
    EXPECT_FALSE(store->selectedID());
    EXPECT_TRUE(store->librarySelection().isEmpty());
    EXPECT_FALSE(store->error());
    EXPECT_TRUE(store->deletedMeetings().isEmpty());
    EXPECT_TRUE(store->repository().has_value());
}

// The older meeting is saved first, so neither the order nor the selection can come from the order
// of saving; 200 comes before 100 in the list.
TEST_F(MeetingStoreStartup, SelectsTheNewestMeeting)
{
    saved(QStringLiteral("old"), 100);
    const Meeting newest = saved(QStringLiteral("new"), 200);
    const auto store = open();
    EXPECT_EQ(titles(*store), (QStringList{QStringLiteral("new"), QStringLiteral("old")}));
    EXPECT_EQ(store->selectedID(), newest.id);
    EXPECT_EQ(store->librarySelection(), QSet<QUuid>{newest.id});
}

TEST_F(MeetingStoreStartup, EveryInProgressStatusBecomesInterruptedAndIsSaved)
{
    QList<QUuid> ids;
    for (qsizetype i = 0; i < MeetingStatus::inProgress.size(); ++i)
        ids.append(saved(QStringLiteral("m%1").arg(i), 100.0 + static_cast<double>(i), MeetingStatus::inProgress[i]).id);
    // The control: a status that is not in progress must come through startup unchanged.
    const Meeting idle = saved(QStringLiteral("idle"), 50, MeetingStatus::savedLive);

    const auto store = open();
    for (const QUuid &id : ids) {
        // Compared with the literal text, so a change to the constant's wording shows up here; the
        // line below then checks that the record on disk was rewritten too.
        EXPECT_EQ(store->meeting(id)->status, QStringLiteral("Interrupted \u00B7 check saved audio and retry"));
        EXPECT_EQ(onDisk(id).status, MeetingStatus::interrupted);
    }
    EXPECT_EQ(store->meeting(idle.id)->status, MeetingStatus::savedLive);
    EXPECT_FALSE(store->error());
    // The loop above adapts to whatever the list holds, so a status dropped from it would go
    // unnoticed without this count.
    EXPECT_EQ(MeetingStatus::inProgress.size(), 7);
}

// The audio file name decides which files are repaired: "meeting.wav" brings in microphone.wav and
// system.wav as well, "microphone.wav" stands for itself alone, and "imported.wav" is left as it
// is. The four meetings cover these cases and a file beyond repair.
TEST_F(MeetingStoreStartup, InterruptedAudioIsRepairedByItsFileNameAndMissingFilesAreReported)
{
    Meeting meetingAudio(QStringLiteral("Call"));
    meetingAudio.status = MeetingStatus::finishingTranscript;
    meetingAudio.audioFilename = QStringLiteral("meeting.wav");
    repository().save(meetingAudio);
    const QString callFolder = repository().directory(meetingAudio.id);
    writeStaleWav(callFolder + QStringLiteral("/meeting.wav"), 3200);
    writeStaleWav(callFolder + QStringLiteral("/microphone.wav"), 1600);
    // "system.wav" is missing.

    Meeting micOnly(QStringLiteral("Solo"));
    micOnly.status = MeetingStatus::recordingLive;
    micOnly.audioFilename = QStringLiteral("microphone.wav");
    repository().save(micOnly);
    const QString soloFolder = repository().directory(micOnly.id);
    writeStaleWav(soloFolder + QStringLiteral("/microphone.wav"), 800);
    writeStaleWav(soloFolder + QStringLiteral("/system.wav"), 800); // not this meeting's kind: left alone

    // An imported file is not rewritten even though its lengths are stale: its data size is still
    // 0 afterwards, and the error does not mention it.
    Meeting imported(QStringLiteral("Import"));
    imported.status = MeetingStatus::transcribing;
    imported.audioFilename = QStringLiteral("imported.wav");
    repository().save(imported);
    writeStaleWav(repository().directory(imported.id) + QStringLiteral("/imported.wav"), 800);

    Meeting damaged(QStringLiteral("Damaged"));
    damaged.status = MeetingStatus::captureIncomplete;
    damaged.audioFilename = QStringLiteral("microphone.wav");
    repository().save(damaged);
    // Longer than a header, so being too short cannot be the reason the repair fails.
    testfiles::writeFile(repository().directory(damaged.id) + QStringLiteral("/microphone.wav"),
                         QByteArray("not a wave file at all, longer than a header of forty-four bytes"));

    const auto store = open();
    EXPECT_EQ(dataLength(callFolder + QStringLiteral("/meeting.wav")), 3200u);
    EXPECT_EQ(dataLength(callFolder + QStringLiteral("/microphone.wav")), 1600u);
    EXPECT_EQ(dataLength(soloFolder + QStringLiteral("/microphone.wav")), 800u);
    EXPECT_EQ(dataLength(soloFolder + QStringLiteral("/system.wav")), 0u);
    EXPECT_EQ(dataLength(repository().directory(imported.id) + QStringLiteral("/imported.wav")), 0u);
    // The status changes whether or not the audio could be repaired.
    for (const Meeting &m : {meetingAudio, micOnly, imported, damaged})
        EXPECT_EQ(store->meeting(m.id)->status, MeetingStatus::interrupted) << m.title.toStdString();

    ASSERT_TRUE(store->error());
    const QString prefix =
        QStringLiteral("Some interrupted audio could not be repaired automatically. Existing files were preserved: ");
    ASSERT_TRUE(store->error()->startsWith(prefix)) << store->error()->toStdString();
    // The entries are split and sorted because the order in which meetings are handled is not part
    // of what is promised. A missing file is reported as "missing" and its name, a damaged one by
    // its name alone.
    QStringList lines = store->error()->mid(prefix.size()).split(QStringLiteral("; "));
    lines.sort();
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Call: missing system.wav"), QStringLiteral("Damaged: microphone.wav")}));
}

TEST_F(MeetingStoreStartup, UnreadableRecordsAreCountedAndKept)
{
    saved(QStringLiteral("good"), 100);
    // Two ways to be unreadable: valid JSON without the needed fields, and JSON cut off in the
    // middle. Both folders count although their names are not ids.
    testfiles::writeFile(root() + QStringLiteral("/broken-1/meeting.json"), "{}");
    testfiles::writeFile(root() + QStringLiteral("/broken-2/meeting.json"), "{\"id\":");
    Meeting interrupted(QStringLiteral("Call"));
    interrupted.status = MeetingStatus::recordingOffline;
    interrupted.audioFilename = QStringLiteral("microphone.wav");
    repository().save(interrupted);

    const auto store = open();
    EXPECT_EQ(store->meetings().size(), 2);
    // Both problems share one message, unreadable records first and audio second, separated by a
    // line break, so neither hides the other.
    EXPECT_EQ(*store->error(),
              QStringLiteral("2 meeting record(s) could not be read. Their files have been preserved in meeting storage.\n"
                             "Some interrupted audio could not be repaired automatically. Existing files were "
                             "preserved: Call: missing microphone.wav"));
    EXPECT_EQ(FileSystem::readFile(root() + QStringLiteral("/broken-1/meeting.json")), QByteArray("{}"));
    EXPECT_TRUE(QFileInfo::exists(root() + QStringLiteral("/broken-2/meeting.json")));
}

// The library root lies inside the fixture's temporary folder, and the connector files and deleted
// meetings are expected as its siblings there, not inside the root.
TEST_F(MeetingStoreStartup, AStorageRootKeepsConnectorFilesAndDeletedMeetingsBesideIt)
{
    const Meeting meeting = saved(QStringLiteral("m"), 1);
    const auto store = open();
    EXPECT_EQ(store->repository()->root(), root());
    EXPECT_EQ(store->connections().folder(), temp.path() + QStringLiteral("/connections"));
    EXPECT_TRUE(QFileInfo(temp.path() + QStringLiteral("/connections")).isDir());
    EXPECT_FALSE(store->connections().error());
    store->deleteMeetings({meeting.id}, nullptr);
    // Deleting through the store moves the meeting's folder here under the same id instead of
    // erasing it.
    EXPECT_TRUE(QFileInfo(temp.path() + QStringLiteral("/deleted-meetings/") + uuidText(meeting.id)).isDir());
}

TEST_F(MeetingStoreStartup, WithoutAStorageRootTheLibraryIsInTheUsersDataFolder)
{
    const MeetingStore store(MeetingStore::Options{});
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    ASSERT_TRUE(store.repository());
    EXPECT_EQ(store.repository()->root(), data + QStringLiteral("/Vellora/meetings"));
    EXPECT_EQ(store.connections().folder(), data + QStringLiteral("/Vellora"));
    // Both the library and the connector files lie under this one folder, so removing it clears
    // everything the store made here.
    QDir(data + QStringLiteral("/Vellora")).removeRecursively();
}

TEST_F(MeetingStoreStartup, ExpiredDeletedMeetingsAreErasedAndTheRestListed)
{
    const MeetingRepository library = repository();
    const Meeting expired = saved(QStringLiteral("expired"), 1);
    const Meeting recent = saved(QStringLiteral("recent"), 2);
    // The limit is tested to the second: a meeting deleted exactly deletedRetention seconds ago is
    // erased, while the next one, a second younger, is still listed.
    library.moveToDeleted(expired.id, now.addingSeconds(-MeetingRepository::deletedRetention));
    library.moveToDeleted(recent.id, now.addingSeconds(-MeetingRepository::deletedRetention + 1));

    const auto store = open();
    ASSERT_EQ(store->deletedMeetings().size(), 1);
    EXPECT_EQ(store->deletedMeetings()[0].id(), recent.id);
    EXPECT_FALSE(QFileInfo::exists(library.deletedDirectory(expired.id)));
}

// The program starts reading the library before it makes the store; the
// store takes that reading instead of reading again, when it is of the
// library the store opens.
TEST_F(MeetingStoreStartup, TakesTheReadingTheProgramStartedOfItsOwnLibrary)
{
    const Meeting kept = saved(QStringLiteral("kept"), 100);
    const Meeting gone = saved(QStringLiteral("gone since"), 200);
    const QString abandoned = repository().directory(kept.id) + QStringLiteral("/.meeting.json.0123456789abcdef.tmp");

    struct Case {
        const char *name;
        QString readingOf;
        QStringList titles;
    };
    // The titles reveal which reading was used. "gone since" is deleted after the early reading,
    // so a store that lists it took that reading, and one that lists just "kept" read the disk
    // itself. The second case requires folders to be compared, not the spelling of their paths.
    const Case cases[] = {
        {"the store's library", root(), {QStringLiteral("gone since"), QStringLiteral("kept")}},
        {"the same folder spelt otherwise", root() + QStringLiteral("/./"),
         {QStringLiteral("gone since"), QStringLiteral("kept")}},
        {"another library", temp.path() + QStringLiteral("/other"), {QStringLiteral("kept")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each round undoes the one before: the meeting was removed, the temporary file tidied
        // away and the root made private, so all three are set up again.
        repository().save(gone);
        testfiles::writeFile(abandoned, "half a save");
        ASSERT_EQ(::chmod(QFile::encodeName(root()).constData(), 0755), 0);
        const std::shared_ptr<LibraryOpening> opening = LibraryOpening::start(c.readingOf);
        // The reading has to be complete before the meeting is removed, or it might miss the
        // meeting and the cases could not be told apart.
        opening->wait();
        // Changed after the reading: only a store that reads again sees it.
        ASSERT_TRUE(QDir(repository().directory(gone.id)).removeRecursively());
        MeetingStore::Options options;
        options.storageRoot = root();
        options.opening = opening;
        MeetingStore store(std::move(options));
        EXPECT_EQ(titles(store), c.titles);
        EXPECT_FALSE(store.error());
        // Tidied either way.
        EXPECT_FALSE(QFile::exists(abandoned));
        // The root was opened up to 0755 above; the result is empty only if reading is now denied
        // to both group and others.
        EXPECT_EQ(QFileInfo(root()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                  QFileDevice::Permissions());
    }
}

TEST_F(MeetingStoreStartup, ALibraryThatCannotBeOpenedLeavesAnEmptyStoreThatSaysWhy)
{
    // A plain file stands where a parent folder would be needed, so creating the library fails
    // whatever rights the user has.
    testfiles::writeFile(temp.path() + QStringLiteral("/file"), "not a folder");
    MeetingStore::Options options;
    options.storageRoot = temp.path() + QStringLiteral("/file/library");
    // The constructor must not throw here: the failure is kept in error(), and the store can still
    // be asked for its meetings and selection.
    MeetingStore store(std::move(options));
    ASSERT_TRUE(store.error());
    EXPECT_TRUE(store.error()->startsWith(QStringLiteral("Could not open meeting storage: Could not create "))) << store.error()->toStdString();
    EXPECT_FALSE(store.repository());
    EXPECT_TRUE(store.meetings().isEmpty());
    EXPECT_FALSE(store.selectedID());
    // Written as try and catch so that the message can be checked as well as the type. FAIL ends
    // the test if create returns normally.
    try {
        store.create(QStringLiteral("x"));
        FAIL() << "created a meeting without a library";
    } catch (const Failure &failure) {
        EXPECT_EQ(failure.message(), QStringLiteral("Meeting storage is unavailable"));
    }
}
