// The path the library's search field drives: the library page's model over
// a store that holds a library of realistic one-hour meetings, searching
// through the process's search index, and reading the rows a window shows.
//
// For each size: opening the store and the model (the main thread's share of
// the start-up), the first keystroke while the search index is still being
// made, and, once it is made, one applied keystroke of a query that matches
// every meeting, of one that matches a few, of one that matches none, one
// more letter typed on, and clearing the field. A keystroke counts until the
// model's rows are in place and the first screenful of them has been read.
//
//   bench_library_model [--meetings=1000,10000] [--turns=800]
//                       [--library=FOLDER] [benchmark flags]
//
// --library measures an existing library (one size) instead of writing
// temporary ones.

#include "BenchmarkSupport.h"
#include "MeetingFixtures.h"
#include "base/ParallelFor.h"
#include "library/LibraryModel.h"
#include "library/MeetingRepository.h"
#include "presentation/SearchIndex.h"
#include "store/MeetingStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

using namespace kolvi;

namespace {

std::vector<int> sizes{1000, 10000};
int turnsPerMeeting = 800;
QString existingLibrary;

// The rows a window shows at once.
constexpr int screenful = 15;

struct Library {
    int size = 0;
    std::unique_ptr<QTemporaryDir> folder;
    QString root;
    std::unique_ptr<MeetingStore> store;
    std::unique_ptr<SearchIndex> index;
    std::unique_ptr<LibraryModel> model;
};
std::unique_ptr<Library> current;

QString writeLibrary(int size, QTemporaryDir &folder)
{
    const QString root = folder.path() + QStringLiteral("/meetings");
    const MeetingRepository repository(root);
    parallelFor(size, usableProcessorCount(), [&](int, qsizetype i) {
        repository.save(fixtures::realisticMeeting(turnsPerMeeting, unsigned(i)));
    });
    return root;
}

std::unique_ptr<MeetingStore> openStore(const QString &root)
{
    MeetingStore::Options options;
    options.storageRoot = root;
    return std::make_unique<MeetingStore>(std::move(options));
}

void waitForIndex(SearchIndex &index)
{
    while (index.building())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// What a view reads of the rows on screen.
void readScreenful(const LibraryModel &model)
{
    const QList<int> roles = model.roleNames().keys();
    for (int row = 0; row < std::min(screenful, model.rowCount()); ++row) {
        for (const int role : roles)
            benchmark::DoNotOptimize(model.data(model.index(row), role));
    }
}

void type(LibraryModel &model, const QString &text)
{
    model.setSearch(text);
    model.applySearch();
    readScreenful(model);
}

// The library of this size, its store open, its index made and its model
// showing every meeting.
Library &library(int size)
{
    if (current && current->size == size)
        return *current;
    current.reset();
    auto made = std::make_unique<Library>();
    made->size = size;
    if (!existingLibrary.isEmpty()) {
        made->root = existingLibrary;
    } else {
        made->folder = std::make_unique<QTemporaryDir>();
        made->root = writeLibrary(size, *made->folder);
    }
    const double before = bench::residentMegabytes();
    made->store = openStore(made->root);
    made->index = std::make_unique<SearchIndex>();
    made->model = std::make_unique<LibraryModel>();
    made->model->setDebounceInterval(0);
    made->model->setSearchIndex(made->index.get());
    made->model->setStore(made->store.get());
    waitForIndex(*made->index);
    std::printf("%d meetings: store and index hold %.0f MB (resident %.0f MB; index entries %.1f MB)\n",
                int(made->store->meetings().size()), bench::residentMegabytes() - before,
                bench::residentMegabytes(), double(made->index->memoryBytes()) / 1e6);
    std::fflush(stdout);
    current = std::move(made);
    return *current;
}

// Opening the store and the model over it, the index following it, until
// the model shows every meeting: what start-up does on the main thread.
void BM_OpenStoreAndModel(benchmark::State &state)
{
    Library &lib = library(int(state.range(0)));
    for (auto _ : state) {
        auto store = openStore(lib.root);
        auto index = std::make_unique<SearchIndex>();
        auto model = std::make_unique<LibraryModel>();
        model->setSearchIndex(index.get());
        model->setStore(store.get());
        readScreenful(*model);
        state.PauseTiming();
        if (model->rowCount() != int(store->meetings().size()))
            state.SkipWithError("the model does not show every meeting");
        waitForIndex(*index); // its threads are not part of the next run
        model.reset();        // nor is letting it all go
        index.reset();
        store.reset();
        state.ResumeTiming();
    }
}

// The first keystroke after start-up, while the index is still being made:
// it shows what the made part finds and never waits for the rest.
void BM_FirstKeystrokeWhileIndexing(benchmark::State &state, const char *query)
{
    Library &lib = library(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto index = std::make_unique<SearchIndex>();
        auto model = std::make_unique<LibraryModel>();
        model->setDebounceInterval(0);
        model->setSearchIndex(index.get());
        model->setStore(lib.store.get());
        const bool building = index->building();
        state.ResumeTiming();
        type(*model, QString::fromUtf8(query));
        state.PauseTiming();
        if (!building)
            state.SkipWithError("the index was made before the keystroke");
        state.counters["rows"] = model->rowCount();
        waitForIndex(*index);
        model.reset(); // letting them go is no part of the keystroke
        index.reset();
        state.ResumeTiming();
    }
}

// One applied keystroke from the empty field: the query typed (or pasted)
// at once.
void BM_Keystroke(benchmark::State &state, const char *query)
{
    Library &lib = library(int(state.range(0)));
    LibraryModel &model = *lib.model;
    const QString text = QString::fromUtf8(query);
    for (auto _ : state) {
        state.PauseTiming();
        type(model, QString());
        state.ResumeTiming();
        type(model, text);
    }
    state.counters["rows"] = model.rowCount();
    type(model, QString());
}

// One more letter typed onto a query whose rows are on screen.
void BM_TypingOn(benchmark::State &state, const char *before, const char *after)
{
    Library &lib = library(int(state.range(0)));
    LibraryModel &model = *lib.model;
    for (auto _ : state) {
        state.PauseTiming();
        type(model, QString());
        type(model, QString::fromUtf8(before));
        state.ResumeTiming();
        type(model, QString::fromUtf8(after));
    }
    state.counters["rows"] = model.rowCount();
    type(model, QString());
}

// Clearing the field after a query that matched `query`.
void BM_Clearing(benchmark::State &state, const char *query)
{
    Library &lib = library(int(state.range(0)));
    LibraryModel &model = *lib.model;
    for (auto _ : state) {
        state.PauseTiming();
        type(model, QString::fromUtf8(query));
        state.ResumeTiming();
        type(model, QString());
    }
    state.counters["rows"] = model.rowCount();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bench::initialize(argc, argv, [](const char *arg) {
        return bench::takeIntListFlag(arg, "--meetings", sizes) || bench::takeIntFlag(arg, "--turns", turnsPerMeeting) || bench::takeTextFlag(arg, "--library", existingLibrary);
    });
    if (!existingLibrary.isEmpty())
        sizes = {int(MeetingRepository(existingLibrary).loadRecovering().meetings.size())};

    for (const int size : sizes) {
        benchmark::RegisterBenchmark("OpenStoreAndModel", BM_OpenStoreAndModel)
            ->Arg(size)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark("FirstKeystrokeWhileIndexing/everywhere", BM_FirstKeystrokeWhileIndexing, "budget")
            ->Arg(size)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        const struct {
            const char *name;
            const char *query;
        } keystrokes[] = {{"Keystroke/everywhere", "budget"},
                          {"Keystroke/few", "weekly sync 42"},
                          {"Keystroke/nowhere", "xylophone"},
                          {"Keystroke/twoLetters", "sy"}};
        for (const auto &k : keystrokes)
            benchmark::RegisterBenchmark(k.name, BM_Keystroke, k.query)
                ->Arg(size)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        benchmark::RegisterBenchmark("TypingOn/everywhere", BM_TypingOn, "budge", "budget")
            ->Arg(size)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark("Clearing/everywhere", BM_Clearing, "budget")
            ->Arg(size)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark("Clearing/nowhere", BM_Clearing, "xylophone")
            ->Arg(size)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    current.reset();
    return 0;
}
