/*
 * Exercises the file operations against real temporary folders: atomic writing, reading, listing,
 * link-aware status, moving, removing and sweeping up leftovers. Failures arrive as FileFailure,
 * which carries the operation, the path and the errno value, and the tests check these where
 * callers could tell cases apart. Many tests follow one pattern: build a tree with the testfiles
 * helpers, run an operation, then confirm both what changed and what had to stay. Symbolic links
 * get special attention, because following one could touch data outside the tree.
 */
#include "files/FileFailure.h"
#include "files/FileSystem.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <sys/stat.h>

using namespace kolvi;

TEST(FileSystem, AtomicWriteReplacesTheFileAndLeavesNothingBehind)
{
    // QTemporaryDir deletes its folder when it goes out of scope, so each test starts from an
    // empty one and cleans up even after a failed assertion.
    QTemporaryDir temp;
    const QString path = temp.path() + QStringLiteral("/record.json");
    FileSystem::writeAtomically(path, "first");
    FileSystem::writeAtomically(path, "second, longer");
    EXPECT_EQ(FileSystem::readFile(path), QByteArray("second, longer"));
    // Temporary files start with a dot, so without QDir::Hidden a leftover would go unnoticed.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("record.json")});
}

TEST(FileSystem, AtomicWriteKeepsTheFilesPermissions)
{
    QTemporaryDir temp;
    const QString path = temp.path() + QStringLiteral("/private.json");
    FileSystem::writeAtomically(path, "one");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    // The write puts a new file in place by renaming, so the mode survives only if it is carried
    // over from the old one. The permissions were narrowed after the first write for that reason.
    FileSystem::writeAtomically(path, "two");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask strips the file type bits that st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(FileSystem, AFailedAtomicWriteReportsItAndLeavesNoTemporaryFile)
{
    QTemporaryDir temp;
    // A folder stands where the file should go, so the final rename fails.
    const QString path = temp.path() + QStringLiteral("/meeting.json");
    // The folder has something inside, so it cannot be replaced as an empty one might be.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));
    try {
        FileSystem::writeAtomically(path, "data");
        // FAIL() returns from the test and throws nothing, so the handler below cannot mistake it
        // for the expected failure.
        FAIL() << "write over a folder succeeded";
    } catch (const FileFailure &failure) {
        EXPECT_EQ(failure.operation(), FileFailure::Operation::Write);
        // The failure names the requested file, not the temporary one that the writer was working
        // on.
        EXPECT_EQ(failure.path(), path);
        EXPECT_TRUE(failure.message().startsWith(QStringLiteral("Could not write \u201C") + path + u'\u201D'))
            << failure.what();
    }
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("meeting.json")});

    // A missing parent folder is an error; the writer does not create it.
    EXPECT_THROW(FileSystem::writeAtomically(temp.path() + QStringLiteral("/missing/file.json"), "x"), FileFailure);
}

TEST(FileSystem, ReadRefusesWhatIsNotARegularFile)
{
    QTemporaryDir temp;
    try {
        FileSystem::readFile(temp.path());
        FAIL() << "read a folder";
    } catch (const FileFailure &failure) {
        // Linux lets a folder be opened for reading, so the refusal must not depend on open
        // failing.
        EXPECT_EQ(failure.errorNumber(), EISDIR);
    }
    EXPECT_THROW(FileSystem::readFile(temp.path() + QStringLiteral("/absent")), FileFailure);
    // This device never reaches an end of file. Reading until the end would not return, so the
    // file type has to be checked first.
    EXPECT_THROW(FileSystem::readFile(QStringLiteral("/dev/zero")), FileFailure);
}

TEST(FileSystem, ReadLeavesTheRequestedPaddingAfterTheBytes)
{
    QTemporaryDir temp;
    const QString path = temp.path() + QStringLiteral("/f");
    FileSystem::writeAtomically(path, "abc");
    std::vector<char> buffer;
    // The return value counts the file's bytes alone. The buffer is larger: 3 bytes plus at least
    // 64 of padding, so its size must not be used as the length of the content.
    EXPECT_EQ(FileSystem::readFile(path, buffer, 64), 3u);
    EXPECT_GE(buffer.size(), 3u + 64u);
    EXPECT_EQ(std::string(buffer.data(), 3), "abc");
    FileSystem::writeAtomically(path, "");
    // The buffer still has its earlier size and content, so only the returned 0 tells that the
    // file is empty.
    EXPECT_EQ(FileSystem::readFile(path, buffer, 64), 0u);
}

