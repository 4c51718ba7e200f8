// A program that reads the desktop's calendars as Kolvi does, without linking
// the calendar service's libraries: prints whether they were loaded at its
// start, then one line per event in the next day ("<start> <title>"), or the
// failure. For EdsCalendarBackendTest.

#include "EdsCalendarBackend.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <cstdio>

#include <dlfcn.h>

int main(int argc, char **argv)
{
    using namespace kolvi;
    // Asked without loading: present only if something loaded it already.
    void *early = ::dlopen(KOLVI_ECAL_SONAME, RTLD_NOW | RTLD_NOLOAD);
    std::printf("loaded at start: %s\n", early ? "yes" : "no");
    QCoreApplication app(argc, argv);
    EdsCalendarBackend backend;
    const Timestamp now = Timestamp::now();
    const CalendarReading reading = QCoro::waitFor(backend.events(now, now.addingSeconds(86'400)));
    if (!reading.reachable) {
        std::printf("unreachable: %s\n", qPrintable(reading.failure));
        return 1;
    }
    for (const CalendarItem &item : reading.items)
        std::printf("%lld %s\n", static_cast<long long>(item.start.unixSeconds()),
                    qPrintable(item.title.value_or(QString())));
    return 0;
}
