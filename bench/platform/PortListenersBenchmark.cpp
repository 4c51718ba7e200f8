// The question every loopback call to an engine asks first (whose program
// listens on the port?), as this machine answers it:
//
// - BM_ProcTables: reading /proc/net/tcp and tcp6 (the kernel prints every
//   bucket of its connection table, empty or not);
// - BM_KernelDiagnostics: the kernel's socket diagnostics over netlink,
//   listening sockets only.
//
//   bench_port_listeners [benchmark flags]
//
// Each asks about a port this process listens on.

#include "BenchmarkSupport.h"
#include "NetlinkPortListeners.h"
#include "ProcPortListeners.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace kolvi;

namespace {

quint16 listening = 0;

void BM_ProcTables(benchmark::State &state)
{
    const ProcPortListeners tables;
    for (auto _ : state)
        benchmark::DoNotOptimize(tables.owner(listening));
}

void BM_KernelDiagnostics(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(NetlinkPortListeners::askKernel(listening));
}

BENCHMARK(BM_ProcTables)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KernelDiagnostics)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bench::initialize(argc, argv, [](const char *) { return false; });
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost)) {
        std::fprintf(stderr, "cannot listen on the loopback interface\n");
        return 2;
    }
    listening = server.serverPort();
    if (NetlinkPortListeners::askKernel(listening) != ListenerOwner::CurrentUser
        || ProcPortListeners().owner(listening) != ListenerOwner::CurrentUser) {
        std::fprintf(stderr, "the two readings do not see this process's listener\n");
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
