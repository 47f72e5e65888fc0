#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "channel/reference_outputs.h"
#include "containers/containers.h"
#include "detectors/max_log_map.h"
#include "detectors/trellis.h"
#include "detectors/viterbi.h"
#include "mex.h"

using namespace qarsim;

namespace {

// One block of received samples with its reference outputs and mask, as the
// run prepares it for a detector.
struct Block {
    int32_t taps;
    int32_t ndata;
    int32_t ninit;
    int32_t nout;
    SymbolAlphabet alphabet;
    ComplexMatrix cir;
    ComplexMatrix ref0;
    ComplexMatrix ref1;
    ComplexVector received;
    IntMatrix mask;
    IntVector bits;
    RealVector soft;
};

void releaseBlock(Block &block)
{
    freeComplexMatrix(block.cir);
    freeComplexMatrix(block.ref0);
    freeComplexMatrix(block.ref1);
    freeComplexVector(block.received);
    freeMatrix(block.mask);
    freeVector(block.bits);
    freeVector(block.soft);
}

// Allocates every container of the block and fills in the mask and the
// reference outputs; the CIR and the received samples are left at 0.0.
bool allocBlock(Block &block, int32_t taps, int32_t ndata, const std::vector<double> &init,
                const std::vector<double> &out, SymbolAlphabet alphabet)
{
    block = Block{};
    block.taps = taps;
    block.ndata = ndata;
    block.ninit = static_cast<int32_t>(init.size());
    block.nout = static_cast<int32_t>(out.size());
    block.alphabet = alphabet;
    const int32_t states = 1 << (taps - 1);
    const bool stored = allocComplexMatrix(taps, ndata, block.cir) &&
                        allocComplexMatrix(states, ndata, block.ref0) &&
                        allocComplexMatrix(states, ndata, block.ref1) && allocComplexVector(ndata, block.received) &&
                        allocIntMatrix(3, ndata, block.mask) && allocIntVector(ndata, block.bits) &&
                        allocRealVector(ndata, block.soft);
    if (!stored) {
        releaseBlock(block);
        return false;
    }
    buildKnownSymbolMask(block.mask, init.data(), block.ninit, out.data(), block.nout);
    return true;
}

void computeReferences(Block &block)
{
    computeReferenceOutputs(block.cir, block.ref0, block.ref1, block.alphabet);
}

// A block with a random time-variant CIR (one CIR per sample) and random
// received samples.
bool randomBlock(Block &block, std::mt19937 &rng, int32_t taps, int32_t ndata, const std::vector<double> &init,
                 const std::vector<double> &out, SymbolAlphabet alphabet)
{
    if (!allocBlock(block, taps, ndata, init, out, alphabet)) {
        return false;
    }
    std::uniform_real_distribution<double> tap(-1.0, 1.0);
    std::uniform_real_distribution<double> sample(-2.0, 2.0);
    for (int32_t k = 0; k < taps; ++k) {
        for (int32_t i = 0; i < ndata; ++i) {
            block.cir.re[k][i] = tap(rng);
            block.cir.im[k][i] = tap(rng);
        }
    }
    for (int32_t i = 0; i < ndata; ++i) {
        block.received.re[i] = sample(rng);
        block.received.im[i] = sample(rng);
    }
    computeReferences(block);
    return true;
}

bool runDetector(Block &block)
{
    return detectMaxLogMap(block.ref0, block.ref1, block.received, block.bits, block.mask, block.ninit, block.nout,
                           block.soft);
}

std::vector<int32_t> viterbiBits(const Block &block)
{
    IntVector bits{};
    std::vector<int32_t> result;
    if (allocIntVector(block.ndata, bits) && detectViterbi(block.ref0, block.ref1, block.received, bits, block.mask)) {
        result.assign(bits.data, bits.data + bits.count);
    }
    freeVector(bits);
    return result;
}

std::vector<int32_t> bitsOf(const Block &block)
{
    return std::vector<int32_t>(block.bits.data, block.bits.data + block.bits.count);
}

const SymbolAlphabet UNIPOLAR = {{0.0, 1.0}};
const SymbolAlphabet BIPOLAR = {{-1.0, 1.0}};

// Brute-force soft values of a block without tails: every bit pattern, the
// taps-1 bits before sample 0 included, with its own noiseless outputs formed
// from the CIR by convolution. A pattern's metric at sample t is the sum of
// its branch metrics of transitions 0 to ndata-2, added in the order the
// recursions add them: (prefix from the left + metric of t) + suffix from the
// right. Floating-point addition is monotone, so the minima agree exactly with
// the min-sum recursions and the comparison can be exact.
std::vector<double> bruteForceSoftValues(const Block &block)
{
    const int32_t older = block.taps - 1;
    const int32_t transitions = block.ndata - 1;
    std::vector<double> best0(static_cast<size_t>(block.ndata), METRIC_INFINITY);
    std::vector<double> best1(static_cast<size_t>(block.ndata), METRIC_INFINITY);
    if (transitions < 1) {
        return {};
    }
    const int32_t length = older + transitions; // bits x[-older] .. x[ndata-2]
    std::vector<int32_t> x(static_cast<size_t>(length));
    std::vector<double> d(static_cast<size_t>(transitions));
    std::vector<double> prefix(static_cast<size_t>(transitions) + 1);
    std::vector<double> suffix(static_cast<size_t>(transitions) + 1);
    for (uint32_t pattern = 0; pattern < (1u << length); ++pattern) {
        for (int32_t k = 0; k < length; ++k) {
            x[static_cast<size_t>(k)] = static_cast<int32_t>((pattern >> k) & 1u);
        }
        auto bitAt = [&](int32_t sample) { return x[static_cast<size_t>(sample + older)]; };
        for (int32_t t = 0; t < transitions; ++t) {
            double sumRe = 0.0;
            double sumIm = 0.0;
            for (int32_t k = 1; k <= older; ++k) {
                const double symbol = block.alphabet.value[bitAt(t - k)];
                sumRe += symbol * block.cir.re[k][t];
                sumIm += symbol * block.cir.im[k][t];
            }
            const double newest = block.alphabet.value[bitAt(t)];
            const double outRe = newest * block.cir.re[0][t] + sumRe;
            const double outIm = newest * block.cir.im[0][t] + sumIm;
            const double dRe = outRe - block.received.re[t];
            const double dIm = outIm - block.received.im[t];
            d[static_cast<size_t>(t)] = dRe * dRe + dIm * dIm;
        }
        prefix[0] = 0.0;
        for (int32_t t = 0; t < transitions; ++t) {
            prefix[static_cast<size_t>(t) + 1] = prefix[static_cast<size_t>(t)] + d[static_cast<size_t>(t)];
        }
        suffix[static_cast<size_t>(transitions)] = 0.0;
        for (int32_t t = transitions - 1; t >= 0; --t) {
            suffix[static_cast<size_t>(t)] = d[static_cast<size_t>(t)] + suffix[static_cast<size_t>(t) + 1];
        }
        for (int32_t t = 0; t < transitions; ++t) {
            const double total =
                (prefix[static_cast<size_t>(t)] + d[static_cast<size_t>(t)]) + suffix[static_cast<size_t>(t) + 1];
            std::vector<double> &best = bitAt(t) == 0 ? best0 : best1;
            best[static_cast<size_t>(t)] = std::min(best[static_cast<size_t>(t)], total);
        }
    }
    std::vector<double> soft(static_cast<size_t>(transitions));
    for (int32_t t = 0; t < transitions; ++t) {
        const double m0 = best0[static_cast<size_t>(t)];
        const double m1 = best1[static_cast<size_t>(t)];
        soft[static_cast<size_t>(t)] = m0 > m1 ? m0 - m1 : m1 - m0;
    }
    return soft;
}

TEST(MaxLogMap, SoftValuesAreTheBestPathDifferencesOfShortBlocks)
{
    std::mt19937 rng(20240611);
    const int32_t lengths[] = {1, 2, 3, 5, 8, 12};
    for (int32_t taps = 2; taps <= 4; ++taps) {
        for (int32_t ndata : lengths) {
            for (SymbolAlphabet alphabet : {UNIPOLAR, BIPOLAR}) {
                SCOPED_TRACE("taps " + std::to_string(taps) + ", ndata " + std::to_string(ndata) + ", alphabet " +
                             std::to_string(alphabet.value[0]));
                Block block{};
                ASSERT_TRUE(randomBlock(block, rng, taps, ndata, {}, {}, alphabet));
                const double untouched = -7.0;
                fillRealVector(block.soft, untouched);
                fakeClearOutput();
                ASSERT_TRUE(runDetector(block));
                fakeClearOutput();
                const std::vector<double> expected = bruteForceSoftValues(block);
                for (int32_t t = 0; t + 1 < ndata; ++t) {
                    EXPECT_EQ(block.soft.data[t], expected[static_cast<size_t>(t)]) << "sample " << t;
                }
                EXPECT_EQ(block.soft.data[ndata - 1], untouched);
                EXPECT_EQ(bitsOf(block), viterbiBits(block));
                releaseBlock(block);
            }
        }
    }
}

// The detector stated as plainly as possible: which branch metrics the
// forward pass forms (reached predecessor and allowed bit), the boundary
// conditions, both recursions and the soft values, each loop as written
// down. The dump expected is the four matrices of this statement.
struct LiteralResult {
    std::vector<double> soft;
    std::string dump;
};

LiteralResult literalMaxLogMap(const Block &block)
{
    const int32_t S = 1 << (block.taps - 1);
    const int32_t half = S / 2;
    const int32_t N = block.ndata;
    RealMatrix bm[2] = {};
    RealMatrix F{};
    RealMatrix B{};
    LiteralResult result;
    if (!allocRealMatrix(S, N, bm[0]) || !allocRealMatrix(S, N, bm[1]) || !allocRealMatrix(S, N, F) ||
        !allocRealMatrix(S, N, B)) {
        ADD_FAILURE() << "no storage";
        freeMatrix(bm[0]);
        freeMatrix(bm[1]);
        freeMatrix(F);
        freeMatrix(B);
        return result;
    }
    std::vector<int32_t> reached(static_cast<size_t>(S), 1);
    for (int32_t t = 0; t < N; ++t) {
        const bool known = block.mask.data[MASK_STATUS_ROW][t] == SYMBOL_KNOWN;
        const int32_t knownBit = block.mask.data[MASK_BIT_ROW][t];
        std::vector<int32_t> next(static_cast<size_t>(S), 0);
        for (int32_t b = 0; b < 2; ++b) {
            const ComplexMatrix &R = b == 0 ? block.ref0 : block.ref1;
            const bool allowed = !known || knownBit == b;
            for (int32_t p = 0; p < S; ++p) {
                if (allowed && reached[static_cast<size_t>(p)] == 1) {
                    const double dRe = R.re[p][t] - block.received.re[t];
                    const double dIm = R.im[p][t] - block.received.im[t];
                    bm[b].data[p][t] = dRe * dRe + dIm * dIm;
                    next[static_cast<size_t>((2 * p + b) % S)] = 1;
                } else {
                    bm[b].data[p][t] = METRIC_INFINITY;
                }
            }
        }
        reached = next;
    }
    if (block.ninit > 0 || block.nout > 0) {
        applyMapBoundaryConditions(block.ninit, block.nout, bm[0], bm[1]);
    }
    for (int32_t t = 0; t <= N - 2; ++t) {
        for (int32_t j = 0; j < half; ++j) {
            F.data[2 * j][t + 1] =
                std::min(F.data[j][t] + bm[0].data[j][t], F.data[j + half][t] + bm[0].data[j + half][t]);
            F.data[2 * j + 1][t + 1] =
                std::min(F.data[j][t] + bm[1].data[j][t], F.data[j + half][t] + bm[1].data[j + half][t]);
        }
    }
    for (int32_t t = N - 2; t >= 0; --t) {
        for (int32_t j = 0; j < half; ++j) {
            B.data[j][t] =
                std::min(bm[0].data[j][t] + B.data[2 * j][t + 1], bm[1].data[j][t] + B.data[2 * j + 1][t + 1]);
            B.data[j + half][t] = std::min(bm[0].data[j + half][t] + B.data[2 * j][t + 1],
                                           bm[1].data[j + half][t] + B.data[2 * j + 1][t + 1]);
        }
    }
    for (int32_t t = 0; t <= N - 2; ++t) {
        double m0 = METRIC_INFINITY;
        double m1 = METRIC_INFINITY;
        for (int32_t p = 0; p < S; ++p) {
            m0 = std::min(m0, F.data[p][t] + bm[0].data[p][t] + B.data[(2 * p) % S][t + 1]);
            m1 = std::min(m1, F.data[p][t] + bm[1].data[p][t] + B.data[(2 * p + 1) % S][t + 1]);
        }
        result.soft.push_back(m0 > m1 ? m0 - m1 : m1 - m0);
    }
    fakeClearOutput();
    printRealMatrix(bm[0]);
    printRealMatrix(bm[1]);
    printRealMatrix(F);
    printRealMatrix(B);
    result.dump = fakeTakeOutput();
    freeMatrix(bm[0]);
    freeMatrix(bm[1]);
    freeMatrix(F);
    freeMatrix(B);
    return result;
}

std::vector<double> randomTail(std::mt19937 &rng, int32_t length, SymbolAlphabet alphabet)
{
    std::vector<double> tail;
    for (int32_t i = 0; i < length; ++i) {
        tail.push_back(alphabet.value[rng() & 1u]);
    }
    return tail;
}

void expectMatchesLiteralStatement(const Block &block, const std::string &dump)
{
    const LiteralResult expected = literalMaxLogMap(block);
    ASSERT_EQ(expected.soft.size(), static_cast<size_t>(block.ndata - 1));
    for (int32_t t = 0; t + 1 < block.ndata; ++t) {
        EXPECT_EQ(block.soft.data[t], expected.soft[static_cast<size_t>(t)]) << "sample " << t;
    }
    EXPECT_TRUE(dump == expected.dump) << "the dump differs from the four matrices of the literal statement";
    EXPECT_EQ(bitsOf(block), viterbiBits(block));
}

TEST(MaxLogMap, AgreesWithTheLiteralRecursionsOnBlocksWithTails)
{
    std::mt19937 rng(77031);
    for (int32_t round = 0; round < 60; ++round) {
        const int32_t taps = 2 + round % 5;
        const int32_t ndata = 1 + static_cast<int32_t>(rng() % 70);
        const int32_t longest = std::min(taps + 1, ndata);
        const int32_t ninit = static_cast<int32_t>(rng() % static_cast<uint32_t>(longest + 1));
        const int32_t nout = static_cast<int32_t>(rng() % static_cast<uint32_t>(longest + 1));
        const SymbolAlphabet alphabet = (rng() & 1u) ? BIPOLAR : UNIPOLAR;
        SCOPED_TRACE("taps " + std::to_string(taps) + ", ndata " + std::to_string(ndata) + ", ninit " +
                     std::to_string(ninit) + ", nout " + std::to_string(nout));
        Block block{};
        ASSERT_TRUE(randomBlock(block, rng, taps, ndata, randomTail(rng, ninit, alphabet),
                                randomTail(rng, nout, alphabet), alphabet));
        fakeClearOutput();
        ASSERT_TRUE(runDetector(block));
        const std::string dump = fakeTakeOutput();
        expectMatchesLiteralStatement(block, dump);
        releaseBlock(block);
    }
}

TEST(MaxLogMap, BlocksNoLongerThanTheirTailsStayInsideTheMatrices)
{
    // Tails as long as the block that the reduction leaves whole, so the end
    // conditions would reach before column 0; the sanitizer build checks the
    // accesses, the literal statement the values.
    struct Case {
        int32_t taps;
        int32_t ndata;
        int32_t ninit;
        int32_t nout;
    };
    const Case cases[] = {{5, 3, 0, 3}, {6, 4, 4, 4}, {3, 1, 1, 1}, {4, 2, 2, 2}, {2, 1, 1, 1}, {6, 1, 0, 1}};
    std::mt19937 rng(5);
    for (const Case &c : cases) {
        SCOPED_TRACE("taps " + std::to_string(c.taps) + ", ndata " + std::to_string(c.ndata));
        Block block{};
        ASSERT_TRUE(randomBlock(block, rng, c.taps, c.ndata, std::vector<double>(static_cast<size_t>(c.ninit), 0.0),
                                std::vector<double>(static_cast<size_t>(c.nout), 0.0), UNIPOLAR));
        fakeClearOutput();
        ASSERT_TRUE(runDetector(block));
        const std::string dump = fakeTakeOutput();
        expectMatchesLiteralStatement(block, dump);
        releaseBlock(block);
    }
}

// Which entries of the rewritten columns become 0.0; every other entry of a
// rewritten column becomes METRIC_INFINITY, every entry of the other columns
// keeps what it held.
struct OpenColumn {
    int32_t column;
    std::vector<int32_t> bit0Rows;
    std::vector<int32_t> bit1Rows;
};

struct BoundaryCase {
    const char *name;
    int32_t taps;
    int32_t ndata;
    int32_t ninit;
    int32_t nout;
    std::vector<OpenColumn> rewritten;
    // Entries written to 0.0 outside the rewritten columns (the start state).
    std::vector<OpenColumn> opened;
};

TEST(MaxLogMapBoundaryConditions, RewriteExactlyTheStatedEntries)
{
    const std::vector<BoundaryCase> cases = {
        {"3 taps, init 2 cut to 1", 3, 6, 2, 0, {{0, {0}, {0}}}, {}},
        {"4 taps, init 2 kept (2^2 equals S/2)", 4, 6, 2, 0, {{0, {0}, {0}}, {1, {0, 1}, {0, 1}}}, {}},
        {"5 taps, init 3 kept", 5, 7, 3, 0, {{0, {0}, {0}}, {1, {0, 1}, {0, 1}}, {2, {0, 1, 2, 3}, {0, 1, 2, 3}}}, {}},
        {"6 taps, init 4 kept",
         6,
         8,
         4,
         0,
         {{0, {0}, {0}},
          {1, {0, 1}, {0, 1}},
          {2, {0, 1, 2, 3}, {0, 1, 2, 3}},
          {3, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}}},
         {}},
        {"4 taps, out 3 cut to 2, no init", 4, 6, 0, 3, {{4, {0, 4}, {}}, {3, {0, 2, 4, 6}, {}}}, {{0, {0}, {0}}}},
        {"3 taps, out 1, no init", 3, 5, 0, 1, {{3, {0, 2}, {}}}, {{0, {0}, {0}}}},
        {"2 taps, both tails cut to nothing", 2, 5, 3, 2, {}, {{0, {0}, {0}}}},
        {"4 taps, init 3 and out 1", 4, 6, 3, 1, {{0, {0}, {0}}, {1, {0, 1}, {0, 1}}, {4, {0, 4}, {}}}, {}},
        // Blocks no longer than the tails: only existing columns change; the
        // end conditions, applied last, win where the two meet.
        {"5 taps, out 3 over a block of 3", 5, 3, 0, 3, {{1, {0, 8}, {}}, {0, {0, 4, 8, 12}, {}}}, {}},
        {"5 taps, init 3 over a block of 2", 5, 2, 3, 0, {{0, {0}, {0}}, {1, {0, 1}, {0, 1}}}, {}},
        {"3 taps, out 1 over a block of 1", 3, 1, 0, 1, {}, {{0, {0}, {0}}}},
    };
    const double kept = 7.5;
    for (const BoundaryCase &c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t states = 1 << (c.taps - 1);
        RealMatrix bm[2] = {};
        ASSERT_TRUE(allocRealMatrix(states, c.ndata, bm[0]));
        ASSERT_TRUE(allocRealMatrix(states, c.ndata, bm[1]));
        fillRealMatrix(bm[0], kept);
        fillRealMatrix(bm[1], kept);
        applyMapBoundaryConditions(c.ninit, c.nout, bm[0], bm[1]);
        for (int32_t col = 0; col < c.ndata; ++col) {
            const OpenColumn *rewritten = nullptr;
            const OpenColumn *opened = nullptr;
            for (const OpenColumn &o : c.rewritten) {
                rewritten = o.column == col ? &o : rewritten;
            }
            for (const OpenColumn &o : c.opened) {
                opened = o.column == col ? &o : opened;
            }
            for (int32_t b = 0; b < 2; ++b) {
                for (int32_t row = 0; row < states; ++row) {
                    double expected = kept;
                    const OpenColumn *listed = rewritten != nullptr ? rewritten : opened;
                    if (rewritten != nullptr) {
                        expected = METRIC_INFINITY;
                    }
                    if (listed != nullptr) {
                        const std::vector<int32_t> &rows = b == 0 ? listed->bit0Rows : listed->bit1Rows;
                        if (std::find(rows.begin(), rows.end(), row) != rows.end()) {
                            expected = 0.0;
                        }
                    }
                    EXPECT_EQ(bm[b].data[row][col], expected) << "BM" << b << " [" << row << "][" << col << "]";
                }
            }
        }
        freeMatrix(bm[0]);
        freeMatrix(bm[1]);
    }
}

