// The grounding rules on a long meeting and on the worst answer a model can
// give.
//
// On a three-hour transcript (about 3,000 turns): the sources, their hash and
// the chunks a notes generation starts with; the draft staleness test that
// views call often; the Markdown export. Then the repair of an answer of 16
// items with 4 quotes each, every quote found only by the last of the 28 run
// searches (one speaker throughout, so no run is skipped), and the
// validation of the repaired answer.
//
//   bench_note_grounding [--turns=N] [benchmark flags]

#include "BenchmarkSupport.h"
#include "MeetingFixtures.h"
#include "notes/NoteGrounding.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

using namespace kolvi;
namespace G = NoteGrounding;

namespace {

int turnCount = 3000;

const Meeting &longMeeting()
{
    static const Meeting meeting = [] {
        Meeting m = fixtures::realisticMeeting(turnCount, 2026);
        m.generatedNotes->transcriptHash = G::hash(G::sources(m));
        return m;
    }();
    return meeting;
}

void BM_SourcesHashChunks(benchmark::State &state)
{
    const Meeting &meeting = longMeeting();
    for (auto _ : state) {
        const QList<NoteSource> sources = G::sources(meeting);
        benchmark::DoNotOptimize(G::hash(sources));
        benchmark::DoNotOptimize(G::chunks(sources, 6000));
    }
    state.counters["turns"] = static_cast<double>(meeting.turns.size());
}

void BM_Sources(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(G::sources(longMeeting()));
}

void BM_Hash(benchmark::State &state)
{
    const QList<NoteSource> sources = G::sources(longMeeting());
    for (auto _ : state)
        benchmark::DoNotOptimize(G::hash(sources));
}

void BM_Chunks(benchmark::State &state)
{
    const QList<NoteSource> sources = G::sources(longMeeting());
    for (auto _ : state)
        benchmark::DoNotOptimize(G::chunks(sources, 6000));
    state.counters["chunks"] = static_cast<double>(G::chunks(sources, 6000).size());
}

void BM_Staleness(benchmark::State &state)
{
    const Meeting &meeting = longMeeting();
    for (auto _ : state) {
        if (meeting.generatedNotesAreStale())
            state.SkipWithError("a fresh draft counted as outdated");
    }
}

void BM_Markdown(benchmark::State &state)
{
    const Meeting &meeting = longMeeting();
    for (auto _ : state)
        benchmark::DoNotOptimize(meeting.markdown());
    state.counters["KB"] = static_cast<double>(meeting.markdown().toUtf8().size()) / 1024.0;
}

// One chunk of realistic sources, all of one speaker.
QList<NoteSource> worstChunk()
{
    QList<NoteSource> sources = G::chunks(G::sources(fixtures::realisticMeeting(200, 77)), 6000).constFirst();
    for (NoteSource &source : sources)
        source.speaker = QStringLiteral("Ana");
    return sources;
}

// 16 items of 4 quotes; each quote cites source i but runs from the end of
// source i+3 to the start of source i+6, so only the last candidate run
// (start i+3, length 4) holds it.
QList<NoteItem> worstAnswer(const QList<NoteSource> &sources)
{
    QList<NoteItem> items;
    for (int i = 0; i < 16; ++i) {
        NoteItem item;
        item.kind = NoteItem::Kind::Action;
        item.text = QStringLiteral("Point %1").arg(i);
        for (int e = 0; e < 4; ++e) {
            const qsizetype cited = 3 + (i * 4 + e) % (sources.size() - 9);
            const QStringList first = G::normalized(sources[cited + 3].text).split(u' ');
            const QStringList last = G::normalized(sources[cited + 6].text).split(u' ');
            const QString quote = QStringLiteral("S%1: \u201C").arg(cited + 1) + first.constLast() + u' '
                + G::normalized(sources[cited + 4].text) + u' ' + G::normalized(sources[cited + 5].text) + u' '
                + last.constFirst() + QStringLiteral("\u201D");
            item.evidence.append(NoteEvidence{sources[cited].id, quote});
        }
        items.append(item);
    }
    return items;
}

void BM_RepairWorstAnswer(benchmark::State &state)
{
    const QList<NoteSource> sources = worstChunk();
    const QList<NoteItem> answer = worstAnswer(sources);
    for (auto _ : state) {
        for (const NoteItem &item : G::normalizeMissingAssignments(answer))
            benchmark::DoNotOptimize(G::repairEvidence(item, sources, 3, 4));
    }
    const NoteItem repaired = G::repairEvidence(answer.constFirst(), sources, 3, 4);
    if (repaired.evidence.size() != 16)
        state.SkipWithError("the quotes were not repaired across four sources");
    state.counters["sources"] = static_cast<double>(sources.size());
}

void BM_ValidateRepairedAnswer(benchmark::State &state)
{
    const QList<NoteSource> sources = worstChunk();
    QList<NoteItem> repaired;
    for (const NoteItem &item : worstAnswer(sources))
        repaired.append(G::repairEvidence(item, sources, 3, 4));
    for (auto _ : state)
        G::validate(repaired, sources);
}

BENCHMARK(BM_SourcesHashChunks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sources)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hash)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Chunks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Staleness)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Markdown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepairWorstAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidateRepairedAnswer)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bench::initialize(argc, argv, [](const char *arg) {
        if (std::strncmp(arg, "--turns=", 8) != 0)
            return false;
        turnCount = std::max(10, std::atoi(arg + 8));
        return true;
    });
    const QList<NoteSource> sources = G::sources(longMeeting());
    std::printf("transcript: %d turns, %lld sources, %.0f KB of text\n", turnCount,
        static_cast<long long>(sources.size()),
        static_cast<double>(std::accumulate(sources.begin(), sources.end(), qsizetype(0),
            [](qsizetype sum, const NoteSource &s) { return sum + s.text.toUtf8().size(); }))
            / 1024.0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
