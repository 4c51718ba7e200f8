#pragma once

// Small helpers shared by the benchmark programs.

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cstring>
#include <ctime>

namespace kolvi::bench {

// Takes "--name=value" into `value`; false for any other argument.
inline bool takeFlag(const char *arg, const char *name, const char *&value)
{
    const std::size_t length = std::strlen(name);
    if (std::strncmp(arg, name, length) != 0 || arg[length] != '=')
        return false;
    value = arg + length + 1;
    return true;
}

// CPU time of the whole process (every thread), in seconds.
inline double processCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The peak resident memory of the process so far (VmHWM), in MB.
inline double peakResidentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

} // namespace kolvi::bench