TEST(MaxLogMap, TailsPinTheirSamplesAtMetricInfinity)
{
    struct Case {
        int32_t taps;
        int32_t ndata;
        std::vector<double> init;
        std::vector<double> out;
        std::vector<int32_t> pinned; // soft value 1e300; the others stay below it
    };
    // Zero tails: every tail sample but the last sample of the block, and
    // samples ndata-taps to ndata-2 that the funnel into state 0 fixes. An out
    // tail 1, 0, 0, 0 with 4 taps contradicts the funnel (bit 0 at ndata-4):
    // no path is free of excluded transitions and every value is 0.0.
    const std::vector<Case> cases = {
        {3, 12, {0.0, 0.0}, {0.0, 0.0}, {0, 1, 9, 10}},
        {4, 16, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0, 1, 2, 12, 13, 14}},
        {5, 20, {}, {0.0}, {15, 16, 17, 18}},
    };
    std::mt19937 rng(4242);
    for (const Case &c : cases) {
        SCOPED_TRACE("taps " + std::to_string(c.taps));
        Block block{};
        ASSERT_TRUE(randomBlock(block, rng, c.taps, c.ndata, c.init, c.out, UNIPOLAR));
        fakeClearOutput();
        ASSERT_TRUE(runDetector(block));
        fakeClearOutput();
        for (int32_t t = 0; t < c.ndata; ++t) {
            const bool pinned = std::find(c.pinned.begin(), c.pinned.end(), t) != c.pinned.end();
            if (pinned) {
                EXPECT_EQ(block.soft.data[t], METRIC_INFINITY) << "sample " << t;
            } else if (t == c.ndata - 1) {
                EXPECT_EQ(block.soft.data[t], 0.0);
            } else {
                EXPECT_GE(block.soft.data[t], 0.0) << "sample " << t;
                EXPECT_LT(block.soft.data[t], 1e10) << "sample " << t;
            }
        }
        releaseBlock(block);
    }

    Block contradiction{};
    ASSERT_TRUE(randomBlock(contradiction, rng, 4, 10, {}, {1.0, 0.0, 0.0, 0.0}, UNIPOLAR));
    fakeClearOutput();
    ASSERT_TRUE(runDetector(contradiction));
    fakeClearOutput();
    for (int32_t t = 0; t < 10; ++t) {
        EXPECT_EQ(contradiction.soft.data[t], 0.0) << "sample " << t;
    }
    releaseBlock(contradiction);
}

