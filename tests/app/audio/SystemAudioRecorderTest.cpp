#include "audio/AudioFailure.h"
#include "audio/SystemAudioRecorder.h"
#include "audio/TimelineFailure.h"
#include "audio/WavFailure.h"
#include "AudioFixtures.h"
#include "FakeAudioCapture.h"
#include "files/FileFailure.h"
#include "SoundServerFailure.h"
#include "TimedStream.h"
#include "ToneAnalysis.h"
#include "speech/SpeechFailure.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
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
                               std::int64_t system, std::int64_t retimed = 0)
{
    return QStringLiteral("{\n  \"capture_failed\": %1,\n  \"frames\": %2,\n  \"frames_written_over\": 0,\n"
                          "  \"late_frames_dropped\": %3,\n  \"microphone_buffers\": %4,\n"
                          "  \"playout_delay_seconds\": 0.4,\n  \"retimed_buffers\": %6,\n"
                          "  \"sample_rate\": 16000,\n  \"system_buffers\": %5\n}\n")
        .arg(failed ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(frames)
        .arg(late)
        .arg(microphone)
        .arg(system)
        .arg(retimed)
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
    // The streams may hold their audio back as long as the beat waits for it.
    for (const CaptureRequest &request : requests)
        EXPECT_EQ(request.hindsightSeconds, SystemAudioRecorder::lateHoldSeconds);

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

// A time no stream's clock gives (the sound server did something the
// capture could not follow, as when it moved a stream) must not end the
// recording: the buffer is timed from its arrival instead, and counted. A
// time that is no number at all stops the capture.
TEST(SystemAudioRecorder, TimesNoClockGivesAreTakenFromTheArrival)
{
    struct Case {
        double seconds;
        enum { Placed, Retimed, Refused } outcome;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinite = std::numeric_limits<double>::infinity();
    const Case cases[] = {{-1.5, Case::Retimed}, {2.6, Case::Retimed},  {3.0, Case::Retimed},
                          {-40.0, Case::Retimed}, {1.0e9, Case::Retimed}, {-1.0, Case::Placed},
                          {2.4, Case::Placed},    {nan, Case::Refused},   {infinite, Case::Refused}};
    for (const Case c : cases) {
        SCOPED_TRACE(c.seconds);
        Rig rig;
        rig.start();
        // Handed over at 0.5 s: captured in the 10 ms before.
        rig.at(0.5);
        ASSERT_TRUE(rig.deliver(CaptureSource::Microphone, microphone48, constant(0.5f, 480), c.seconds));
        ASSERT_TRUE(rig.deliver(CaptureSource::System, speakers48, constant(0.25f, 480, 2), 0.49));
        rig.recorder.beat();
        rig.at(1.0);
        rig.recorder.beat();
        if (c.outcome == Case::Refused) {
            ASSERT_EQ(rig.errors.size(), 1u);
            EXPECT_EQ(rig.errors[0], TimelineFailure(TimelineFailure::Kind::InvalidTimestamp).message());
            // Frozen: the good buffer after it was not placed, nothing written.
            EXPECT_EQ(rig.track("microphone.wav").samples.size(), 0u);
            EXPECT_EQ(rig.stop(), streamStopped);
            EXPECT_EQ(rig.errors.size(), 1u);
            EXPECT_EQ(rig.diagnostics(), expectedDiagnostics(true, 0, 0, 0, 0));
            continue;
        }
        rig.at(3.0);
        EXPECT_EQ(rig.stop(), QString());
        EXPECT_TRUE(rig.errors.empty());
        const WavRecording microphone = rig.track("microphone.wav");
        const WavRecording system = rig.track("system.wav");
        ASSERT_EQ(microphone.samples.size(), 48000u);
        const bool retimed = c.outcome == Case::Retimed;
        if (retimed || c.seconds == 2.4) {
            // Where its time puts it: beside the call's buffer when retimed.
            const std::int64_t at = retimed ? 7840 : 38400;
            EXPECT_NEAR(firstLoud(microphone.samples, 15000), at, 4);
            EXPECT_NEAR(loudSamples(microphone.samples, 15000), loudSamples(system.samples, 7500), 8);
        } else {
            EXPECT_EQ(loudSamples(microphone.samples, 1), 0); // before the start: dropped
        }
        const QByteArray diagnostics = rig.diagnostics();
        EXPECT_TRUE(diagnostics.contains(retimed ? "\"retimed_buffers\": 1," : "\"retimed_buffers\": 0,"))
            << diagnostics.constData();
        const CaptureReport report = rig.recorder.report();
        EXPECT_EQ(report.sources[0].retimedBuffers, retimed ? 1 : 0);
        if (retimed) {
            EXPECT_NEAR(report.sources[0].furthestRetimedSeconds, std::abs(c.seconds - 0.49), 1e-6);
        }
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

// A stream that holds its audio back while it tells a busy computer's delay
// from a loss hands it over up to 2 s after its capture, and a little later
// on a busy computer: the beat waits for it up to 3 s behind real time, and
// writes past it only after that.
TEST(SystemAudioRecorder, AStreamThatHoldsItsAudioBackIsWaitedForUpTo3Seconds)
{
    struct Case {
        const char *name;
        double releasedAt;   // the clock when the held audio comes
        std::int64_t lostMin; // frames of the microphone written as silence
        std::int64_t lostMax;
    };
    const Case cases[] = {
        {"held until 2.5 s after its capture: nothing lost", 3.5, 0, 0},
        // The last beats before it wrote up to 1.28 s or 1.44 s (20,480 or
        // 23,040 frames, a block more as the clock comes to 4.44 s).
        {"held for longer than the beat waits", 4.5, 4480 - 100, 7040},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.start();
        double t = 0;
        rig.captureBoth(t, 100);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        // From 1 s on, the microphone's stream holds its audio; the call's
        // comes as it is captured.
        rig.fake->hold(CaptureSource::Microphone, origin + 1.0);
        double held = t;
        for (int i = 0; t < c.releasedAt - 0.015; ++i, t += 0.01) {
            rig.at(t + 0.01);
            ASSERT_TRUE(rig.deliver(CaptureSource::System, speakers48, constant(0.25f, 480, 2), t));
            if (i % 8 == 7)
                rig.recorder.beat();
        }
        // Then it hands all of it over, and holds no more.
        for (; held < t - 0.005; held += 0.01)
            ASSERT_TRUE(rig.deliver(CaptureSource::Microphone, microphone48, constant(0.5f, 480), held));
        rig.fake->hold(CaptureSource::Microphone, std::nullopt);
        rig.recorder.beat();
        rig.captureBoth(t, 50);
        rig.at(t + 0.01);
        EXPECT_EQ(rig.stop(), QString());
        EXPECT_TRUE(rig.errors.empty());
        const WavRecording microphone = rig.track("microphone.wav");
        const auto frames = static_cast<std::size_t>(std::llround((t - 0.1) * 16000));
        ASSERT_GE(microphone.samples.size(), frames);
        const std::int64_t lost =
            static_cast<std::int64_t>(frames - 100) - loudSamples(std::span(microphone.samples).subspan(100, frames - 100), 15000);
        EXPECT_GE(lost, c.lostMin);
        EXPECT_LE(lost, c.lostMax);
    }
}

namespace {

// Two sound cards capturing the same sound from the start of a recording,
// handed over by a sound server every 10 ms (latency 12 ms, as in
// StreamClockTest) through streams timed as the capture times them
// (TimedStream, with what the recorder asked for) to a recorder on a fake
// capture: clicks every quarter of a second over a quiet tone, so that the
// tracks tell where each part of the sound went.
struct TwoCards {
    static constexpr int rate = 48000;
    static constexpr double latency = 0.012;
    struct Card {
        CaptureSource source;
        TimedStream stream;
        std::int64_t frames = 0;   // gone to the stream so far, lost or not
        std::int64_t lossLeft = 0; // of the next, never handed over
        double delay = 0;          // how late the server hands them over
    };
    Rig &rig;
    std::vector<Card> cards;
    double t = 0;

    explicit TwoCards(Rig &r)
        : rig(r)
    {
        for (const CaptureRequest &request : rig.fake->requests())
            cards.push_back(Card{request.source, TimedStream(request)});
    }
    Card &card(CaptureSource source) { return cards[source == CaptureSource::Microphone ? 0 : 1]; }

    static float sound(std::int64_t frame)
    {
        const double c = static_cast<double>(frame) / rate;
        const double pi = 3.14159265358979;
        return std::fmod(c, 0.25) < 0.004 ? static_cast<float>(0.9 * std::sin(2 * pi * 1000 * c))
                                           : static_cast<float>(0.1 * std::sin(2 * pi * 440 * c));
    }

    void run(double seconds)
    {
        for (auto steps = std::llround(seconds / 0.01); steps > 0; --steps) {
            t += 0.01;
            rig.at(t);
            for (Card &card : cards) {
                const int channels = card.stream.request().format.channels;
                const auto ready = std::max(card.frames, static_cast<std::int64_t>((t - latency - card.delay) * rate));
                const std::int64_t lost = std::min(ready - card.frames, card.lossLeft);
                card.lossLeft -= lost;
                std::vector<float> samples;
                for (std::int64_t frame = card.frames + lost; frame < ready; ++frame)
                    samples.insert(samples.end(), static_cast<std::size_t>(channels), sound(frame));
                card.frames = ready;
                card.stream.arrived(origin + t, static_cast<std::int64_t>(samples.size()) / channels);
                card.stream.read(samples);
                card.stream.handOut([&](std::span<const float> buffer, double time) {
                    ASSERT_TRUE(rig.fake->deliver(card.source, card.stream.request().format, buffer, time));
                });
                rig.fake->hold(card.source, card.stream.heldSince());
            }
            if (std::llround(t * 100) % 8 == 0)
                rig.recorder.beat();
        }
    }
};

// Where a track's clicks begin, in seconds.
std::vector<double> clicksOf(const WavRecording &track)
{
    std::vector<double> clicks;
    for (const std::size_t onset : clickOnsets(track.samples))
        clicks.push_back(static_cast<double>(onset) / 16000);
    return clicks;
}

// The tenths of a hundredth of a second in which a track is silent, and
// where the first of them begins: the recorder's gaps (the sound never is).
std::pair<int, double> silenceIn(const WavRecording &track, double from, double to)
{
    int silent = 0;
    double first = -1;
    for (auto at = static_cast<std::size_t>(from * 16000); at + 160 <= static_cast<std::size_t>(to * 16000); at += 160) {
        if (rms(std::span(track.samples).subspan(at, 160)) < 0.01) {
            if (silent++ == 0)
                first = static_cast<double>(at) / 16000;
        }
    }
    return {silent, first};
}

} // namespace

// A busy computer hands the microphone's stream over late for a while, and
// it catches up: its clock holds those frames until it does, the beat waits
// for them, and the microphone's track stays where the call's is, with
// nothing lost. A real loss leaves its gap where it happened, and the
// clicks after it still meet the call's. A delay longer than the clock's
// hindsight is taken for a loss until the stream catches up; a second later
// the tracks meet again, and the diagnostics count what that cost.
TEST(SystemAudioRecorder, AMicrophoneThatRunsLateStaysWithTheCall)
{
    struct Case {
        const char *name;
        double delay;   // from 2 s on, for `lateFor` seconds
        double lateFor;
        double lost;    // at 2 s
        int anchors;    // of the microphone's stream
    };
    const Case cases[] = {
        {"late by 150 ms for 1.2 s", 0.150, 1.2, 0, 1},
        {"late by 600 ms for 1.2 s", 0.600, 1.2, 0, 1},
        {"100 ms lost", 0, 0, 0.100, 2},
        {"late by 600 ms for 3 s", 0.600, 3.0, 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.start();
        TwoCards cards(rig);
        cards.run(2.0);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        TwoCards::Card &microphone = cards.card(CaptureSource::Microphone);
        microphone.delay = c.delay;
        microphone.lossLeft = std::llround(c.lost * TwoCards::rate);
        cards.run(std::max(c.lateFor, 0.5));
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        microphone.delay = 0;
        const double caughtUp = cards.t;
        cards.run(9.0 - cards.t);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        EXPECT_EQ(rig.stop(), QString());
        EXPECT_TRUE(rig.errors.empty());
        EXPECT_EQ(microphone.stream.report(origin + cards.t).anchors, c.anchors);

        const WavRecording onMicrophone = rig.track("microphone.wav");
        const WavRecording onSystem = rig.track("system.wav");
        const std::vector<double> spoken = clicksOf(onMicrophone);
        const std::vector<double> played = clicksOf(onSystem);
        const QByteArray diagnostics = rig.diagnostics();
        const auto [silent, silentFrom] = silenceIn(onMicrophone, 0.1, 8.9);
        if (c.anchors == 1 || c.lost > 0) {
            // Every click of the call on the microphone's track too, at the
            // same moment; gaps only where the stream lost its sound.
            ASSERT_EQ(spoken.size() + (c.lost > 0 ? 1 : 0), played.size()) << diagnostics.constData();
            std::size_t i = 0;
            for (const double click : played) {
                if (c.lost > 0 && click > 1.99 && click < 2.1)
                    continue; // lost with the rest
                EXPECT_NEAR(spoken[i++], click, 0.001) << "at " << click << " s";
            }
            const CaptureReport report = rig.recorder.report();
            EXPECT_EQ(diagnostics, expectedDiagnostics(false, static_cast<std::int64_t>(onSystem.samples.size()), 0,
                                                       report.sources[0].buffers, report.sources[1].buffers));
            EXPECT_NEAR(silent, c.lost * 100, 1);
            if (c.lost > 0) {
                EXPECT_NEAR(silentFrom, 2.0, 0.02);
            }
        } else {
            // Taken for a loss: a gap where it began, and the microphone's
            // clicks late until it caught up. A second after that they meet
            // the call's again; what the times coming back cost is counted.
            EXPECT_NEAR(silentFrom, 2.0, 0.02);
            for (std::size_t i = 0; i < played.size(); ++i) {
                if (played[i] < caughtUp + 1.0)
                    continue;
                const auto match = std::find_if(spoken.begin(), spoken.end(),
                                                [&](double click) { return std::abs(click - played[i]) < 0.1; });
                ASSERT_NE(match, spoken.end()) << "at " << played[i] << " s";
                EXPECT_NEAR(*match, played[i], 0.014) << "at " << played[i] << " s";
            }
            const CaptureReport report = rig.recorder.report();
            const std::int64_t cost = report.lateFramesDropped + report.sources[0].overlapFrames;
            EXPECT_NEAR(cost, c.delay * 16000, 0.1 * c.delay * 16000) << diagnostics.constData() << report.describe().toStdString();
            EXPECT_TRUE(diagnostics.contains("\"frames_written_over\": " + QByteArray::number(report.sources[0].overlapFrames)))
                << diagnostics.constData();
        }
    }
}

// A sound server too busy to keep up with the call for seconds, which then
// catches up (as around a move of the call's stream, on a busy computer):
// the recording goes on, no buffer's time needs taking from its arrival,
// and a second after the stream caught up its clicks meet the microphone's
// again. (Audio that came later than the beat waits is lost, and counted.)
TEST(SystemAudioRecorder, ACallThatFallsSecondsBehindAndCatchesUpStaysRecorded)
{
    Rig rig;
    rig.start();
    TwoCards cards(rig);
    TwoCards::Card &call = cards.card(CaptureSource::System);
    // 2.5 s behind after 7 s, then back in 2.5 s.
    const auto behind = [](double t) { return std::clamp(t < 7.0 ? 0.5 * (t - 2.0) : 2.5 - (t - 7.0), 0.0, 2.5); };
    while (cards.t < 12.0) {
        call.delay = behind(cards.t);
        cards.run(0.01);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }
    EXPECT_EQ(rig.stop(), QString());
    EXPECT_TRUE(rig.errors.empty());
    const QByteArray diagnostics = rig.diagnostics();
    EXPECT_TRUE(diagnostics.contains("\"capture_failed\": false,")) << diagnostics.constData();
    EXPECT_TRUE(diagnostics.contains("\"retimed_buffers\": 0,")) << diagnostics.constData();
    EXPECT_GT(call.stream.report(origin + cards.t).returns, 0);
    const std::vector<double> spoken = clicksOf(rig.track("microphone.wav"));
    const std::vector<double> played = clicksOf(rig.track("system.wav"));
    ASSERT_EQ(spoken.size(), 48u);
    for (const double click : spoken) {
        if (click < 9.5 + 1.0)
            continue;
        const auto match = std::find_if(played.begin(), played.end(),
                                        [&](double other) { return std::abs(other - click) < 0.1; });
        ASSERT_NE(match, played.end()) << "at " << click << " s";
        EXPECT_NEAR(*match, click, 0.014) << "at " << click << " s";
    }
}

// A busy computer holds up the recorder's own queue (a handler that takes
// long, a disk that takes seconds to sync): the buffers the sound server
// handed over meanwhile wait in it behind the beat, which runs first when
// the queue frees up, and must not write silence where they go, however long
// the hold lasted; nor must a beat that comes while they are being placed.
TEST(SystemAudioRecorder, BuffersHeldUpInTheRecordersOwnQueueAreWaitedFor)
{
    QTemporaryDir folder;
    std::atomic<double> now{origin};
    // Once the queue is free again, the recorder's thread reads the clock
    // for the beat that is due, then three times for each buffer it places;
    // at the twentieth read it is placing them, and stays there until the
    // next beat is due (one interval after the one before at most): that
    // beat runs before the next buffer is placed.
    std::atomic<bool> freed{false};
    std::atomic<int> readsSinceFreed{0};
    std::chrono::steady_clock::time_point lastBeat;
    const std::thread::id testThread = std::this_thread::get_id();
    const auto clock = [&] {
        if (freed && std::this_thread::get_id() != testThread) {
            const int reads = ++readsSinceFreed;
            if (reads == 1)
                lastBeat = std::chrono::steady_clock::now();
            else if (reads == 20)
                std::this_thread::sleep_until(lastBeat + SystemAudioRecorder::flushInterval
                                              + std::chrono::milliseconds(1));
        }
        return now.load();
    };
    auto *fake = new FakeAudioCapture;
    SystemAudioRecorder recorder(std::unique_ptr<AudioCapture>(fake), clock, true);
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
        freed = true;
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
    EXPECT_GT(readsSinceFreed.load(), 20);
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
        bool held;        // the microphone's stream holds it back meanwhile
        double comesAt;   // the clock when it comes (0: the stop's)
    };
    const Case cases[] = {
        {"the last second comes during the stop, and more", true, 5.2, false, 0},
        {"it never comes: the stop ends anyway, in silence", false, 0, false, 0},
        // A stream that holds audio captured before the stop is waited for
        // as long as the beat would have waited for it.
        {"held by its stream, it comes 2.5 s after the stop", true, 5.2, true, 7.5},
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
        if (c.held)
            rig.fake->hold(CaptureSource::Microphone, origin + 4.0);
        std::atomic<int> accepted{0};
        std::atomic_bool stopping{false};
        int readsBefore = 0;
        std::thread server([&] {
            if (!c.tailComes)
                return;
            while (!stopping || (rig.clockReads < readsBefore + 3 && rig.fake->stops() == 0))
                std::this_thread::yield();
            if (c.comesAt > 0) {
                // Later still; the stop looks at the clock again meanwhile.
                const int reads = rig.clockReads;
                rig.at(c.comesAt);
                while (rig.clockReads < reads + 3 && rig.fake->stops() == 0)
                    std::this_thread::yield();
            }
            // What lies past the stop may come after the capture closed.
            for (double at = 4.0; at < c.tailUntil - 0.005; at += 0.01) {
                const bool microphoneTaken =
                    rig.deliver(CaptureSource::Microphone, microphone48, constant(0.5f, 480), at);
                const bool systemTaken = rig.deliver(CaptureSource::System, speakers48, constant(0.25f, 480, 2), at);
                if (at < 4.995)
                    accepted += int(microphoneTaken) + int(systemTaken);
            }
            rig.fake->hold(CaptureSource::Microphone, std::nullopt);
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
            // The second buffer, and the last 5 ms of the first.
            EXPECT_EQ(overlap, 240);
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
