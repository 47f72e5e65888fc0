#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "detectors/trellis.h"

using namespace qarsim;

namespace {

struct MaskRows {
    std::vector<int> status, bit, spare;
};

MaskRows maskFor(int32_t ndata, const std::vector<double> &init, const std::vector<double> &out)
{
    IntMatrix mask{};
    EXPECT_TRUE(allocIntMatrix(3, ndata, mask));
    buildKnownSymbolMask(mask, init.data(), static_cast<int32_t>(init.size()), out.data(),
                         static_cast<int32_t>(out.size()));
    MaskRows rows;
    for (int32_t i = 0; i < ndata; ++i) {
        rows.status.push_back(mask.data[0][i]);
        rows.bit.push_back(mask.data[1][i]);
        rows.spare.push_back(mask.data[2][i]);
    }
    freeMatrix(mask);
    return rows;
}

} // namespace

TEST(KnownSymbolMask, Examples)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        int32_t ndata;
        std::vector<double> init, out;
        std::vector<int> status, bit;
    };
    const Case cases[] = {
        {"no tails", 4, {}, {}, {2, 2, 2, 2}, {0, 0, 0, 0}},
        {"both tails", 10, {1.0, 0.0}, {0.0, 1.0}, {1, 1, 2, 2, 2, 2, 2, 2, 1, 1}, {1, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"symmetric tails", 10, {1.0, -1.0}, {-1.0, 1.0}, {1, 1, 2, 2, 2, 2, 2, 2, 1, 1},
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        // Sample 2 lies in both tails and keeps the start tail's bit 1.
        {"overlap", 5, {1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}, {1, 1, 1, 1, 1}, {1, 1, 1, 0, 0}},
        {"zero negative nan", 3, {0.0, -0.5, nan}, {}, {1, 1, 1}, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MaskRows rows = maskFor(c.ndata, c.init, c.out);
        EXPECT_EQ(rows.status, c.status);
        EXPECT_EQ(rows.bit, c.bit);
        EXPECT_EQ(rows.spare, std::vector<int>(static_cast<size_t>(c.ndata), 1));
    }
}

TEST(DecisionWords, UnpackWordAndBlocks)
{
    int32_t bits[32];
    unpackDecisionWord(5u, bits);
    EXPECT_EQ(bits[0], 1);
    EXPECT_EQ(bits[1], 0);
    EXPECT_EQ(bits[2], 1);
    for (int q = 3; q < 32; ++q) {
        EXPECT_EQ(bits[q], 0);
    }
    unpackDecisionWord(0x80000000u, bits);
    EXPECT_EQ(bits[31], 1);

    // Word layout for ndata = 100: words 0 and 1 are never read, blocks come
    // from words 2 .. 5, the last block from the low bits of word 5.
    const uint32_t words[6] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0x1u, 0x2u, 0x80000000u, 0x9u};
    IntVector out{};
    ASSERT_TRUE(allocIntVector(100, out));
    unpackDecisions(words, 4, 100, out);
    std::vector<int> expected(100, 0);
    expected[0] = 1;
    expected[33] = 1;
    expected[95] = 1;
    expected[96] = 1;
    expected[99] = 1;
    EXPECT_EQ(std::vector<int>(out.data, out.data + 100), expected);
    freeVector(out);

    // ndata = 32: everything from word 2; ndata = 33: word 2 then bit 0 of word 3.
    const uint32_t one[3] = {0, 0, 0xA0000001u};
    ASSERT_TRUE(allocIntVector(32, out));
    unpackDecisions(one, 1, 32, out);
    EXPECT_EQ(out.data[0], 1);
    EXPECT_EQ(out.data[29], 1);
    EXPECT_EQ(out.data[31], 1);
    freeVector(out);
    const uint32_t two[4] = {0, 0, 0x80000000u, 0xFFFFFFFEu};
    ASSERT_TRUE(allocIntVector(33, out));
    unpackDecisions(two, 2, 33, out);
    EXPECT_EQ(out.data[31], 1);
    EXPECT_EQ(out.data[32], 0);
    freeVector(out);
}
