#include "audio/DurableWAV.h"
#include "audio/WavFailure.h"
#include "AudioFixtures.h"
#include "files/FileFailure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kolvi;
using kolvi::fixtures::u16;
using kolvi::fixtures::u32;

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The first 44 bytes only, for files too large to read.
QByteArray head(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(44);
}

void overwrite(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}


void setU32(QByteArray &bytes, int at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The recorder's header written out field by field.
QByteArray expectedHeader(std::uint32_t dataBytes)
{
    QByteArray h(44, '\0');
    h.replace(0, 4, "RIFF");
    setU32(h, 4, dataBytes + 36);
    h.replace(8, 8, "WAVEfmt ");
    setU32(h, 16, 16);
    h[20] = 1;                 // integer PCM
    h[22] = 1;                 // one channel
    setU32(h, 24, 16000);      // frames per second
    setU32(h, 28, 32000);      // bytes per second
    h[32] = 2;                 // block align
    h[34] = 16;                // bits per sample
    h.replace(36, 4, "data");
    setU32(h, 40, dataBytes);
    return h;
}

// `count` bytes of a recognisable, position-dependent pattern.
QByteArray pattern(int count, int seed)
{
    QByteArray bytes(count, '\0');
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<char>((i * 7 + seed * 13) & 0xFF);
    return bytes;
}

struct DurableWavRepair : ::testing::Test {
    QTemporaryDir temp;
    QString path = temp.path() + QStringLiteral("/meeting.wav");
};

} // namespace

TEST(DurableWav, ANewFileClosedAtOnceHoldsOnlyTheHeader)
{
    QTemporaryDir temp;
    const QString path = temp.path() + QStringLiteral("/microphone.wav");
    DurableWAV writer(path);
    writer.close();
    const QByteArray file = contents(path);
    ASSERT_EQ(file.size(), 44);
    EXPECT_EQ(file, expectedHeader(0));
    EXPECT_EQ(u32(file, 4), 36u);
    EXPECT_EQ(u32(file, 40), 0u);
    EXPECT_EQ(u16(file, 22), 1u);
    EXPECT_EQ(u32(file, 24), 16000u);
    EXPECT_TRUE(writer.isClosed());
    EXPECT_NO_THROW(writer.close()); // a second close does nothing
}

TEST(DurableWav, CreationReplacesAnExistingFileAndReportsFailure)
{
    QTemporaryDir temp;
    const QString path = temp.path() + QStringLiteral("/meeting.wav");
    overwrite(path, pattern(5000, 1));
    {
        DurableWAV writer(path);
        EXPECT_EQ(contents(path), expectedHeader(0));
    }

    // A link where the file should be is replaced, never written through.
    const QString outside = temp.path() + QStringLiteral("/outside.wav");
    overwrite(outside, pattern(300, 2));
    const QString linked = temp.path() + QStringLiteral("/linked.wav");
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(linked).constData()), 0);
    {
        DurableWAV writer(linked);
        writer.append(pattern(64, 3));
    }
    EXPECT_EQ(contents(outside), pattern(300, 2));
    EXPECT_FALSE(QFileInfo(linked).isSymLink());
    // Nor is a link repaired: the file it leads to stays as it was.
    QFile::remove(linked);
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(linked).constData()), 0);
    EXPECT_THROW(DurableWAV::repair(linked), FileFailure);
    EXPECT_EQ(contents(outside), pattern(300, 2));

    // A folder where the file should be, and a missing parent folder.
    const QString folder = temp.path() + QStringLiteral("/folder.wav");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto &[where, error] : {std::pair{folder, EISDIR}, std::pair{temp.path() + QStringLiteral("/no/x.wav"), ENOENT}}) {
        try {
            DurableWAV writer(where);
            ADD_FAILURE() << "created " << where.toStdString();
        } catch (const WavFailure &failure) {
            EXPECT_EQ(failure.kind(), WavFailure::Kind::CannotCreate);
            EXPECT_EQ(failure.errorNumber(), error);
            EXPECT_EQ(failure.path(), where);
            EXPECT_EQ(failure.message(), QStringLiteral("The audio file could not be created. Check that the disk has "
                                                        "free space and that the library folder can be written."));
        }
    }
}

