#include "containers/allocation.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qarsim {

namespace {

#if defined(__linux__)
// A block of this size or more gets a mapping of its own, its data on a
// 2 MiB boundary and asking for 2 MiB pages: the kernel then zeroes and
// faults in the block a large page at a time instead of 4 KiB at a time,
// several times faster. Where the system gives no large pages the mapping
// behaves as usual.
constexpr size_t LARGE_PAGE_BYTES = size_t{2} << 20;
constexpr size_t LARGE_BLOCK_MIN_BYTES = LARGE_PAGE_BYTES;

// A large block's bytes rounded up to whole large pages: all of it, its
// last part included, asks for large pages (a part left to small pages
// would take a fault for every 4 KiB of it that is touched).
size_t largePagesBytes(size_t bytes)
{
    return (bytes + LARGE_PAGE_BYTES - 1) / LARGE_PAGE_BYTES * LARGE_PAGE_BYTES;
}

// The mapping of a large block of this many bytes: its large pages, and room
// for the data to start on a large-page boundary wherever the mapping
// starts.
size_t largeMappingBytes(size_t bytes)
{
    return largePagesBytes(bytes) + LARGE_PAGE_BYTES;
}

// bytes (at least LARGE_BLOCK_MIN_BYTES) zeroed bytes into block from a
// mapping of their own; the block's origin is the mapping's start. False
// when the request does not fit or the mapping is refused.
bool mapLargeBlock(size_t bytes, StorageBlock &block)
{
    if (bytes > SIZE_MAX - 2 * LARGE_PAGE_BYTES) {
        return false;
    }
    void *start = mmap(nullptr, largeMappingBytes(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) {
        return false;
    }
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(start) + LARGE_PAGE_BYTES - 1) &
                              ~static_cast<uintptr_t>(LARGE_PAGE_BYTES - 1);
    auto *data = reinterpret_cast<unsigned char *>(aligned);
#if defined(MADV_HUGEPAGE)
    madvise(data, largePagesBytes(bytes), MADV_HUGEPAGE);
#endif
    block = StorageBlock{data, bytes, BlockSource::LARGE_PAGES, start};
    return true;
}
#endif

bool obtainBlock(size_t count, size_t elementSize, bool zeroed, StorageBlock &block)
{
    block = StorageBlock{nullptr, 0, BlockSource::NONE, nullptr};
    if (elementSize != 0 && count > SIZE_MAX / elementSize) {
        return false;
    }
    const size_t bytes = count * elementSize;
    if (bytes == 0) {
        return true;
    }
#if defined(__linux__)
    if (bytes >= LARGE_BLOCK_MIN_BYTES) {
        return mapLargeBlock(bytes, block);
    }
#endif
    // The heap aligns to 16 bytes: ask for enough to start on the boundary.
    if (bytes > SIZE_MAX - (BLOCK_ALIGNMENT - 1)) {
        return false;
    }
    void *origin =
        zeroed ? std::calloc(bytes + (BLOCK_ALIGNMENT - 1), 1) : std::malloc(bytes + (BLOCK_ALIGNMENT - 1));
    if (origin == nullptr) {
        return false;
    }
    const uintptr_t first = (reinterpret_cast<uintptr_t>(origin) + (BLOCK_ALIGNMENT - 1)) &
                            ~static_cast<uintptr_t>(BLOCK_ALIGNMENT - 1);
    block = StorageBlock{reinterpret_cast<void *>(first), bytes, BlockSource::HEAP, origin};
    return true;
}

} // namespace

bool allocateBlock(size_t count, size_t elementSize, StorageBlock &block)
{
    return obtainBlock(count, elementSize, true, block);
}

bool allocateBlockUnfilled(size_t count, size_t elementSize, StorageBlock &block)
{
    return obtainBlock(count, elementSize, false, block);
}

void releaseBlock(StorageBlock &block)
{
    switch (block.source) {
    case BlockSource::NONE:
        break;
    case BlockSource::HEAP:
        std::free(block.origin);
        break;
    case BlockSource::LARGE_PAGES:
#if defined(__linux__)
        munmap(block.origin, largeMappingBytes(block.bytes));
#endif
        break;
    }
    block = StorageBlock{nullptr, 0, BlockSource::NONE, nullptr};
}

uint64_t physicalMemoryBytes()
{
    return machineMemoryBytes();
}

} // namespace qarsim
