/*
 * Tests AudioRecorder::convertFile, which turns a sound file into a 16 kHz mono WAV file with 16
 * bits per sample. The sources are made at test time: by the programs sox and flite, which must be
 * installed, by libavformat, or from plain bytes. A good result is read back with readWav and
 * judged by its length, pitch and loudness. Failures come in two classes, FileFailure for a source
 * that cannot be read and AudioFailure for one that is refused, and neither may leave an output
 * file behind.
 */
#include "audio/AudioFailure.h"
#include "audio/AudioRecorder.h"
#include "AudioFixtures.h"
#include "files/FileFailure.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace kolvi;
using namespace kolvi::fixtures;

namespace {

// Source files made at test time: sox writes the audio formats.
struct AudioConversionTest : ::testing::Test {
    // Deleted with all its contents after each test. It must stay above output, whose initializer
    // already uses it.
    QTemporaryDir folder;
    QString output = folder.filePath(QStringLiteral("imported.wav"));

    // Writes a 440 Hz sine at half of full scale, the level the loudness check relies on. The
    // format options go before the path because sox applies them to the file that follows; -n
    // stands for the missing input.
    QString make(const QString &name, const QStringList &format, double seconds = 1.5)
    {
        const QString path = folder.filePath(name);
        QStringList arguments{QStringLiteral("-n")};
        arguments << format << path << QStringLiteral("synth") << QString::number(seconds) << QStringLiteral("sine")
                  << QStringLiteral("440") << QStringLiteral("vol") << QStringLiteral("0.5");
        QByteArray log;
        // EXPECT, since ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(runProgram(QStringLiteral("sox"), arguments, &log), 0) << log.constData();
        return path;
    }

    // The file is closed, and its bytes flushed, when the function returns, so the converter sees
    // them.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Gives the kind of the AudioFailure. An exception of another type is not caught and fails the
    // test.
    static AudioFailure::Kind refusal(const QString &source, const QString &destination)
    {
        try {
            AudioRecorder::convertFile(source, destination);
        } catch (const AudioFailure &failure) {
            return failure.kind();
        }
        ADD_FAILURE() << "converted " << source.toStdString();
        // Reached only after the failure is recorded; a value is needed, and this one differs from
        // the kind the caller expects.
        return AudioFailure::Kind::Permission;
    }
};

// A Matroska file whose only stream is subtitles.
bool writeSubtitlesOnly(const QString &path)
{
    AVFormatContext *context = nullptr;
    const QByteArray native = QFile::encodeName(path);
    if (avformat_alloc_output_context2(&context, nullptr, "matroska", native.constData()) < 0)
        return false;
    AVStream *stream = avformat_new_stream(context, nullptr);
    stream->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    stream->codecpar->codec_id = AV_CODEC_ID_SUBRIP;
    // Times count in milliseconds, so the packet's duration of 1000 is one second.
    stream->time_base = AVRational{1, 1000};
    // The header is written only once the file is open, as it goes out through context->pb.
    bool ok = avio_open(&context->pb, native.constData(), AVIO_FLAG_WRITE) >= 0
        && avformat_write_header(context, nullptr) >= 0;
    if (ok) {
        AVPacket *packet = av_packet_alloc();
        const char text[] = "Hello";
        // Leaves out the terminating zero: 5 bytes of text, not 6.
        av_new_packet(packet, sizeof text - 1);
        std::memcpy(packet->data, text, sizeof text - 1);
        packet->pts = packet->dts = 0;
        packet->duration = 1000;
        packet->stream_index = stream->index;
        ok = av_interleaved_write_frame(context, packet) >= 0 && av_write_trailer(context) >= 0;
        av_packet_free(&packet);
    }
    // Comes before the context is freed, because avformat_free_context does not close the file.
    avio_closep(&context->pb);
    avformat_free_context(context);
    return ok;
}

} // namespace

