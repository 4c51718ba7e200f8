// Reading what the connector service sends at its largest.
//
// Google Calendar: a listing of 25,000 events, 100 pages of 250 wrapped as
// the service wraps them, decoded, merged by source key and sorted; then the
// snapshot of those events written and read as "calendar.json" is.
// Granola: a 20 MB listing of complete meeting elements, first turned from
// the tool's JSON answer into text and then parsed; and a 20 MB text of
// opening tags that are never closed, the worst case for the element search.
//
// Each benchmark also reports the peak resident memory while it ran
// (peak_MB, the inputs included) and what its input takes (input_MB).
//
//   bench_connector_listing [--events=N] [--granola-mb=N] [benchmark flags]

#include "BenchmarkSupport.h"
#include "calendar/CalendarPage.h"
#include "calendar/CalendarRefresh.h"
#include "connectors/CalendarSnapshot.h"
#include "connectors/ComposioClient.h"
#include "connectors/GranolaMeetingList.h"
#include "json/JsonWriter.h"

#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

using namespace kolvi;

namespace {

// The inputs are generated from running numbers and mostly kept in function-local statics, built
// on first use; the flags must therefore be read before anything asks for them, or the default
// sizes would stick. The calendar benchmarks share one set of pages and the snapshot made from it,
// and two of the Granola ones share one JSON answer. Each benchmark gets its input first, then
// resets the peak, loops and reads the peak, so the work of building the input is left out but the
// memory holding it is counted.
int eventCount = 25'000;
int granolaMegabytes = 20;
constexpr int perPage = 250;

// Peak memory is measured from here on (Linux: clears VmHWM).
void resetPeakMemory()
{
    // The peak restarts from what is resident now, so data still held counts in every later
    // figure. If the file can't be opened, the old peak stays and the figures include earlier
    // work.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Builds one page, numbering its events on from page * perPage. The last page may be short: with
// 260 events, page 1 holds only numbers 250 to 259.
QByteArray calendarPage(int page, int pages)
{
    JsonWriter writer;
    writer.beginObject();
    writer.key("data");
    writer.beginObject();
    writer.key("items");
    writer.beginArray();
    for (int i = 0; i < perPage && page * perPage + i < eventCount; ++i) {
        const int n = page * perPage + i;
        // Days stay within 1 to 28, and event 30 falls on day 3 at 06:00. The pair repeats after
        // 168 events, so larger listings contain many equal start times.
        const int day = 1 + n % 28, hour = n % 24;
        writer.beginObject();
        writer.key("attendees");
        writer.beginArray();
        for (int a = 0; a < 5; ++a) {
            writer.beginObject();
            writer.field("displayName", QStringLiteral("Person %1").arg(a));
            writer.field("email", QStringLiteral("person%1@example.com").arg(a));
            writer.endObject();
        }
        writer.endArray();
        writer.key("end");
        writer.beginObject();
        writer.field("dateTime", QStringLiteral("2026-03-%1T%2:45:00Z").arg(day, 2, 10, QChar(u'0')).arg(hour, 2, 10, QChar(u'0')));
        writer.endObject();
        writer.field("hangoutLink", QStringLiteral("https://meet.example.com/abc-%1").arg(n));
        writer.field("htmlLink", QStringLiteral("https://calendar.example.com/event?eid=%1").arg(n));
        writer.field("id", QStringLiteral("event%1_20260301T090000Z").arg(n));
        writer.key("start");
        writer.beginObject();
        // Same hour as the end, 45 minutes earlier, but with milliseconds and a numeric offset
        // where the end has a Z, so decoding meets both ways of writing UTC.
        writer.field("dateTime", QStringLiteral("2026-03-%1T%2:00:00.000+00:00").arg(day, 2, 10, QChar(u'0')).arg(hour, 2, 10, QChar(u'0')));
        writer.field("timeZone", QStringLiteral("Europe/Helsinki"));
        writer.endObject();
        writer.field("status", n % 10 == 0 ? QStringLiteral("cancelled") : QStringLiteral("confirmed"));
        writer.field("summary", QStringLiteral("Weekly planning and review %1").arg(n));
        writer.endObject();
    }
    writer.endArray();
    // Each page but the last carries a token, as in a real listing; listCalendar doesn't follow it
    // but takes the pages in list order.
    if (page + 1 < pages)
        writer.field("nextPageToken", QStringLiteral("token-%1").arg(page + 1));
    writer.field("timeZone", QStringLiteral("Europe/Helsinki"));
    writer.endObject();
    writer.field("successful", true);
    writer.endObject();
    return writer.take();
}

const QList<QByteArray> &calendarPages()
{
    static const QList<QByteArray> pages = [] {
        // Rounds up so that a partial page counts: 25,000 events make 100 pages, 25,001 make 101.
        const int count = (eventCount + perPage - 1) / perPage;
        QList<QByteArray> made;
        for (int p = 0; p < count; ++p)
            made.append(calendarPage(p, count));
        return made;
    }();
    return pages;
}

QList<CalendarEvent> listCalendar()
{
    CalendarRefresh refresh;
    for (const QByteArray &page : calendarPages())
        refresh.add(CalendarPage::decode(page, QStringLiteral("ca_1"), QStringLiteral("primary"),
                                         QStringLiteral("Europe/Helsinki")));
    // The cast to an rvalue lets events() take the contents out, so `refresh` must not be used
    // afterwards.
    return std::move(refresh).events();
}

// Counts 1,048,576 bytes to the MB, the same unit as the peak figures, whereas --granola-mb counts
// 1,000,000: 20,000,000 bytes show as about 19.07.
double megabytes(qsizetype bytes)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void BM_CalendarListing(benchmark::State &state)
{
    qsizetype input = 0;
    // Besides adding up the sizes, this makes sure the pages exist before the peak is reset and
    // the timing starts.
    for (const QByteArray &page : calendarPages())
        input += page.size();
    resetPeakMemory();
    qsizetype events = 0;
    for (auto _ : state)
        events = listCalendar().size();
    state.counters["events"] = static_cast<double>(events);
    state.counters["input_MB"] = megabytes(input);
    state.counters["peak_MB"] = bench::peakResidentMegabytes();
}

const CalendarSnapshot &snapshot()
{
    // The first call runs a whole listing, so callers fetch the snapshot before they reset the
    // peak.
    static const CalendarSnapshot made{listCalendar(), Timestamp(1), Timestamp(2), Timestamp(3),
                                       QStringLiteral("primary")};
    return made;
}

void BM_CalendarSnapshotWrite(benchmark::State &state)
{
    const CalendarSnapshot &written = snapshot();
    resetPeakMemory();
    qsizetype bytes = 0;
    for (auto _ : state)
        bytes = written.encoded().size();
    state.counters["file_MB"] = megabytes(bytes);
    state.counters["peak_MB"] = bench::peakResidentMegabytes();
}

void BM_CalendarSnapshotRead(benchmark::State &state)
{
    const QByteArray file = snapshot().encoded();
    resetPeakMemory();
    for (auto _ : state)
        benchmark::DoNotOptimize(CalendarSnapshot::decode(file));
    state.counters["file_MB"] = megabytes(file.size());
    state.counters["peak_MB"] = bench::peakResidentMegabytes();
}

// The tool's answer for a listing of about `granolaMegabytes` MB: one text
// part holding the listing, as JSON.
const QByteArray &granolaAnswer()
{
    static const QByteArray answer = [] {
        // For 20 MB the listing stops at 19,999,800 bytes at the latest. The finished answer is
        // longer, because JSON escapes the quotes and line breaks in it.
        const qsizetype target = qsizetype(granolaMegabytes) * 1'000'000 - 200;
        QString listing;
        listing.reserve(target);
        listing += QStringLiteral("Meetings from the last 30 days:\n\n");
        qsizetype bytes = listing.size(); // all ASCII
        for (int n = 0;; ++n) {
            // The number fills the first group of the id as 8 hex digits, which keeps ids
            // distinct: 255 gives 000000ff.
            const QString element =
                QStringLiteral("<meeting id=\"%1-0d4a-4e6b-9a7c-1b2c3d4e5f60\" title=\"Customer call &amp; follow-up %2\" "
                               "date=\"Mar %3, 2026 10:00 AM\">\n  <summary>Discussed the roadmap, pricing and the next "
                               "steps with the team; action items were assigned.</summary>\n</meeting>\n")
                    .arg(n, 8, 16, QChar(u'0'))
                    .arg(n)
                    .arg(1 + n % 28);
            // The only way out of the loop. Checking before appending ends the listing on a
            // complete element and within the target.
            if (bytes + element.size() > target)
                break;
            listing += element;
            bytes += element.size();
        }
        JsonWriter writer;
        writer.beginObject();
        writer.key("content");
        writer.beginArray();
        writer.beginObject();
        writer.field("text", listing);
        writer.key("type");
        writer.string("text");
        writer.endObject();
        writer.endArray();
        writer.endObject();
        return writer.take();
    }();
    return answer;
}

void BM_GranolaListing(benchmark::State &state)
{
    const QByteArray &answer = granolaAnswer();
    resetPeakMemory();
    qsizetype meetings = 0;
    for (auto _ : state) {
        const QString text = ComposioClient::readableArtifact(answer);
        // A parse without a result counts as 0 meetings instead of stopping the run.
        meetings = GranolaMeetingList::parse(text).value_or(QList<GranolaMeetingSummary>()).size();
    }
    state.counters["meetings"] = static_cast<double>(meetings);
    state.counters["input_MB"] = megabytes(answer.size());
    state.counters["peak_MB"] = bench::peakResidentMegabytes();
}

void BM_GranolaParseOnly(benchmark::State &state)
{
    // Converting outside the loop leaves only the parse to be timed; the gap to BM_GranolaListing
    // is roughly the cost of the conversion. Both the answer and the text stay in memory and count
    // in the peak.
    const QString text = ComposioClient::readableArtifact(granolaAnswer());
    resetPeakMemory();
    for (auto _ : state)
        benchmark::DoNotOptimize(GranolaMeetingList::parse(text));
    state.counters["peak_MB"] = bench::peakResidentMegabytes();
}

void BM_GranolaUnclosedTags(benchmark::State &state)
{
    // No unit contains a closing bracket, so the search for a tag's end finds none anywhere in the
    // text. A parser that searched to the end again from every tag would take quadratic time.
    const QString unit = QStringLiteral("<meeting id=\"x\" \"");
    QString text;
    text.reserve(qsizetype(granolaMegabytes) * 1'000'000);
    // Adds whole units only, so the tag count below divides evenly: 17 characters each give
    // 1,176,470 tags at 20 MB.
    while (text.size() + unit.size() <= qsizetype(granolaMegabytes) * 1'000'000)
        text += unit;
    resetPeakMemory();
    for (auto _ : state)
        benchmark::DoNotOptimize(GranolaMeetingList::parse(text));
    state.counters["tags"] = static_cast<double>(text.size() / unit.size());
    // QString stores two bytes per character, so this reports about 38 MB for a setting of 20.
    state.counters["input_MB"] = megabytes(text.size() * 2);
    state.counters["peak_MB"] = bench::peakResidentMegabytes();
}

// By default the benchmarks run in this order. The static inputs are never freed in between, so
// the Granola peaks include the calendar data when both groups run in one process.
BENCHMARK(BM_CalendarListing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalendarSnapshotWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalendarSnapshotRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GranolaListing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GranolaParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GranolaUnclosedTags)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Values below 1 are raised to 1, so there is at least one event and one page.
    bench::initialize(argc, argv, [](const char *arg) {
        return bench::takeIntFlag(arg, "--events", eventCount) || bench::takeIntFlag(arg, "--granola-mb", granolaMegabytes);
    });
    std::printf("calendar: %d events in pages of %d; Granola listing: %d MB\n", eventCount, perPage, granolaMegabytes);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