TEST(MaxLogMap, DumpsItsFourMatricesInTheirPrintFormat)
{
    // Two taps (1, 0.5), symbols {0, 1}, received 1, 0, 0.5: every metric is
    // a short binary fraction, worked out by hand.
    Block block{};
    ASSERT_TRUE(allocBlock(block, 2, 3, {}, {}, UNIPOLAR));
    for (int32_t i = 0; i < 3; ++i) {
        block.cir.re[0][i] = 1.0;
        block.cir.re[1][i] = 0.5;
    }
    block.received.re[0] = 1.0;
    block.received.re[1] = 0.0;
    block.received.re[2] = 0.5;
    computeReferences(block);
    fakeClearOutput();
    ASSERT_TRUE(runDetector(block));
    const std::string dump = fakeTakeOutput();
    const std::string expected = " Row 0\n"
                                 "1.000000e+00 0.000000e+00 2.500000e-01 \n"
                                 " Row 1\n"
                                 "2.500000e-01 2.500000e-01 0.000000e+00 \n"
                                 " Row 0\n"
                                 "0.000000e+00 1.000000e+00 2.500000e-01 \n"
                                 " Row 1\n"
                                 "2.500000e-01 2.250000e+00 1.000000e+00 \n"
                                 " Row 0\n"
                                 "0.000000e+00 2.500000e-01 2.500000e-01 \n"
                                 " Row 1\n"
                                 "0.000000e+00 0.000000e+00 1.250000e+00 \n"
                                 " Row 0\n"
                                 "2.500000e-01 0.000000e+00 0.000000e+00 \n"
                                 " Row 1\n"
                                 "2.500000e-01 2.500000e-01 0.000000e+00 \n";
    EXPECT_EQ(dump, expected);
    EXPECT_EQ(block.soft.data[0], 0.0);
    EXPECT_EQ(block.soft.data[1], 1.0);
    EXPECT_EQ(block.soft.data[2], 0.0);
    releaseBlock(block);
}

TEST(MaxLogMap, ReportsEveryAllocationFailureAndReleasesWhatItHeld)
{
    std::mt19937 rng(8);
    Block block{};
    ASSERT_TRUE(randomBlock(block, rng, 4, 40, {1.0, 0.0}, {0.0, 0.0}, UNIPOLAR));
    bool succeeded = false;
    for (long failing = 1; failing < 200 && !succeeded; ++failing) {
        fillRealVector(block.soft, 0.0);
        fakeClearOutput();
        fakeFailAllocation(failing);
        succeeded = runDetector(block);
        const long made = fakeAllocationCount();
        fakeFailAllocation(0);
        const std::string output = fakeTakeOutput();
        if (!succeeded) {
            EXPECT_GE(made, failing);
            EXPECT_TRUE(output.empty()) << "printed after failing allocation " << failing;
        } else {
            EXPECT_LT(made, failing);
            expectMatchesLiteralStatement(block, output);
        }
    }
    EXPECT_TRUE(succeeded);
    releaseBlock(block);
}

} // namespace
