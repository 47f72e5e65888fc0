#include "containers/allocation.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qarsim {

namespace {

#if defined(__linux__)
// A matrix of this size or more keeps its rows in one block of its own,
// mapped at a 2 MiB boundary and asking for 2 MiB pages: the kernel then
// zeroes and faults in the block a large page at a time instead of 4 KiB at
// a time, several times faster. Where the system gives no large pages the
// mapping behaves as usual.
constexpr size_t LARGE_PAGE_BYTES = size_t{2} << 20;
constexpr size_t LARGE_BLOCK_MIN_BYTES = LARGE_PAGE_BYTES;

// Kept just below the data of a large block, inside its own mapping.
struct MappingHeader {
    void *start;
    size_t bytes;
};
constexpr size_t HEADER_BYTES = 64;
#endif

} // namespace

void *allocateZeroed(size_t count, size_t elementSize)
{
    // A zero-byte request still gets its own block so that release stays
    // uniform.
    if (elementSize != 0 && count > SIZE_MAX / elementSize) {
        return nullptr;
    }
    if (count == 0 || elementSize == 0) {
        return std::calloc(1, 1);
    }
    return std::calloc(count, elementSize);
}

void releaseStorage(void *storage)
{
    std::free(storage);
}

bool matrixRowsInOneBlock(size_t matrixBytes)
{
#if defined(__linux__)
    return matrixBytes >= LARGE_BLOCK_MIN_BYTES;
#else
    (void)matrixBytes;
    return false;
#endif
}

void *allocateLargeZeroed(size_t count, size_t elementSize)
{
#if defined(__linux__)
    if (elementSize != 0 && count > SIZE_MAX / elementSize) {
        return nullptr;
    }
    const size_t bytes = count * elementSize;
    if (bytes > SIZE_MAX - HEADER_BYTES - LARGE_PAGE_BYTES) {
        return nullptr;
    }
    const size_t mappingBytes = bytes + HEADER_BYTES + LARGE_PAGE_BYTES;
    void *start = mmap(nullptr, mappingBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) {
        return nullptr;
    }
    const uintptr_t first = reinterpret_cast<uintptr_t>(start) + HEADER_BYTES;
    const uintptr_t aligned = (first + LARGE_PAGE_BYTES - 1) & ~static_cast<uintptr_t>(LARGE_PAGE_BYTES - 1);
    auto *data = reinterpret_cast<unsigned char *>(aligned);
#if defined(MADV_HUGEPAGE)
    madvise(data, bytes - bytes % LARGE_PAGE_BYTES, MADV_HUGEPAGE);
#endif
    const MappingHeader header{start, mappingBytes};
    std::memcpy(data - HEADER_BYTES, &header, sizeof header);
    return data;
#else
    return allocateZeroed(count, elementSize);
#endif
}

void releaseLargeStorage(void *storage)
{
#if defined(__linux__)
    if (storage == nullptr) {
        return;
    }
    MappingHeader header;
    std::memcpy(&header, static_cast<unsigned char *>(storage) - HEADER_BYTES, sizeof header);
    munmap(header.start, header.bytes);
#else
    releaseStorage(storage);
#endif
}

namespace {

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
        void *data = allocateLargeZeroed(bytes, 1);
        if (data == nullptr) {
            return false;
        }
        block = StorageBlock{data, bytes, BlockSource::LARGE_PAGES, data};
        return true;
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
        releaseLargeStorage(block.data);
        break;
    }
    block = StorageBlock{nullptr, 0, BlockSource::NONE, nullptr};
}

uint64_t physicalMemoryBytes()
{
    return machineMemoryBytes();
}

} // namespace qarsim
