#include "audio/AudioFailure.h"
#include "audio/AudioRecorder.h"
#include "audio/WavFailure.h"
#include "AudioFixtures.h"
#include "FakeAudioCapture.h"
#include "files/FileFailure.h"
#include "SoundServerFailure.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

using namespace kolvi;
using namespace kolvi::fixtures;

namespace {

// What the recorder handed out, collected from its threads.
struct Received {
    mutable std::mutex mutex;
    std::vector<QByteArray> chunks;
    std::vector<QString> errors;
    std::vector<std::pair<float, std::optional<float>>> levels;

    std::size_t chunkCount() const
    {
        const std::lock_guard lock(mutex);
        return chunks.size();
    }
    std::size_t errorCount() const
    {
        const std::lock_guard lock(mutex);
        return errors.size();
    }
    QByteArray allChunks() const
    {
        const std::lock_guard lock(mutex);
        QByteArray all;
        for (const QByteArray &chunk : chunks)
            all += chunk;
        return all;
    }
};

struct AudioRecorderTest : ::testing::Test {
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("microphone.wav"));
    Received received;
    const CaptureFormat input{48000, 1};
    std::int64_t delivered = 0; // frames of the tone handed out so far
    // The recorder's clock, in seconds: by default where the delivered tone
    // ends, as a sound server that hands audio over as it captures it.
    static constexpr double origin = 1000.0;
    std::atomic<double> now{origin};
    std::atomic<int> clockReads{0};
    // Last, so that it goes first.
    FakeAudioCapture *fake = new FakeAudioCapture;
    AudioRecorder recorder{std::unique_ptr<AudioCapture>(fake), [this] {
                               ++clockReads;
                               return now.load();
                           }};

    void start()
    {
        recorder.start(
            path,
            [this](const QByteArray &chunk) {
                const std::lock_guard lock(received.mutex);
                received.chunks.push_back(chunk);
            },
            [this](const Failure &error) {
                const std::lock_guard lock(received.mutex);
                received.errors.push_back(error.message());
            },
            [this](float microphone, std::optional<float> call) {
                const std::lock_guard lock(received.mutex);
                received.levels.emplace_back(microphone, call);
            });
    }

    // Delivers `count` tap buffers of a continuing 440 Hz tone, each stamped
    // where the tone reaches, and moves the clock along. Without `follow`,
    // the buffers come late: the clock stays, and a buffer the capture
    // refuses ends the delivery.
    void deliverTone(int count, CaptureFormat format, bool follow = true)
    {
        const std::size_t frames = AudioRecorder::bufferFrames;
        for (int i = 0; i < count; ++i) {
            const std::vector<float> buffer = sine(440, static_cast<double>(frames) / format.sampleRate,
                                                   format.sampleRate, 0.5f, format.channels, delivered);
            const double time = origin + static_cast<double>(delivered) / format.sampleRate;
            const bool taken = fake->deliver(CaptureSource::Microphone, format, buffer, time);
            if (follow) {
                ASSERT_TRUE(taken);
            } else if (!taken) {
                return;
            }
            delivered += static_cast<std::int64_t>(frames);
            if (follow)
                now = std::max(now.load(), origin + static_cast<double>(delivered) / format.sampleRate);
        }
    }

    static QString messageOf(const auto &operation)
    {
        try {
            operation();
        } catch (const Failure &failure) {
            return failure.message();
        }
        return QStringLiteral("(nothing thrown)");
    }
};

} // namespace

TEST(AudioRecorderCapacity, IsTheResampledLengthRoundedUpPlus32Frames)
{
    EXPECT_EQ(AudioRecorder::outputCapacity(4096, 48000), 1398);
    EXPECT_EQ(AudioRecorder::outputCapacity(4096, 44100), 1487 + 32);
    EXPECT_EQ(AudioRecorder::outputCapacity(4096, 16000), 4096 + 32);
    EXPECT_EQ(AudioRecorder::outputCapacity(3, 48000), 1 + 32);
}

TEST_F(AudioRecorderTest, WritesEveryConvertedBufferAndHandsOnWhatItWrote)
{
    start();
    const std::vector<CaptureRequest> requests = fake->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].source, CaptureSource::Microphone);
    EXPECT_EQ(requests[0].format, input);
    EXPECT_EQ(requests[0].framesPerBuffer, 4096);
    EXPECT_TRUE(fake->isStarted());

    deliverTone(12, input);
    ASSERT_TRUE(waitUntil([&] { return received.chunkCount() == 12; }));
    recorder.stop();
    EXPECT_FALSE(fake->isOpen());

    const WavRecording wav = readWav(path);
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.sampleRate, 16000u);
    // Every chunk reached the file, in order, and nothing else did.
    const QByteArray written = received.allChunks();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().mid(44), written);
    // 12 buffers of 4,096 frames at 48 kHz are 16,384 frames at 16 kHz,
    // less what the resampler still held at the end.
    EXPECT_GE(wav.samples.size(), 16384u - 32);
    EXPECT_LE(wav.samples.size(), 16384u);
    EXPECT_NEAR(toneFrequency(wav.samples, 16000), 440, 2);
    EXPECT_NEAR(rms(std::span(wav.samples).subspan(200)), 0.5 / std::sqrt(2.0), 0.01);

    EXPECT_EQ(received.errorCount(), 0u);
    ASSERT_EQ(received.levels.size(), 12u);
    for (const auto &[microphone, call] : received.levels) {
        EXPECT_EQ(call, std::nullopt);
        EXPECT_GT(microphone, 0.3f);
    }
}

