// Zero-filled storage for the containers. Every allocation of the module goes
// through here, so that a failed allocation is always reported to the caller
// and never written through.
#pragma once

#include <cstddef>
#include <cstdint>

// Returns count * elementSize zeroed bytes, or nullptr when the request
// overflows or the memory is not available. A request of zero bytes returns a
// valid, releasable pointer.
void *allocateZeroed(size_t count, size_t elementSize);

// Releases storage from allocateZeroed; nullptr is accepted and ignored.
void releaseStorage(void *storage);

// The memory a call may plan to use, in bytes: the machine's physical
// memory (a test host may set less). 0 when the system does not tell.
uint64_t physicalMemoryBytes();

// The machine's physical memory in bytes; 0 when the system does not tell.
uint64_t machineMemoryBytes();
