// The recording path's own costs, for N seconds of 16 kHz audio (default one
// hour):
//
// - BM_WavAppend: a DurableWAV receiving 160 ms blocks (5,120 bytes, what the
//   meeting recorder appends per file) with its header update and flush to
//   the disk after every second of audio; reports throughput, the worst
//   single append (which includes a flush) and the 99th percentile.
// - BM_Pcm: float to 16-bit conversion of one 160 ms block.
// - BM_TimelineAppendDrain: both sources placed on an AudioTimeline in
//   buffers of about 341 frames (1,024 frames at 48 kHz, converted), drained
//   every 80 ms in 2,560-frame blocks 0.4 s behind, each block mixed.
//
// - BM_TimedStream: one 48 kHz stereo record stream timed on its way out of
//   the capture (TimedStream), read every 10 ms with jittered arrivals, and
//   every 30 s handed over 300 ms late for a second (held, then handed out
//   when it catches up); reports the holds and the most audio held at once.
//
//   bench_audio_capture [--seconds=N] [--dir=FOLDER] [benchmark flags]
//
// --dir puts the WAV file on another disk (default: a temporary folder).

#include "audio/AudioTimeline.h"
#include "audio/DurableWAV.h"
#include "BenchmarkSupport.h"
#include "TimedStream.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

using namespace kolvi;

namespace {

int seconds = 3600;
QString folder;

constexpr int rate = 16000;
constexpr int blockFrames = 2560; // 160 ms

std::vector<float> noise(std::size_t count)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(-0.5f, 0.5f);
    std::vector<float> samples(count);
    for (float &s : samples)
        s = level(random);
    return samples;
}

