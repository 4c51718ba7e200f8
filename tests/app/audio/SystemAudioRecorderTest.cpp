#include "audio/AudioFailure.h"
#include "audio/SystemAudioRecorder.h"
#include "audio/TimelineFailure.h"
#include "audio/WavFailure.h"
#include "AudioFixtures.h"
#include "FakeAudioCapture.h"
#include "files/FileFailure.h"
#include "SoundServerFailure.h"
#include "speech/SpeechFailure.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

#include <sys/statvfs.h>

using namespace kolvi;
using namespace kolvi::fixtures;

namespace {

constexpr double origin = 1000.0; // the fake clock's time at the start

const QString streamStopped = QStringLiteral("One of the audio streams stopped unexpectedly.");
const QString noMicrophone =
    QStringLiteral("No microphone buffers were received. Check microphone access and the selected device.");

const CaptureFormat microphone48{48000, 1};
const CaptureFormat speakers48{48000, 2};

// A meeting recorder on a fake capture and a clock the test sets; the beat
// is run by hand.
struct Rig {
    QTemporaryDir folder;
    QString dir = folder.path();
    QString url = dir + QStringLiteral("/meeting.wav");
    std::atomic<double> now{origin};
    // How often the recorder has read the clock.
    std::atomic<int> clockReads{0};
    std::mutex mutex;
    std::vector<QByteArray> chunks;
    std::vector<QString> errors;
    std::vector<std::pair<float, std::optional<float>>> levels;

    // Last, so that it goes first.
    FakeAudioCapture *fake = new FakeAudioCapture;
    SystemAudioRecorder recorder{std::unique_ptr<AudioCapture>(fake),
                                 [this] {
                                     ++clockReads;
                                     return now.load();
                                 },
                                 false};

    Rig() = default;
    // Writes into `at` in place of a folder of its own.
    explicit Rig(QString at)
        : dir(std::move(at))
    {
    }

    void start()
    {
        recorder.start(
            url,
            [this](const QByteArray &chunk) {
                const std::lock_guard lock(mutex);
                chunks.push_back(chunk);
            },
            [this](const Failure &error) {
                const std::lock_guard lock(mutex);
                errors.push_back(error.message());
            },
            [this](float microphone, std::optional<float> call) {
                const std::lock_guard lock(mutex);
                levels.emplace_back(microphone, call);
            });
    }

    // Moves the clock to `seconds` after the start.
    void at(double seconds) { now = origin + seconds; }

    bool deliver(CaptureSource source, CaptureFormat format, const std::vector<float> &samples, double seconds)
    {
        return fake->deliver(source, format, samples, origin + seconds);
    }

    // Both sources from `t` for `buffers` buffers of 10 ms, each as it is
    // captured (the clock just past it), beaten every 80 ms; `t` ends where
    // they end.
    void captureBoth(double &t, int buffers)
    {
        for (int i = 0; i < buffers; ++i, t += 0.01) {
            at(t + 0.01);
            ASSERT_TRUE(deliver(CaptureSource::Microphone, microphone48, constant(0.5f, 480), t));
            ASSERT_TRUE(deliver(CaptureSource::System, speakers48, constant(0.25f, 480, 2), t));
            if (i % 8 == 7)
                recorder.beat();
        }
    }

    // The stop's error message, or empty.
    QString stop()
    {
        try {
            recorder.stop();
        } catch (const Failure &failure) {
            return failure.message();
        }
        return {};
    }

    WavRecording track(const char *name) const { return readWav(dir + u'/' + QString::fromUtf8(name)); }