TEST(FileSystem, EntryNamesAreSortedAndIncludeHiddenOnes)
{
    QTemporaryDir temp;
    for (const char *name : {"b", ".hidden", "A", "a"})
        FileSystem::writeAtomically(temp.path() + u'/' + QString::fromLatin1(name), "x");
    // The order follows character codes: the dot (0x2E) comes before "A" (0x41), and "A" before
    // "a" (0x61). A locale-aware sort could place these differently.
    EXPECT_EQ(FileSystem::entryNames(temp.path()),
              (QStringList{QStringLiteral(".hidden"), QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_THROW(FileSystem::entryNames(temp.path() + QStringLiteral("/absent")), FileFailure);
}

TEST(FileSystem, LinkStatusLooksAtTheLinkItself)
{
    using Kind = FileSystem::EntryStatus::Kind;
    QTemporaryDir temp;
    const QString file = temp.path() + QStringLiteral("/file");
    const QString folder = temp.path() + QStringLiteral("/folder");
    const QString link = temp.path() + QStringLiteral("/link");
    testfiles::writeFile(file, "x");
    // 0.75 is exact in binary, so the time can be compared below without a tolerance, and it shows
    // that fractions of a second are kept.
    testfiles::setModificationTime(file, 1'700'000'000.75);
    ASSERT_TRUE(QDir().mkpath(folder));
    testfiles::makeLink(folder, link);

    EXPECT_EQ(FileSystem::linkStatus(file).kind, Kind::RegularFile);
    EXPECT_EQ(FileSystem::linkStatus(file).modified, Timestamp::fromUnixSeconds(1'700'000'000.75));
    EXPECT_EQ(FileSystem::linkStatus(folder).kind, Kind::Directory);
    // The link leads to a folder, so a status call that followed it would answer Directory.
    EXPECT_EQ(FileSystem::linkStatus(link).kind, Kind::SymbolicLink);
    EXPECT_EQ(FileSystem::linkStatus(QStringLiteral("/dev/null")).kind, Kind::Other);
    EXPECT_EQ(FileSystem::linkStatus(temp.path() + QStringLiteral("/absent")).kind, Kind::Missing);
    // A path that continues below a regular file fails with a different errno than an absent name,
    // yet both count as Missing and neither throws.
    EXPECT_EQ(FileSystem::linkStatus(file + QStringLiteral("/below-a-file")).kind, Kind::Missing);

    // Reading refuses the link rather than following it.
    testfiles::makeLink(file, temp.path() + QStringLiteral("/file-link"));
    EXPECT_EQ(FileSystem::readFileNotFollowingLinks(file), QByteArray("x"));
    try {
        FileSystem::readFileNotFollowingLinks(temp.path() + QStringLiteral("/file-link"));
        FAIL() << "followed a link";
    } catch (const FileFailure &failure) {
        // ELOOP is what open(2) reports when O_NOFOLLOW meets a symbolic link as the last part of
        // the path.
        EXPECT_EQ(failure.errorNumber(), ELOOP);
    }
}

TEST(FileSystem, MoveRenamesWithoutReplacingAnything)
{
    QTemporaryDir temp;
    const QString from = temp.path() + QStringLiteral("/from");
    const QString to = temp.path() + QStringLiteral("/to");
    // The helper creates the missing parent, so this line makes the folder "from" as well.
    testfiles::writeFile(from + QStringLiteral("/inside"), "data");
    FileSystem::move(from, to);
    EXPECT_EQ(FileSystem::readFile(to + QStringLiteral("/inside")), QByteArray("data"));
    EXPECT_FALSE(QFileInfo::exists(from));

    // rename(2) alone would replace an empty folder.
    ASSERT_TRUE(QDir().mkpath(from));
    // Taken after the empty folder is made, so the comparison further down proves that the refused
    // move left both folders as they were.
    const auto before = testfiles::snapshot(temp.path());
    try {
        FileSystem::move(to, from);
        FAIL() << "replaced a folder";
    } catch (const FileFailure &failure) {
        EXPECT_EQ(failure.operation(), FileFailure::Operation::Move);
        EXPECT_EQ(failure.errorNumber(), EEXIST);
    }
    EXPECT_EQ(testfiles::snapshot(temp.path()), before);
    EXPECT_THROW(FileSystem::move(temp.path() + QStringLiteral("/absent"), temp.path() + QStringLiteral("/x")),
                 FileFailure);
}

TEST(FileSystem, MoveToAnotherFileSystemFailsInsteadOfCopying)
{
    QTemporaryDir temp;
    // /dev/shm is usually a memory file system on Linux and so a different device from the
    // temporary folder. Where it is missing or is the same device, the test is skipped and does
    // not fail.
    QTemporaryDir otherDevice(QStringLiteral("/dev/shm/kolvi-test-XXXXXX"));
    if (!otherDevice.isValid() || !testfiles::onDifferentFileSystems(temp.path(), otherDevice.path()))
        GTEST_SKIP() << "no second file system to move to";

    const QString from = temp.path() + QStringLiteral("/meeting");
    testfiles::writeFile(from + QStringLiteral("/meeting.json"), "{}");
    try {
        FileSystem::move(from, otherDevice.path() + QStringLiteral("/meeting"));
        FAIL() << "moved across file systems";
    } catch (const FileFailure &failure) {
        // rename(2) reports EXDEV across file systems. The move passes it on, so a caller that
        // wants a copy has to make one itself.
        EXPECT_EQ(failure.errorNumber(), EXDEV);
    }
    // The source must be intact and the destination empty: no partial copy may be left on either
    // side.
    EXPECT_EQ(FileSystem::readFile(from + QStringLiteral("/meeting.json")), QByteArray("{}"));
    EXPECT_TRUE(FileSystem::entryNames(otherDevice.path()).isEmpty());
}

TEST(FileSystem, RemoveTreeRemovesLinksButNeverWhatTheyPointTo)
{
    QTemporaryDir temp;
    // The links under "tree" and the one beside it lead here. If removal followed any of them, the
    // recording would be gone at the final read.
    const QString outside = temp.path() + QStringLiteral("/outside");
    testfiles::writeFile(outside + QStringLiteral("/precious.wav"), "audio");
    const QString tree = temp.path() + QStringLiteral("/tree");
    testfiles::writeFile(tree + QStringLiteral("/sub/file"), "x");
    testfiles::makeLink(outside, tree + QStringLiteral("/sub/link-to-folder"));
    testfiles::makeLink(outside + QStringLiteral("/precious.wav"), tree + QStringLiteral("/link-to-file"));
    const QString topLink = temp.path() + QStringLiteral("/top-link");
    testfiles::makeLink(outside, topLink);

    // Here the link is the argument itself, not an entry found on the way down; it too is removed
    // as a link.
    FileSystem::removeTree(topLink);
    EXPECT_EQ(FileSystem::linkStatus(topLink).kind, FileSystem::EntryStatus::Kind::Missing);
    FileSystem::removeTree(tree);
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_EQ(FileSystem::readFile(outside + QStringLiteral("/precious.wav")), QByteArray("audio"));
    EXPECT_NO_THROW(FileSystem::removeTree(tree)); // nothing there is fine
}

TEST(FileSystem, FoldersMadeForAFailedOperationAreTakenBackOnlyWhileEmptyAndNeverThroughALink)
{
    QTemporaryDir temp;
    const QString a = temp.path() + QStringLiteral("/a");
    // The trailing slash adds no entry. The result lists just the folders this call created,
    // outermost first, so that removeCreatedDirectories can undo precisely those.
    const QStringList made = FileSystem::createDirectories(a + QStringLiteral("/b/c/"));
    EXPECT_EQ(made, (QStringList{a, a + QStringLiteral("/b"), a + QStringLiteral("/b/c")}));
    // An empty result matters to the undo: folders that existed before the call must not be handed
    // to it.
    EXPECT_TRUE(FileSystem::createDirectories(a + QStringLiteral("/b")).isEmpty()); // there already
    testfiles::writeFile(temp.path() + QStringLiteral("/file"), "x");
    EXPECT_THROW(FileSystem::createDirectories(temp.path() + QStringLiteral("/file/d")), FileFailure);

    // Something was put into the middle folder meanwhile: it and its parent stay.
    testfiles::writeFile(a + QStringLiteral("/b/note"), "x");
    // The list runs from the outside in, but removal has to start at the innermost folder. "c" is
    // empty and goes, "b" holds the note and stays, and "a" stays because it holds "b".
    FileSystem::removeCreatedDirectories(made);
    EXPECT_FALSE(QFileInfo::exists(a + QStringLiteral("/b/c")));
    EXPECT_EQ(FileSystem::readFile(a + QStringLiteral("/b/note")), QByteArray("x"));

    // A link that took a made folder's place is not followed: the link and
    // the empty folder it leads to stay.
    const QString elsewhere = temp.path() + QStringLiteral("/elsewhere");
    const QStringList x = FileSystem::createDirectories(temp.path() + QStringLiteral("/x"));
    ASSERT_EQ(x.size(), 1);
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // Swaps the created folder for a link under the same path, so the recorded list now names
    // something this code did not make.
    ASSERT_TRUE(QDir().rmdir(x.first()));
    testfiles::makeLink(elsewhere, x.first());
    FileSystem::removeCreatedDirectories(x);
    EXPECT_EQ(FileSystem::linkStatus(x.first()).kind, FileSystem::EntryStatus::Kind::SymbolicLink);
    EXPECT_TRUE(QFileInfo(elsewhere).isDir());
}

// A writer stopped between creating its temporary file and renaming it
// leaves "." + name + "." + 16 lower-case hexadecimal digits + ".tmp". Only
// regular files of exactly that form go; the sweep follows no link.
TEST(FileSystem, AbandonedTemporaryFilesAreRemovedAndNothingElse)
{
    QTemporaryDir temp;
    const QString folder = temp.path() + QStringLiteral("/meeting");
    const QString outside = temp.path() + QStringLiteral("/outside");
    const QString exact = QStringLiteral(".meeting.json.0123456789abcdef.tmp");
    // Paths are relative to the temporary folder, to match the start of the snapshot lines
    // compared below. The first name comes from temporaryPathFor itself, so the test fails if the
    // names the writer generates and the form the sweep accepts drift apart. The last one lies in
    // the history subfolder, which is swept only on request.
    const QStringList abandoned{
        QStringLiteral("meeting/") + QFileInfo(FileSystem::temporaryPathFor(folder + QStringLiteral("/meeting.json"))).fileName(),
        QStringLiteral("meeting/") + exact,
        QStringLiteral("meeting/.capture-diagnostics.json.fedcba9876543210.tmp"),
        QStringLiteral("meeting/history/.0C2F0C4A-D6A4-4C8F-8A4E-6B8E1B7A9F10.json.0000000000000000.tmp"),
    };
    for (const QString &path : abandoned)
        testfiles::writeFile(temp.path() + u'/' + path, "partial");
    // Near misses of the accepted form. They are real files in the swept folder, so a looser
    // pattern would delete one and change the snapshot.
    for (const char *name : {
             "meeting.json",
             "meeting.json.0123456789abcdef.tmp",    // not hidden
             ".meeting.json.0123456789ABCDEF.tmp",   // upper-case digits
             ".meeting.json.0123456789abcde.tmp",    // 15 digits
             ".meeting.json.0123456789abcdef0.tmp",  // 17 digits
             ".meeting.json.0123456789abcdeg.tmp",   // not hexadecimal
             ".meeting.json-0123456789abcdef.tmp",   // no dot before the digits
             ".meeting.json.0123456789abcdef.tmp~",  // another ending
             ".meeting.json.0123456789abcdef.TMP",
             "..0123456789abcdef.tmp",               // no target name
             ".0123456789abcdef.tmp",
         })
        testfiles::writeFile(folder + u'/' + QString::fromLatin1(name), "kept");
    // Named exactly like a temporary file but not a regular file.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/.folder.0123456789abcdef.tmp")));
    // A regular file with a matching name, reachable from the swept folders only through links:
    // one to the file, one posing as the history subfolder, and one posing as the swept folder
    // itself. Its survival shows that none of them was followed.
    testfiles::writeFile(outside + u'/' + exact, "behind a link");
    testfiles::makeLink(outside + u'/' + exact, folder + QStringLiteral("/.link.0123456789abcdef.tmp"));
    // A subfolder that was not asked for, and folders reached through links.
    testfiles::writeFile(folder + QStringLiteral("/notes/") + exact, "kept");
    const QString linkedHistory = temp.path() + QStringLiteral("/linked-history");
    ASSERT_TRUE(QDir().mkpath(linkedHistory));
    testfiles::makeLink(outside, linkedHistory + QStringLiteral("/history"));
    const QString linkedFolder = temp.path() + QStringLiteral("/linked-folder");
    testfiles::makeLink(outside, linkedFolder);
    // Must come after the whole setup and before the first sweep, since the expected result is
    // derived from it.
    const auto before = testfiles::snapshot(temp.path());

    // The second argument names the subfolders to sweep besides the folder itself. "notes" is not
    // in it, so the matching file there stays.
    for (const QString &swept : {folder, linkedHistory, linkedFolder})
        FileSystem::removeAbandonedTemporaryFiles(swept, {QStringLiteral("history")});
    // A folder that does not exist is accepted without an exception.
    FileSystem::removeAbandonedTemporaryFiles(temp.path() + QStringLiteral("/absent"));

    std::vector<std::string> expected = before;
    // The expected state is the earlier snapshot minus the abandoned files. The two spaces end the
    // path in a snapshot line; without them the entry ending in ".tmp" would also match the one
    // ending in ".tmp~" and drop it from the expectation.
    std::erase_if(expected, [&](const std::string &line) {
        return std::any_of(abandoned.begin(), abandoned.end(),
                           [&](const QString &path) { return line.starts_with(path.toStdString() + "  "); });
    });
    EXPECT_EQ(testfiles::snapshot(temp.path()), expected);
    // Guards the filter above: had a path matched no line, or more than one, the count would not
    // fall by exactly four. Otherwise a filter that matched nothing and a sweep that removed
    // nothing would agree.
    EXPECT_EQ(expected.size(), before.size() - static_cast<std::size_t>(abandoned.size()));
}
