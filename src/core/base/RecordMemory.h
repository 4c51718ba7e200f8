#pragma once

#include <cstddef>
#include <memory>

// Memory for the compact records of a library read at start-up: tens of
// thousands of large arrays written once and kept for the life of the
// program. Taken in order from chunks of some megabytes that the kernel may
// back with huge pages, so that reading a large library costs one page fault
// per two megabytes rather than per four kilobytes (each fault is costly, the
// more so in a virtual machine and with many threads faulting at once).
namespace kolvi::RecordMemory {

struct Piece {
    char *data = nullptr;
    // Keeps the memory: shared by every piece of one chunk, which goes when
    // the last of them goes.
    std::shared_ptr<void> owner;
};

// `bytes` bytes (aligned for any record) from the calling thread's current
// chunk, or a chunk of their own when they are many. Never fails: without a
// chunk it takes the memory from the heap.
Piece bulk(std::size_t bytes);

// The same from the ordinary heap, for records made one at a time.
Piece heap(std::size_t bytes);

} // namespace kolvi::RecordMemory
