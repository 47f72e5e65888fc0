// Allocation for the unit tests: the module's zeroed allocation with a
// per-thread switch that makes one chosen allocation fail, and per-thread
// counts of the bytes held and of the most held at once.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "containers/allocation.h"
#include "mex.h"

namespace {

thread_local long allocationsSoFar = 0;
thread_local long failingAllocation = 0;
thread_local uint64_t physicalMemory = 0;
thread_local int64_t liveBytes = 0;
thread_local int64_t peakBytes = 0;

// One more allocation: false when it is the one chosen to fail.
bool allocationGranted()
{
    ++allocationsSoFar;
    return failingAllocation == 0 || allocationsSoFar != failingAllocation;
}

void holdBytes(size_t bytes)
{
    liveBytes += static_cast<int64_t>(bytes);
    if (liveBytes > peakBytes) {
        peakBytes = liveBytes;
    }
}

void dropBytes(size_t bytes)
{
    liveBytes -= static_cast<int64_t>(bytes);
}

} // namespace

void fakeFailAllocation(long number)
{
    failingAllocation = number;
    allocationsSoFar = 0;
}

long fakeAllocationCount()
{
    return allocationsSoFar;
}

int64_t fakeLiveBytes()
{
    return liveBytes;
}

int64_t fakePeakBytes()
{
    return peakBytes;
}

void fakeResetPeakBytes()
{
    peakBytes = liveBytes;
}

// The owners' blocks come from the heap whatever their size: the test host
// counts and fails them; the large-page mapping is the module's own and is
// tested with the module's storage layer.
namespace {

// The bytes an unfilled block holds in the test host: a read before the
// first write gives values far from any result (a double of about
// -2.8e-106, an int32 of -1515870811), so that the results of a call would
// show it.
constexpr unsigned char UNFILLED_BYTE = 0xA5;

using qarsim::BLOCK_ALIGNMENT;
using qarsim::BlockSource;
using qarsim::StorageBlock;

bool obtainFakeBlock(size_t count, size_t elementSize, bool zeroed, qarsim::StorageBlock &block)
{
    block = StorageBlock{nullptr, 0, BlockSource::NONE, nullptr};
    if (elementSize != 0 && count > SIZE_MAX / elementSize) {
        return false;
    }
    const size_t bytes = count * elementSize;
    if (bytes == 0) {
        return true;
    }
    if (!allocationGranted()) {
        return false;
    }
    if (bytes > SIZE_MAX - (BLOCK_ALIGNMENT - 1)) {
        return false;
    }
    void *origin = std::calloc(bytes + (BLOCK_ALIGNMENT - 1), 1);
    if (origin == nullptr) {
        return false;
    }
    if (!zeroed) {
        std::memset(origin, UNFILLED_BYTE, bytes + (BLOCK_ALIGNMENT - 1));
    }
    const uintptr_t first = (reinterpret_cast<uintptr_t>(origin) + (BLOCK_ALIGNMENT - 1)) &
                            ~static_cast<uintptr_t>(BLOCK_ALIGNMENT - 1);
    holdBytes(bytes);
    block = StorageBlock{reinterpret_cast<void *>(first), bytes, BlockSource::HEAP, origin};
    return true;
}

} // namespace

bool qarsim::allocateBlock(size_t count, size_t elementSize, StorageBlock &block)
{
    return obtainFakeBlock(count, elementSize, true, block);
}

// Counted and failed like the zeroed blocks; its bytes hold UNFILLED_BYTE.
bool qarsim::allocateBlockUnfilled(size_t count, size_t elementSize, StorageBlock &block)
{
    return obtainFakeBlock(count, elementSize, false, block);
}

void qarsim::releaseBlock(StorageBlock &block)
{
    if (block.source != BlockSource::NONE) {
        dropBytes(block.bytes);
        std::free(block.origin);
    }
    block = StorageBlock{nullptr, 0, BlockSource::NONE, nullptr};
}

void fakeSetPhysicalMemory(uint64_t bytes)
{
    physicalMemory = bytes;
}

uint64_t qarsim::physicalMemoryBytes()
{
    return physicalMemory != 0 ? physicalMemory : machineMemoryBytes();
}