// On a full disk (here a file size limit of 0 bytes) the file can be made but
// not its header. The failed creation leaves no file of its own, not even a
// temporary one; an earlier recording at the path is kept as it was, since
// it is replaced only once the new file is complete.
TEST(DurableWav, ACreationThatFailsOnAFullDiskLeavesNoFileAndKeepsAnEarlierOne)
{
    QTemporaryDir temp;
    const QString fresh = temp.path() + QStringLiteral("/microphone.wav");
    const QString earlier = temp.path() + QStringLiteral("/meeting.wav");
    const QByteArray recording = expectedHeader(6400) + pattern(6400, 4);
    overwrite(earlier, recording);
    for (const QString &path : {fresh, earlier}) {
        SCOPED_TRACE(path.toStdString());
        try {
            const fixtures::FileSizeLimit full(0);
            DurableWAV writer(path);
            ADD_FAILURE() << "created on a full disk";
        } catch (const WavFailure &failure) {
            EXPECT_EQ(failure.kind(), WavFailure::Kind::CannotCreate);
            EXPECT_EQ(failure.errorNumber(), EFBIG);
            EXPECT_EQ(failure.path(), path);
        }
    }
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("meeting.wav")});
    EXPECT_EQ(contents(earlier), recording);
    EXPECT_NO_THROW(DurableWAV::repair(earlier));
    EXPECT_EQ(contents(earlier), recording);
}

TEST(DurableWav, TheHeaderIsUpdatedOncePerSecondOfAudioAndOnClose)
{
    QTemporaryDir temp;
    const QString path = temp.path() + QStringLiteral("/system.wav");
    DurableWAV writer(path);
    const QByteArray first = pattern(31998, 1);
    writer.append(first);
    EXPECT_EQ(writer.bytes(), 31998u);
    EXPECT_EQ(writer.checkpoint(), 0u);
    QByteArray file = contents(path);
    EXPECT_EQ(file.size(), 44 + 31998);
    EXPECT_EQ(u32(file, 40), 0u);

    writer.append(pattern(2, 2));
    file = contents(path);
    EXPECT_EQ(u32(file, 4), 32036u);
    EXPECT_EQ(u32(file, 40), 32000u);
    EXPECT_EQ(writer.checkpoint(), 32000u);

    // Small blocks accumulate until another 32,000 bytes have come.
    for (int i = 0; i < 12; ++i)
        writer.append(pattern(2560, i));
    EXPECT_EQ(u32(contents(path), 40), 32000u);
    writer.append(pattern(2560, 12));
    EXPECT_EQ(u32(contents(path), 40), 32000u + 13 * 2560);

    writer.append({});
    EXPECT_EQ(writer.bytes(), 32000u + 13 * 2560);
    writer.close();
    file = contents(path);
    EXPECT_EQ(file.left(44), expectedHeader(32000 + 13 * 2560));
    EXPECT_EQ(file.mid(44, first.size()), first);
    EXPECT_EQ(file.size(), 44 + 32000 + 13 * 2560);
}

TEST(DurableWav, AWriterDroppedWithoutClosingWritesItsHeader)
{
    QTemporaryDir temp;
    const QString path = temp.path() + QStringLiteral("/meeting.wav");
    {
        DurableWAV writer(path);
        writer.append(pattern(1000, 3));
    }
    EXPECT_EQ(contents(path).left(44), expectedHeader(1000));
}