// The sound server hands over what it captured before the stop a little
// later: the stop waits for it, and the recording ends with it.
TEST_F(AudioRecorderTest, TheLastAudioBeforeTheStopIsWaitedFor)
{
    start();
    deliverTone(12, input);
    // Half a second more is captured, and not handed over yet.
    now = now + 0.5;
    std::atomic_bool stopping{false};
    int readsBefore = 0;
    std::thread server([&] {
        // Once the stop is under way: it waits, reading the clock, or it has
        // closed the capture.
        while (!stopping || (clockReads < readsBefore + 3 && fake->stops() == 0))
            std::this_thread::yield();
        deliverTone(6, input, false);
    });
    readsBefore = clockReads;
    stopping = true;
    recorder.stop();
    server.join();
    EXPECT_EQ(delivered, 18 * AudioRecorder::bufferFrames);
    const WavRecording wav = readWav(path);
    ASSERT_TRUE(wav.valid);
    // 18 buffers of 4,096 frames at 48 kHz: 24,576 frames at 16 kHz, less
    // what the resampler still held.
    EXPECT_GE(wav.samples.size(), 24576u - 32);
    EXPECT_NEAR(rms(std::span(wav.samples).subspan(200)), 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_EQ(received.errorCount(), 0u);
}

TEST_F(AudioRecorderTest, ConvertsAStereoInputToMono)
{
    fake->devices.microphone = CaptureFormat{44100, 2};
    start();
    deliverTone(4, CaptureFormat{44100, 2});
    ASSERT_TRUE(waitUntil([&] { return received.chunkCount() == 4; }));
    recorder.stop();
    const WavRecording wav = readWav(path);
    ASSERT_TRUE(wav.valid);
    EXPECT_NEAR(toneFrequency(wav.samples, 16000), 440, 2);
    EXPECT_NEAR(rms(std::span(wav.samples).subspan(200)), 0.5 / std::sqrt(2.0), 0.01);
}

TEST_F(AudioRecorderTest, RefusedStartsNameTheCauseAndCreateNoFile)
{
    const QString permission = QStringLiteral(
        "Microphone access is needed to record. Check that the sound server (PulseAudio or PipeWire) lets Kolvi "
        "record, and pick a microphone in your desktop's Settings \u2192 Sound \u2192 Input.");
    const QString format = QStringLiteral("The selected audio device has no usable input format.");
    struct Case {
        const char *name;
        std::function<void(FakeAudioCapture &)> setUp;
        QString message;
    };
    const std::vector<Case> cases{
        {"no sound server",
         [](FakeAudioCapture &f) {
             f.probeError = std::make_exception_ptr(
                 SoundServerFailure(SoundServerFailure::Kind::Unavailable, std::nullopt, QStringLiteral("Connection refused")));
         },
         permission},
        {"no input", [](FakeAudioCapture &f) { f.devices.microphone.reset(); }, permission},
        {"rate 0", [](FakeAudioCapture &f) { f.devices.microphone = CaptureFormat{0, 1}; }, format},
        {"no channels", [](FakeAudioCapture &f) { f.devices.microphone = CaptureFormat{48000, 0}; }, format},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *capture = new FakeAudioCapture;
        c.setUp(*capture);
        AudioRecorder refused{std::unique_ptr<AudioCapture>(capture)};
        EXPECT_EQ(messageOf([&] { refused.start(path, {}, {}, {}); }), c.message);
        EXPECT_FALSE(capture->isOpen());
        EXPECT_FALSE(QFile::exists(path));
    }
}

TEST_F(AudioRecorderTest, AFileThatCannotBeCreatedStopsTheStartBeforeTheCapture)
{
    path = folder.filePath(QStringLiteral("missing/microphone.wav"));
    EXPECT_THROW(start(), WavFailure);
    EXPECT_TRUE(fake->requests().empty());
}

// On a full disk (here a file size limit of 0 bytes) the file cannot be
// written: the start fails and leaves no empty file that a later repair
// would refuse.
TEST_F(AudioRecorderTest, AStartOnAFullDiskLeavesNoFile)
{
    {
        const FileSizeLimit full(0);
        EXPECT_THROW(start(), WavFailure);
    }
    EXPECT_TRUE(fake->requests().empty());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList());
}

