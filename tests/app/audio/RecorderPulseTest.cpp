// The recorders on a real sound server: the private PulseAudio daemon that
// scripts/test starts (scripts/with-test-pulse). Without it these tests are
// skipped, except the ones that need no server at all.

#include "audio/AudioFailure.h"
#include "audio/AudioRecorder.h"
#include "audio/SystemAudioRecorder.h"
#include "AudioFixtures.h"
#include "PulseAudioCapture.h"
#include "speech/SpeechFailure.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

using namespace kolvi;
using namespace kolvi::fixtures;
using namespace std::chrono_literals;

namespace {

// Seconds of the track, in 10 ms windows, whose level passes `threshold`.
double toneSeconds(const std::vector<std::int16_t> &samples, double threshold = 0.1)
{
    int windows = 0;
    for (std::size_t at = 0; at + 160 <= samples.size(); at += 160)
        windows += rms(std::span(samples).subspan(at, 160)) > threshold;
    return windows * 0.01;
}

// How many separate stretches of the track pass `threshold` (10 ms windows).
int loudStretches(const std::vector<std::int16_t> &samples, double threshold)
{
    int stretches = 0;
    bool loud = false;
    for (std::size_t at = 0; at + 160 <= samples.size(); at += 160) {
        const bool now = rms(std::span(samples).subspan(at, 160)) > threshold;
        stretches += now && !loud;
        loud = now;
    }
    return stretches;
}

// The frequency of the tone in the middle half second of the loud part of
// a track (between `from` and `to`).
double loudFrequency(const std::vector<std::int16_t> &samples, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    to = std::min(to, samples.size());
    std::size_t first = to;
    std::size_t last = from;
    for (std::size_t at = from; at + 160 <= to; at += 160) {
        if (rms(std::span(samples).subspan(at, 160)) > 0.1) {
            first = std::min(first, at);
            last = at + 160;
        }
    }
    if (first + 8000 > last)
        return 0;
    const std::size_t middle = (first + last) / 2;
    return toneFrequency(std::span(samples).subspan(middle - 4000, 8000), 16000);
}

// The lag, in frames, at which `b` best matches `a` (positive: b later),
// from the samples where `a` is loud.
int bestLag(const std::vector<std::int16_t> &a, const std::vector<std::int16_t> &b, int reach)
{
    double best = -1;
    int bestAt = 0;
    for (int lag = -reach; lag <= reach; ++lag) {
        double sum = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (std::abs(a[i]) < 3000)
                continue;
            const auto j = static_cast<std::ptrdiff_t>(i) + lag;
            if (j >= 0 && j < static_cast<std::ptrdiff_t>(b.size()))
                sum += std::abs(static_cast<double>(a[i])) * std::abs(static_cast<double>(b[static_cast<std::size_t>(j)]));
        }
        if (sum > best) {
            best = sum;
            bestAt = lag;
        }
    }
    return bestAt;
}

struct RecorderPulseTest : SoundServerTest {
    QTemporaryDir folder;

