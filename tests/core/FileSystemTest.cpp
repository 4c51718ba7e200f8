/*
 * Checks how the file helpers write, read and list, on real files in a fresh temporary folder for
 * each test. An atomic write goes through a temporary file and a rename, so the tests look at the
 * folder's whole listing as well as the file's bytes. Refusals are expected as FileFailure, whose
 * fields must tell which path, operation or error number was involved.
 */
#include "FileFailure.h"
#include "FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>

using namespace kolvi;

TEST(FileSystem, AtomicWriteReplacesTheFileAndLeavesNothingBehind)
{
    QTemporaryDir temp;
    const QString path = temp.path() + QStringLiteral("/record.json");
    FileSystem::writeAtomically(path, "first");
    FileSystem::writeAtomically(path, "second, longer");
    EXPECT_EQ(FileSystem::readFile(path), QByteArray("second, longer"));
    // Hidden entries are listed too, since a leftover temporary file could have a dotted name.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("record.json")});
}

TEST(FileSystem, AtomicWriteKeepsTheFilesPermissions)
{
    QTemporaryDir temp;
    const QString path = temp.path() + QStringLiteral("/private.json");
    FileSystem::writeAtomically(path, "one");
    // The next write puts a new file in place of this one, so the mode survives only if it is
    // carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    FileSystem::writeAtomically(path, "two");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(FileSystem, AFailedAtomicWriteReportsItAndLeavesNoTemporaryFile)
{
    QTemporaryDir temp;
    // A folder stands where the file should go, so the final rename fails.
    const QString path = temp.path() + QStringLiteral("/meeting.json");
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));
    try {
        FileSystem::writeAtomically(path, "data");
        FAIL() << "write over a folder succeeded";
    } catch (const FileFailure &failure) {
        EXPECT_EQ(failure.operation(), FileFailure::Operation::Write);
        // The failure names the path the caller asked for, not the temporary one.
        EXPECT_EQ(failure.path(), path);
        EXPECT_TRUE(failure.message().startsWith(QStringLiteral("Could not write \u201C") + path + u'\u201D'))
            << failure.what();
    }
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("meeting.json")});

    EXPECT_THROW(FileSystem::writeAtomically(temp.path() + QStringLiteral("/missing/file.json"), "x"), FileFailure);
}

TEST(FileSystem, ReadRefusesWhatIsNotARegularFile)
{
    QTemporaryDir temp;
    try {
        FileSystem::readFile(temp.path());
        FAIL() << "read a folder";
    } catch (const FileFailure &failure) {
        EXPECT_EQ(failure.errorNumber(), EISDIR);
    }
    EXPECT_THROW(FileSystem::readFile(temp.path() + QStringLiteral("/absent")), FileFailure);
    // A device that never runs out: reading to its end would not return, so it has to be refused
    // up front.
    EXPECT_THROW(FileSystem::readFile(QStringLiteral("/dev/zero")), FileFailure);
}

TEST(FileSystem, ReadLeavesTheRequestedPaddingAfterTheBytes)
{
    QTemporaryDir temp;
    const QString path = temp.path() + QStringLiteral("/f");
    FileSystem::writeAtomically(path, "abc");
    std::vector<char> buffer;
    EXPECT_EQ(FileSystem::readFile(path, buffer, 64), 3u);
    EXPECT_GE(buffer.size(), 3u + 64u);
    EXPECT_EQ(std::string(buffer.data(), 3), "abc");
    FileSystem::writeAtomically(path, "");
    // The buffer is reused from the read above, so the returned count, not the buffer, tells that
    // the file is empty.
    EXPECT_EQ(FileSystem::readFile(path, buffer, 64), 0u);
}

TEST(FileSystem, EntryNamesAreSortedAndIncludeHiddenOnes)
{
    QTemporaryDir temp;
    for (const char *name : {"b", ".hidden", "A", "a"})
        FileSystem::writeAtomically(temp.path() + u'/' + QString::fromLatin1(name), "x");
    // Order is by character code, not by locale: '.' is 46, 'A' 65, 'a' 97 and 'b' 98.
    EXPECT_EQ(FileSystem::entryNames(temp.path()),
              (QStringList{QStringLiteral(".hidden"), QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_THROW(FileSystem::entryNames(temp.path() + QStringLiteral("/absent")), FileFailure);
}