    QByteArray diagnostics() const
    {
        QFile file(dir + QStringLiteral("/capture-diagnostics.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

QByteArray expectedDiagnostics(bool failed, std::int64_t frames, std::int64_t late, std::int64_t microphone,
                               std::int64_t system)
{
    return QStringLiteral("{\n  \"capture_failed\": %1,\n  \"frames\": %2,\n  \"late_frames_dropped\": %3,\n"
                          "  \"microphone_buffers\": %4,\n  \"playout_delay_seconds\": 0.4,\n"
                          "  \"sample_rate\": 16000,\n  \"system_buffers\": %5\n}\n")
        .arg(failed ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(frames)
        .arg(late)
        .arg(microphone)
        .arg(system)
        .toUtf8();
}

// The frames the diagnostics count as dropped for coming late.
int lateFramesIn(const QByteArray &diagnostics)
{
    const QByteArray key = "\"late_frames_dropped\": ";
    const qsizetype at = diagnostics.indexOf(key) + key.size();
    return diagnostics.mid(at, diagnostics.indexOf(',', at) - at).toInt();
}

QString messageOf(const auto &operation)
{
    try {
        operation();
    } catch (const Failure &failure) {
        return failure.message();
    }
    return QStringLiteral("(nothing thrown)");
}

// The first sample at or after `from` whose magnitude reaches `threshold`.
std::int64_t firstLoud(const std::vector<std::int16_t> &samples, int threshold, std::size_t from = 0)
{
    for (std::size_t i = from; i < samples.size(); ++i) {
        if (std::abs(static_cast<int>(samples[i])) >= threshold)
            return static_cast<std::int64_t>(i);
    }
    return -1;
}

const CaptureFormat microphone16{16000, 1};

} // namespace

TEST(SystemAudioRecorderRules, FlushTargetsAreWholeBlocksBehindThePlayoutDelay)
{
    EXPECT_EQ(SystemAudioRecorder::flushTarget(1.0), 7680);  // 9,600 rounded down
    EXPECT_EQ(SystemAudioRecorder::flushTarget(0.5), 0);     // 1,600: less than a block
    EXPECT_EQ(SystemAudioRecorder::flushTarget(0.3), 0);     // before the delay
    EXPECT_EQ(SystemAudioRecorder::flushTarget(0.56), 2560); // exactly one block
    EXPECT_EQ(SystemAudioRecorder::flushTarget(2.0), 25600);
    EXPECT_EQ(SystemAudioRecorder::flushTarget(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(SystemAudioRecorderRules, CapacityIsTheResampledLengthRoundedUpPlus64Frames)
{
    EXPECT_EQ(SystemAudioRecorder::outputCapacity(480, 48000), 160 + 64);
    EXPECT_EQ(SystemAudioRecorder::outputCapacity(441, 44100), 160 + 64);
    EXPECT_EQ(SystemAudioRecorder::outputCapacity(1024, 48000), 342 + 64);
}

TEST(SystemAudioRecorder, PlacesBothSourcesByTimeAndWritesThreeEqualFiles)
{
    Rig rig;
    rig.start();
    const std::vector<CaptureRequest> requests = rig.fake->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].source, CaptureSource::Microphone);
    EXPECT_EQ(requests[0].format, microphone48);
    EXPECT_EQ(requests[1].source, CaptureSource::System);
    EXPECT_EQ(requests[1].format, speakers48);
    EXPECT_EQ(requests[1].framesPerBuffer, 480);

    // Both stamped 10 ms after the start: 0.1 s of 0.5 and of 0.25.
    ASSERT_TRUE(rig.deliver(CaptureSource::Microphone, microphone48, constant(0.5f, 4800), 0.010));
    ASSERT_TRUE(rig.deliver(CaptureSource::System, speakers48, constant(0.25f, 4800, 2), 0.010));
    rig.recorder.beat(); // both placed at the clock's 0 s
    rig.at(0.5);
    rig.recorder.beat();
    EXPECT_EQ(rig.track("meeting.wav").samples.size(), 0u);
    // Nothing more comes: the beat waits for both sources until 2 s after
    // their last buffers, then writes 0.4 s behind real time again.
    rig.at(1.9);
    rig.recorder.beat();
    EXPECT_EQ(rig.track("meeting.wav").samples.size(), 0u);
    rig.at(2.05);
    rig.recorder.beat();
    for (const char *name : {"meeting.wav", "microphone.wav", "system.wav"})
        EXPECT_EQ(rig.track(name).samples.size(), 25600u) << name;
    EXPECT_EQ(rig.chunks.size(), 10u);

    rig.at(2.2);
    EXPECT_EQ(rig.stop(), QString());
    const WavRecording mixed = rig.track("meeting.wav");
    const WavRecording microphone = rig.track("microphone.wav");
    const WavRecording system = rig.track("system.wav");
    for (const WavRecording *wav : {&mixed, &microphone, &system}) {
        EXPECT_TRUE(wav->valid);
        EXPECT_EQ(wav->samples.size(), 35200u); // 2.2 s
    }
    // Both start at frame 160.
    EXPECT_EQ(firstLoud(microphone.samples, 1), 160);
    EXPECT_EQ(firstLoud(system.samples, 1), 160);
    for (std::size_t i = 180; i < 1700; ++i) {
        ASSERT_NEAR(microphone.samples[i], 16383, 200) << i;
        ASSERT_NEAR(system.samples[i], 8191, 200) << i; // two channels mixed down, not added up
        ASSERT_NEAR(mixed.samples[i], 24575, 300) << i;
    }
    EXPECT_EQ(firstLoud(microphone.samples, 1, 1800), -1);

    // What the handlers got: the mixed PCM block by block, and two levels.
    QByteArray handed;
    for (const QByteArray &chunk : rig.chunks)
        handed += chunk;
    QFile file(rig.url);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().mid(44), handed);
    ASSERT_EQ(rig.chunks.size(), 14u); // 13.75 blocks
    EXPECT_EQ(rig.chunks[0].size(), 5120);
    EXPECT_EQ(rig.chunks[13].size(), 3840);
    ASSERT_EQ(rig.levels.size(), 14u);
    EXPECT_GT(rig.levels[0].first, 0.2f);
    ASSERT_TRUE(rig.levels[0].second.has_value());
    EXPECT_GT(*rig.levels[0].second, 0.1f);
    EXPECT_EQ(rig.levels[13].first, 0.0f);
    EXPECT_TRUE(rig.errors.empty());

    EXPECT_EQ(rig.diagnostics(), expectedDiagnostics(false, 35200, 0, 1, 1));
}

TEST(SystemAudioRecorder, TimesOutsideTheCaptureFailIt)
{
    struct Case {
        double seconds;
        bool refused;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinite = std::numeric_limits<double>::infinity();
    for (const Case c : {Case{-1.5, true}, Case{3.0, true}, Case{nan, true}, Case{infinite, true},
                         Case{-1.0, false}, Case{2.0, false}}) {
        SCOPED_TRACE(c.seconds);
        Rig rig;
        rig.start();
        ASSERT_TRUE(rig.deliver(CaptureSource::Microphone, microphone48, constant(0.5f, 480), c.seconds));
        ASSERT_TRUE(rig.deliver(CaptureSource::Microphone, microphone48, constant(0.5f, 480), 0.0));
        rig.recorder.beat(); // both placed, judged against the clock at 0 s
        rig.at(1.0);
        rig.recorder.beat();
        if (!c.refused) {
            EXPECT_TRUE(rig.errors.empty());
            EXPECT_EQ(rig.stop(), QString());
            continue;
        }
        ASSERT_EQ(rig.errors.size(), 1u);
        EXPECT_EQ(rig.errors[0], TimelineFailure(TimelineFailure::Kind::InvalidTimestamp).message());
        // Frozen: the good buffer after it was not placed, nothing written.
        EXPECT_EQ(rig.track("microphone.wav").samples.size(), 0u);
        EXPECT_EQ(rig.stop(), streamStopped);
        EXPECT_EQ(rig.errors.size(), 1u);
        EXPECT_EQ(rig.diagnostics(), expectedDiagnostics(true, 0, 0, 0, 0));
    }
}

TEST(SystemAudioRecorder, AFormatChangeMakesANewConverterAndTheRecordingGoesOn)
{
    Rig rig;
    rig.start();
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(rig.deliver(CaptureSource::Microphone, microphone48, constant(0.5f, 480), i * 0.01));
    const CaptureFormat other{44100, 2};
    for (int i = 50; i < 100; ++i)
        ASSERT_TRUE(rig.deliver(CaptureSource::Microphone, other, constant(0.5f, 441, 2), i * 0.01));
    rig.at(1.0);
    EXPECT_EQ(rig.stop(), QString());
    EXPECT_TRUE(rig.errors.empty());
    const WavRecording microphone = rig.track("microphone.wav");
    ASSERT_EQ(microphone.samples.size(), 16000u);
    const auto quiet = [&](std::size_t from, std::size_t to) {
        return static_cast<std::int64_t>(to - from)
            - loudSamples(std::span(microphone.samples).subspan(from, to - from), 15000);
    };
    EXPECT_EQ(quiet(40, 7950), 0);
    EXPECT_EQ(quiet(8050, 15950), 0);
    EXPECT_EQ(rig.diagnostics(), expectedDiagnostics(false, 16000, 0, 100, 0));
}

TEST(SystemAudioRecorder, ALateBufferIsCountedAndOnlyItsUnwrittenFramesArePlaced)
{
    Rig rig;
    rig.start();
    ASSERT_TRUE(rig.deliver(CaptureSource::Microphone, microphone16, constant(0.5f, 16000), 0.0));
    rig.at(1.4);
    rig.recorder.beat(); // writes frames 0 to 15,359
    // 0.2 s of another level, stamped 0.9 s: 0.06 s of it were written already.
    ASSERT_TRUE(rig.deliver(CaptureSource::Microphone, microphone16, constant(-0.5f, 3200), 0.9));
    rig.at(1.6);
    EXPECT_EQ(rig.stop(), QString());
    const WavRecording microphone = rig.track("microphone.wav");
    ASSERT_EQ(microphone.samples.size(), 25600u);
    for (std::size_t i = 100; i < 15360; ++i)
        ASSERT_NEAR(microphone.samples[i], 16383, 200) << i;
    for (std::size_t i = 15360; i < 17500; ++i)
        ASSERT_NEAR(microphone.samples[i], -16383, 200) << i;
    // The late frames: from the buffer's position (less what the converter
    // held back) up to the 15,360 frames already written.
    const int late = lateFramesIn(rig.diagnostics());
    EXPECT_GE(late, 960);
    EXPECT_LE(late, 1000);
}

// A busy computer: the sound server's buffers of a second reach the
// recorder only after the beat, which must not write silence where they go;
// a source silent for longer than the wait is not waited for.
TEST(SystemAudioRecorder, AudioHandedOverLateIsWaitedForAndASilentSourceIsNot)
{
    struct Case {
        const char *name;
        double stallEnd;                // the clock when the late buffers come
        std::int64_t writtenBeforeThem; // frames in each file by then
        std::int64_t lost;              // frames of each track dropped
    };
    const Case cases[] = {
        {"late by a second: nothing lost", 2.0, 15360, 0},
        // Silent for more than 2 s: written as silence, and what comes
        // after for those frames is dropped.
        {"late by 2.5 s: not waited for", 3.5, 48640, 16000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.start();
        // The first second, each 10 ms buffer as it is captured.
        double t = 0;
        rig.captureBoth(t, 100);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        // Then nothing reaches the recorder while the beat goes on.
        for (double beat = 1.08; beat <= c.stallEnd; beat += 0.08) {
            rig.at(beat);
            rig.recorder.beat();
        }
        EXPECT_EQ(rig.track("microphone.wav").samples.size(), static_cast<std::size_t>(c.writtenBeforeThem));
        // The next second's buffers, all at once, with their capture times.
        for (int i = 0; i < 100; ++i, t += 0.01) {
            ASSERT_TRUE(rig.deliver(CaptureSource::Microphone, microphone48, constant(0.5f, 480), t));
            ASSERT_TRUE(rig.deliver(CaptureSource::System, speakers48, constant(0.25f, 480, 2), t));
        }
        rig.at(c.stallEnd + 0.08);
        rig.recorder.beat();
        rig.at(c.stallEnd + 0.1);
        EXPECT_EQ(rig.stop(), QString());
        const WavRecording microphone = rig.track("microphone.wav");
        ASSERT_GE(microphone.samples.size(), 32000u);
        const std::int64_t loud = loudSamples(std::span(microphone.samples).first(32000), 15000);
        EXPECT_GE(loud, 32000 - c.lost - 100);
        EXPECT_LE(loud, 32000 - c.lost);
        EXPECT_NEAR(lateFramesIn(rig.diagnostics()), 2 * c.lost, 200); // both tracks
        EXPECT_TRUE(rig.errors.empty());
    }
}

// A busy computer holds up the recorder's own queue (a handler that takes
// long, a disk that takes seconds to sync): the buffers the sound server
// handed over meanwhile wait in it behind the beat, which runs first when
// the queue frees up, and must not write silence where they go, however long
// the hold lasted.
TEST(SystemAudioRecorder, BuffersHeldUpInTheRecordersOwnQueueAreWaitedFor)
{
    QTemporaryDir folder;
    std::atomic<double> now{origin};
    auto *fake = new FakeAudioCapture;
    SystemAudioRecorder recorder(std::unique_ptr<AudioCapture>(fake), [&] { return now.load(); }, true);
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool released = false;
    bool heldOnce = false;
    std::atomic<int> errors{0};
    std::atomic<qint64> handedOut{0};
    recorder.start(
        folder.filePath(QStringLiteral("meeting.wav")),
        [&](const QByteArray &pcm) {
            handedOut += pcm.size();
            // The first block's hand-over holds the queue until released.
            std::unique_lock lock(mutex);
            if (std::exchange(heldOnce, true))
                return;
            holding = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        },
        [&](const Failure &) { ++errors; }, {});
    // Both sources, each 10 ms buffer handed over as it is captured.
    const auto capture = [&](double from, double to) {
        for (double t = from; t < to - 1e-9; t += 0.01) {
            now = origin + t + 0.01;
            ASSERT_TRUE(fake->deliver(CaptureSource::Microphone, microphone48, constant(0.5f, 480), origin + t));
            ASSERT_TRUE(fake->deliver(CaptureSource::System, speakers48, constant(0.25f, 480, 2), origin + t));
        }
    };
    capture(0.0, 1.0);
    // The beat hands the first blocks out, and the queue is held.
    ASSERT_TRUE(waitUntil([&] {
        const std::lock_guard lock(mutex);
        return holding;
    }, std::chrono::seconds(30)));
    // Three seconds of audio come meanwhile, and wait behind it; the hold
    // lasts some beats, so that one is due when it ends.
    const auto heldSince = std::chrono::steady_clock::now();
    capture(1.0, 4.0);
    std::this_thread::sleep_until(heldSince + 4 * SystemAudioRecorder::flushInterval);
    {
        const std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    // The beats go on (0.4 s behind) before the stop.
    ASSERT_TRUE(waitUntil([&] { return handedOut >= 2 * 3 * 16000; }, std::chrono::seconds(30)));
    recorder.stop();

    QFile diagnostics(folder.filePath(QStringLiteral("capture-diagnostics.json")));
    ASSERT_TRUE(diagnostics.open(QIODevice::ReadOnly));
    EXPECT_EQ(lateFramesIn(diagnostics.readAll()), 0);
    const WavRecording microphone = readWav(folder.filePath(QStringLiteral("microphone.wav")));
    ASSERT_GE(microphone.samples.size(), 64000u);
    // Every frame of the four seconds (the converter's first few aside).
    EXPECT_GE(loudSamples(std::span(microphone.samples).first(64000), 15000), 64000 - 100);
    EXPECT_EQ(errors.load(), 0);
}

// The sound server hands over what it captured before the stop a little
// later; a busy computer, much later. The stop waits for it (every source
// heard from in the last 2 s, up to the stop's instant, at most 2 s): the
// meeting's last words are in the files, which end at the stop's instant,
// all three equally long.
TEST(SystemAudioRecorder, TheLastAudioBeforeTheStopIsWaitedFor)
{
    struct Case {
        const char *name;
        bool tailComes;  // the last second is handed over during the stop
        double tailUntil; // how far it reaches
    };
    const Case cases[] = {
        {"the last second comes during the stop, and more", true, 5.2},
        {"it never comes: the stop ends anyway, in silence", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.start();
        // Four seconds as they are captured, beaten as they come.
        double t = 0;
        rig.captureBoth(t, 400);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        // The stop comes at 5 s; the sound server has handed over only the
        // first four. Its last second comes once the stop is under way: once
        // it reads the clock again while it waits, or has closed the capture.
        rig.at(5.0);
        std::atomic<int> accepted{0};
        std::atomic_bool stopping{false};
        int readsBefore = 0;
        std::thread server([&] {
            if (!c.tailComes)
                return;
            while (!stopping || (rig.clockReads < readsBefore + 3 && rig.fake->stops() == 0))
                std::this_thread::yield();
            // What lies past the stop may come after the capture closed.
            for (double at = 4.0; at < c.tailUntil - 0.005; at += 0.01) {
                const bool microphoneTaken =
                    rig.deliver(CaptureSource::Microphone, microphone48, constant(0.5f, 480), at);
                const bool systemTaken = rig.deliver(CaptureSource::System, speakers48, constant(0.25f, 480, 2), at);
                if (at < 4.995)
                    accepted += int(microphoneTaken) + int(systemTaken);
            }
        });
        readsBefore = rig.clockReads;
        stopping = true;
        const QString failure = rig.stop();
        server.join();
        EXPECT_EQ(failure, QString());
        if (c.tailComes) {
            EXPECT_EQ(accepted, 2 * 100);
        }

        const WavRecording mixed = rig.track("meeting.wav");
        const WavRecording microphone = rig.track("microphone.wav");
        const WavRecording system = rig.track("system.wav");
        for (const WavRecording *wav : {&mixed, &microphone, &system}) {
            EXPECT_TRUE(wav->valid);
            EXPECT_EQ(wav->samples.size(), 80000u); // 5 s: the stop's instant
        }
        ASSERT_EQ(microphone.samples.size(), 80000u);
        ASSERT_EQ(system.samples.size(), 80000u);
        const auto lastSecond = [](const WavRecording &wav) { return std::span(wav.samples).subspan(64000 + 100, 15800); };
        EXPECT_EQ(loudSamples(lastSecond(microphone), 15000), c.tailComes ? 15800 : 0);
        EXPECT_EQ(loudSamples(lastSecond(system), 7500), c.tailComes ? 15800 : 0);
        EXPECT_EQ(lateFramesIn(rig.diagnostics()), 0);
        EXPECT_TRUE(rig.errors.empty());
    }
}

TEST(SystemAudioRecorder, ClockDriftIsJoinedWithoutGapsOrLateFrames)
{
    Rig rig;
    rig.start();
    // 10 ms buffers whose times say the sound card runs 0.05 % slow, as
    // the capture's anchored clock reports a drift.
    const double spacing = 0.010 * 1.0005;
    double elapsed = 0;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(rig.deliver(CaptureSource::Microphone, microphone48, constant(0.5f, 480), 0.05 + i * spacing));
        ASSERT_TRUE(rig.deliver(CaptureSource::System, speakers48, constant(0.25f, 480, 2), 0.05 + i * 0.010));
        elapsed = 0.06 + i * spacing;
        if (i % 8 == 7) {
            rig.at(elapsed);
            rig.recorder.beat();
        }
    }
    rig.at(elapsed + 0.1);
    EXPECT_EQ(rig.stop(), QString());
    EXPECT_NE(rig.diagnostics().indexOf("\"late_frames_dropped\": 0,"), -1) << rig.diagnostics().constData();
    const WavRecording microphone = rig.track("microphone.wav");
    const std::int64_t first = firstLoud(microphone.samples, 1);
    EXPECT_EQ(first, 800);
    // Continuous from the first frame to the last, and stretched to the
    // times: 10.005 s of audio instead of the 10 s the frames count.
    std::int64_t last = static_cast<std::int64_t>(microphone.samples.size()) - 1;
    while (last > 0 && microphone.samples[static_cast<std::size_t>(last)] == 0)
        --last;
    const auto region = std::span(microphone.samples).subspan(static_cast<std::size_t>(first + 20),
                                                              static_cast<std::size_t>(last - first - 40));
    EXPECT_EQ(loudSamples(region, 15000), static_cast<std::int64_t>(region.size()));
    EXPECT_NEAR(static_cast<double>(last + 1 - first), 999 * spacing * 16000 + 160 - 16, 12);
}

// The first times of a stream still settle: when the sound server's first
// buffers reached the recorder late, the ones after them show the stream
// began earlier, and its time moves back by more than a join takes up.
TEST(SystemAudioRecorder, AStreamWhoseFirstTimesMoveBackKeepsEveryFrame)
{
    // Four buffers of 10 ms, each at a level of its own; the third is timed
    // 15 ms earlier than where the second ended.
    struct Case {
        const char *what;
        double settledFor; // seconds of the stream before the buffers
        bool keepsAll;
    };
    const Case cases[] = {
        {"in the stream's first second: the frames before move back with it", 0.0, true},
        // Settled frames stay where they are, and the buffer goes where its
        // time puts it, over theirs (the fourth follows it), as the report
        // tells.
        {"once the stream has settled", 1.2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.start();
        double t = 0.1;
        if (c.settledFor > 0) {
            ASSERT_TRUE(rig.deliver(CaptureSource::Microphone, microphone16,
                                    constant(0.05f, std::llround(c.settledFor * 16000)), t));
            t += c.settledFor;
        }
        const float levels[] = {0.2f, 0.4f, 0.6f, 0.8f};
        const double times[] = {t, t + 0.010, t + 0.005, t + 0.015};
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(rig.deliver(CaptureSource::Microphone, microphone16, constant(levels[i], 160), times[i]));
        rig.at(t + 1.0);
        EXPECT_EQ(rig.stop(), QString());

        const WavRecording microphone = rig.track("microphone.wav");
        const auto level = [&](float value) {
            return std::count_if(microphone.samples.begin(), microphone.samples.end(), [&](std::int16_t sample) {
                return std::abs(sample - value * 32767) < 300;
            });
        };
        const std::int64_t overlap = rig.recorder.report().sources[0].overlapFrames;
        // The converter smooths each step between levels over a few samples.
        if (c.keepsAll) {
            for (const float value : levels)
                EXPECT_GE(level(value), 140) << value;
            // All four in turn, from 15 ms before where the first was placed.
            const std::int64_t first = firstLoud(microphone.samples, 0.1 * 32767);
            EXPECT_EQ(first, std::llround((t - 0.015) * 16000));
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(microphone.samples[static_cast<std::size_t>(first + 160 * i + 80)], levels[i] * 32767, 300);
            EXPECT_EQ(overlap, 0);
        } else {
            EXPECT_LT(level(0.2f), 90);
            EXPECT_LT(level(0.4f), 30);
            EXPECT_EQ(overlap, 160);
        }
    }
}

TEST(SystemAudioRecorder, WithoutMicrophoneBuffersTheRecordingIsNotSound)
{
    Rig rig;
    rig.start();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(rig.deliver(CaptureSource::System, speakers48, constant(0.25f, 480, 2), i * 0.01));
    rig.at(1.0);
    EXPECT_EQ(rig.stop(), noMicrophone);
    const WavRecording microphone = rig.track("microphone.wav");
    EXPECT_EQ(microphone.samples.size(), 16000u);
    EXPECT_EQ(loudSamples(microphone.samples, 1), 0);
    EXPECT_GT(loudSamples(rig.track("system.wav").samples, 1000), 1000);
    EXPECT_EQ(rig.diagnostics(), expectedDiagnostics(false, 16000, 0, 0, 10));
}

TEST(SystemAudioRecorder, ACaptureThatStopsByItselfIsReportedOnceAndFreezesTheFiles)
{
    Rig rig;
    rig.start();
    ASSERT_TRUE(rig.deliver(CaptureSource::Microphone, microphone48, constant(0.5f, 48000), 0.0));
    rig.at(1.0);
    rig.recorder.beat();
    const SoundServerFailure lost(SoundServerFailure::Kind::Lost, CaptureSource::System, QStringLiteral("Killed"));
    ASSERT_TRUE(rig.fake->lose(lost));
    ASSERT_TRUE(rig.fake->lose(lost));
    ASSERT_TRUE(rig.deliver(CaptureSource::Microphone, microphone48, constant(0.5f, 480), 1.0));
    rig.at(3.0);
    rig.recorder.beat();
    EXPECT_EQ(rig.stop(), streamStopped);
    ASSERT_EQ(rig.errors.size(), 1u);
    EXPECT_EQ(rig.errors[0], lost.message());
    // As last flushed: three blocks.
    for (const char *name : {"meeting.wav", "microphone.wav", "system.wav"})
        EXPECT_EQ(rig.track(name).samples.size(), 7680u) << name;
    EXPECT_EQ(rig.diagnostics(), expectedDiagnostics(true, 7680, 0, 1, 0));
}

TEST(SystemAudioRecorder, AWriteFailureFreezesTheCapture)
{
    Rig rig;
    rig.start();
    ASSERT_TRUE(rig.deliver(CaptureSource::Microphone, microphone48, constant(0.5f, 96000), 0.0));
    rig.at(1.0);
    rig.recorder.beat();
    {
        FileSizeLimit limit(44 + 15360 + 1000);
        rig.at(1.5);
        rig.recorder.beat();
        rig.at(1.9);
        rig.recorder.beat();
        EXPECT_EQ(rig.stop(), streamStopped);
    }
    ASSERT_EQ(rig.errors.size(), 1u);
    EXPECT_TRUE(rig.errors[0].contains(QStringLiteral("File too large"))) << rig.errors[0].toStdString();
    EXPECT_EQ(rig.track("microphone.wav").samples.size(), 7680u);
    EXPECT_TRUE(rig.track("microphone.wav").valid);
    EXPECT_NE(rig.diagnostics().indexOf("\"capture_failed\": true"), -1);
}

// The disk fills up during a recording, under whichever of the three files
// the room runs out first (they are written one after another, block by
// block): the other two give that block back, so all three keep the same
// whole blocks and the failure is reported once.
TEST(SystemAudioRecorder, AFullDiskLeavesTheThreeFilesEquallyLong)
{
    // After the first beat each file holds three blocks (15,404 bytes: four
    // pages of the small disk); the next beat writes three more blocks,
    // which take 2, 1 and 1 more pages of each file, microphone first, then
    // the call, then the mix. So the room left decides which append fails.
    struct Case {
        const char *name;
        int pagesLeft;
        std::int64_t frames; // in each file at the end
    };
    const Case cases[] = {
        {"the microphone's file first", 1, 7680},
        {"the call's file first", 3, 7680},
        {"the mix first", 5, 7680},
        {"the call's file first, one block later", 7, 10240},
        {"the mix first, two blocks later", 11, 12800},
        {"room enough: the stop writes up to its end", 12, 24000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir disk;
        ASSERT_TRUE(disk.isValid());
        const std::optional<QByteArray> summary = runOnSmallDisk(disk.path(), 256 * 1024, [&] {
            Rig rig(disk.path());
            rig.start();
            if (!rig.deliver(CaptureSource::Microphone, microphone48, constant(0.5f, 96000), 0.0))
                return QByteArray("not delivered");
            rig.at(1.0);
            rig.recorder.beat();
            // Fill the disk up to the room the case leaves.
            struct statvfs room {};
            if (::statvfs(QFile::encodeName(disk.path()).constData(), &room) != 0)
                return QByteArray("no statvfs");
            const QString fillerPath = disk.path() + QStringLiteral("/filler");
            {
                QFile filler(fillerPath);
                const qint64 fill = static_cast<qint64>(room.f_bavail - static_cast<fsblkcnt_t>(c.pagesLeft))
                    * static_cast<qint64>(room.f_bsize);
                if (!filler.open(QIODevice::WriteOnly) || filler.write(QByteArray(fill, '\0')) != fill)
                    return QByteArray("no filler");
            }
            rig.at(1.5);
            rig.recorder.beat();
            QFile::remove(fillerPath); // room again for the diagnostics
            const QString stopped = rig.stop();
            QByteArray lines;
            for (const char *name : {"microphone.wav", "system.wav", "meeting.wav"}) {
                const WavRecording track = rig.track(name);
                lines += QByteArray(name) + ' ' + QByteArray::number(track.samples.size())
                    + (track.valid ? " valid\n" : " invalid\n");
            }
            lines += "errors " + QByteArray::number(rig.errors.size()) + '\n';
            lines += "stop " + stopped.toUtf8() + '\n';
            return lines;
        });
        if (!summary)
            GTEST_SKIP() << "no small disk can be mounted here";
        const bool full = c.frames < 24000;
        const QByteArray frames = QByteArray::number(c.frames);
        const QByteArray expected = "microphone.wav " + frames + " valid\nsystem.wav " + frames
            + " valid\nmeeting.wav " + frames + " valid\nerrors " + (full ? "1" : "0") + "\nstop "
            + (full ? streamStopped.toUtf8() : QByteArray()) + '\n';
        EXPECT_EQ(summary->toStdString(), expected.toStdString());
    }
}

TEST(SystemAudioRecorder, StoppingTwiceOrWithoutStartDoesNothing)
{
    Rig rig;
    EXPECT_EQ(rig.stop(), QString());
    EXPECT_FALSE(QFile::exists(rig.folder.filePath(QStringLiteral("capture-diagnostics.json"))));
    rig.start();
    ASSERT_TRUE(rig.deliver(CaptureSource::Microphone, microphone48, constant(0.5f, 4800), 0.0));
    rig.at(1.0);
    EXPECT_EQ(rig.stop(), QString());
    const std::size_t chunks = rig.chunks.size();
    const QByteArray diagnostics = rig.diagnostics();
    EXPECT_EQ(rig.stop(), QString());
    // Nothing arrives after the first stop.
    EXPECT_FALSE(rig.deliver(CaptureSource::Microphone, microphone48, constant(0.5f, 480), 1.0));
    EXPECT_EQ(rig.chunks.size(), chunks);
    EXPECT_EQ(rig.diagnostics(), diagnostics);
    EXPECT_EQ(rig.fake->stops(), 1);
}

TEST(SystemAudioRecorder, RefusedStartsSayWhatIsMissing)
{
    const QString unsupported = QStringLiteral(
        "Meeting audio capture requires a sound output (PulseAudio or PipeWire). Microphone-only recording remains "
        "available.");
    const QString unavailable = QStringLiteral(
        "Meeting audio isn't available yet. Check that the sound server (PulseAudio or PipeWire) lets Kolvi record "
        "the output chosen in your desktop's Settings \u203A Sound \u203A Output, then quit and reopen Kolvi.");
    const QString permission = AudioFailure(AudioFailure::Kind::Permission).message();
    const auto serverError = [](SoundServerFailure::Kind kind, std::optional<CaptureSource> source) {
        return std::make_exception_ptr(SoundServerFailure(kind, source, QStringLiteral("Access denied")));
    };
    using Kind = SoundServerFailure::Kind;
    struct Case {
        const char *name;
        std::function<void(FakeAudioCapture &)> setUp;
        QString message;
    };
    const std::vector<Case> cases{
        {"no sound server", [&](FakeAudioCapture &f) { f.probeError = serverError(Kind::Unavailable, {}); }, unsupported},
        {"no monitor", [](FakeAudioCapture &f) { f.devices.system.reset(); }, unsupported},
        {"no microphone", [](FakeAudioCapture &f) { f.devices.microphone.reset(); }, permission},
        {"monitor refused", [&](FakeAudioCapture &f) { f.openError = serverError(Kind::StreamFailed, CaptureSource::System); },
         unavailable},
        {"microphone refused",
         [&](FakeAudioCapture &f) { f.openError = serverError(Kind::AccessDenied, CaptureSource::Microphone); },
         permission},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.setUp(*rig.fake);
        EXPECT_EQ(messageOf([&] { rig.start(); }), c.message);
        EXPECT_FALSE(rig.fake->isOpen());
        EXPECT_FALSE(QFile::exists(rig.url));
    }
}

TEST(SystemAudioRecorder, AStartThatFailsLateStopsWhatItBegan)
{
    {
        SCOPED_TRACE("the capture cannot start");
        Rig rig;
        const SoundServerFailure error(SoundServerFailure::Kind::StreamFailed, CaptureSource::Microphone,
                                       QStringLiteral("Timeout"));
        rig.fake->startError = std::make_exception_ptr(error);
        EXPECT_EQ(messageOf([&] { rig.start(); }), error.message());
        EXPECT_FALSE(rig.fake->isOpen());
        EXPECT_TRUE(rig.track("meeting.wav").valid);
        EXPECT_EQ(rig.diagnostics(), expectedDiagnostics(false, 0, 0, 0, 0));
    }
    {
        SCOPED_TRACE("a stream fails while starting");
        Rig rig;
        rig.fake->whenStarted = [&] {
            rig.fake->lose(SoundServerFailure(SoundServerFailure::Kind::Lost, CaptureSource::System, {}));
        };
        EXPECT_EQ(messageOf([&] { rig.start(); }),
                  QStringLiteral("Audio capture failed while starting. Check recording permissions and audio devices."));
        EXPECT_EQ(rig.errors.size(), 1u);
        EXPECT_FALSE(rig.fake->isOpen());
        EXPECT_EQ(rig.diagnostics(), expectedDiagnostics(true, 0, 0, 0, 0));
    }
    {
        SCOPED_TRACE("a file cannot be created");
        Rig rig;
        ASSERT_TRUE(QDir(rig.folder.path()).mkdir(QStringLiteral("system.wav")));
        EXPECT_THROW(rig.start(), WavFailure);
        EXPECT_FALSE(rig.fake->isOpen());
        EXPECT_TRUE(rig.track("meeting.wav").valid);
        EXPECT_TRUE(rig.track("microphone.wav").valid);
    }
}

// On a full disk (here a file size limit of 0 bytes) the first file cannot
// be written: the start fails and leaves no empty "meeting.wav" that a later
// repair would refuse.
TEST(SystemAudioRecorder, AStartOnAFullDiskLeavesNoFile)
{
    Rig rig;
    {
        const FileSizeLimit full(0);
        EXPECT_THROW(rig.start(), WavFailure);
    }
    EXPECT_FALSE(rig.fake->isOpen());
    EXPECT_EQ(QDir(rig.folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList());
}