TEST_F(AudioConversionTest, ConvertsAudioFilesTo16kHzMono)
{
    struct Case {
        const char *name;
        QStringList format;
        // At 16 kHz, 0.002 seconds are 32 samples and 0.02 seconds are 320.
        double tolerance; // seconds
    };
    const std::vector<Case> cases{
        {"stereo.wav", {QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"), QStringLiteral("2"),
                        QStringLiteral("-b"), QStringLiteral("16")}, 0.002},
        {"mono24.flac", {QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"), QStringLiteral("1"),
                         QStringLiteral("-b"), QStringLiteral("24")}, 0.002},
        {"stereo.ogg", {QStringLiteral("-r"), QStringLiteral("22050"), QStringLiteral("-c"), QStringLiteral("2")}, 0.02},
        {"float.wav", {QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                       QStringLiteral("-e"), QStringLiteral("floating-point"), QStringLiteral("-b"), QStringLiteral("32")},
         0.002},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = make(QString::fromUtf8(c.name), c.format);
        const QByteArray before = [&] {
            QFile file(source);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        // Every case writes to the same path, so a conversion also has to replace the file of the
        // one before.
        AudioRecorder::convertFile(source, output);
        const WavRecording wav = readWav(output);
        ASSERT_TRUE(wav.valid);
        EXPECT_EQ(wav.sampleRate, 16000u);
        EXPECT_EQ(wav.channels, 1u);
        EXPECT_EQ(wav.bitsPerSample, 16u);
        EXPECT_NEAR(wav.seconds(), 1.5, c.tolerance);
        EXPECT_NEAR(toneFrequency(wav.samples, 16000), 440, 1);
        // Skips the first 800 samples, 50 ms, and measures one full second of the 1.5. A sine of
        // amplitude 0.5 has an RMS of 0.5 / √2, about 0.354.
        EXPECT_NEAR(rms(std::span(wav.samples).subspan(800, 16000)), 0.5 / std::sqrt(2.0), 0.01);
        // The source is left as it was.
        QFile after(source);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), before);
    }
}

TEST_F(AudioConversionTest, ConvertsSpeechFromFlite)
{
    const QString source = folder.filePath(QStringLiteral("speech.wav"));
    ASSERT_EQ(runProgram(QStringLiteral("flite"), {QStringLiteral("-t"), QStringLiteral("Hello from the meeting."),
                                                   QStringLiteral("-o"), source}),
              0);
    AudioRecorder::convertFile(source, output);
    const WavRecording wav = readWav(output);
    ASSERT_TRUE(wav.valid);
    // Only rough limits, enough to show that the file holds sound and not silence.
    EXPECT_GT(wav.seconds(), 0.8);
    EXPECT_GT(rms(wav.samples), 0.01);
}

TEST_F(AudioConversionTest, UnreadableSourcesAreFileFailuresAndCreateNothing)
{
    const QString missing = folder.filePath(QStringLiteral("missing.wav"));
    EXPECT_THROW(AudioRecorder::convertFile(missing, output), FileFailure);
    EXPECT_FALSE(QFile::exists(output));
    // A folder exists under its path but cannot be read as a file, so it must fail like the
    // missing one.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("folder.wav")));
    EXPECT_THROW(AudioRecorder::convertFile(folder.filePath(QStringLiteral("folder.wav")), output), FileFailure);
    EXPECT_FALSE(QFile::exists(output));
}

TEST_F(AudioConversionTest, RefusesWhatIsNotAnAcceptedAudioFile)
{
    // Lies beside the playlist and the concat list, which both name it. Following them would
    // therefore find real audio, so their refusal cannot come from a missing file.
    make(QStringLiteral("tone.wav"), {QStringLiteral("-r"), QStringLiteral("16000")});
    const QString subtitles = folder.filePath(QStringLiteral("subtitles.mkv"));
    ASSERT_TRUE(writeSubtitlesOnly(subtitles));
    struct Case {
        const char *name;
        QString path;
    };
    // Several names end like audio files while the content is something else, so a decision by
    // file name alone would not pass.
    const std::vector<Case> cases{
        {"text", write(QStringLiteral("notes.wav"), QByteArrayLiteral("These are not the samples you are looking for.\n"))},
        {"empty", write(QStringLiteral("empty.mp3"), {})},
        // Playlists and concatenation lists would make the decoder open
        // other files (or addresses): refused, never followed.
        {"playlist", write(QStringLiteral("list.m3u8"),
                           QByteArrayLiteral("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.5,\ntone.wav\n#EXT-X-ENDLIST\n"))},
        {"concat list", write(QStringLiteral("list.ffconcat"),
                              QByteArrayLiteral("ffconcat version 1.0\nfile 'tone.wav'\n"))},
        {"no audio stream", subtitles},
        // Audio, but not in a container on the list.
        {"Sun audio", make(QStringLiteral("tone.au"), {QStringLiteral("-r"), QStringLiteral("16000")})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.path, output), AudioFailure::Kind::Conversion);
        // Checked after each case because output is shared: a file left by one would be blamed on
        // the next.
        EXPECT_FALSE(QFile::exists(output));
    }
}
