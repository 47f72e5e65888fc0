#include "containers/allocation.h"

#include <cstdlib>

void *allocateZeroed(size_t count, size_t elementSize)
{
    // calloc checks count * elementSize for overflow itself; a zero-byte
    // request still gets its own block so that release stays uniform.
    if (count == 0 || elementSize == 0) {
        return std::calloc(1, 1);
    }
    return std::calloc(count, elementSize);
}

void releaseStorage(void *storage)
{
    std::free(storage);
}

uint64_t physicalMemoryBytes()
{
    return machineMemoryBytes();
}
