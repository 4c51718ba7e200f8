// The recorders on a real sound server: the private PulseAudio daemon that
// scripts/test starts (scripts/with-test-pulse). Without it these tests are
// skipped, except the ones that need no server at all.

#include "audio/AudioFailure.h"
#include "audio/AudioRecorder.h"
#include "audio/SystemAudioRecorder.h"
#include "AudioFixtures.h"
#include "PulseAudioCapture.h"
#include "ServerRecording.h"
#include "ToneAnalysis.h"
#include "speech/SpeechFailure.h"

#include <QDir>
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

// Where the first tone of a track has ended: the start of the first quiet
// stretch of at least 0.2 s after it (10 ms windows).
std::size_t afterFirstTone(const std::vector<std::int16_t> &samples)
{
    std::size_t loudEnd = 0;
    for (std::size_t at = 0; at + 160 <= samples.size(); at += 160) {
        if (rms(std::span(samples).subspan(at, 160)) > 0.1)
            loudEnd = at + 160;
        else if (loudEnd > 0 && at + 160 - loudEnd >= 3200)
            return loudEnd;
    }
    return samples.size();
}

// Whether audio ends in 0.3 s of quiet.
bool endsQuiet(const std::vector<std::int16_t> &samples)
{
    std::size_t quiet = 0;
    for (std::size_t end = samples.size(); end >= 160 && quiet < 4800; end -= 160) {
        if (rms(std::span(samples).subspan(end - 160, 160)) > 0.02)
            break;
        quiet += 160;
    }
    return quiet >= 4800;
}

// Waits until what was played into the sources of a reference recording has
// ended: 0.3 s of quiet after something loud in each (at most 30 s in all).
// The recording goes on.
void waitForQuiet(const ServerRecording &reference, int sources = 1)
{
    waitUntil([&] {
        for (int source = 0; source < sources; ++source) {
            const std::vector<std::int16_t> heard = reference.heard(source);
            if (!(toneSeconds(heard, 0.02) > 0 && endsQuiet(heard)))
                return false;
        }
        return true;
    }, 30s);
}

// What a recorder saw of its capture, for a failure's message.
template <typename Recorder>
std::string saw(Recorder &recorder)
{
    return "what the recorder saw: " + recorder.report().describe().toStdString();
}

