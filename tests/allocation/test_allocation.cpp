// The module's own storage (not the test host's): zero-filled blocks small
// and large, alignment, release, overflowing requests, the owners' blocks
// and where they come from, and many threads allocating at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "containers/allocation.h"
#include "containers/containers.h"

using namespace qarsim;

namespace {

bool allZeroBytes(const unsigned char *data, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i) {
        if (data[i] != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(Allocation, BlocksOfEverySizeAreZeroedWritableAndReleased)
{
    // Small blocks, and large ones around the size from which a block gets a
    // mapping of its own (2 MiB).
    const size_t sizes[] = {0, 1, 7, 64, 4096, 100000, (size_t{2} << 20) - 8, size_t{2} << 20,
                            (size_t{2} << 20) + 8, size_t{9} << 20, (size_t{9} << 20) + 4095};
    for (size_t bytes : sizes) {
        SCOPED_TRACE(bytes);
        for (int round = 0; round < 3; ++round) {
            StorageBlock block{};
            ASSERT_TRUE(allocateBlock(bytes, 1, block));
            EXPECT_EQ(block.bytes, bytes);
            if (bytes != 0) {
                ASSERT_NE(block.data, nullptr);
                EXPECT_EQ(reinterpret_cast<uintptr_t>(block.data) % BLOCK_ALIGNMENT, 0u);
                EXPECT_TRUE(allZeroBytes(static_cast<unsigned char *>(block.data), bytes));
                std::memset(block.data, 0x5A, bytes);
            }
            releaseBlock(block);
        }
    }
}

TEST(Allocation, OverflowingRequestsFail)
{
    const size_t huge = std::numeric_limits<size_t>::max();
    // Sizes that overflow, and sizes too large for a mapping of their own
    // with the room to start on a large page.
    const size_t refused[][2] = {{huge, 8}, {huge / 2, 3}, {huge - 16, 1}, {huge, 1}, {huge / 4 + 1, 4}};
    for (const auto &request : refused) {
        SCOPED_TRACE(testing::Message() << request[0] << " x " << request[1]);
        StorageBlock block{};
        EXPECT_FALSE(allocateBlock(request[0], request[1], block));
        EXPECT_EQ(block.source, BlockSource::NONE);
        EXPECT_EQ(block.data, nullptr);
    }
}

TEST(Allocation, ThreadsAllocateAtOnce)
{
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &failures]() {
            for (int k = 0; k < 40; ++k) {
                // Blocks from a mapping of their own and from the heap, in
                // turn.
                const size_t bytes = k % 2 == 0 ? size_t{3} << 20 : 1000 + static_cast<size_t>(k);
                StorageBlock block{};
                if (!allocateBlock(bytes, 1, block) ||
                    !allZeroBytes(static_cast<unsigned char *>(block.data), bytes)) {
                    ++failures[static_cast<size_t>(t)];
                } else {
                    std::memset(block.data, t + 1, bytes);
                }
                releaseBlock(block);
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    for (int f : failures) {
        EXPECT_EQ(f, 0);
    }
}

TEST(Allocation, PhysicalMemoryIsKnown)
{
    EXPECT_GT(physicalMemoryBytes(), uint64_t{1} << 26);
    EXPECT_EQ(physicalMemoryBytes(), machineMemoryBytes());
}

// Blocks of the owning containers: from the heap below 2 MiB, from a
// large-page mapping from 2 MiB on (on Linux), nothing for zero bytes; the
// source is kept with the block and its release follows it.
TEST(Allocation, BlockSourceIsChosenOnceBySize)
{
    struct SourceCase {
        size_t bytes;
        BlockSource source;
    };
#if defined(__linux__)
    const BlockSource large = BlockSource::LARGE_PAGES;
#else
    const BlockSource large = BlockSource::HEAP;
#endif
    const SourceCase cases[] = {
        {0, BlockSource::NONE},
        {1, BlockSource::HEAP},
        {4096, BlockSource::HEAP},
        {(size_t{2} << 20) - 1, BlockSource::HEAP},
        {size_t{2} << 20, large},
        {(size_t{5} << 20) + 3, large},
    };
    for (const SourceCase &c : cases) {
        SCOPED_TRACE(c.bytes);
        StorageBlock block{};
        ASSERT_TRUE(allocateBlock(c.bytes, 1, block));
        EXPECT_EQ(block.source, c.source);
        EXPECT_EQ(block.bytes, c.source == BlockSource::NONE ? 0 : c.bytes);
        EXPECT_EQ(block.data == nullptr, c.source == BlockSource::NONE);
        if (block.data != nullptr) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block.data) % BLOCK_ALIGNMENT, 0u);
            EXPECT_TRUE(allZeroBytes(static_cast<unsigned char *>(block.data), c.bytes));
            std::memset(block.data, 0x3C, c.bytes);
        }
        releaseBlock(block);
        EXPECT_EQ(block.source, BlockSource::NONE);
        EXPECT_EQ(block.data, nullptr);
        releaseBlock(block); // an empty block releases as a no-op
    }
    StorageBlock refused{};
    EXPECT_FALSE(allocateBlock(std::numeric_limits<size_t>::max(), 8, refused));
    EXPECT_EQ(refused.source, BlockSource::NONE);
}

// Owners of every size take their block from the source chosen for it and
// release it through that source, also after a move.
TEST(Allocation, OwnersKeepTheirBlockSource)
{
#if defined(__linux__)
    const BlockSource large = BlockSource::LARGE_PAGES;
#else
    const BlockSource large = BlockSource::HEAP;
#endif
    OwnedComplexMatrix small;
    ASSERT_TRUE(createComplexMatrix(16, 1000, small));
    EXPECT_EQ(small.blockSource(), BlockSource::HEAP);
    // 16 rows of 100000 samples: 25.6 MB for both parts.
    OwnedComplexMatrix big;
    ASSERT_TRUE(createComplexMatrix(16, 100000, big));
    EXPECT_EQ(big.blockSource(), large);
    const size_t stride = static_cast<size_t>(realMatrixRowStride(100000));
    EXPECT_GE(stride, size_t{100000});
    EXPECT_EQ(big.re[15], big.re[0] + 15 * stride);
    EXPECT_EQ(big.im[0], big.re[0] + 16 * stride);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(big.re[0]) % 64, 0u);
    for (int32_t r = 0; r < 16; ++r) {
        for (int32_t c = 0; c < 100000; c += 997) {
            EXPECT_EQ(big.re[r][c], 0.0);
            EXPECT_EQ(big.im[r][c], 0.0);
        }
    }
    fillComplexMatrix(big, 1.5);
    EXPECT_EQ(big.im[15][99999], 1.5);
    OwnedComplexMatrix moved(std::move(big));
    EXPECT_EQ(moved.blockSource(), large);
    EXPECT_EQ(big.blockSource(), BlockSource::NONE);
    small = std::move(moved); // releases the heap block, takes the mapping
    EXPECT_EQ(small.blockSource(), large);
    OwnedRealVector huge;
    EXPECT_FALSE(createRealVector(-5, huge));
    OwnedIntVector none;
    ASSERT_TRUE(createIntVector(0, none));
    EXPECT_EQ(none.blockSource(), BlockSource::NONE);
}
