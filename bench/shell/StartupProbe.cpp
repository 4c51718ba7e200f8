// Times the program's start on a library from outside, the way a user sees
// it: from launching `kolvi --storage-root <library>` until its window has
// drawn its first frame and its main thread has gone idle, and the memory it
// holds then and a few seconds later (when work it left to other threads,
// such as the search index, is done), and how many frames it drew while
// it settled.
//
//   bench_startup --program=PATH --library=FOLDER [--vs=PATH] [--runs=5]
//                 [--quiet-ms=500] [--quiet-percent=10] [--settle-s=5]
//                 [--timeout-s=120] [--software]
//
// Each run gets a fresh home folder (settings with the first-run flow done,
// no engines), so runs do not share state. With --vs a second program runs
// on the same library, in turn with the first (A B A B ...), and both are
// summed up. Run it under a display and a session bus (the tests' own
// scripts/with-test-display gives both).
//
// "Idle" is the start of the first stretch of --quiet-ms after the first
// frame in which the main thread ran for less than --quiet-percent of the
// time (a running animation, such as a busy indicator, keeps it a little
// busy for good); the figure is when its last busy moment before that
// stretch was. The first frame is seen from the scene graph's own timing
// log.

#include "BenchmarkSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <csignal>

using namespace kolvi;

