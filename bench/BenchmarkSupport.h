#pragma once

// What the benchmark programs share: their flags, a reporter that keeps
// each benchmark's time for the ratios they print, and the process's CPU
// time and peak memory.

#include <QByteArray>
#include <QCoroTask>
#include <QFile>
#include <QDir>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace kolvi::bench {

// True when `arg` is "<name>=<value>"; `value` then points at the value.
inline bool takeFlag(const char *arg, const char *name, const char *&value)
{
    const std::size_t length = std::strlen(name);
    if (std::strncmp(arg, name, length) != 0 || arg[length] != '=')
        return false;
    value = arg + length + 1;
    return true;
}

// The same for a whole number, at least 1.
inline bool takeIntFlag(const char *arg, const char *name, int &value)
{
    const char *text = nullptr;
    if (!takeFlag(arg, name, text))
        return false;
    value = std::max(1, std::atoi(text));
    return true;
}

// The same for a list of whole numbers separated by commas (each at least 1).
inline bool takeIntListFlag(const char *arg, const char *name, std::vector<int> &values)
{
    const char *text = nullptr;
    if (!takeFlag(arg, name, text))
        return false;
    values.clear();
    for (const QByteArray &part : QByteArray(text).split(','))
        values.push_back(std::max(1, part.toInt()));
    return true;
}

// The same for a text, e.g. a folder.
inline bool takeTextFlag(const char *arg, const char *name, QString &value)
{
    const char *text = nullptr;
    if (!takeFlag(arg, name, text))
        return false;
    value = QString::fromLocal8Bit(text);
    return true;
}

// Hands each argument to `own` (true when it was one of the program's own
// flags) and the rest to Google Benchmark.
template <class Own>
void initialize(int argc, char **argv, Own &&own)
{
    std::vector<char *> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (!own(argv[i]))
            rest.push_back(argv[i]);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
}

// A fresh temporary folder for a benchmark's files, inside `chosen` when one
// was given (to measure another disk) or in the system's temporary folder.
// Check isValid().
inline QString scratchTemplate(const QString &chosen)
{
    return (chosen.isEmpty() ? QDir::tempPath() : chosen) + QStringLiteral("/kolvi-bench-XXXXXX");
}

// Remembers each benchmark's time per iteration for the summary (the mean
// of the repetitions when there are several).
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> realTimes;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (!run.error_occurred
                && (run.run_type == Run::RT_Iteration
                    || (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean")))
                realTimes[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The time of `numerator` over that of `denominator`, or 0 when either
    // did not run.
    double ratio(const std::string &numerator, const std::string &denominator) const
    {
        const auto top = realTimes.find(numerator);
        const auto bottom = realTimes.find(denominator);
        if (top == realTimes.end() || bottom == realTimes.end() || bottom->second <= 0)
            return 0;
        return top->second / bottom->second;
    }
};

// Runs a task to its end; true when it did not throw.
inline QCoro::Task<bool> succeeded(QCoro::Task<void> task)
{
    try {
        co_await task;
        co_return true;
    } catch (...) {
        co_return false;
    }
}

// CPU time of the whole process (every thread), in seconds.
inline double processCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A memory figure of /proc/<pid>/status ("VmHWM:", "VmRSS:") in MB, for
// this process or the process `pid`.
inline double statusMegabytes(const char *field, qint64 pid = 0)
{
    QFile status(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const qsizetype length = static_cast<qsizetype>(std::strlen(field));
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(length).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// The peak resident memory of a process so far (VmHWM), in MB.
inline double peakResidentMegabytes(qint64 pid = 0)
{
    return statusMegabytes("VmHWM:", pid);
}

// The resident memory of a process now (VmRSS), in MB.
inline double residentMegabytes(qint64 pid = 0)
{
    return statusMegabytes("VmRSS:", pid);
}

} // namespace kolvi::bench
