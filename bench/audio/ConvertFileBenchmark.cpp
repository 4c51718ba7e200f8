// AudioRecorder::convertFile of a long 44.1 kHz stereo file (default one
// hour) to 16 kHz mono: wall and CPU time, speed against real time, and the
// peak resident memory after converting a one-minute file and after the
// long one (equal when the conversion runs in constant memory).
//
//   bench_convert_file [--seconds=N] [--source=FILE] [--dir=FOLDER] [benchmark flags]
//
// The sources are 16-bit WAV files written here (a tone over noise);
// --source converts the given file instead of the long one.

#include "audio/AudioRecorder.h"
#include "BenchmarkSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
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

// The flags and the temporary folder are put into these globals before the benchmark runs, which
// takes its length, source and folder from them. It writes its inputs outside the timed loop, then
// converts the one-minute file before the long one and reads the peak resident memory around each.
// That order matters because nothing here resets the peak: a rise after the second conversion can
// then only come from the longer input.
int seconds = 3600;
QString folder;
QString chosenSource;

// Appends the low `width` bytes, least significant first, whatever the host's byte order: 44100
// (0xAC44) at width 4 becomes 44 AC 00 00.
void put(QByteArray &bytes, std::uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Writes `length` seconds of 44.1 kHz stereo 16-bit audio, a second at a time.
bool writeSource(const QString &path, int length)
{
    constexpr std::uint32_t rate = 44100;
    // Two channels of 2 bytes make 4 bytes a frame, so an hour takes 44,100 * 4 * 3,600 =
    // 635,040,000 bytes.
    const std::uint32_t dataBytes = rate * 4 * static_cast<std::uint32_t>(length);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray header("RIFF");
    // The RIFF size leaves out its own 8 leading bytes: of the 44-byte header, 36 remain.
    put(header, dataBytes + 36, 4);
    header.append("WAVEfmt ");
    // The format chunk: 16 bytes long, PCM, 2 channels, frames and bytes per second, bytes per
    // frame, bits per sample.
    put(header, 16, 4);
    put(header, 1, 2);
    put(header, 2, 2);
    put(header, rate, 4);
    put(header, rate * 4, 4);
    put(header, 4, 2);
    put(header, 16, 2);
    header.append("data");
    put(header, dataBytes, 4);
    file.write(header);
    // The fixed seed repeats the same noise in every run, which keeps runs comparable.
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 1500.0);
    QByteArray second(static_cast<qsizetype>(rate) * 4, Qt::Uninitialized);
    for (int s = 0; s < length; ++s) {
        for (std::uint32_t i = 0; i < rate; ++i) {
            const double t = s + static_cast<double>(i) / rate;
            // The noise has no bound, and converting a double outside the 16-bit range is
            // undefined, hence the clamp before the cast.
            const auto left = static_cast<std::int16_t>(std::clamp(8000 * std::sin(2 * 3.14159265 * 220 * t) + noise(random), -32768.0, 32767.0));
            const auto right = static_cast<std::int16_t>(std::clamp(6000 * std::sin(2 * 3.14159265 * 330 * t) + noise(random), -32768.0, 32767.0));
            std::memcpy(second.data() + 4 * i, &left, 2);
            std::memcpy(second.data() + 4 * i + 2, &right, 2);
        }
        if (file.write(second) != second.size())
            return false;
    }
    return true;
}

void BM_ConvertFile(benchmark::State &state)
{
    const QString shortSource = folder + QStringLiteral("/minute.wav");
    const QString longSource = chosenSource.isEmpty() ? folder + QStringLiteral("/long.wav") : chosenSource;
    // With --source only the minute file is written, and --seconds has no effect.
    if (!writeSource(shortSource, 60) || (chosenSource.isEmpty() && !writeSource(longSource, seconds))) {
        state.SkipWithError("cannot write the source files");
        return;
    }
    const QString output = folder + QStringLiteral("/imported.wav");
    double wall = 0;
    double cpu = 0;
    double peakBefore = 0;
    double peakAfterMinute = 0;
    double peakAfterLong = 0;
    double outputSeconds = 0;
    for (auto _ : state) {
        peakBefore = peakResidentMegabytes();
        AudioRecorder::convertFile(shortSource, output);
        peakAfterMinute = peakResidentMegabytes();
        // The clocks start after the short conversion, so wall_s and cpu_s cover the long file
        // alone, while the benchmark's own time includes both.
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = processCpuSeconds();
        AudioRecorder::convertFile(longSource, output);
        cpu = processCpuSeconds() - cpuStart;
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        peakAfterLong = peakResidentMegabytes();
        // Takes a 44-byte header and 16,000 two-byte samples a second: 115,200,044 bytes give
        // 3,600 s.
        outputSeconds = static_cast<double>(QFileInfo(output).size() - 44) / 32000.0;
    }
    state.counters["audio_s"] = outputSeconds;
    state.counters["wall_s"] = wall;
    state.counters["cpu_s"] = cpu;
    state.counters["times_real_time"] = outputSeconds / wall;
    state.counters["peak_rss_before_MB"] = peakBefore;
    state.counters["peak_rss_1min_MB"] = peakAfterMinute;
    state.counters["peak_rss_long_MB"] = peakAfterLong;
}

// A second iteration would start with the peak already raised by the long file, so the memory
// figures need a single one.
BENCHMARK(BM_ConvertFile)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString chosenFolder;
    bench::initialize(argc, argv, [&](const char *arg) {
        return takeIntFlag(arg, "--seconds", seconds) || takeTextFlag(arg, "--source", chosenSource)
            || takeTextFlag(arg, "--dir", chosenFolder);
    });

    // Must outlive the benchmarks: its destructor removes the folder and the files in it.
    QTemporaryDir temp(bench::scratchTemplate(chosenFolder));
    if (!temp.isValid()) {
        std::fprintf(stderr, "cannot create a folder for the audio files\n");
        return 2;
    }
    folder = temp.path();
    std::printf("convertFile: %s; files in %s\n",
                chosenSource.isEmpty() ? qPrintable(QStringLiteral("%1 s of 44.1 kHz stereo").arg(seconds))
                                       : qPrintable(chosenSource),
                qPrintable(folder));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
