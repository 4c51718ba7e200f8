// The library's search on large libraries: building the index, one search
// on the warm index, typing one more letter, and one keystroke of an edit
// (of a title) that the index takes in.
//
// Each size is a library of N realistic one-hour meetings (800 turns, about
// 50 KB of text each, drafts left out, transcripts compact as the library
// reads them); one meeting in a hundred mentions "Kestrel". The meetings are
// handed to the index directly rather than through a store on disk, which
// is what the store's signals lead to.
//
//   bench_search_index [--meetings=1000,10000] [--turns=800] [benchmark flags]
//
// The searches: a word every meeting holds ("budget"), a word one meeting
// in a hundred holds ("kestrel"), a word none holds ("xylophone"), three
// common words in a row that few meetings hold but whose byte sequences
// every meeting holds, so that no meeting is skipped unread (the worst
// case), and two letters.

#include "BenchmarkSupport.h"
#include "MeetingFixtures.h"
#include "presentation/SearchIndex.h"
#include "presentation/TranscriptSignature.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace kolvi;

namespace {

std::vector<int> sizes{1000, 10000};
int turnsPerMeeting = 800;

// Meeting i of the library, made afresh each time it is asked for.
Meeting libraryMeeting(int i)
{
    Meeting meeting = fixtures::realisticMeeting(turnsPerMeeting, unsigned(i));
    meeting.generatedNotes.reset(); // not searched; keeps the generator's memory down
    if (i % 100 == 0 && !meeting.turns.isEmpty())
        meeting.turns[meeting.turns.size() / 2].originalText += QStringLiteral(" Kestrel goes live next week.");
    // As the library holds a meeting read from disk.
    meeting.turns.squeeze();
    return meeting;
}

// The warm index of the size being measured; one size is kept at a time.
int indexedSize = 0;
std::unique_ptr<SearchIndex> warm;
QList<QUuid> order;
double indexMegabytes = 0;

void build(int size, benchmark::State *timed)
{
    warm.reset();
    order.clear();
    indexedSize = 0;
    auto index = std::make_unique<SearchIndex>();
    for (int i = 0; i < size; ++i) {
        // Making the meeting is not part of indexing it.
        if (timed)
            timed->PauseTiming();
        const Meeting meeting = libraryMeeting(i);
        if (timed)
            timed->ResumeTiming();
        index->update(meeting);
        order.append(meeting.id);
    }
    index->setOrder(order);
    indexMegabytes = double(index->memoryBytes()) / 1e6;
    warm = std::move(index);
    indexedSize = size;
}

SearchIndex &warmIndex(int size)
{
    if (indexedSize != size)
        build(size, nullptr);
    return *warm;
}

void BM_IndexBuild(benchmark::State &state)
{
    const int size = int(state.range(0));
    for (auto _ : state)
        build(size, &state);
    state.counters["index_MB"] = indexMegabytes;
}

// One search of a query typed (or pasted) at once: the previous search is
// forgotten first, as clearing the field does.
void BM_WarmQuery(benchmark::State &state, const char *query)
{
    SearchIndex &index = warmIndex(int(state.range(0)));
    const QString text = QString::fromUtf8(query);
    qsizetype found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        index.search(QString());
        state.ResumeTiming();
        found = index.search(text).size();
    }
    state.counters["matches"] = double(found);
}

// One more letter typed onto a query whose search is on screen: "budge"
// then "budget", and "kestre" then "kestrel".
void BM_TypingOn(benchmark::State &state, const char *before, const char *after)
{
    SearchIndex &index = warmIndex(int(state.range(0)));
    const QString shorter = QString::fromUtf8(before);
    const QString longer = QString::fromUtf8(after);
    qsizetype found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        index.search(QString());
        index.search(shorter);
        state.ResumeTiming();
        found = index.search(longer).size();
    }
    state.counters["matches"] = double(found);
}

// One keystroke in the title of a one-hour meeting: the store announces the
// change and the index makes that meeting's entry again.
void BM_TitleKeystroke(benchmark::State &state)
{
    SearchIndex &index = warmIndex(int(state.range(0)));
    Meeting meeting = libraryMeeting(0);
    for (auto _ : state) {
        meeting.title += u'x';
        index.update(meeting);
    }
    index.update(libraryMeeting(0));
}

// The signature of one one-hour meeting: a change of the store's list
// (an added, deleted or restored meeting) checks every meeting's signature,
// so that takes about this times the number of meetings.
void BM_Signature(benchmark::State &state)
{
    const Meeting meeting = libraryMeeting(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(TranscriptSignature::of(meeting));
}

} // namespace

int main(int argc, char **argv)
{
    bench::initialize(argc, argv, [](const char *arg) {
        return bench::takeIntListFlag(arg, "--meetings", sizes) || bench::takeIntFlag(arg, "--turns", turnsPerMeeting);
    });
    benchmark::RegisterBenchmark("Signature", BM_Signature)->Unit(benchmark::kMicrosecond);
    for (const int size : sizes) {
        benchmark::RegisterBenchmark("IndexBuild", BM_IndexBuild)->Arg(size)->Iterations(1)->Unit(benchmark::kMillisecond);
        const struct {
            const char *name;
            const char *query;
        } queries[] = {{"WarmQuery/everywhere", "budget"},
                       {"WarmQuery/rare", "kestrel"},
                       {"WarmQuery/nowhere", "xylophone"},
                       {"WarmQuery/commonWordsInARow", "budget roadmap friday"},
                       {"WarmQuery/twoLetters", "sy"}};
        for (const auto &q : queries)
            benchmark::RegisterBenchmark(q.name, BM_WarmQuery, q.query)->Arg(size)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("TypingOn/everywhere", BM_TypingOn, "budge", "budget")
            ->Arg(size)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("TypingOn/rare", BM_TypingOn, "kestre", "kestrel")
            ->Arg(size)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("TitleKeystroke", BM_TitleKeystroke)->Arg(size)->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
