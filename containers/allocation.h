// Zero-filled storage for the containers. Every allocation of the module goes
// through here, so that a failed allocation is always reported to the caller
// and never written through: the owning containers and the detectors'
// working blocks obtain their storage through allocateBlock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qarsim {

// Where a block of an owning container came from, decided once when it is
// obtained and kept with the block, so that its release never has to ask
// again.
enum class BlockSource : uint8_t {
    NONE,        // nothing held (an empty container, or a failed request)
    HEAP,        // the C library's heap
    LARGE_PAGES, // a mapping of its own on 2 MiB boundaries, asking for large pages
};

// The first byte of every block of allocateBlock lies on this boundary.
constexpr size_t BLOCK_ALIGNMENT = 64;

struct StorageBlock {
    void *data;         // first byte of the block; nullptr when source is NONE
    size_t bytes;       // bytes requested (and zeroed)
    BlockSource source; // how the block is to be released
    void *origin;       // what the source handed out, to be handed back
};

// Obtains count * elementSize zeroed bytes into block, data aligned to
// BLOCK_ALIGNMENT: from the heap, or for a block of 2 MiB and more from a
// mapping of its own asking for large pages. A request of zero bytes holds
// nothing (source NONE) and succeeds. False when the request overflows or
// the memory is not available; block is then empty. block: written in full,
// whatever it held before is not released.
bool allocateBlock(size_t count, size_t elementSize, StorageBlock &block);

// The same without the zero-fill, for a block whose every byte the caller
// writes before it reads it: count * elementSize bytes whose values are
// unspecified (a large block from a mapping of its own still comes zeroed
// from the system). block: written in full, as above.
bool allocateBlockUnfilled(size_t count, size_t elementSize, StorageBlock &block);

// Releases block the way it was obtained and leaves it empty; an empty
// block is accepted and ignored.
void releaseBlock(StorageBlock &block);

// A working block that releases itself when it goes, on every way out:
// obtained into block with allocateBlock or allocateBlockUnfilled.
struct OwnedBlock {
    StorageBlock block{};
    OwnedBlock() = default;
    OwnedBlock(const OwnedBlock &) = delete;
    OwnedBlock &operator=(const OwnedBlock &) = delete;
    ~OwnedBlock() { releaseBlock(block); }
};

// The memory a call may plan to use, in bytes: the machine's physical
// memory (a test host may set less). 0 when the system does not tell.
uint64_t physicalMemoryBytes();

// The machine's physical memory in bytes; 0 when the system does not tell.
uint64_t machineMemoryBytes();

} // namespace qarsim
