// Writes a library of realistic meetings for measuring the program on it:
// N one-hour meetings (800 turns, about 420 KB of JSON each, with a notes
// draft whose sources cover every turn), one an hour apart, as the test
// fixtures make them. The folder must not hold a library yet.
//
//   bench_make_library --out=FOLDER [--meetings=1000] [--turns=800]

#include "BenchmarkSupport.h"
#include "MeetingFixtures.h"
#include "base/ParallelFor.h"
#include "library/MeetingRepository.h"

#include <QCoreApplication>
#include <QDir>

#include <atomic>
#include <cstdio>

using namespace kolvi;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString out;
    int meetings = 1000;
    int turns = 800;
    for (int i = 1; i < argc; ++i) {
        if (!bench::takeTextFlag(argv[i], "--out", out) && !bench::takeIntFlag(argv[i], "--meetings", meetings)
            && !bench::takeIntFlag(argv[i], "--turns", turns)) {
            std::fprintf(stderr, "usage: %s --out=FOLDER [--meetings=N] [--turns=T]\n", argv[0]);
            return 2;
        }
    }
    if (out.isEmpty() || (QDir(out).exists() && !QDir(out).isEmpty())) {
        std::fprintf(stderr, "give --out a folder that is missing or empty\n");
        return 2;
    }
    const MeetingRepository library(out);
    std::atomic<qint64> bytes{0};
    parallelFor(meetings, usableProcessorCount(), [&](int, qsizetype i) {
        const Meeting meeting = fixtures::realisticMeeting(turns, unsigned(i));
        library.save(meeting);
        bytes += MeetingRepository::encode(meeting).size();
    });
    std::printf("%d meetings of %d turns, %.1f MB in %s\n", meetings, turns, double(bytes) / 1e6, qPrintable(out));
    return 0;
}
