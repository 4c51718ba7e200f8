// Main-thread time that live transcription costs a recording: a simulated
// session of the given length (one hour by default) delivers, every second,
// six partial results of the utterance under way and, every five seconds, a
// final result of twelve words, which the store folds into a turn and saves.
// Reported: milliseconds of main-thread time per second of recording, and
// the same for the last minute alone (when the saved record is longest).
// BM_LiveEvents/1 gives the words no speaker numbers, as the project's own
// engine does: the store then numbers them from the levels of both tracks,
// which the meters take in every 160 ms and keep as a history.

#include "BenchmarkSupport.h"

#include "audio/CaptureLevels.h"
#include "speech/SpeakerNumbering.h"
#include "speech/SpeechEvent.h"
#include "store/MeetingStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace kolvi {

struct LiveEventsBench {
    static void receive(MeetingStore &store, const SpeechEvent &event, const QUuid &id) { store.receive(event, id); }
};

} // namespace kolvi

using namespace kolvi;

namespace {

int seconds = 3600;
QString where;

SpeechEvent delta(double at, int words, bool numbered)
{
    SpeechEvent event;
    event.type = QStringLiteral("conversation.item.input_audio_transcription.delta");
    QString text;
    QList<TranscriptWord> list;
    for (int w = 0; w < words; ++w) {
        text += QStringLiteral(" word%1").arg(w);
        list.append(TranscriptWord{QStringLiteral(" word%1").arg(w), at + w * 0.4, at + w * 0.4 + 0.3,
                                   numbered ? std::optional<qint64>(1) : std::nullopt});
    }
    event.transcript = text;
    event.words = list;
    return event;
}

SpeechEvent completed(double at, bool numbered)
{
    SpeechEvent event = delta(at, 12, numbered);
    event.type = QStringLiteral("conversation.item.input_audio_transcription.completed");
    event.audio_processed = at + 5;
    return event;
}

void BM_LiveEvents(benchmark::State &state)
{
    const bool byTracks = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir temp(bench::scratchTemplate(where));
        MeetingStore::Options options;
        options.storageRoot = temp.filePath(QStringLiteral("library"));
        MeetingStore store(std::move(options));
        const QUuid id = store.create(QStringLiteral("Bench")).id;
        store.setRecordingID(id);
        store.levels().reset(true);
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        qint64 lastMinuteStart = 0;
        for (int second = 0; second < seconds; ++second) {
            if (second == seconds - 60)
                lastMinuteStart = clock.nsecsElapsed();
            const double utteranceStart = second - second % 5;
            if (byTracks) {
                // The meeting recorder's blocks of this second (25 in 4 s).
                for (int b = second * 25 / 4; b < (second + 1) * 25 / 4; ++b)
                    store.levels().report(b % 50 < 25 ? 0.1f : 0.01f, b % 50 < 25 ? 0.01f : 0.1f);
                QCoreApplication::sendPostedEvents();
            }
            for (int d = 0; d < 6; ++d)
                LiveEventsBench::receive(store, delta(utteranceStart, 1 + (second % 5) * 2 + d / 3, !byTracks), id);
            if (second % 5 == 4)
                LiveEventsBench::receive(store, completed(utteranceStart, !byTracks), id);
        }
        const double total = double(clock.nsecsElapsed()) / 1e6;
        const double lastMinute = double(clock.nsecsElapsed() - lastMinuteStart) / 1e6;
        state.counters["ms_per_recorded_second"] = total / seconds;
        state.counters["ms_per_second_last_minute"] = lastMinute / std::min(60, seconds);
        state.counters["turns"] = double(store.meeting(id)->turns.size());
        state.counters["history_bytes"] = double(store.levels().history().size() * 4);
    }
}

// What numbering from the tracks adds alone, without the saves: the meters'
// history taking in the blocks of each second and the numbering of that
// second's results against it.
void BM_NumberingAlone(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // Each second's results, made beforehand.
        QList<QList<QList<TranscriptWord>>> results(seconds);
        for (int second = 0; second < seconds; ++second) {
            const double utteranceStart = second - second % 5;
            for (int d = 0; d < 6; ++d)
                results[second].append(*delta(utteranceStart, 1 + (second % 5) * 2 + d / 3, false).words);
            if (second % 5 == 4)
                results[second].append(*completed(utteranceStart, false).words);
        }
        CaptureLevels levels;
        levels.reset(true);
        auto measure = [&levels](double from, double to) { return levels.levelsOver(from, to); };
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        qint64 numbered = 0;
        for (int second = 0; second < seconds; ++second) {
            for (int b = second * 25 / 4; b < (second + 1) * 25 / 4; ++b)
                levels.report(b % 50 < 25 ? 0.1f : 0.01f, b % 50 < 25 ? 0.01f : 0.1f);
            QCoreApplication::sendPostedEvents();
            for (QList<TranscriptWord> &words : results[second])
                numbered += SpeakerNumbering::numberUtterance(words, measure) ? 1 : 0;
        }
        state.counters["us_per_recorded_second"] = double(clock.nsecsElapsed()) / 1e3 / seconds;
        state.counters["history_bytes"] = double(levels.history().size() * 4);
        benchmark::DoNotOptimize(numbered);
    }
}

BENCHMARK(BM_NumberingAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_LiveEvents)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bench::initialize(argc, argv, [&](const char *arg) {
        return bench::takeTextFlag(arg, "--dir", where) || bench::takeIntFlag(arg, "--seconds", seconds);
    });
    std::printf("simulated session of %d s: 6 partial results a second, a final one every 5 s\n", seconds);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
