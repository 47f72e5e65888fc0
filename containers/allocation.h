// Zero-filled storage for the containers. Every allocation of the module goes
// through here, so that a failed allocation is always reported to the caller
// and never written through.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qarsim {

// Returns count * elementSize zeroed bytes, or nullptr when the request
// overflows or the memory is not available. A request of zero bytes returns a
// valid, releasable pointer.
void *allocateZeroed(size_t count, size_t elementSize);

// Releases storage from allocateZeroed; nullptr is accepted and ignored.
void releaseStorage(void *storage);

// True when a matrix of this many bytes keeps all its rows in one
// allocation, false when every row is allocated on its own. The module's
// own storage puts large matrices in one block; the test host allocates
// rows on their own unless a test asks otherwise, so that a memory checker
// sees the bounds of each row.
bool matrixRowsInOneBlock(size_t matrixBytes);

// The block of such a matrix: count * elementSize zeroed bytes, or nullptr,
// and its release (nullptr accepted and ignored).
void *allocateLargeZeroed(size_t count, size_t elementSize);
void releaseLargeStorage(void *storage);

// The memory a call may plan to use, in bytes: the machine's physical
// memory (a test host may set less). 0 when the system does not tell.
uint64_t physicalMemoryBytes();

// The machine's physical memory in bytes; 0 when the system does not tell.
uint64_t machineMemoryBytes();

} // namespace qarsim
