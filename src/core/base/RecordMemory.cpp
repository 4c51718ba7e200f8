/*
 * Hands out memory as pieces that each share ownership of what they lie in. Small bulk requests
 * are cut one after another from a chunk belonging to the calling thread, large ones get their own
 * mapping, and the heap serves when mapping fails. Nothing is returned piece by piece: a chunk is
 * unmapped once no piece and no thread holds it.
 */
#include "base/RecordMemory.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include <sys/mman.h>

namespace kolvi::RecordMemory {

namespace {

constexpr std::size_t hugePage = std::size_t(2) << 20;
constexpr std::size_t chunkBytes = std::size_t(32) << 20;
constexpr std::size_t alignment = 16;

// One mapping, from a huge-page boundary, unmapped when the last piece of it
// goes.
struct Chunk {
    void *mapping = nullptr;
    std::size_t mappingBytes = 0;
    char *begin = nullptr;
    std::size_t size = 0;

    ~Chunk()
    {
        if (mapping)
            ::munmap(mapping, mappingBytes);
    }
};

std::shared_ptr<Chunk> mapChunk(std::size_t bytes)
{
    // A request of 9 MiB is rounded to 10 MiB and maps 12 MiB.
    const std::size_t size = (bytes + hugePage - 1) / hugePage * hugePage;
    const std::size_t mappingBytes = size + hugePage; // room to start on a boundary
    void *mapping = ::mmap(nullptr, mappingBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    auto chunk = std::make_shared<Chunk>();
    chunk->mapping = mapping;
    chunk->mappingBytes = mappingBytes;
    // Rounding up skips less than one huge page, which the extra page in the mapping covers.
    const auto start = (reinterpret_cast<std::uintptr_t>(mapping) + hugePage - 1) / hugePage * hugePage;
    chunk->begin = reinterpret_cast<char *>(start);
    chunk->size = size;
#ifdef MADV_HUGEPAGE
    ::madvise(chunk->begin, size, MADV_HUGEPAGE); // a hint: without huge pages it works all the same
#endif
    return chunk;
}

struct Current {
    std::shared_ptr<Chunk> chunk;
    std::size_t used = 0;
};

} // namespace

Piece heap(std::size_t bytes)
{
    std::shared_ptr<char[]> memory(new char[std::max<std::size_t>(bytes, 1)]);
    char *data = memory.get();
    return Piece{data, std::move(memory)};
}

Piece bulk(std::size_t bytes)
{
    // Rounding keeps the next piece aligned too: 20 bytes take 32, and 0 bytes take 16.
    bytes = (std::max<std::size_t>(bytes, 1) + alignment - 1) / alignment * alignment;
    // Above 8 MiB, a request would waste too much of a shared chunk's tail.
    if (bytes > chunkBytes / 4) {
        if (std::shared_ptr<Chunk> own = mapChunk(bytes)) {
            char *data = own->begin;
            return Piece{data, std::move(own)};
        }
        return heap(bytes);
    }
    // One per thread, so that cutting a piece needs no lock.
    thread_local Current current;
    if (!current.chunk || current.chunk->size - current.used < bytes) {
        // Pieces already cut keep the old chunk alive; its unused tail is not handed out.
        current.chunk = mapChunk(chunkBytes);
        current.used = 0;
        if (!current.chunk)
            return heap(bytes);
    }
    char *data = current.chunk->begin + current.used;
    current.used += bytes;
    return Piece{data, current.chunk};
}

} // namespace kolvi::RecordMemory
