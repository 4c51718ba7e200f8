// Throughput of PCM blocks through a live speech session to the stand-in
// engine over loopback.
//
// Each iteration connects a session, lets a recorder thread append N blocks
// of B bytes (default 20,000 blocks of 5,120 bytes: 160 ms of audio each,
// 53 minutes in all) as fast as the session takes them, keeping at most 64
// of them unsent so that it never falls behind, and finishes the session once
// the engine has received them all. The engine runs on the same thread as
// the session, so its reading is part of the cost. Reports blocks and bytes
// per second, how many times faster than real time that is, and the cost of
// append() on the recorder's thread (mean and worst).
//
//   bench_live_speech [--blocks=N] [--block-bytes=B] [benchmark flags]

#include "BenchmarkSupport.h"
#include "speech/LiveSpeech.h"
#include "SpeechEngineStandIn.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

using namespace kolvi;
using Engine = kolvi::standin::SpeechEngineStandIn;

namespace {

int blockCount = 20000;
int blockBytes = 5120;
constexpr qint64 unsentLimit = 64;

QCoro::Task<void> ignoreEvent(SpeechEvent)
{
    co_return;
}

void BM_LiveSession(benchmark::State &state)
{
    Engine engine;
    engine.setKeepAudio(false);
    if (!engine.listen()) {
        state.SkipWithError("the stand-in engine cannot listen");
        return;
    }
    std::atomic<qint64> received{0};
    QObject::connect(&engine, &Engine::messageReceived, [&] { received = engine.audioBlocks(); });
    const QByteArray block(blockBytes, '\x11');
    double appendSeconds = 0;
    double worstAppend = 0;

    for (auto _ : state) {
        state.PauseTiming();
        received = 0;
        const auto live = LiveSpeech::create(engine.baseUrl());
        std::atomic<bool> failed{false};
        const bool connected = QCoro::waitFor(bench::succeeded(
            live->connect(ignoreEvent, [&failed](std::exception_ptr) { failed = true; })));
        if (!connected) {
            state.SkipWithError("connect failed");
            break;
        }
        state.ResumeTiming();

        std::thread recorder([&] {
            for (int n = 0; n < blockCount; ++n) {
                while (n - received.load() >= unsentLimit)
                    std::this_thread::yield();
                const auto before = std::chrono::steady_clock::now();
                live->append(block);
                const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
                appendSeconds += spent;
                worstAppend = std::max(worstAppend, spent);
            }
        });
        while (received.load() < blockCount && !failed)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        recorder.join();
        const bool finished = QCoro::waitFor(bench::succeeded(live->finish()));
        if (failed || !finished) {
            state.SkipWithError("the session failed");
            break;
        }
    }
    const double blocks = static_cast<double>(state.iterations()) * blockCount;
    state.counters["blocks_per_s"] = benchmark::Counter(blocks, benchmark::Counter::kIsRate);
    state.counters["MB_per_s"] = benchmark::Counter(blocks * blockBytes / 1e6, benchmark::Counter::kIsRate);
    // 16 kHz mono 16-bit audio is 32,000 bytes a second.
    state.counters["x_real_time"] = benchmark::Counter(blocks * blockBytes / 32000.0, benchmark::Counter::kIsRate);
    state.counters["append_mean_us"] = blocks > 0 ? appendSeconds / blocks * 1e6 : 0;
    state.counters["append_worst_us"] = worstAppend * 1e6;
}

BENCHMARK(BM_LiveSession)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bench::initialize(argc, argv, [](const char *arg) {
        return bench::takeIntFlag(arg, "--blocks", blockCount) || bench::takeIntFlag(arg, "--block-bytes", blockBytes);
    });
    std::printf("%d blocks of %d bytes (%.1f minutes of 16 kHz audio) per session\n", blockCount, blockBytes,
                static_cast<double>(blockCount) * blockBytes / 32000.0 / 60.0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
