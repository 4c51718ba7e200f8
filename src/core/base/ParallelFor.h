#pragma once

#include <QtGlobal>

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace kolvi {

// How many threads this process may run at once: the processors in its
// affinity mask (which containers and `taskset` narrow), at least one.
int usableProcessorCount();

// Calls body(worker, index) for every index in [0, count), spread over up to
// `maxThreads` threads, the calling thread among them; `worker` (below
// maxThreads) lets each thread keep its own scratch state. Returns when every
// call has finished; the first exception thrown by a call is rethrown then.
template <class Body>
void parallelFor(qsizetype count, int maxThreads, Body &&body)
{
    const qsizetype threads = std::min<qsizetype>(std::max(1, maxThreads), count);
    std::atomic<qsizetype> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto work = [&](int worker) {
        for (qsizetype i = next++; i < count; i = next++) {
            try {
                body(worker, i);
            } catch (...) {
                const std::lock_guard lock(failureLock);
                if (!failure)
                    failure = std::current_exception();
            }
        }
    };
    {
        std::vector<std::jthread> helpers;
        for (qsizetype w = 1; w < threads; ++w)
            helpers.emplace_back(work, static_cast<int>(w));
        work(0);
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace kolvi
