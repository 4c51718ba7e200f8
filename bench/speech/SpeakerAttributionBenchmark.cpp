// Speaker attribution of a long call against reading its two files.
//
// Writes "microphone.wav" and "system.wav" of N minutes of 16 kHz audio
// (default two hours, 230 MB each) and a transcript of T turns (default 900)
// in which one of three speakers is loud in the microphone, then times
// SpeakerAttribution::turnLevels() against reading both files whole, and
// prints their ratio. Both read from the page cache. It also times the
// numbering of the same call's words from both files, as a transcript of the
// saved audio by an engine without speaker numbers is numbered (two words a
// second, each turn's words one utterance), against the same reading.
//
//   bench_speaker_attribution [--minutes=N] [--turns=T] [--dir=FOLDER] [benchmark flags]

#include "BenchmarkSupport.h"
#include "speech/SpeakerAttribution.h"
#include "speech/SpeakerNumbering.h"
#include "WavFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace kolvi;

namespace {

constexpr int rate = 16000;
int minutes = 120;
int turnCount = 900;
QString folder;
QList<TranscriptTurn> turns;
QList<TranscriptWord> words;

QString label(int speaker)
{
    return QStringLiteral("Speaker %1").arg(speaker);
}

// Noise at a level that depends on who speaks: speaker 0 is the user, loud
// in the microphone and faint in the call; the others the other way round.
bool writeRecordings()
{
    const qint64 samples = static_cast<qint64>(minutes) * 60 * rate;
    const quint32 dataBytes = static_cast<quint32>(samples * 2);
    QFile microphone(folder + QStringLiteral("/microphone.wav"));
    QFile call(folder + QStringLiteral("/system.wav"));
    if (!microphone.open(QIODevice::WriteOnly) || !call.open(QIODevice::WriteOnly))
        return false;
    microphone.write(fixtures::wavHeader(dataBytes));
    // The call file carries an extra chunk before its samples, as files
    // written by other programs do.
    call.write(fixtures::wavHeader(dataBytes, "LIST", "INFOISFT\x05\0\0\0Kolvi"));

    std::mt19937 random(11);
    std::uniform_int_distribution<int> noise(-32767, 32767);
    std::vector<float> unit(rate);
    for (float &sample : unit)
        sample = static_cast<float>(noise(random)) / 32768.0f;
    const double turnLength = static_cast<double>(samples) / rate / turnCount;
    std::vector<qint16> mic(rate);
    std::vector<qint16> sys(rate);
    for (qint64 second = 0; second * rate < samples; ++second) {
        const int speaker = static_cast<int>(static_cast<double>(second) / turnLength) % 3;
        const float micLevel = speaker == 0 ? 9000.0f : 600.0f;
        const float callLevel = speaker == 0 ? 300.0f : 9000.0f;
        const qint64 count = std::min<qint64>(rate, samples - second * rate);
        for (qint64 i = 0; i < count; ++i) {
            mic[static_cast<std::size_t>(i)] = static_cast<qint16>(unit[static_cast<std::size_t>(i)] * micLevel);
            sys[static_cast<std::size_t>(i)] = static_cast<qint16>(unit[static_cast<std::size_t>((i + 7) % rate)] * callLevel);
        }
        microphone.write(fixtures::pcmBytes(std::span(mic).first(static_cast<std::size_t>(count))));
        call.write(fixtures::pcmBytes(std::span(sys).first(static_cast<std::size_t>(count))));
    }
    for (int i = 0; i < turnCount; ++i) {
        const double start = i * turnLength;
        turns.append(TranscriptTurn(QUuid::createUuid(), start + 0.1, start + turnLength - 0.1,
                                    label(static_cast<int>(start / turnLength) % 3), QStringLiteral("words")));
        // Words until half a second before the turn ends: a pause between
        // two turns' words.
        for (double at = start + 0.1; at + 0.4 < start + turnLength - 0.5; at += 0.5)
            words.append(TranscriptWord{QStringLiteral("word"), at, at + 0.4, std::nullopt});
    }
    return microphone.flush() && call.flush();
}

qint64 fileBytes()
{
    return QFile(folder + QStringLiteral("/microphone.wav")).size() + QFile(folder + QStringLiteral("/system.wav")).size();
}

void BM_ReadBothFiles(benchmark::State &state)
{
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        qint64 total = 0;
        for (const char *name : {"/microphone.wav", "/system.wav"}) {
            const int fd = ::open(QFile::encodeName(folder + QString::fromUtf8(name)).constData(), O_RDONLY | O_CLOEXEC);
            ssize_t got = 0;
            while ((got = ::read(fd, buffer.data(), buffer.size())) > 0)
                total += got;
            ::close(fd);
        }
        benchmark::DoNotOptimize(total);
        if (total != fileBytes())
            state.SkipWithError("read a different number of bytes");
    }
    state.SetBytesProcessed(state.iterations() * fileBytes());
}

void BM_TurnLevels(benchmark::State &state)
{
    for (auto _ : state) {
        const auto levels = SpeakerAttribution::turnLevels(turns, folder);
        if (!levels || levels->size() != turns.size()) {
            state.SkipWithError("not every turn was measured");
            break;
        }
        const QMap<QString, QString> names = SpeakerAttribution::names(*levels, {}, QStringLiteral("You"), {});
        if (names.value(label(0)) != QStringLiteral("You"))
            state.SkipWithError("the user was not found");
    }
    state.SetBytesProcessed(state.iterations() * fileBytes());
    state.counters["turns"] = static_cast<double>(turns.size());
}

void BM_NumberFromTracks(benchmark::State &state)
{
    const double turnLength = static_cast<double>(minutes) * 60 / turnCount;
    for (auto _ : state) {
        QList<TranscriptWord> numbered = words;
        if (!SpeakerNumbering::numberFromTracks(numbered, folder)) {
            state.SkipWithError("no word was numbered");
            break;
        }
        for (const TranscriptWord &word : numbered) {
            const bool user = static_cast<int>(word.start / turnLength) % 3 == 0;
            if (word.speaker != (user ? SpeakerNumbering::microphoneNumber : SpeakerNumbering::callNumber)) {
                state.SkipWithError("a word got the other track's number");
                break;
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * fileBytes());
    state.counters["words"] = static_cast<double>(words.size());
}

BENCHMARK(BM_ReadBothFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TurnLevels)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NumberFromTracks)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString where;
    bench::initialize(argc, argv, [&](const char *arg) {
        return bench::takeTextFlag(arg, "--dir", where) || bench::takeIntFlag(arg, "--minutes", minutes)
            || bench::takeIntFlag(arg, "--turns", turnCount);
    });

    QTemporaryDir temp(bench::scratchTemplate(where));
    folder = temp.path();
    if (!temp.isValid() || !writeRecordings()) {
        std::fprintf(stderr, "could not write the recordings\n");
        return 1;
    }
    std::printf("call of %d minutes, %d turns, %.1f MB in two files\n", minutes, turnCount,
                static_cast<double>(fileBytes()) / 1e6);

    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const double ratio = reporter.ratio("BM_TurnLevels", "BM_ReadBothFiles"); ratio > 0)
        std::printf("turnLevels / reading both files: %.2fx\n", ratio);
    if (const double ratio = reporter.ratio("BM_NumberFromTracks", "BM_ReadBothFiles"); ratio > 0)
        std::printf("numberFromTracks / reading both files: %.2fx\n", ratio);
    benchmark::Shutdown();
    return 0;
}