// Stops `recorder`; when the recording was not sound, fails with what the
// recorder saw.
template <typename Recorder>
bool stops(Recorder &recorder)
{
    try {
        recorder.stop();
        return true;
    } catch (const Failure &failure) {
        ADD_FAILURE() << "the recording failed: " << failure.what() << "; " << saw(recorder);
    }
    return false;
}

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
            return heard(samples) && endsQuiet(samples);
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
    // A failure of `recorder` fails the test, with what the recorder saw.
    template <typename Recorder>
    CaptureRecorder::ErrorHandler error(Recorder &recorder)
    {
        return [this, &recorder](const Failure &failure) {
            ++errors;
            ADD_FAILURE() << failure.what() << "; " << saw(recorder);
        };
    }
    CaptureRecorder::LevelsHandler level()
    {
        return [this](float, std::optional<float>) { ++levels; };
    }
};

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

    // A minute of silence played into `sink`: it stays awake, as a sound
    // card does (an idle null sink of the test server would first stall
    // for a second or two), for longer than a test lasts on a busy machine.
    std::unique_ptr<Playback> keepAwake(const QString &sink, std::chrono::milliseconds latency = 20ms)
    {
        const QString silence = path("silence.wav");
        if (!QFile::exists(silence)) {
            EXPECT_TRUE(soxSynth(silence, {QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"), QStringLiteral("1")},
                                 {QStringLiteral("60"), QStringLiteral("sine"), QStringLiteral("100"),
                                  QStringLiteral("vol"), QStringLiteral("0")}));
        }
        return std::make_unique<Playback>(server, sink, silence, latency);
    }

    // Whether the server keeps what it learns of streams (the device a
    // stream was moved to) for later streams: PulseAudio with its stream
    // restore, as every desktop's configuration loads it, and PipeWire,
    // whose session manager does so.
    bool restoresStreams() const
    {
        QByteArray info, modules;
        if (!pactl(server, {QStringLiteral("info")}, &info)
            || !pactl(server, {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")}, &modules))
            return false;
        return info.contains("on PipeWire") || modules.contains("module-stream-restore");
    }

    // One take of a test, in a folder of its own; `replay` says how the
    // sound server spoiled it, when it did.
    struct Take {
        int number = 1;
        QString folder;
        std::string replay;

        QString path(const char *name) const { return folder + u'/' + QString::fromUtf8(name); }
    };
    // Plays `take` until one can be judged, three times at most (see
    // cameThrough); fails with what the server did in each when none could.
    void inTakes(const std::function<void(Take &)> &take)
    {
        std::string spoiled;
        for (int number = 1; number <= 3; ++number) {
            SCOPED_TRACE("take " + std::to_string(number));
            Take current{number, path("take") + QString::number(number), {}};
            ASSERT_TRUE(QDir().mkpath(current.folder));
            take(current);
            if (HasFatalFailure() || current.replay.empty())
                return;
            std::printf("take %d: %s; played again\n", number, current.replay.c_str());
            spoiled += "take " + std::to_string(number) + ": " + current.replay + "; ";
        }
        FAIL() << "The sound server spoiled every take, so the recorder could not be judged: " << spoiled;
    }

    // Whether the take tells anything of the meeting recorder: not when the
    // sound server held one of its streams back, midway, for longer than the
    // recorder waits for late audio, while the other kept delivering (so it
    // was not the recorder's own thread that stalled), and audio came too
    // late: that was dropped, as the recorder means it to be. Nor when a
    // stream came late for longer than its clock waits to tell a delay from
    // a loss, was taken for a loss and then caught up: its times were late
    // until then, as the recorder means them to be. Then `take.replay` says
    // what the server did.
    static bool judgeable(SystemAudioRecorder &recorder, Take &take)
    {
        const CaptureReport seen = recorder.report();
        for (const CaptureStreamReport &stream : seen.streams) {
            if (stream.anchors > 1 && stream.returns > 0
                && stream.longestHoldSeconds >= SystemAudioRecorder::hindsightSeconds) {
                take.replay = std::string(stream.source == CaptureSource::Microphone ? "the microphone's" : "the call's")
                    + " stream came late for longer than its clock waits (its audio held for "
                    + std::to_string(stream.longestHoldSeconds) + " s), was taken for a loss of "
                    + std::to_string(stream.jumpedSeconds) + " s and came back by "
                    + std::to_string(stream.returnedSeconds) + " s";
                return false;
            }
        }
        const auto heldBack = [](const CaptureStreamReport &stream) {
            return stream.longestStallSeconds >= SystemAudioRecorder::lateHoldSeconds;
        };
        const bool oneHeldBack = std::any_of(seen.streams.begin(), seen.streams.end(), heldBack);
        const bool otherDelivered = !std::all_of(seen.streams.begin(), seen.streams.end(), heldBack);
        if (!oneHeldBack || !otherDelivered || seen.lateFramesDropped == 0)
            return true;
        for (const CaptureStreamReport &stream : seen.streams) {
            if (heldBack(stream)) {
                take.replay = std::string(stream.source == CaptureSource::Microphone ? "the microphone's" : "the call's")
                    + " stream was held back for " + std::to_string(stream.longestStallSeconds)
                    + " s, longer than the recorder waits; late frames dropped "
                    + std::to_string(seen.lateFramesDropped);
            }
        }
        return false;
    }

    // Waits until the meeting recorder has handed out `seconds` of tone and
    // then quiet (Handed::waitForTheEnd). When it has not and the take tells
    // nothing of the recorder (see judgeable), `take.replay` says so; any
    // other shortfall fails the test.
    bool cameThrough(Handed &handed, SystemAudioRecorder &recorder, double seconds, Take &take) const
    {
        return cameThrough(
            handed, recorder, [seconds](const std::vector<std::int16_t> &heard) { return toneSeconds(heard) >= seconds; },
            take);
    }
    // The same for audio that holds what `heard` looks for.
    bool cameThrough(Handed &handed, SystemAudioRecorder &recorder,
                     const std::function<bool(const std::vector<std::int16_t> &)> &heard, Take &take) const
    {
        if (handed.waitForTheEnd(heard))
            return true;
        if (judgeable(recorder, take)) {
            ADD_FAILURE() << "what was played has not come through: " << handed.heardSeconds() << " s of tone; "
                          << saw(recorder);
        }
        return false;
    }

    // Plays `file` into `sink` while a recording beside the recorder hears
    // `source`, until the source has gone quiet after it: what the source
    // delivered, in `delivered`.
    void playHeard(const QString &source, const QString &sink, const QString &file,
                   std::vector<std::int16_t> &delivered) const
    {
        ServerRecording reference(server, source);
        ASSERT_TRUE(reference.isRecording());
        {
            Playback playback(server, sink, file);
            ASSERT_TRUE(playback.finish());
        }
        waitForQuiet(reference);
        delivered = reference.finish();
    }

    // What the two sources delivered of a voice and a call played at once.
    struct Delivered {
        std::vector<std::int16_t> spoken; // by the microphone
        std::vector<std::int16_t> played; // by the output's monitor
    };
    // Plays `voice` into the microphone's feed and `call` into `output` at
    // once, both sources heard by a reference recording beside the recorder,
    // and waits until the recorder has handed out as much tone as the
    // sources delivered (see cameThrough).
    void playVoiceAndCall(Handed &handed, SystemAudioRecorder &recorder, const QString &voice, const QString &output,
                          const QString &call, Delivered &delivered, Take &take) const
    {
        ServerRecording reference(server, {QStringLiteral("mic"), output + QStringLiteral(".monitor")});
        ASSERT_TRUE(reference.isRecording());
        {
            Playback microphone(server, QStringLiteral("micfeed"), voice);
            Playback played(server, output, call);
            ASSERT_TRUE(microphone.finish());
            ASSERT_TRUE(played.finish());
        }
        waitForQuiet(reference, 2);
        delivered.spoken = reference.heard(0);
        delivered.played = reference.heard(1);
        cameThrough(handed, recorder, std::max(toneSeconds(delivered.spoken), toneSeconds(delivered.played)) - 0.05,
                    take);
    }

    QString path(const char *name) const { return folder.filePath(QString::fromUtf8(name)); }

    // Whether one of Kolvi's record streams ("Microphone" or "Call audio"
    // when `stream` names one) reads from `source` (the reference recordings
    // and the server's own streams do not count).
    bool recordsFrom(const QString &source, const QByteArray &stream = {}) const
    {
        QByteArray sources, outputs;
        if (!pactl(server, {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")}, &sources)
            || !pactl(server, {QStringLiteral("list"), QStringLiteral("source-outputs")}, &outputs))
            return false;
        QByteArray index;
        for (const QByteArray &line : sources.split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() > 1 && fields[1] == source.toUtf8())
                index = fields[0];
        }
        if (index.isEmpty())
            return false;
        // One block per stream: "Source Output #n", then "Source: i" and its
        // properties, one per line.
        for (const QByteArray &block : outputs.split('#')) {
            bool there = false;
            bool ours = false;
            bool named = stream.isEmpty();
            for (const QByteArray &line : block.split('\n')) {
                const QByteArray field = line.trimmed();
                there = there || field == "Source: " + index;
                ours = ours || field == "application.name = \"Kolvi\"";
                named = named || field == "media.name = \"" + stream + '"';
            }
            if (there && ours && named)
                return true;
        }
        return false;
    }
};

} // namespace

// Each tone test records, beside the recorder, what the server's source
// itself delivered: on a busy machine the test's player falls behind or the
// server skips ahead, and the tone that reaches the source is then shorter
// or broken. The recorder is held to keep all of that: every tone as long,
// no gap or jump in it that the source's tone does not have too, and the
// pitch (the median over its tenths of a second) the one played.

TEST_F(RecorderPulseTest, TheMicrophoneRecorderRecordsAPlayedTone)
{
    const QString file = tone("tone.wav", 440, 2.0);
    Handed handed;
    AudioRecorder recorder(capture());
    recorder.start(path("microphone.wav"), handed.pcm(), handed.error(recorder), handed.level());
    ASSERT_TRUE(waitUntil([&] { return handed.pcmBytes > 0; }));
    std::vector<std::int16_t> delivered;
    ASSERT_NO_FATAL_FAILURE(playHeard(QStringLiteral("mic"), QStringLiteral("micfeed"), file, delivered));
    ASSERT_TRUE(handed.waitForTheEnd(toneSeconds(delivered) - 0.05))
        << "the tone has not come through: " << handed.heardSeconds() << " s; " << saw(recorder);
    ASSERT_TRUE(stops(recorder));

    const WavRecording wav = readWav(path("microphone.wav"));
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.sampleRate, 16000u);
    EXPECT_EQ(static_cast<qint64>(wav.dataBytes), handed.pcmBytes.load());
    EXPECT_GT(handed.levels.load(), 0);
    EXPECT_GT(toneSeconds(delivered), 1.5) << "the test's player hardly played";
    EXPECT_TRUE(keepsTheTones(wav.samples, {delivered})) << saw(recorder);
    EXPECT_NEAR(toneSeconds(wav.samples), toneSeconds(delivered), 0.03) << saw(recorder);
    EXPECT_NEAR(steadyFrequency(wav.samples), 440, 2);
}

TEST_F(RecorderPulseTest, TheMeetingRecorderRecordsTheMicrophoneAndTheCallApart)
{
    const QString low = tone("low.wav", 440, 2.0);
    const QString high = tone("high.wav", 1000, 2.0);
    inTakes([&](Take &take) {
        Handed handed;
        SystemAudioRecorder recorder(capture());
        recorder.start(take.path("meeting.wav"), handed.pcm(), handed.error(recorder), handed.level());
        ASSERT_TRUE(waitUntil([&] { return handed.levels > 0; }));
        Delivered delivered;
        ASSERT_NO_FATAL_FAILURE(playVoiceAndCall(handed, recorder, low, QStringLiteral("spk"), high, delivered, take));
        if (!take.replay.empty())
            return;
        const auto &[spoken, played] = delivered;
        ASSERT_TRUE(stops(recorder));
        if (!judgeable(recorder, take))
            return;

        const WavRecording mixed = readWav(take.path("meeting.wav"));
        const WavRecording microphone = readWav(take.path("microphone.wav"));
        const WavRecording system = readWav(take.path("system.wav"));
        for (const WavRecording *wav : {&mixed, &microphone, &system})
            ASSERT_TRUE(wav->valid);
        EXPECT_EQ(microphone.samples.size(), mixed.samples.size());
        EXPECT_EQ(system.samples.size(), mixed.samples.size());
        EXPECT_EQ(static_cast<qint64>(mixed.dataBytes), handed.pcmBytes.load());
        EXPECT_GT(toneSeconds(spoken), 1.5) << "the test's player hardly played";
        EXPECT_GT(toneSeconds(played), 1.5) << "the test's player hardly played";
        EXPECT_TRUE(keepsTheTones(microphone.samples, {spoken})) << saw(recorder);
        EXPECT_TRUE(keepsTheTones(system.samples, {played})) << saw(recorder);
        EXPECT_NEAR(toneSeconds(microphone.samples), toneSeconds(spoken), 0.03) << saw(recorder);
        EXPECT_NEAR(toneSeconds(system.samples), toneSeconds(played), 0.03) << saw(recorder);
        EXPECT_NEAR(steadyFrequency(microphone.samples), 440, 2);
        EXPECT_NEAR(steadyFrequency(system.samples), 1000, 3);

        QFile diagnostics(take.path("capture-diagnostics.json"));
        ASSERT_TRUE(diagnostics.open(QIODevice::ReadOnly));
        const QByteArray text = diagnostics.readAll();
        EXPECT_TRUE(text.contains("\"capture_failed\": false")) << text.constData();
        EXPECT_TRUE(text.contains("\"frames\": " + QByteArray::number(qsizetype(mixed.samples.size())) + ","));
        EXPECT_FALSE(text.contains("\"microphone_buffers\": 0,"));
        EXPECT_FALSE(text.contains("\"system_buffers\": 0\n"));
    });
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

    // The rig itself delays one path against the other: a combined sink
    // plays into each of its sinks with a latency of its own, and on
    // PipeWire the test microphone may hear its feed a quantum late. How
    // much, a recording of both sources beside the recorder tells, click by
    // click, from when each source delivered it. The recorder is held to
    // that lag, to the step it joins a stream's buffers across (a stream
    // that lost less than that on a busy machine stays that far off until
    // resampling has taken it up, a millisecond a second) and a few
    // milliseconds of the two clocks' own error: a shift of 25 ms is well
    // outside. A take in which a source lost a click is played again (see
    // inTakes).
    // Everything that plays or records is there before the recorder starts,
    // asking for the same latency as it and as the clicks: a client that
    // comes later with another makes the server run its devices in other
    // steps, which moves when their data arrive.
    const double tolerance = SystemAudioRecorder::joinFrames * 1000.0 / SystemAudioRecorder::outputRate + 4;
    inTakes([&](Take &take) {
        const auto awake = keepAwake(QStringLiteral("both"), 10ms);
        ServerRecording sources(server, {QStringLiteral("mic"), QStringLiteral("spk.monitor")});
        ASSERT_TRUE(sources.isRecording());
        Handed handed;
        SystemAudioRecorder recorder(capture());
        recorder.start(take.path("meeting.wav"), handed.pcm(), handed.error(recorder), handed.level());
        ASSERT_TRUE(waitUntil([&] { return handed.levels > 0; }));
        Playback playback(server, QStringLiteral("both"), clicks, 10ms);
        ASSERT_TRUE(playback.finish());
        waitForQuiet(sources, 2);
        const std::vector<std::size_t> spoken = clickOnsets(sources.heard(0));
        const std::vector<std::size_t> played = clickOnsets(sources.heard(1));
        if (spoken.size() != 6 || played.size() != 6) {
            take.replay = "the microphone's source delivered " + std::to_string(spoken.size()) + " clicks, the call's "
                + std::to_string(played.size());
            return;
        }
        if (!cameThrough(
                handed, recorder,
                [](const std::vector<std::int16_t> &heard) { return loudStretches(heard, 0.02) >= 6; }, take))
            return;
        ASSERT_TRUE(stops(recorder));
        if (!judgeable(recorder, take))
            return;

        const WavRecording microphone = readWav(take.path("microphone.wav"));
        const WavRecording system = readWav(take.path("system.wav"));
        ASSERT_TRUE(microphone.valid && system.valid);
        const std::vector<std::size_t> onMicrophone = clickOnsets(microphone.samples);
        const std::vector<std::size_t> onSystem = clickOnsets(system.samples);
        ASSERT_EQ(onMicrophone.size(), 6u) << saw(recorder);
        ASSERT_EQ(onSystem.size(), 6u) << saw(recorder);
        for (std::size_t i = 0; i < 6; ++i) {
            const std::optional<double> spokenAt = sources.capturedBy(0, static_cast<std::int64_t>(spoken[i]));
            const std::optional<double> playedAt = sources.capturedBy(1, static_cast<std::int64_t>(played[i]));
            ASSERT_TRUE(spokenAt && playedAt);
            const double rigLag = *spokenAt - *playedAt;
            const double trackLag = (static_cast<double>(onMicrophone[i]) - static_cast<double>(onSystem[i])) / 16000;
            std::printf("click %zu: the microphone's source delivered it %.1f ms after the call's, microphone.wav "
                        "holds it %.1f ms after system.wav\n",
                        i + 1, rigLag * 1000, trackLag * 1000);
            EXPECT_NEAR(trackLag * 1000, rigLag * 1000, tolerance) << "click " << i + 1 << "; " << saw(recorder);
        }
    });
}

TEST_F(RecorderPulseTest, TheCallStaysRecordedWhenTheDefaultOutputChanges)
{
    const QString before = tone("before.wav", 1000, 1.0);
    const QString after = tone("after.wav", 600, 1.0);
    // Both outputs run in the steps the recorder and the references ask for
    // from before the start: then the move alone changes when the call's
    // data arrive. (A client that comes or goes with another latency changes
    // it too, and when the call's data come later for good, the recorder
    // cannot tell that from a loss: it opens a gap.)
    const auto speakersAwake = keepAwake(QStringLiteral("spk"), 10ms);
    const auto headsetAwake = keepAwake(QStringLiteral("spk2"), 10ms);
    inTakes([&](Take &take) {
        ASSERT_TRUE(pactl(server, {QStringLiteral("set-default-sink"), QStringLiteral("spk")}));
        Handed handed;
        SystemAudioRecorder recorder(capture());
        recorder.start(take.path("meeting.wav"), handed.pcm(), handed.error(recorder), handed.level());
        ASSERT_TRUE(waitUntil([&] { return handed.levels > 0; }));
        // Each reference for the time its output is the default one: PipeWire
        // moves a stream on the default output's monitor to the new one's.
        std::vector<std::int16_t> deliveredBefore, deliveredAfter;
        ASSERT_NO_FATAL_FAILURE(
            playHeard(QStringLiteral("spk.monitor"), QStringLiteral("spk"), before, deliveredBefore));
        ASSERT_FALSE(recordsFrom(QStringLiteral("spk2.monitor")));
        // The user switches to the headset; the recorder moves its stream to
        // the headset's monitor when the server tells it, which takes a moment.
        ASSERT_TRUE(pactl(server, {QStringLiteral("set-default-sink"), QStringLiteral("spk2")}));
        ASSERT_TRUE(waitUntil([&] { return recordsFrom(QStringLiteral("spk2.monitor")); }, 30s))
            << "the call is still recorded from the old output";
        ASSERT_NO_FATAL_FAILURE(
            playHeard(QStringLiteral("spk2.monitor"), QStringLiteral("spk2"), after, deliveredAfter));
        const double delivered = toneSeconds(deliveredBefore) + toneSeconds(deliveredAfter);
        if (!cameThrough(handed, recorder, delivered - 0.05, take))
            return;
        ASSERT_TRUE(stops(recorder));
        if (!judgeable(recorder, take))
            return;

        const WavRecording system = readWav(take.path("system.wav"));
        ASSERT_TRUE(system.valid);
        EXPECT_GT(delivered, 1.5) << "the test's player hardly played";
        EXPECT_TRUE(keepsTheTones(system.samples, {deliveredBefore, deliveredAfter})) << saw(recorder);
        EXPECT_NEAR(toneSeconds(system.samples), delivered, 0.05) << saw(recorder);
        // The first tone at 1,000 Hz, then the second at 600 Hz.
        const std::size_t between = afterFirstTone(system.samples);
        EXPECT_NEAR(steadyFrequency(std::span(system.samples).first(between)), 1000, 2);
        EXPECT_NEAR(steadyFrequency(std::span(system.samples).subspan(between)), 600, 2);
    });
}

// What the server learns of the call's stream when it follows a new output
// is never applied to the microphone's: the next recording still records
// the user, not what the computer plays.
TEST_F(RecorderPulseTest, AnOutputChangeInOneRecordingLeavesTheNextOnesMicrophoneOnTheInput)
{
    if (!restoresStreams())
        GTEST_SKIP() << "The test sound server keeps nothing of streams (no stream restore).";
    const QString voice = tone("voice.wav", 440, 2.0);
    const QString call = tone("call.wav", 1000, 2.0);
    const QString greeting = tone("greeting.wav", 440, 0.5);
    const auto headsetAwake = keepAwake(QStringLiteral("spk2"));
    const auto microphoneAwake = keepAwake(QStringLiteral("micfeed"));
    inTakes([&](Take &take) {
        ASSERT_TRUE(pactl(server, {QStringLiteral("set-default-sink"), QStringLiteral("spk")}));
        {
            Handed handed;
            SystemAudioRecorder first(capture());
            ASSERT_TRUE(QDir().mkpath(take.path("first")));
            first.start(take.path("first/meeting.wav"), handed.pcm(), handed.error(first), handed.level());
            ASSERT_TRUE(waitUntil([&] { return handed.levels > 0; }));
            {
                Playback hello(server, QStringLiteral("micfeed"), greeting);
                ASSERT_TRUE(hello.finish());
            }
            if (!cameThrough(handed, first, 0.3, take))
                return;
            // The user switches to the headset; the call follows it.
            ASSERT_TRUE(pactl(server, {QStringLiteral("set-default-sink"), QStringLiteral("spk2")}));
            ASSERT_TRUE(waitUntil([&] { return recordsFrom(QStringLiteral("spk2.monitor")); }, 30s))
                << "the call is still recorded from the old output";
            EXPECT_TRUE(stops(first));
        }

        Handed handed;
        SystemAudioRecorder second(capture());
        second.start(take.path("meeting.wav"), handed.pcm(), handed.error(second), handed.level());
        ASSERT_TRUE(waitUntil([&] { return handed.levels > 0; }));
        EXPECT_TRUE(recordsFrom(QStringLiteral("mic"), "Microphone"))
            << "the microphone is not recorded from the default input";
        Delivered delivered;
        ASSERT_NO_FATAL_FAILURE(
            playVoiceAndCall(handed, second, voice, QStringLiteral("spk2"), call, delivered, take));
        if (!take.replay.empty())
            return;
        const auto &[spoken, played] = delivered;
        ASSERT_TRUE(stops(second));
        if (!judgeable(second, take))
            return;

        const WavRecording microphone = readWav(take.path("microphone.wav"));
        const WavRecording system = readWav(take.path("system.wav"));
        ASSERT_TRUE(microphone.valid && system.valid);
        // The microphone holds the voice, and nothing of the call.
        EXPECT_GT(toneSeconds(spoken), 1.5) << "the test's player hardly played";
        EXPECT_TRUE(keepsTheTones(microphone.samples, {spoken})) << saw(second);
        EXPECT_NEAR(toneSeconds(microphone.samples), toneSeconds(spoken), 0.03) << saw(second);
        EXPECT_NEAR(steadyFrequency(microphone.samples), 440, 2);
        const double voiceLevel = toneAmplitude(microphone.samples, 440);
        EXPECT_GT(voiceLevel, 0.05);
        EXPECT_LT(toneAmplitude(microphone.samples, 1000), voiceLevel / 100)
            << "the microphone track holds the call's tone";
        // The call holds the headset's tone.
        EXPECT_TRUE(keepsTheTones(system.samples, {played})) << saw(second);
        EXPECT_NEAR(toneSeconds(system.samples), toneSeconds(played), 0.03) << saw(second);
        EXPECT_NEAR(steadyFrequency(system.samples), 1000, 3);
    });
}

TEST_F(RecorderPulseTest, TheMicrophoneFollowsANewDefaultInput)
{
    ASSERT_TRUE(makeSource(QStringLiteral("mic2"), QStringLiteral("spk2.monitor")));
    const QString before = tone("before.wav", 440, 1.0);
    const QString after = tone("after.wav", 700, 1.0);
    Handed handed;
    AudioRecorder recorder(capture());
    recorder.start(path("microphone.wav"), handed.pcm(), handed.error(recorder), handed.level());
    ASSERT_TRUE(waitUntil([&] { return handed.pcmBytes > 0; }));
    // Each reference for the time its input is the default one: PipeWire
    // moves a stream on the default input to the new one.
    std::vector<std::int16_t> deliveredBefore, deliveredAfter;
    ASSERT_NO_FATAL_FAILURE(playHeard(QStringLiteral("mic"), QStringLiteral("micfeed"), before, deliveredBefore));
    // The user picks another microphone; the server moves the stream.
    ASSERT_FALSE(recordsFrom(QStringLiteral("mic2")));
    ASSERT_TRUE(pactl(server, {QStringLiteral("set-default-source"), QStringLiteral("mic2")}));
    ASSERT_TRUE(waitUntil([&] { return recordsFrom(QStringLiteral("mic2")); }, 30s))
        << "the microphone is still recorded from the old input";
    ASSERT_NO_FATAL_FAILURE(playHeard(QStringLiteral("mic2"), QStringLiteral("spk2"), after, deliveredAfter));
    const double delivered = toneSeconds(deliveredBefore) + toneSeconds(deliveredAfter);
    ASSERT_TRUE(handed.waitForTheEnd(delivered - 0.05))
        << "the tones have not come through: " << handed.heardSeconds() << " s; " << saw(recorder);
    ASSERT_TRUE(stops(recorder));

    const WavRecording wav = readWav(path("microphone.wav"));
    ASSERT_TRUE(wav.valid);
    EXPECT_GT(delivered, 1.5) << "the test's player hardly played";
    EXPECT_TRUE(keepsTheTones(wav.samples, {deliveredBefore, deliveredAfter})) << saw(recorder);
    EXPECT_NEAR(toneSeconds(wav.samples), delivered, 0.05) << saw(recorder);
    // The first tone at 440 Hz, then the second at 700 Hz.
    const std::size_t between = afterFirstTone(wav.samples);
    EXPECT_NEAR(steadyFrequency(std::span(wav.samples).first(between)), 440, 2);
    EXPECT_NEAR(steadyFrequency(std::span(wav.samples).subspan(between)), 700, 2);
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