void BM_WavAppend(benchmark::State &state)
{
    const QByteArray block = DurableWAV::pcm(noise(blockFrames));
    const std::int64_t blocks = static_cast<std::int64_t>(seconds) * rate / blockFrames;
    std::vector<double> latencies;
    latencies.reserve(static_cast<std::size_t>(blocks));
    double worst = 0;
    for (auto _ : state) {
        latencies.clear();
        DurableWAV writer(folder + QStringLiteral("/meeting.wav"));
        for (std::int64_t i = 0; i < blocks; ++i) {
            const auto start = std::chrono::steady_clock::now();
            writer.append(block);
            latencies.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        writer.close();
        worst = std::max(worst, *std::max_element(latencies.begin(), latencies.end()));
    }
    std::sort(latencies.begin(), latencies.end());
    state.SetBytesProcessed(state.iterations() * blocks * block.size());
    state.counters["audio_s"] = static_cast<double>(blocks * blockFrames) / rate;
    state.counters["worst_append_ms"] = worst * 1e3;
    state.counters["p99_append_us"] = latencies[latencies.size() * 99 / 100] * 1e6;
    state.counters["median_append_us"] = latencies[latencies.size() / 2] * 1e6;
}

void BM_Pcm(benchmark::State &state)
{
    const std::vector<float> samples = noise(blockFrames);
    for (auto _ : state)
        benchmark::DoNotOptimize(DurableWAV::pcm(samples));
    state.SetItemsProcessed(state.iterations() * blockFrames);
}

void BM_TimelineAppendDrain(benchmark::State &state)
{
    const std::vector<float> samples = noise(512);
    const std::int64_t total = static_cast<std::int64_t>(seconds) * rate;
    const std::int64_t beat = rate * 80 / 1000;
    const std::int64_t delay = rate * 400 / 1000;
    std::int64_t beats = 0;
    for (auto _ : state) {
        AudioTimeline timeline(64000);
        std::int64_t microphone = 0;
        std::int64_t system = 37; // the two sources start apart
        std::int64_t buffers = 0;
        beats = 0;
        for (std::int64_t now = beat; now <= total + delay; now += beat) {
            // Everything each source delivered up to now, in converted buffers.
            for (std::int64_t *position : {&microphone, &system}) {
                const CaptureSource source = position == &microphone ? CaptureSource::Microphone : CaptureSource::System;
                while (*position < std::min(now, total)) {
                    const std::size_t length = 341 + static_cast<std::size_t>(buffers++ % 3 == 0);
                    timeline.append(std::span(samples).first(length), source, *position);
                    *position += static_cast<std::int64_t>(length);
                }
            }
            const std::int64_t target = std::max<std::int64_t>(0, now - delay) / blockFrames * blockFrames;
            for (const AudioBlock &block : timeline.drain(target, blockFrames))
                benchmark::DoNotOptimize(block.mixed());
            ++beats;
        }
    }
    state.counters["audio_s"] = static_cast<double>(total) / rate;
    state.counters["beats"] = static_cast<double>(beats);
    state.counters["seconds_per_beat"] = benchmark::Counter(static_cast<double>(beats * state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_TimedStream(benchmark::State &state)
{
    constexpr int inputRate = 48000;
    constexpr int channels = 2;
    const std::vector<float> samples = noise(static_cast<std::size_t>(inputRate) * channels);
    const auto steps = static_cast<std::int64_t>(seconds) * 100;
    int holds = 0;
    std::int64_t mostHeld = 0;
    std::int64_t handedFrames = 0;
    for (auto _ : state) {
        TimedStream stream(CaptureRequest{CaptureSource::System, CaptureFormat{inputRate, channels}, 480, 2.0});
        std::mt19937 random(3);
        std::uniform_real_distribution<double> jitter(0, 0.004);
        std::int64_t read = 0;
        handedFrames = 0;
        holds = 0;
        bool wasHeld = false;
        for (std::int64_t step = 1; step <= steps; ++step) {
            const double t = static_cast<double>(step) / 100;
            const bool late = step % 3000 >= 2900; // the last second of every 30
            const auto ready = std::max(read, static_cast<std::int64_t>((t - 0.012 - (late ? 0.3 : 0.0)) * inputRate));
            if (ready > read) {
                stream.arrived(100.0 + t + jitter(random), ready - read);
                for (std::int64_t at = read; at < ready;) {
                    const std::int64_t count = std::min<std::int64_t>(ready - at, inputRate - at % inputRate);
                    stream.read(std::span(samples).subspan(static_cast<std::size_t>(at % inputRate) * channels,
                                                           static_cast<std::size_t>(count) * channels));
                    at += count;
                }
                read = ready;
            } else {
                stream.elapse(100.0 + t);
            }
            stream.handOut([&](std::span<const float> buffer, double time) {
                benchmark::DoNotOptimize(time);
                handedFrames += static_cast<std::int64_t>(buffer.size()) / channels;
            });
            const bool held = stream.heldSince().has_value();
            holds += held && !wasHeld;
            wasHeld = held;
            mostHeld = std::max(mostHeld, read - handedFrames);
        }
    }
    state.counters["audio_s"] = static_cast<double>(seconds);
    state.counters["holds"] = holds;
    state.counters["most_held_kB"] = static_cast<double>(mostHeld * channels * sizeof(float)) / 1024;
    state.SetItemsProcessed(state.iterations() * handedFrames);
}

BENCHMARK(BM_WavAppend)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pcm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TimelineAppendDrain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimedStream)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString chosenFolder;
    bench::initialize(argc, argv, [&](const char *arg) {
        return bench::takeIntFlag(arg, "--seconds", seconds) || bench::takeTextFlag(arg, "--dir", chosenFolder);
    });

    QTemporaryDir temp(bench::scratchTemplate(chosenFolder));
    if (!temp.isValid()) {
        std::fprintf(stderr, "cannot create a folder for the WAV file\n");
        return 2;
    }
    folder = temp.path();
    std::printf("audio: %d s at 16 kHz; WAV file in %s\n", seconds, qPrintable(folder));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
