// Start-up load of the library and the save of one long meeting.
//
// Writes N realistic one-hour meetings into a temporary library, then times
// loadRecovering() and the whole start-up of the meeting store (until its
// first meeting is selected) against reading the same files' bytes in
// parallel without decoding, and against reading and parsing them with
// simdjson's validating parser (the same threads, one parser each, kept
// across repetitions or made for each load), and prints the ratios; also
// times the start-up sweep for temporary files of interrupted saves on its
// own, the save of one two-hour meeting (encode, write, flush, rename)
// directly and through the store, and its encode and decode alone, and the
// decode of records naming thousands of speakers.
//
//   bench_library_load [--meetings=N] [--turns=T] [--library=FOLDER] [--cold]
//                      [benchmark flags]
//
// --library measures an existing library instead of writing a temporary one.
//
// --cold empties the kernel's page cache before every timed load and read
// (needs root), which is what the first start after a reboot sees; without
// it both read from the page cache.

#include "base/ParallelFor.h"
#include "BenchmarkSupport.h"
#include "files/FileSystem.h"
#include "json/JsonReader.h"
#include "library/MeetingRepository.h"
#include "MeetingFixtures.h"
#include "store/MeetingStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace kolvi;

namespace {

int meetingCount = 1000;
int turnsPerMeeting = 800;
QTemporaryDir *workspace = nullptr;
MeetingRepository *library = nullptr;
qint64 libraryBytes = 0;
bool cold = false;
QString existingLibrary;

void dropPageCache(benchmark::State &state)
{
    if (!cold)
        return;
    state.PauseTiming();
    ::sync();
    std::FILE *control = std::fopen("/proc/sys/vm/drop_caches", "w");
    if (!control || std::fputs("3", control) < 0)
        state.SkipWithError("--cold needs write access to /proc/sys/vm/drop_caches");
    if (control)
        std::fclose(control);
    state.ResumeTiming();
}

// Resident memory of the process, in bytes.
long residentBytes()
{
    long pages = 0;
    long resident = 0;
    if (std::FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

void buildLibrary()
{
    if (!existingLibrary.isEmpty()) {
        library = new MeetingRepository(existingLibrary);
        meetingCount = 0;
        for (const QString &entry : FileSystem::entryNames(existingLibrary)) {
            const QString path = existingLibrary + u'/' + entry + QStringLiteral("/meeting.json");
            if (FileSystem::exists(path)) {
                libraryBytes += QFileInfo(path).size();
                ++meetingCount;
            }
        }
        return;
    }
    library = new MeetingRepository(workspace->path() + QStringLiteral("/meetings"));
    for (int i = 0; i < meetingCount; ++i) {
        const Meeting meeting = fixtures::realisticMeeting(turnsPerMeeting, static_cast<unsigned>(i));
        library->save(meeting);
        libraryBytes += MeetingRepository::encode(meeting).size();
    }
}

void BM_LoadRecovering(benchmark::State &state)
{
    for (auto _ : state) {
        dropPageCache(state);
        auto result = library->loadRecovering();
        // Freeing the library is not part of loading it.
        state.PauseTiming();
        if (result.meetings.size() != meetingCount || !result.unreadable.isEmpty())
            state.SkipWithError("library did not load completely");
        result = {};
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * libraryBytes);
}

// What loadRecovering() does but decode: list the library, and on every
// thread look for each record and read it whole into that thread's buffer;
// then body(worker, buffer, length).
template <class Body>
void readEveryRecord(const QString &root, std::size_t padding, Body &&body)
{
    const QStringList entries = FileSystem::entryNames(root);
    const int threads = usableProcessorCount();
    std::vector<std::vector<char>> buffers(static_cast<std::size_t>(threads));
    parallelFor(entries.size(), threads, [&](int worker, qsizetype i) {
        const QString path = root + u'/' + entries[i] + QStringLiteral("/meeting.json");
        if (!FileSystem::exists(path))
            return;
        std::vector<char> &buffer = buffers[static_cast<std::size_t>(worker)];
        body(worker, buffer, FileSystem::readFile(path, buffer, padding));
    });
}

// The same listing, the same worker threads, the same reads: everything but
// the decoding.
void BM_RawParallelRead(benchmark::State &state)
{
    for (auto _ : state) {
        dropPageCache(state);
        std::atomic<std::size_t> total{0};
        readEveryRecord(library->root(), JsonParser::paddingBytes(),
                        [&total](int, const std::vector<char> &, std::size_t length) { total += length; });
        if (static_cast<qint64>(total) != libraryBytes)
            state.SkipWithError("read a different number of bytes");
    }
    state.SetBytesProcessed(state.iterations() * libraryBytes);
}

// The same listing, threads and reads, each file parsed (and its UTF-8
// checked) by simdjson's own DOM parser, one per thread: the least any
// reader of these files does.
void parseEveryRecord(benchmark::State &state, std::vector<simdjson::dom::parser> &parsers)
{
    std::atomic<int> parsed{0};
    readEveryRecord(library->root(), simdjson::SIMDJSON_PADDING,
                    [&](int worker, const std::vector<char> &buffer, std::size_t length) {
                        simdjson::dom::element document;
                        if (parsers[static_cast<std::size_t>(worker)].parse(buffer.data(), length, false).get(document)
                            == simdjson::SUCCESS)
                            ++parsed;
                    });
    if (parsed != meetingCount)
        state.SkipWithError("a file did not parse");
}

// With the parsers kept across repetitions.
void BM_SimdjsonParse(benchmark::State &state)
{
    std::vector<simdjson::dom::parser> parsers(static_cast<std::size_t>(usableProcessorCount()));
    for (auto _ : state) {
        dropPageCache(state);
        parseEveryRecord(state, parsers);
    }
    state.SetBytesProcessed(state.iterations() * libraryBytes);
}

// With parsers made for each load, as a load that runs once (a program's
// start, and loadRecovering() at every repetition) makes its own: their
// buffers are fresh memory each time, which the kept parsers above pay only
// in their first repetition.
void BM_SimdjsonParseFreshParsers(benchmark::State &state)
{
    for (auto _ : state) {
        dropPageCache(state);
        std::vector<simdjson::dom::parser> parsers(static_cast<std::size_t>(usableProcessorCount()));
        parseEveryRecord(state, parsers);
    }
    state.SetBytesProcessed(state.iterations() * libraryBytes);
}

// Opening the store: load, recovery, selection, purge and the Recently
// deleted list.
void BM_StoreStartup(benchmark::State &state)
{
    for (auto _ : state) {
        dropPageCache(state);
        MeetingStore::Options options;
        options.storageRoot = library->root();
        auto store = std::make_unique<MeetingStore>(std::move(options));
        state.PauseTiming();
        if (store->meetings().size() != meetingCount || !store->selectedID())
            state.SkipWithError("store did not open the whole library");
        store.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * libraryBytes);
}

// The start-up's sweep for temporary files of interrupted saves (part of
// BM_StoreStartup): every meeting folder listed, nothing to remove.
void BM_RemoveAbandonedTemporaryFiles(benchmark::State &state)
{
    for (auto _ : state) {
        dropPageCache(state);
        library->removeAbandonedTemporaryFiles();
    }
    state.counters["folders"] = meetingCount;
}

const Meeting &twoHourMeeting()
{
    static const Meeting meeting = fixtures::realisticMeeting(1600, 4242);
    return meeting;
}

void BM_SaveTwoHourMeeting(benchmark::State &state)
{
    const Meeting &meeting = twoHourMeeting();
    const MeetingRepository saves(workspace->path() + QStringLiteral("/saves")); // never the measured library
    for (auto _ : state)
        saves.save(meeting);
    state.counters["record_KB"] = static_cast<double>(MeetingRepository::encode(meeting).size()) / 1024.0;
}

// persist() on the main thread, as every edit and every live turn does.
void BM_StorePersistTwoHourMeeting(benchmark::State &state)
{
    QTemporaryDir temp;
    MeetingRepository(temp.path() + QStringLiteral("/library")).save(twoHourMeeting());
    MeetingStore::Options options;
    options.storageRoot = temp.path() + QStringLiteral("/library");
    MeetingStore store(std::move(options));
    const QUuid id = twoHourMeeting().id;
    for (auto _ : state)
        store.persist(id);
    if (!store.saveFailures().isEmpty())
        state.SkipWithError("persist failed");
}

void BM_EncodeTwoHourMeeting(benchmark::State &state)
{
    const Meeting &meeting = twoHourMeeting();
    for (auto _ : state)
        benchmark::DoNotOptimize(MeetingRepository::encode(meeting));
}

void BM_DecodeTwoHourMeeting(benchmark::State &state)
{
    const QByteArray bytes = MeetingRepository::encode(twoHourMeeting());
    JsonParser parser;
    for (auto _ : state)
        benchmark::DoNotOptimize(parser.parse(bytes).to<Meeting>());
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

BENCHMARK(BM_LoadRecovering)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawParallelRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SimdjsonParse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SimdjsonParseFreshParsers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreStartup)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RemoveAbandonedTemporaryFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveTwoHourMeeting)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StorePersistTwoHourMeeting)->Unit(benchmark::kMillisecond)->UseRealTime();
// simdjson's validating parse of the same bytes, for the decode's ratio.
void BM_ParseTwoHourMeeting(benchmark::State &state)
{
    const QByteArray bytes = MeetingRepository::encode(twoHourMeeting());
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element document;
        if (parser.parse(bytes.constData(), std::size_t(bytes.size())).get(document) != simdjson::SUCCESS)
            state.SkipWithError("did not parse");
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// A record of as many turns, each with its source, as the first argument,
// naming as many speakers as the second: its decode must take as long with
// a speaker per turn as with two.
void BM_DecodeManySpeakers(benchmark::State &state)
{
    const auto turns = int(state.range(0));
    const auto speakers = int(state.range(1));
    Meeting meeting(QStringLiteral("Many speakers"));
    QList<NoteSource> sources;
    for (int i = 0; i < turns; ++i) {
        const QString speaker = QStringLiteral("Speaker %1").arg(i % speakers);
        const TranscriptTurn turn(QUuid::createUuid(), i, i + 0.5, speaker, QStringLiteral("word %1").arg(i));
        meeting.turns.append(turn);
        sources.append(NoteSource{QStringLiteral("S%1").arg(i + 1), turn.id, turn.start, turn.end, speaker,
                                  turn.originalText});
    }
    meeting.generatedNotes = GeneratedNotes({}, sources, QString(64, u'0'), QStringLiteral("model"), 1);
    const QByteArray bytes = MeetingRepository::encode(meeting);
    JsonParser parser;
    for (auto _ : state)
        benchmark::DoNotOptimize(parser.parse(bytes).to<Meeting>());
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

BENCHMARK(BM_EncodeTwoHourMeeting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseTwoHourMeeting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTwoHourMeeting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeManySpeakers)
    ->Args({10000, 2})
    ->Args({10000, 10000})
    ->Args({65535, 2})
    ->Args({65535, 65535})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bench::initialize(argc, argv, [](const char *arg) {
        if (std::strcmp(arg, "--cold") == 0)
            return cold = true;
        return bench::takeIntFlag(arg, "--meetings", meetingCount) || bench::takeIntFlag(arg, "--turns", turnsPerMeeting)
            || bench::takeTextFlag(arg, "--library", existingLibrary);
    });

    QTemporaryDir temp;
    workspace = &temp;
    buildLibrary();
    std::printf("library: %d meetings of %d turns, %.1f MB, %d threads\n", meetingCount, turnsPerMeeting,
                static_cast<double>(libraryBytes) / 1e6, usableProcessorCount());

    {
        const long before = residentBytes();
        const auto loaded = library->loadRecovering();
        std::printf("memory held by the loaded library: %.1f MB (%.2f x its JSON)\n",
                    static_cast<double>(residentBytes() - before) / 1e6,
                    static_cast<double>(residentBytes() - before) / static_cast<double>(libraryBytes));
    }

    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char *name : {"BM_LoadRecovering", "BM_StoreStartup"}) {
        if (const double ratio = reporter.ratio(name, "BM_RawParallelRead"); ratio > 0)
            std::printf("%s / raw parallel read (%s page cache): %.2fx\n", name + 3, cold ? "cold" : "warm", ratio);
        if (const double ratio = reporter.ratio(name, "BM_SimdjsonParse"); ratio > 0)
            std::printf("%s / simdjson's validating parse (%s page cache): %.2fx\n", name + 3, cold ? "cold" : "warm",
                        ratio);
        if (const double ratio = reporter.ratio(name, "BM_SimdjsonParseFreshParsers"); ratio > 0)
            std::printf("%s / simdjson's validating parse, parsers made for the load (%s page cache): %.2fx\n",
                        name + 3, cold ? "cold" : "warm", ratio);
    }
    benchmark::Shutdown();
    delete library;
    return 0;
}
