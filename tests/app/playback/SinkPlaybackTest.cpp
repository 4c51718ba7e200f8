// Playback of WAV files through the sound server: what opening a file finds
// out at once (length, refusals), and one file played to its end on the
// private sound server of scripts/test (skipped without it).

#include "AudioFixtures.h"
#include "TestFiles.h"
#include "WavFixtures.h"
#include "playback/AudioPlayback.h"
#include "playback/SinkPlaybackBackend.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kolvi;
using kolvi::fixtures::appendU16;
using kolvi::fixtures::appendU32;

namespace {

// The layout of a test file; each setter returns the shape for chaining.
struct WavShape {
    quint16 m_encoding = 1;
    quint16 m_channels = 1;
    quint32 m_rate = 16000;
    quint16 m_bits = 16;
    int m_blockAlign = -1;        // channels * bits / 8 when negative
    qint64 m_frames = 16000;      // frames written
    qint64 m_announcedBytes = -1; // the data size in the header; what is written when negative
    QByteArray m_extraChunk;      // a chunk before "fmt ", of any length
    bool m_extensible = false;    // the 40-byte header whose sub-format names the encoding

    WavShape &encoding(quint16 v) { m_encoding = v; return *this; }
    WavShape &channels(quint16 v) { m_channels = v; return *this; }
    WavShape &rate(quint32 v) { m_rate = v; return *this; }
    WavShape &bits(quint16 v) { m_bits = v; return *this; }
    WavShape &blockAlign(int v) { m_blockAlign = v; return *this; }
    WavShape &frames(qint64 v) { m_frames = v; return *this; }
    WavShape &announcedBytes(qint64 v) { m_announcedBytes = v; return *this; }
    WavShape &extraChunk(QByteArray v) { m_extraChunk = std::move(v); return *this; }
    WavShape &extensible() { m_extensible = true; return *this; }
};

QByteArray wavFile(const WavShape &shape)
{
    const quint16 align = shape.m_blockAlign >= 0 ? static_cast<quint16>(shape.m_blockAlign)
                                                : static_cast<quint16>(shape.m_channels * shape.m_bits / 8);
    const QByteArray data(static_cast<qsizetype>(shape.m_frames * align), '\0');
    QByteArray body("WAVE");
    if (!shape.m_extraChunk.isEmpty()) {
        body.append("LIST");
        appendU32(body, static_cast<quint32>(shape.m_extraChunk.size()));
        body.append(shape.m_extraChunk);
        if (shape.m_extraChunk.size() % 2)
            body.append('\0');
    }
    body.append("fmt ");
    appendU32(body, shape.m_extensible ? 40 : 16);
    appendU16(body, shape.m_extensible ? 0xFFFE : shape.m_encoding);
    appendU16(body, shape.m_channels);
    appendU32(body, shape.m_rate);
    appendU32(body, shape.m_rate * align);
    appendU16(body, align);
    appendU16(body, shape.m_bits);
    if (shape.m_extensible) {
        appendU16(body, 22);           // the size of what follows
        appendU16(body, shape.m_bits); // valid bits
        appendU32(body, 0);            // speaker positions
        appendU16(body, shape.m_encoding);
        body.append("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14); // the rest of the GUID
    }
    body.append("data");
    appendU32(body, static_cast<quint32>(shape.m_announcedBytes >= 0 ? shape.m_announcedBytes : data.size()));
    body.append(data);
    QByteArray file("RIFF");
    appendU32(file, static_cast<quint32>(body.size()));
    return file + body;
}

class SinkPlaybackTest : public ::testing::Test {
protected:
    QTemporaryDir temp;

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = temp.filePath(name);
        testfiles::writeFile(path, bytes);
        return path;
    }
};

struct OpenCase {
    const char *name;
    QByteArray bytes;
    double duration;                    // when it opens
    std::optional<QString> failure;     // when it does not
};

class SinkPlaybackOpen : public SinkPlaybackTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(SinkPlaybackOpen, KnowsTheExactLengthOrRefusesAtOnce)
{
    const OpenCase &c = GetParam();
    const QString path = write(QStringLiteral("audio.wav"), c.bytes);
    AudioPlayback playback(std::make_shared<SinkPlaybackBackend>());
    playback.load(path);
    if (c.failure) {
        EXPECT_EQ(playback.error(), QStringLiteral("Audio could not be opened: ") + *c.failure);
        EXPECT_EQ(playback.duration(), 0);
        EXPECT_FALSE(playback.loaded());
    } else {
        EXPECT_FALSE(playback.error()) << playback.errorText().toStdString();
        EXPECT_DOUBLE_EQ(playback.duration(), c.duration);
    }
}

const QString notWav = QStringLiteral("The file is not a WAV audio file.");
const QString unsupported = QStringLiteral("The WAV file's sample format is not supported.");

INSTANTIATE_TEST_SUITE_P(
    Files, SinkPlaybackOpen,
    ::testing::Values(
        OpenCase{"recording", wavFile(WavShape().frames(24000)), 1.5, {}},
        OpenCase{"stereoFloat", wavFile(WavShape().encoding(3).channels(2).rate(8000).bits(32).frames(2000)),
                 0.25, {}},
        OpenCase{"extensibleFloat", wavFile(WavShape().extensible().encoding(3).bits(32).frames(4000)), 0.25, {}},
        OpenCase{"extensibleCompressed", wavFile(WavShape().extensible().encoding(2)), 0, unsupported},
        OpenCase{"eightBit", wavFile(WavShape().bits(8).frames(4000)), 0.25, {}},
        OpenCase{"oddChunkFirst", wavFile(WavShape().frames(1600).extraChunk("abc")), 0.1, {}},
        // A header left by an interrupted recording: the samples written count.
        OpenCase{"announcesMoreThanWritten", wavFile(WavShape().frames(8000).announcedBytes(0x7fff'0000)), 0.5, {}},
        OpenCase{"halfAFrameAtTheEnd", wavFile(WavShape().frames(800).announcedBytes(1601)) + QByteArray(1, '\0'), 0.05, {}},
        OpenCase{"noSamples", wavFile(WavShape().frames(0)), 0, {}},
        OpenCase{"text", QByteArray("Meeting notes\n"), 0, notWav},
        OpenCase{"empty", QByteArray(), 0, notWav},
        OpenCase{"riffWithoutFormat", QByteArray("RIFF\x04\0\0\0WAVEdata\0\0\0\0", 20), 0, notWav},
        OpenCase{"twentyFourBit", wavFile(WavShape().bits(24)), 0, unsupported},
        OpenCase{"compressed", wavFile(WavShape().encoding(2)), 0, unsupported},
        OpenCase{"rateZero", wavFile(WavShape().rate(0)), 0, unsupported},
        OpenCase{"noChannels", wavFile(WavShape().channels(0).blockAlign(2)), 0, unsupported},
        OpenCase{"frameSizeDisagrees", wavFile(WavShape().blockAlign(3)), 0, unsupported},
        OpenCase{"absurdRate", wavFile(WavShape().rate(0xffff'ffff).frames(2)), 0, unsupported}),
    [](const auto &test) { return std::string(test.param.name); });

TEST_F(SinkPlaybackTest, AMissingFileOrAFolderIsReportedWithTheFileSystemsReason)
{
    for (const QString &path : {temp.filePath(QStringLiteral("gone.wav")), temp.path()}) {
        AudioPlayback playback(std::make_shared<SinkPlaybackBackend>());
        playback.load(path);
        ASSERT_TRUE(playback.error()) << path.toStdString();
        EXPECT_TRUE(playback.error()->startsWith(QStringLiteral("Audio could not be opened: ")));
        EXPECT_TRUE(playback.error()->contains(path)) << playback.errorText().toStdString();
        EXPECT_EQ(playback.duration(), 0);
    }
}

// What the test server lists of `what` ("sinks", "sink-inputs"), a line each.
QByteArray listed(const char *what)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QString::fromLatin1(what)});
    EXPECT_TRUE(pactl.waitForFinished(5000));
    return pactl.readAllStandardOutput();
}

// The server's sinks: each one's number, name and module. Their state and
// sample rate are the server's to change (an idle sink takes the rate of the
// next stream played into it).
QByteArray sinks()
{
    QByteArray kept;
    for (const QByteArray &line : listed("sinks").split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() >= 3)
            kept += fields[0] + '\t' + fields[1] + '\t' + fields[2] + '\n';
    }
    return kept;
}

// On the private sound server: a one-second file plays in real time to its
// end, and a jump while playing keeps it playing. The file has the server's
// own format (44.1 kHz stereo): a 16 kHz stream would switch the idle null
// sink to 48 kHz for the tests that come after.
TEST_F(SinkPlaybackTest, PlaysAFileToItsEndOnTheSoundServer)
{
    if (!fixtures::testPulseServer())
        GTEST_SKIP() << "No test sound server (KOLVI_TEST_PULSE_SERVER): run the tests through scripts/test or "
                        "scripts/with-test-pulse.";
    const QByteArray sinksBefore = sinks();
    const QString path =
        write(QStringLiteral("silence.wav"), wavFile(WavShape().rate(44100).channels(2).frames(44100)));
    AudioPlayback playback; // the sound server's back end
    playback.load(path);
    ASSERT_EQ(playback.duration(), 1.0);

    QElapsedTimer clock;
    clock.start();
    playback.toggle();
    ASSERT_TRUE(playback.playing()) << "the sink did not start";
    // The null sink of the test server reports the first played time late
    // (about two seconds); a real device does so at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return playback.position() > 0.2; }, 10000));
    EXPECT_TRUE(playback.playing());
    EXPECT_LT(playback.position(), 1.0);
    // The stream plays into the server's default output.
    const QByteArray streams = listed("sink-inputs");
    const QList<QByteArray> fields = streams.trimmed().split('\t');
    ASSERT_GE(fields.size(), 2) << streams.toStdString();
    EXPECT_TRUE(listed("sinks").contains(fields.at(1) + "\tspk\t"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !playback.playing(); }, 10000));
    EXPECT_EQ(playback.position(), 1.0);
    EXPECT_FALSE(playback.ticking());
    // It took about as long as the audio lasts: it was played, not skipped.
    EXPECT_GE(clock.elapsed(), 700);

    // Again from the start; a jump while playing goes on from there.
    playback.toggle();
    ASSERT_TRUE(playback.playing());
    EXPECT_LT(playback.position(), 0.2);
    playback.seek(0.6);
    EXPECT_TRUE(playback.playing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !playback.playing(); }, 10000));
    EXPECT_EQ(playback.position(), 1.0);

    // Without a file, its stream is gone from the server, which keeps the
    // sinks it had.
    playback.load(std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([] { return listed("sink-inputs").trimmed().isEmpty(); }, 10000))
        << listed("sink-inputs").toStdString();
    EXPECT_EQ(sinks(), sinksBefore);
}

} // namespace