    QString tone(const char *name, int frequency, double seconds)
    {
        const QString path = folder.filePath(QString::fromUtf8(name));
        EXPECT_TRUE(soxSynth(path, {QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"), QStringLiteral("1")},
                             {QString::number(seconds), QStringLiteral("sine"), QString::number(frequency),
                              QStringLiteral("vol"), QStringLiteral("0.5")}));
        return path;
    }

    std::unique_ptr<AudioCapture> capture() const { return std::make_unique<PulseAudioCapture>(server); }

    QString path(const char *name) const { return folder.filePath(QString::fromUtf8(name)); }

    // Whether a recording stream on the server reads from `source`.
    bool recordsFrom(const QString &source) const
    {
        QByteArray sources, outputs;
        if (!pactl(server, {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")}, &sources)
            || !pactl(server, {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")},
                      &outputs))
            return false;
        const QByteArray name = source.toUtf8();
        QByteArray index;
        for (const QByteArray &line : sources.split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() > 1 && fields[1] == name)
                index = fields[0];
        }
        for (const QByteArray &line : outputs.split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            if (!index.isEmpty() && fields.size() > 1 && fields[1] == index)
                return true;
        }
        return false;
    }
};

// What a recorder handed out, from its threads.
struct Handed {
    std::atomic<qint64> pcmBytes{0};
    std::atomic<int> errors{0};
    std::atomic<int> levels{0};
    mutable std::mutex mutex;
    std::vector<std::int16_t> samples; // the audio handed out, 16 kHz mono

    CaptureRecorder::PcmHandler pcm()
    {
        return [this](const QByteArray &chunk) {
            const std::lock_guard lock(mutex);
            const auto *first = reinterpret_cast<const std::int16_t *>(chunk.constData());
            samples.insert(samples.end(), first, first + chunk.size() / 2);
            pcmBytes += chunk.size();
        };
    }
    // Waits until the audio handed out holds what `heard` looks for, then
    // 0.3 s of quiet: what played has come through the recorder, however
    // late the server and the recorder's threads ran.
    bool waitForTheEnd(const std::function<bool(const std::vector<std::int16_t> &)> &heard)
    {
        return waitUntil([&] {
            const std::lock_guard lock(mutex);
            if (!heard(samples))
                return false;
            std::size_t quiet = 0;
            for (std::size_t end = samples.size(); end >= 160 && quiet < 4800; end -= 160) {
                if (rms(std::span(samples).subspan(end - 160, 160)) > 0.02)
                    break;
                quiet += 160;
            }
            return quiet >= 4800;
        }, 30s);
    }
    // How much tone the audio handed out holds, for a failure's message.
    double heardSeconds() const
    {
        const std::lock_guard lock(mutex);
        return toneSeconds(samples);
    }
    // The same for at least `seconds` of tone in all.
    bool waitForTheEnd(double seconds)
    {
        return waitForTheEnd([seconds](const std::vector<std::int16_t> &heard) { return toneSeconds(heard) >= seconds; });
    }
    CaptureRecorder::ErrorHandler error()
    {
        return [this](const Failure &failure) {
            ++errors;
            ADD_FAILURE() << failure.what();
        };
    }
    CaptureRecorder::LevelsHandler level()
    {
        return [this](float, std::optional<float>) { ++levels; };
    }
};

} // namespace

TEST_F(RecorderPulseTest, TheMicrophoneRecorderRecordsAPlayedTone)
{
    const QString file = tone("tone.wav", 440, 2.0);
    Handed handed;
    AudioRecorder recorder(capture());
    recorder.start(path("microphone.wav"), handed.pcm(), handed.error(), handed.level());
    ASSERT_TRUE(waitUntil([&] { return handed.pcmBytes > 0; }));
    Playback playback(server, QStringLiteral("micfeed"), file);
    ASSERT_TRUE(playback.finish());
    ASSERT_TRUE(handed.waitForTheEnd(1.95)) << "the tone has not come through: " << handed.heardSeconds() << " s";
    recorder.stop();

    const WavRecording wav = readWav(path("microphone.wav"));
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.sampleRate, 16000u);
    EXPECT_EQ(static_cast<qint64>(wav.dataBytes), handed.pcmBytes.load());
    EXPECT_GT(handed.levels.load(), 0);
    // The two seconds of the tone, counted in samples.
    EXPECT_NEAR(toneSeconds(wav.samples), 2.0, 0.05);
    EXPECT_NEAR(loudFrequency(wav.samples), 440, 2);
}

TEST_F(RecorderPulseTest, TheMeetingRecorderRecordsTheMicrophoneAndTheCallApart)
{
    const QString low = tone("low.wav", 440, 2.0);
    const QString high = tone("high.wav", 1000, 2.0);
    Handed handed;
    SystemAudioRecorder recorder(capture());
    recorder.start(path("meeting.wav"), handed.pcm(), handed.error(), handed.level());
    ASSERT_TRUE(waitUntil([&] { return handed.levels > 0; }));
    {
        Playback microphone(server, QStringLiteral("micfeed"), low);
        Playback call(server, QStringLiteral("spk"), high);
        ASSERT_TRUE(microphone.finish());
        ASSERT_TRUE(call.finish());
    }
    ASSERT_TRUE(handed.waitForTheEnd(1.95)) << "the tones have not come through: " << handed.heardSeconds() << " s";
    recorder.stop();

    const WavRecording mixed = readWav(path("meeting.wav"));
    const WavRecording microphone = readWav(path("microphone.wav"));
    const WavRecording system = readWav(path("system.wav"));
    for (const WavRecording *wav : {&mixed, &microphone, &system})
        ASSERT_TRUE(wav->valid);
    EXPECT_EQ(microphone.samples.size(), mixed.samples.size());
    EXPECT_EQ(system.samples.size(), mixed.samples.size());
    EXPECT_EQ(static_cast<qint64>(mixed.dataBytes), handed.pcmBytes.load());
    EXPECT_NEAR(toneSeconds(microphone.samples), 2.0, 0.05);
    EXPECT_NEAR(toneSeconds(system.samples), 2.0, 0.05);
    EXPECT_NEAR(loudFrequency(microphone.samples), 440, 2);
    EXPECT_NEAR(loudFrequency(system.samples), 1000, 3);

    QFile diagnostics(path("capture-diagnostics.json"));
    ASSERT_TRUE(diagnostics.open(QIODevice::ReadOnly));
    const QByteArray text = diagnostics.readAll();
    EXPECT_TRUE(text.contains("\"capture_failed\": false")) << text.constData();
    EXPECT_TRUE(text.contains("\"frames\": " + QByteArray::number(qsizetype(mixed.samples.size())) + ","));
    EXPECT_FALSE(text.contains("\"microphone_buffers\": 0,"));
    EXPECT_FALSE(text.contains("\"system_buffers\": 0\n"));
}

TEST_F(RecorderPulseTest, AClickTrainPlayedToBothPathsArrivesAlignedOnBothTracks)
{
    // One sink that plays into both the microphone's feed and the output.
    loadModule({QStringLiteral("module-combine-sink"), QStringLiteral("sink_name=both"), QStringLiteral("slaves=micfeed,spk")});
    // Six 5 ms bursts, half a second apart, after a second of silence: a
    // combined sink's first moments may stall on a busy machine (its null
    // sinks wake up), and then lose what plays meanwhile.
    const QString clicks = path("clicks.wav");
    ASSERT_TRUE(soxSynth(clicks, {QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"), QStringLiteral("1")},
                         {QStringLiteral("0.005"), QStringLiteral("sine"), QStringLiteral("1000"), QStringLiteral("pad"),
                          QStringLiteral("0"), QStringLiteral("0.495"), QStringLiteral("repeat"), QStringLiteral("5"),
                          QStringLiteral("pad"), QStringLiteral("1"), QStringLiteral("0")}));

    Handed handed;
    SystemAudioRecorder recorder(capture());
    recorder.start(path("meeting.wav"), handed.pcm(), handed.error(), handed.level());
    ASSERT_TRUE(waitUntil([&] { return handed.levels > 0; }));
    Playback playback(server, QStringLiteral("both"), clicks, 10ms);
    ASSERT_TRUE(playback.finish());
    ASSERT_TRUE(handed.waitForTheEnd(
        [](const std::vector<std::int16_t> &heard) { return loudStretches(heard, 0.02) >= 6; }))
        << "the clicks have not come through";
    recorder.stop();

    const WavRecording microphone = readWav(path("microphone.wav"));
    const WavRecording system = readWav(path("system.wav"));
    ASSERT_TRUE(microphone.valid && system.valid);
    EXPECT_EQ(loudStretches(microphone.samples, 0.02), 6);
    EXPECT_EQ(loudStretches(system.samples, 0.02), 6);
    const int lag = bestLag(microphone.samples, system.samples, 1600);
    RecordProperty("lag_frames", lag);
    std::printf("microphone.wav lags system.wav by %.1f ms\n", lag / 16.0);
    EXPECT_LT(std::abs(lag), 320) << "lag " << lag / 16.0 << " ms";
}

TEST_F(RecorderPulseTest, TheCallStaysRecordedWhenTheDefaultOutputChanges)
{
    const QString before = tone("before.wav", 1000, 1.0);
    const QString after = tone("after.wav", 600, 1.0);
    // The headset is awake, as a sound card is (an idle null sink of the
    // test server would first stall for a second or two), for longer than
    // the test lasts on a busy machine.
    const QString silence = path("silence.wav");
    ASSERT_TRUE(soxSynth(silence, {QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"), QStringLiteral("1")},
                         {QStringLiteral("60"), QStringLiteral("sine"), QStringLiteral("100"), QStringLiteral("vol"),
                          QStringLiteral("0")}));
    Playback awake(server, QStringLiteral("spk2"), silence, 20ms);
    Handed handed;
    SystemAudioRecorder recorder(capture());
    recorder.start(path("meeting.wav"), handed.pcm(), handed.error(), handed.level());
    ASSERT_TRUE(waitUntil([&] { return handed.levels > 0; }));
    {
        Playback speakers(server, QStringLiteral("spk"), before);
        ASSERT_TRUE(speakers.finish());
    }
    ASSERT_FALSE(recordsFrom(QStringLiteral("spk2.monitor")));
    // The user switches to the headset; the recorder moves its stream to the
    // headset's monitor when the server tells it, which takes a moment.
    ASSERT_TRUE(pactl(server, {QStringLiteral("set-default-sink"), QStringLiteral("spk2")}));
    ASSERT_TRUE(waitUntil([&] { return recordsFrom(QStringLiteral("spk2.monitor")); }, 30s))
        << "the call is still recorded from the old output";
    {
        Playback headset(server, QStringLiteral("spk2"), after);
        ASSERT_TRUE(headset.finish());
    }
    ASSERT_TRUE(handed.waitForTheEnd(1.9)) << "the tones have not come through: " << handed.heardSeconds() << " s";
    recorder.stop();

    const WavRecording system = readWav(path("system.wav"));
    ASSERT_TRUE(system.valid);
    EXPECT_NEAR(toneSeconds(system.samples), 2.0, 0.1);
    // The first tone at 1,000 Hz, then the second at 600 Hz.
    std::size_t firstEnd = 0;
    for (std::size_t at = 0; at + 160 <= system.samples.size(); at += 160) {
        if (rms(std::span(system.samples).subspan(at, 160)) > 0.1)
            firstEnd = at + 160;
        else if (firstEnd > 0)
            break;
    }
    EXPECT_NEAR(loudFrequency(system.samples, 0, firstEnd), 1000, 2);
    EXPECT_NEAR(loudFrequency(system.samples, firstEnd), 600, 2);
}

TEST_F(RecorderPulseTest, TheMicrophoneFollowsANewDefaultInput)
{
    loadModule({QStringLiteral("module-remap-source"), QStringLiteral("source_name=mic2"), QStringLiteral("master=spk2.monitor")});
    const QString before = tone("before.wav", 440, 1.0);
    const QString after = tone("after.wav", 700, 1.0);
    Handed handed;
    AudioRecorder recorder(capture());
    recorder.start(path("microphone.wav"), handed.pcm(), handed.error(), handed.level());
    ASSERT_TRUE(waitUntil([&] { return handed.pcmBytes > 0; }));
    {
        Playback first(server, QStringLiteral("micfeed"), before);
        ASSERT_TRUE(first.finish());
    }
    // The user picks another microphone; the server moves the stream.
    ASSERT_FALSE(recordsFrom(QStringLiteral("mic2")));
    ASSERT_TRUE(pactl(server, {QStringLiteral("set-default-source"), QStringLiteral("mic2")}));
    ASSERT_TRUE(waitUntil([&] { return recordsFrom(QStringLiteral("mic2")); }, 30s))
        << "the microphone is still recorded from the old input";
    {
        Playback second(server, QStringLiteral("spk2"), after);
        ASSERT_TRUE(second.finish());
    }
    ASSERT_TRUE(handed.waitForTheEnd(1.9)) << "the tones have not come through: " << handed.heardSeconds() << " s";
    recorder.stop();

    const WavRecording wav = readWav(path("microphone.wav"));
    ASSERT_TRUE(wav.valid);
    EXPECT_NEAR(toneSeconds(wav.samples), 2.0, 0.1);
}

TEST_F(RecorderPulseTest, AServerThatDiesMidRecordingIsReportedOnceAndTheFilesStayValid)
{
    PrivatePulseServer own;
    ASSERT_TRUE(own.isRunning());
    std::atomic<int> errors{0};
    std::atomic<int> levels{0};
    SystemAudioRecorder recorder(std::make_unique<PulseAudioCapture>(own.address()));
    recorder.start(
        path("meeting.wav"), {}, [&](const Failure &) { ++errors; }, [&](float, std::optional<float>) { ++levels; });
    ASSERT_TRUE(waitUntil([&] { return levels > 3; }));
    own.kill();
    ASSERT_TRUE(waitUntil([&] { return errors > 0; }));
    std::this_thread::sleep_for(300ms);
    try {
        recorder.stop();
        ADD_FAILURE() << "the recording counted as sound";
    } catch (const SpeechFailure &failure) {
        EXPECT_EQ(failure.message(), QStringLiteral("One of the audio streams stopped unexpectedly."));
    }
    EXPECT_EQ(errors.load(), 1);
    const WavRecording mixed = readWav(path("meeting.wav"));
    const WavRecording microphone = readWav(path("microphone.wav"));
    const WavRecording system = readWav(path("system.wav"));
    ASSERT_TRUE(mixed.valid && microphone.valid && system.valid);
    EXPECT_GT(mixed.samples.size(), 0u);
    EXPECT_EQ(microphone.samples.size(), mixed.samples.size());
    EXPECT_EQ(system.samples.size(), mixed.samples.size());
    QFile diagnostics(path("capture-diagnostics.json"));
    ASSERT_TRUE(diagnostics.open(QIODevice::ReadOnly));
    EXPECT_TRUE(diagnostics.readAll().contains("\"capture_failed\": true"));
}

TEST(RecorderWithoutServer, StartsFailWithTheSentencesThatNameTheSoundServer)
{
    QTemporaryDir folder;
    const QString nowhere = QStringLiteral("unix:") + folder.filePath(QStringLiteral("no-server/native"));
    AudioRecorder microphone(std::make_unique<PulseAudioCapture>(nowhere));
    try {
        microphone.start(folder.filePath(QStringLiteral("microphone.wav")), {}, {}, {});
        ADD_FAILURE() << "started without a sound server";
    } catch (const AudioFailure &failure) {
        EXPECT_EQ(failure.kind(), AudioFailure::Kind::Permission);
        EXPECT_TRUE(failure.message().contains(QStringLiteral("sound server (PulseAudio or PipeWire)")));
    }
    SystemAudioRecorder meeting(std::make_unique<PulseAudioCapture>(nowhere));
    try {
        meeting.start(folder.filePath(QStringLiteral("meeting.wav")), {}, {}, {});
        ADD_FAILURE() << "started without a sound server";
    } catch (const SpeechFailure &failure) {
        EXPECT_EQ(failure.message(), QStringLiteral("Meeting audio capture requires a sound output (PulseAudio or "
                                                    "PipeWire). Microphone-only recording remains available."));
    }
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("microphone.wav"))));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("meeting.wav"))));
}