namespace {

struct Options {
    QString library;
    int runs = 5;
    int quietMs = 500;
    int quietPercent = 10;
    int settleS = 5;
    int timeoutS = 120;
    // Draws with Qt Quick's software renderer instead of OpenGL: under a
    // virtual display, OpenGL is Mesa's llvmpipe, whose shader compiler
    // would otherwise take most of the time to the first frame.
    bool software = false;
};

struct Run {
    double shownMs = 0;
    double idleMs = 0;
    double residentAtIdleMB = 0;
    double peakAtIdleMB = 0;
    double residentSettledMB = 0;
    // Frames the window drew in the settling seconds after idle: none when
    // nothing on screen moves (an animation left running draws dozens a
    // second, for nothing).
    double framesWhileSettling = 0;
};

// Nanoseconds the thread has run on a processor.
std::optional<qint64> threadCpuNs(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = file.readAll();
    bool ok = false;
    const qint64 ns = line.split(' ').value(0).toLongLong(&ok);
    return ok ? std::optional<qint64>(ns) : std::nullopt;
}

std::optional<Run> measure(const QString &program, const Options &options)
{
    QTemporaryDir home;
    if (!home.isValid())
        return std::nullopt;
    QDir(home.path()).mkpath(QStringLiteral("config/Vellora"));
    {
        QFile settings(home.path() + QStringLiteral("/config/Vellora/Vellora.conf"));
        if (!settings.open(QIODevice::WriteOnly))
            return std::nullopt;
        settings.write("[General]\nOnboardingDone=true\nCalendarCardDismissed=true\n");
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home.path() + QStringLiteral("/state"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("VELLORA_NO_ENGINES"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.scenegraph.time.renderloop=true"));
    if (options.software)
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProgram(program);
    process.setArguments({QStringLiteral("--storage-root"), options.library});
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardOutputFile(QProcess::nullDevice());

    QElapsedTimer clock;
    clock.start();
    process.start();
    if (!process.waitForStarted(10'000))
        return std::nullopt;
    const qint64 pid = process.processId();

    std::optional<double> shown;
    QByteArray errors;
    struct Sample {
        double ms;
        qint64 cpuNs;
    };
    std::vector<Sample> samples;
    std::optional<Run> result;
    while (clock.elapsed() < qint64(options.timeoutS) * 1000 && process.state() == QProcess::Running) {
        process.waitForReadyRead(2);
        errors += process.readAllStandardError();
        const double now = double(clock.nsecsElapsed()) / 1e6;
        if (!shown && errors.contains("rame rendered"))
            shown = now;
        if (errors.size() > 65536)
            errors = errors.right(4096);
        const std::optional<qint64> cpu = threadCpuNs(pid);
        if (!cpu)
            break;
        samples.push_back({now, *cpu});
        if (!shown)
            continue;
        // The quiet stretch: from the first sample at or after its start.
        const auto from = std::lower_bound(samples.cbegin(), samples.cend(), now - options.quietMs,
                                           [](const Sample &s, double ms) { return s.ms < ms; });
        if (from == samples.cbegin() || from->ms < *shown || now - from->ms < options.quietMs * 0.95)
            continue;
        const double quietNs = options.quietMs * 1e6 * options.quietPercent / 100;
        if (double(samples.back().cpuNs - from->cpuNs) > quietNs)
            continue;
        // The last moment before the stretch that the thread was busy (ran
        // for more than the quiet share of a sample's time).
        auto busy = from;
        while (busy != samples.cbegin()
               && double(busy->cpuNs - (busy - 1)->cpuNs) <= (busy->ms - (busy - 1)->ms) * 1e6 * options.quietPercent / 100)
            --busy;
        Run run;
        run.shownMs = *shown;
        run.idleMs = std::max(busy->ms, *shown);
        run.residentAtIdleMB = bench::residentMegabytes(pid);
        run.peakAtIdleMB = bench::peakResidentMegabytes(pid);
        QByteArray settling;
        QElapsedTimer settled;
        settled.start();
        while (settled.elapsed() < qint64(options.settleS) * 1000 && process.state() == QProcess::Running) {
            process.waitForReadyRead(50);
            settling += process.readAllStandardError();
        }
        run.framesWhileSettling = double(settling.count("rame rendered"));
        run.residentSettledMB = bench::residentMegabytes(pid);
        result = run;
        break;
    }
    if (!result) {
        std::fprintf(stderr, "no idle window seen (%s); its errors:\n%s\n",
                     process.state() == QProcess::Running ? "timed out" : "it ended",
                     errors.right(2000).constData());
    }
    if (process.state() == QProcess::Running) {
        ::kill(pid_t(pid), SIGTERM);
        if (!process.waitForFinished(15'000)) {
            process.kill();
            process.waitForFinished(5'000);
        }
    }
    return result;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void summarize(const char *label, const std::vector<Run> &runs)
{
    const auto column = [&runs](double Run::*field) {
        std::vector<double> values;
        for (const Run &run : runs)
            values.push_back(run.*field);
        return values;
    };
    const auto line = [&](const char *what, double Run::*field, const char *unit) {
        const std::vector<double> values = column(field);
        std::printf("  %-34s median %8.1f %s   (min %.1f, max %.1f)\n", what, median(values), unit,
                    values.empty() ? 0 : *std::min_element(values.begin(), values.end()),
                    values.empty() ? 0 : *std::max_element(values.begin(), values.end()));
    };
    std::printf("%s: %zu runs\n", label, runs.size());
    line("first frame", &Run::shownMs, "ms");
    line("window shown, main thread idle", &Run::idleMs, "ms");
    line("resident memory at idle", &Run::residentAtIdleMB, "MB");
    line("peak resident memory at idle", &Run::peakAtIdleMB, "MB");
    line("resident memory settled", &Run::residentSettledMB, "MB");
    line("frames drawn while settling", &Run::framesWhileSettling, "");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options options;
    QString program;
    QString versus;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--software") == 0) {
            options.software = true;
            continue;
        }
        if (!bench::takeTextFlag(arg, "--program", program) && !bench::takeTextFlag(arg, "--vs", versus)
            && !bench::takeTextFlag(arg, "--library", options.library) && !bench::takeIntFlag(arg, "--runs", options.runs)
            && !bench::takeIntFlag(arg, "--quiet-ms", options.quietMs)
            && !bench::takeIntFlag(arg, "--quiet-percent", options.quietPercent)
            && !bench::takeIntFlag(arg, "--settle-s", options.settleS)
            && !bench::takeIntFlag(arg, "--timeout-s", options.timeoutS)) {
            std::fprintf(stderr,
                         "usage: %s --program=PATH --library=FOLDER [--vs=PATH] [--runs=N] [--quiet-ms=MS] "
                         "[--settle-s=S] [--timeout-s=S]\n",
                         argv[0]);
            return 2;
        }
    }
    if (program.isEmpty() || options.library.isEmpty())
        return 2;
    std::vector<Run> first;
    std::vector<Run> second;
    for (int run = 0; run < options.runs; ++run) {
        for (const bool isSecond : {false, true}) {
            if (isSecond && versus.isEmpty())
                continue;
            if (const std::optional<Run> measured = measure(isSecond ? versus : program, options)) {
                (isSecond ? second : first).push_back(*measured);
                std::printf("%s run %d: shown %.0f ms, idle %.0f ms, %.0f MB at idle (peak %.0f), %.0f MB settled, "
                            "%.0f frames while settling\n",
                            isSecond ? "B" : "A", run + 1, measured->shownMs, measured->idleMs,
                            measured->residentAtIdleMB, measured->peakAtIdleMB, measured->residentSettledMB,
                            measured->framesWhileSettling);
                std::fflush(stdout);
            }
        }
    }
    summarize(qPrintable(QStringLiteral("A ") + program), first);
    if (!versus.isEmpty())
        summarize(qPrintable(QStringLiteral("B ") + versus), second);
    return first.empty() ? 1 : 0;
}
