// Allocation for the unit tests: the module's zeroed allocation with a
// per-thread switch that makes one chosen allocation fail.
#include <cstdlib>

#include "containers/allocation.h"
#include "mex.h"

namespace {

thread_local long allocationsSoFar = 0;
thread_local long failingAllocation = 0;
thread_local uint64_t physicalMemory = 0;
thread_local bool rowsInOneBlock = false;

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

void *qarsim::allocateZeroed(size_t count, size_t elementSize)
{
    ++allocationsSoFar;
    if (failingAllocation != 0 && allocationsSoFar == failingAllocation) {
        return nullptr;
    }
    if (count == 0 || elementSize == 0) {
        return std::calloc(1, 1);
    }
    return std::calloc(count, elementSize);
}

void qarsim::releaseStorage(void *storage)
{
    std::free(storage);
}

void fakeSetPhysicalMemory(uint64_t bytes)
{
    physicalMemory = bytes;
}

uint64_t qarsim::physicalMemoryBytes()
{
    return physicalMemory != 0 ? physicalMemory : machineMemoryBytes();
}

void fakeSetRowsInOneBlock(bool oneBlock)
{
    rowsInOneBlock = oneBlock;
}

bool qarsim::matrixRowsInOneBlock(size_t)
{
    return rowsInOneBlock;
}

void *qarsim::allocateLargeZeroed(size_t count, size_t elementSize)
{
    return allocateZeroed(count, elementSize);
}

void qarsim::releaseLargeStorage(void *storage)
{
    releaseStorage(storage);
}