TEST_F(AudioRecorderTest, AStreamThatCannotStartLeavesAClosedEmptyFile)
{
    struct Case {
        const char *name;
        bool atOpen;
        SoundServerFailure::Kind kind;
        QString expected; // empty: the server's own error
    };
    const SoundServerFailure::Kind denied = SoundServerFailure::Kind::AccessDenied;
    const SoundServerFailure::Kind failed = SoundServerFailure::Kind::StreamFailed;
    for (const Case &c : {Case{"access refused", true, denied, AudioFailure(AudioFailure::Kind::Permission).message()},
                          Case{"stream failed", true, failed, {}}, Case{"start failed", false, failed, {}}}) {
        SCOPED_TRACE(c.name);
        auto *capture = new FakeAudioCapture;
        const SoundServerFailure error(c.kind, CaptureSource::Microphone, QStringLiteral("Timeout"));
        (c.atOpen ? capture->openError : capture->startError) = std::make_exception_ptr(error);
        AudioRecorder refused{std::unique_ptr<AudioCapture>(capture)};
        EXPECT_EQ(messageOf([&] { refused.start(path, {}, {}, {}); }), c.expected.isEmpty() ? error.message() : c.expected);
        EXPECT_FALSE(capture->isOpen());
        const WavRecording wav = readWav(path);
        EXPECT_TRUE(wav.valid);
        EXPECT_TRUE(wav.samples.empty());
        EXPECT_NO_THROW(refused.stop());
    }
}

TEST_F(AudioRecorderTest, AWriteFailureIsReportedOnceAndThrownByStop)
{
    start();
    deliverTone(2, input);
    ASSERT_TRUE(waitUntil([&] { return received.chunkCount() == 2; }));
    const QByteArray firstTwo = received.allChunks();
    {
        // Room for less than one more chunk.
        FileSizeLimit limit(static_cast<rlim_t>(44 + firstTwo.size() + 100));
        deliverTone(3, input);
        ASSERT_TRUE(waitUntil([&] { return received.errorCount() == 1; }));
        // The later chunks are dropped, not reported again.
        deliverTone(1, input);
        EXPECT_THROW(recorder.stop(), FileFailure);
    }
    EXPECT_EQ(received.chunkCount(), 2u);
    EXPECT_EQ(received.errorCount(), 1u);
    EXPECT_TRUE(received.errors[0].contains(QStringLiteral("File too large")));
    // The file holds the first two chunks and a header that says so.
    const WavRecording wav = readWav(path);
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.dataBytes, static_cast<std::uint32_t>(firstTwo.size()));
    // The failure stays until the next start.
    EXPECT_THROW(recorder.stop(), FileFailure);
}

TEST_F(AudioRecorderTest, TheFirstConversionFailureWinsAndLevelsGoOn)
{
    start();
    deliverTone(10, input);
    // A buffer the converter was not made for, twice.
    const CaptureFormat other{44100, 2};
    deliverTone(2, other);
    ASSERT_TRUE(waitUntil([&] { return received.errorCount() == 1; }));
    // Good buffers still give levels, but no more audio.
    deliverTone(1, input);
    EXPECT_THROW(
        {
            try {
                recorder.stop();
            } catch (const AudioFailure &failure) {
                EXPECT_EQ(failure.kind(), AudioFailure::Kind::Conversion);
                throw;
            }
        },
        AudioFailure);
    EXPECT_EQ(received.errorCount(), 1u);
    EXPECT_EQ(received.errors[0], AudioFailure(AudioFailure::Kind::Conversion).message());
    EXPECT_EQ(received.chunkCount(), 10u);
    EXPECT_EQ(received.levels.size(), 11u);
    const WavRecording wav = readWav(path);
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(static_cast<qsizetype>(wav.dataBytes), received.allChunks().size());
}

TEST_F(AudioRecorderTest, ACaptureThatEndsByItselfIsTheFailure)
{
    start();
    deliverTone(3, input);
    const SoundServerFailure lost(SoundServerFailure::Kind::Lost, CaptureSource::Microphone,
                                  QStringLiteral("Connection terminated"));
    ASSERT_TRUE(fake->lose(lost));
    ASSERT_TRUE(waitUntil([&] { return received.errorCount() == 1; }));
    EXPECT_EQ(received.errors[0], lost.message());
    EXPECT_EQ(messageOf([&] { recorder.stop(); }), lost.message());
    EXPECT_EQ(received.chunkCount(), 3u);
}

TEST_F(AudioRecorderTest, StoppingWithoutStartOrTwiceIsQuiet)
{
    EXPECT_NO_THROW(recorder.stop());
    start();
    deliverTone(1, input);
    EXPECT_NO_THROW(recorder.stop());
    EXPECT_NO_THROW(recorder.stop());
    // A buffer after the stop reaches nothing.
    EXPECT_FALSE(fake->deliver(CaptureSource::Microphone, input, sine(440, 0.1, 48000, 0.5f), 0));
    EXPECT_EQ(received.chunkCount(), 1u);
}

TEST_F(AudioRecorderTest, ANewStartClearsTheFormerFailure)
{
    start();
    deliverTone(1, CaptureFormat{8000, 1});
    ASSERT_TRUE(waitUntil([&] { return received.errorCount() == 1; }));
    EXPECT_THROW(recorder.stop(), AudioFailure);
    start();
    deliverTone(2, input);
    ASSERT_TRUE(waitUntil([&] { return received.chunkCount() == 2; }));
    EXPECT_NO_THROW(recorder.stop());
}
