// The built speech engine's live path: speech streamed through the
// application's live session, as a recorder would, measured in the engine
// process.
//
// flite speaks two sentences, which are repeated with pauses between them
// until the stream holds the chosen length of audio (30 minutes unless told),
// and appended in 100 ms blocks at a chosen multiple of real time (4 unless
// told; the engine's processor time does not depend on it as long as it
// keeps up). Reports the engine's processor time while streaming, the
// seconds of audio recognised per second of it (the real-time factor: above
// 1 is faster than real time on one core), the engine's peak memory (its
// whole life, model loading included) and how many final results and words
// came back, and the engine's memory halfway and at the end of the stream
// (flat memory: the two are the same).
//
//   bench_parvox_live [--seconds=N] [--speed=N] [benchmark flags]

#include "BenchmarkSupport.h"
#include "EngineProcess.h"
#include "speech/LiveSpeech.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include <unistd.h>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

int streamSeconds = 1800;
int speed = 4;

struct Heard {
    int finals = 0;
    int words = 0;
    bool failed = false;
};

QCoro::Task<void> count(std::shared_ptr<Heard> heard, SpeechEvent event)
{
    if (event.type.endsWith(QLatin1String(".completed"))) {
        ++heard->finals;
        heard->words += event.words ? static_cast<int>(event.words->size()) : 0;
    }
    co_return;
}

// Processor time (user and system) of a process, in seconds.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which ends with the last ")".
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

QByteArray speechLoop()
{
    const QByteArray pause(32000, '\0'); // 1 s
    return pcm(spokenSentence(0).samples) + pause + pcm(spokenSentence(1).samples) + pause;
}

void BM_ParvoxLive(benchmark::State &state)
{
    const QByteArray loop = speechLoop();
    const qsizetype blockBytes = 3200;
    const qint64 blocks = static_cast<qint64>(streamSeconds) * 10;
    for (auto _ : state) {
        EngineProcess engine;
        if (!engine.started()) {
            state.SkipWithError("the engine did not start");
            return;
        }
        auto heard = std::make_shared<Heard>();
        const auto live = LiveSpeech::create(engine.baseUrl());
        if (!QCoro::waitFor(bench::succeeded(live->connect([heard](SpeechEvent event) { return count(heard, std::move(event)); },
                                                    [heard](std::exception_ptr) { heard->failed = true; })))) {
            state.SkipWithError("connect failed");
            return;
        }
        const double cpuBefore = cpuSeconds(engine.pid());
        QElapsedTimer clock;
        clock.start();
        qsizetype at = 0;
        double residentHalfway = 0;
        for (qint64 n = 0; n < blocks && !heard->failed; ++n) {
            if (n == blocks / 2)
                residentHalfway = bench::residentMegabytes(engine.pid());
            const qint64 due = n * 100 / speed;
            while (clock.elapsed() < due) {
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (at + blockBytes > loop.size())
                at = 0;
            live->append(loop.mid(at, blockBytes));
            at += blockBytes;
        }
        const double residentAtEnd = bench::residentMegabytes(engine.pid());
        const bool finished = QCoro::waitFor(bench::succeeded(live->finish()));
        const double cpu = cpuSeconds(engine.pid()) - cpuBefore;
        if (heard->failed || !finished) {
            state.SkipWithError("the session failed");
            return;
        }
        const double audio = static_cast<double>(blocks) / 10.0;
        state.counters["audio_s"] = audio;
        state.counters["engine_cpu_s"] = cpu;
        state.counters["audio_s_per_cpu_s"] = cpu > 0 ? audio / cpu : 0;
        // Flat memory: what the engine holds halfway and at the end of the stream.
        state.counters["engine_MB_halfway"] = residentHalfway;
        state.counters["engine_MB_at_end"] = residentAtEnd;
        state.counters["engine_peak_MB"] = bench::peakResidentMegabytes(engine.pid());
        state.counters["finals"] = heard->finals;
        state.counters["words"] = heard->words;
    }
}

BENCHMARK(BM_ParvoxLive)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bench::initialize(argc, argv, [](const char *arg) {
        return bench::takeIntFlag(arg, "--seconds", streamSeconds) || bench::takeIntFlag(arg, "--speed", speed);
    });
    std::printf("%d s of speech streamed at %d times real time\n", streamSeconds, speed);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
