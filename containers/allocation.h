// Zero-filled storage for the containers. Every allocation of the module goes
// through here, so that a failed allocation is always reported to the caller
// and never written through.
#pragma once

#include <cstddef>

// Returns count * elementSize zeroed bytes, or nullptr when the request
// overflows or the memory is not available. A request of zero bytes returns a
// valid, releasable pointer.
void *allocateZeroed(size_t count, size_t elementSize);

// Releases storage from allocateZeroed; nullptr is accepted and ignored.
void releaseStorage(void *storage);