TEST(DurableWav, RefusedBlocksWriteNothing)
{
    QTemporaryDir temp;
    const QString path = temp.path() + QStringLiteral("/meeting.wav");
    DurableWAV writer(path);
    writer.append(pattern(100, 1));

    auto expectRefused = [&](QByteArrayView block, WavFailure::Kind kind) {
        const std::uint64_t before = writer.bytes();
        const QByteArray file = contents(path);
        try {
            writer.append(block);
            ADD_FAILURE() << "appended " << block.size() << " bytes";
        } catch (const WavFailure &failure) {
            EXPECT_EQ(failure.kind(), kind);
            EXPECT_EQ(failure.errorNumber(), 0);
        }
        EXPECT_EQ(writer.bytes(), before);
        EXPECT_EQ(contents(path), file);
    };
    expectRefused(pattern(3, 2), WavFailure::Kind::PartialSample);

    // The 4 GB limit, checked before anything is read: a reserved but
    // inaccessible region stands in for the data.
    const std::size_t huge = 0x100000000;
    void *region = ::mmap(nullptr, huge, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(region, MAP_FAILED);
    const auto *inaccessible = static_cast<const char *>(region);
    // 100 + this reaches 0xFFFFFFDC, one past the limit.
    expectRefused(QByteArrayView(inaccessible, 0xFFFFFFDC - 100), WavFailure::Kind::SizeLimit);
    // Exactly at the limit the block passes the check; the kernel then
    // refuses to read the region, and nothing is left in the file.
    try {
        writer.append(QByteArrayView(inaccessible, 0xFFFFFFDB - 101));
        ADD_FAILURE() << "wrote from an inaccessible region";
    } catch (const FileFailure &failure) {
        EXPECT_EQ(failure.errorNumber(), EFAULT);
    }
    ::munmap(region, huge);
    EXPECT_EQ(writer.bytes(), 100u);
    EXPECT_EQ(contents(path).size(), 144);

    writer.append(pattern(2, 3));
    writer.close();
    expectRefused(pattern(2, 4), WavFailure::Kind::Closed);
    EXPECT_EQ(contents(path), expectedHeader(102) + pattern(100, 1) + pattern(2, 3));
}

// Cutting back drops the data past the length given, lowers a header that
// counted more, and the next block follows the cut.
TEST(DurableWav, TruncateCutsBackAndTheNextBlockFollows)
{
    QTemporaryDir temp;
    const QString path = temp.filePath(QStringLiteral("system.wav"));
    DurableWAV writer(path);
    writer.append(pattern(20000, 1));
    writer.append(pattern(20000, 2)); // passes a checkpoint: the header says 40,000
    ASSERT_EQ(writer.checkpoint(), 40000u);
    writer.truncate(30000);
    EXPECT_EQ(writer.bytes(), 30000u);
    EXPECT_EQ(contents(path), expectedHeader(30000) + pattern(20000, 1) + pattern(20000, 2).left(10000))
        << "a crash now leaves the header at the cut";
    EXPECT_THROW(writer.truncate(30001), WavFailure);
    EXPECT_THROW(writer.truncate(30002), std::invalid_argument);
    writer.truncate(30000); // the same length changes nothing
    writer.append(pattern(100, 3));
    writer.close();
    EXPECT_EQ(contents(path), expectedHeader(30100) + pattern(20000, 1) + pattern(20000, 2).left(10000)
                  + pattern(100, 3));
    EXPECT_THROW(writer.truncate(0), WavFailure) << "closed";
}

TEST(DurableWav, PcmScalesTruncatesAndClamps)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> samples{1.0f, -1.0f, 2.0f, -2.0f, nan, inf, -inf, 0.5f, -0.5f, 0.0f, -1.00002f, -1.00004f};
    const std::vector<std::int16_t> expected{32767, -32767, 32767, -32768, 0, 0, 0, 16383, -16383, 0, -32767, -32768};
    const QByteArray bytes = DurableWAV::pcm(samples);
    ASSERT_EQ(bytes.size(), static_cast<qsizetype>(2 * expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(static_cast<std::int16_t>(u16(bytes, static_cast<int>(2 * i))), expected[i]) << "sample " << i;
    // Low byte first: 16383 is 0x3FFF.
    EXPECT_EQ(bytes.mid(14, 2), QByteArray("\xFF\x3F", 2));
    EXPECT_TRUE(DurableWAV::pcm({}).isEmpty());
}

// A child process writes audio and ends without closing its file, as a crash
// would; the parent then finds a playable file whose header lags by less
// than a second, and repair makes it exact.
TEST(DurableWav, ACrashLeavesARepairableFile)
{
    QTemporaryDir temp;
    const QString path = temp.path() + QStringLiteral("/meeting.wav");
    const int blocks = 20;
    const int blockSize = 5120;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 0;
        try {
            auto *writer = new DurableWAV(path); // never closed nor destroyed
            for (int i = 0; i < blocks; ++i)
                writer->append(pattern(blockSize, i));
        } catch (...) {
            status = 1;
        }
        ::_exit(status);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const std::uint32_t written = blocks * blockSize;
    QByteArray file = contents(path);
    ASSERT_EQ(file.size(), static_cast<qsizetype>(44 + written));
    const std::uint32_t onDisk = u32(file, 40);
    EXPECT_LE(onDisk, written);
    EXPECT_LT(written - onDisk, 32000u);
    EXPECT_EQ(u32(file, 4), onDisk + 36);
    EXPECT_EQ(onDisk % blockSize, 0u); // only whole appends were ever counted

    DurableWAV::repair(path);
    file = contents(path);
    ASSERT_EQ(file.size(), static_cast<qsizetype>(44 + written));
    EXPECT_EQ(file.left(44), expectedHeader(written));
    for (int i = 0; i < blocks; ++i)
        ASSERT_EQ(file.mid(44 + i * blockSize, blockSize), pattern(blockSize, i)) << "block " << i;
}

// The file size limit of a child process makes a write fail halfway through
// a block (also as root). The failure is reported with the system's error,
// the file is cut back to the last whole block, and a later block that fits
// lands right after it, so the audio stays aligned.
TEST(DurableWav, AFailedWriteIsReportedAndLeavesNoPartialBlock)
{
    QTemporaryDir temp;
    const QString path = temp.path() + QStringLiteral("/microphone.wav");
    const QByteArray first = pattern(5000, 1);
    const QByteArray second = pattern(8000, 2);
    const QByteArray third = pattern(2000, 3);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{44 + 10000, 44 + 10000};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(10);
        try {
            DurableWAV writer(path);
            writer.append(first);
            try {
                writer.append(second);
                ::_exit(11);
            } catch (const FileFailure &failure) {
                if (failure.errorNumber() != EFBIG || failure.operation() != FileFailure::Operation::Write
                    || failure.path() != path || !failure.message().startsWith(QStringLiteral("Could not write")))
                    ::_exit(12);
            }
            if (writer.bytes() != 5000)
                ::_exit(13);
            writer.append(third);
            writer.close();
        } catch (...) {
            ::_exit(14);
        }
        ::_exit(0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_EQ(WEXITSTATUS(status), 0);

    const QByteArray file = contents(path);
    ASSERT_EQ(file.size(), 44 + 7000);
    EXPECT_EQ(file.left(44), expectedHeader(7000));
    EXPECT_TRUE(file.mid(44) == first + third) << "the third block does not follow the first";
}

TEST_F(DurableWavRepair, WritesTheLengthsFromTheFileSize)
{
    struct Case {
        const char *name;
        int dataBytes;                 // bytes after the header on disk
        std::uint32_t riffField;       // what the stale header claims
        std::uint32_t dataField;
        int repairedBytes;
    };
    const Case cases[] = {
        {"one stray byte", 1, 36, 0, 0},
        {"half a sample at the end", 32001, 36, 0, 32000},
        {"lengths of zero", 6400, 0, 0, 6400},
        {"lengths too large", 6400, 0xFFFFFFFF, 0xFFFFFFFF, 6400},
        {"garbage lengths", 6400, 0x12345678, 0x0BADF00D, 6400},
        {"already valid", 6400, 6436, 6400, 6400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray file = expectedHeader(0) + pattern(c.dataBytes, 5);
        setU32(file, 4, c.riffField);
        setU32(file, 40, c.dataField);
        overwrite(path, file);
        DurableWAV::repair(path);
        EXPECT_EQ(contents(path), expectedHeader(static_cast<std::uint32_t>(c.repairedBytes)) + pattern(c.repairedBytes, 5));
    }
}

TEST_F(DurableWavRepair, RefusesWhatIsNotARecordingAndLeavesItUntouched)
{
    struct Case {
        const char *name;
        int offset;       // where the header is changed, or -1 to shorten the file
        QByteArray bytes; // what is written there
    };
    const Case cases[] = {
        {"43 bytes", -1, {}},
        {"48 kHz", 24, QByteArray("\x80\xBB\x00\x00", 4)},
        {"two channels", 22, QByteArray("\x02\x00", 2)},
        {"not RIFF", 0, "RIFX"},
        {"not WAVE", 8, "AVI "},
        {"float samples", 20, QByteArray("\x03\x00", 2)},
        {"8-bit samples", 34, QByteArray("\x08\x00", 2)},
        {"another chunk first", 36, "LIST"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray file = expectedHeader(4000) + pattern(4001, 6);
        if (c.offset < 0)
            file = expectedHeader(0).left(43);
        else
            file.replace(c.offset, c.bytes.size(), c.bytes);
        overwrite(path, file);
        try {
            DurableWAV::repair(path);
            ADD_FAILURE() << "repaired";
        } catch (const WavFailure &failure) {
            EXPECT_EQ(failure.kind(), WavFailure::Kind::NotRecording);
            EXPECT_EQ(failure.message(),
                      QStringLiteral("The audio file is not a 16 kHz mono 16-bit WAV recording, so it was left unchanged."));
        }
        EXPECT_EQ(contents(path), file);
    }
}

TEST_F(DurableWavRepair, RefusesDataPastTheSizeLimit)
{
    // Sparse files: the size is what counts, not the bytes stored.
    auto sparse = [&](std::uint64_t dataBytes) {
        overwrite(path, expectedHeader(0));
        ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), static_cast<off_t>(44 + dataBytes)), 0);
    };
    sparse(0xFFFFFFDC);
    EXPECT_THROW(DurableWAV::repair(path), WavFailure);
    EXPECT_EQ(QFileInfo(path).size(), 44 + 0xFFFFFFDCLL);
    EXPECT_EQ(u32(head(path), 40), 0u);

    sparse(0xFFFFFFDB); // odd: one byte is dropped
    DurableWAV::repair(path);
    EXPECT_EQ(QFileInfo(path).size(), 44 + 0xFFFFFFDALL);
    EXPECT_EQ(u32(head(path), 40), 0xFFFFFFDAu);
}

TEST_F(DurableWavRepair, PassesOnFileSystemErrors)
{
    try {
        DurableWAV::repair(path);
        FAIL() << "repaired a missing file";
    } catch (const FileFailure &failure) {
        EXPECT_EQ(failure.errorNumber(), ENOENT);
    }
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_THROW(DurableWAV::repair(path), FileFailure);
}
