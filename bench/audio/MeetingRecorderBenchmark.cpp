// The whole meeting-recorder path for a long capture, on the fake capture
// with a simulated clock (so two hours take minutes, not hours): both
// sources deliver a 10 ms buffer every 10 ms (a 48 kHz microphone, 48 kHz
// stereo call audio, as a sound server hands them over), and the 80 ms beat
// converts, aligns, mixes and writes the three WAV files with their header
// flushes, and hands each block's PCM and levels on.
//
// Reports the CPU time of the whole process (every thread) per minute of
// audio and as a share of one core in real time, the peak resident memory
// after 10 minutes and at the end, and the slowest beat.
//
//   bench_meeting_recorder [--seconds=N] [--dir=FOLDER] [benchmark flags]
//
// --seconds is the length of the simulated capture (default two hours);
// --dir puts the WAV files on another disk (default: a temporary folder).

#include "audio/SystemAudioRecorder.h"
#include "BenchmarkSupport.h"
#include "FakeAudioCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

using namespace kolvi;
using namespace kolvi::bench;

namespace {

int seconds = 7200;
QString folder;

// A second of something like speech, looped: noise under a moving tone.
std::vector<float> signal(int channels)
{
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> samples(48000 * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < 48000; ++i) {
        const float tone = 0.2f * std::sin(static_cast<float>(i) * (0.03f + 0.00001f * static_cast<float>(i)));
        for (int c = 0; c < channels; ++c)
            samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = tone + noise(random);
    }
    return samples;
}

void BM_MeetingRecorder(benchmark::State &state)
{
    constexpr double origin = 1000.0;
    const std::vector<float> microphone = signal(1);
    const std::vector<float> speakers = signal(2);
    const CaptureFormat microphoneFormat{48000, 1};
    const CaptureFormat speakersFormat{48000, 2};
    const std::int64_t buffers = static_cast<std::int64_t>(seconds) * 100;

    double cpu = 0;
    double peakAtTenMinutes = 0;
    double peakAtEnd = 0;
    double slowestBeat = 0;
    qint64 handed = 0;
    for (auto _ : state) {
        std::atomic<double> now{origin};
        auto *fake = new FakeAudioCapture;
        SystemAudioRecorder recorder(std::unique_ptr<AudioCapture>(fake), [&] { return now.load(); }, false);
        std::atomic<qint64> pcmBytes{0};
        recorder.start(
            folder + QStringLiteral("/meeting.wav"), [&](const QByteArray &pcm) { pcmBytes += pcm.size(); }, {},
            [](float, std::optional<float>) {});
        const double cpuStart = processCpuSeconds();
        for (std::int64_t i = 0; i < buffers; ++i) {
            const double t = static_cast<double>(i) * 0.010;
            const std::size_t at = static_cast<std::size_t>(i % 100) * 480;
            fake->deliver(CaptureSource::Microphone, microphoneFormat, std::span(microphone).subspan(at, 480),
                          origin + t + 0.0003);
            fake->deliver(CaptureSource::System, speakersFormat, std::span(speakers).subspan(at * 2, 960), origin + t);
            if (i % 8 == 7) {
                now = origin + t + 0.010;
                const auto beatStart = std::chrono::steady_clock::now();
                recorder.beat();
                slowestBeat = std::max(
                    slowestBeat, std::chrono::duration<double>(std::chrono::steady_clock::now() - beatStart).count());
            }
            if (i == 60'000)
                peakAtTenMinutes = peakResidentMegabytes();
        }
        now = origin + static_cast<double>(buffers) * 0.010;
        recorder.stop();
        cpu = processCpuSeconds() - cpuStart;
        peakAtEnd = peakResidentMegabytes();
        handed = pcmBytes.load();
    }
    const double minutes = seconds / 60.0;
    state.counters["audio_min"] = minutes;
    state.counters["cpu_s_per_audio_min"] = cpu / minutes;
    state.counters["core_percent"] = 100.0 * cpu / seconds;
    state.counters["peak_rss_10min_MB"] = peakAtTenMinutes;
    state.counters["peak_rss_end_MB"] = peakAtEnd;
    state.counters["slowest_beat_ms"] = slowestBeat * 1e3;
    state.counters["pcm_MB"] = static_cast<double>(handed) / 1e6;
}

BENCHMARK(BM_MeetingRecorder)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString chosenFolder;
    bench::initialize(argc, argv, [&](const char *arg) {
        return takeIntFlag(arg, "--seconds", seconds) || takeTextFlag(arg, "--dir", chosenFolder);
    });

    QTemporaryDir temp(bench::scratchTemplate(chosenFolder));
    if (!temp.isValid()) {
        std::fprintf(stderr, "cannot create a folder for the WAV files\n");
        return 2;
    }
    folder = temp.path();
    std::printf("meeting recorder: %d s of simulated capture; files in %s\n", seconds, qPrintable(folder));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
