#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "channel/reference_outputs.h"
#include "detectors/forward_pass.h"
#include "detectors/sova.h"
#include "detectors/trellis.h"
#include "detectors/viterbi.h"
#include "mex.h"
#include "detector_inputs.h"
#include "path_enumeration.h"
#include "sova_oracles.h"
#include "kernel_variants.h"
#include "test_helpers.h"

using namespace qarsim;

namespace {

struct SovaResult {
    bool done = false;
    std::vector<int32_t> bits;
    std::vector<double> soft;
};

SovaResult runSova(const DetectorInputs &block, double scale)
{
    const int32_t ndata = block.received.count;
    SovaResult result;
    OwnedIntVector bits;
    OwnedRealVector soft;
    if (createIntVector(ndata, bits) && createRealVector(ndata, soft)) {
        result.done = detectSova(block.refBit0, block.refBit1, block.received, bits, block.mask, soft, scale,
                                 environmentKernel());
        result.bits.assign(bits.data, bits.data + ndata);
        result.soft.assign(soft.data, soft.data + ndata);
    }
    return result;
}

std::vector<int32_t> runViterbi(const DetectorInputs &block)
{
    const int32_t ndata = block.received.count;
    OwnedIntVector bits;
    std::vector<int32_t> result;
    if (createIntVector(ndata, bits) && detectViterbi(block.refBit0, block.refBit1, block.received, bits, block.mask,
                                                      environmentKernel())) {
        result.assign(bits.data, bits.data + ndata);
    }
    return result;
}

IntVector viewOf(std::vector<int32_t> &values)
{
    return IntVector{static_cast<int32_t>(values.size()), values.data()};
}

// Random recipes over 2 to 10 taps, with and without tails (telling the
// sent bits), block lengths from 1 to a few hundred; taps and noise drawn
// as integers (many exact ties), dyadic values (exact sums) or Gaussian.
InputRecipe randomRecipe(std::mt19937 &rng, int32_t trial)
{
    InputRecipe recipe;
    recipe.taps = 2 + trial % 9;
    recipe.ndata = trial % 3 == 0 ? 1 + static_cast<int32_t>(rng() % 40) : 1 + static_cast<int32_t>(rng() % 300);
    if (rng() % 2 == 0) {
        const int32_t longest = recipe.ndata < recipe.taps + 1 ? recipe.ndata : recipe.taps + 1;
        recipe.ninit = static_cast<int32_t>(rng() % static_cast<uint32_t>(longest + 1));
        recipe.nout = static_cast<int32_t>(rng() % static_cast<uint32_t>(longest + 1));
    }
    const DrawnValues styles[] = {DrawnValues::INTEGER, DrawnValues::DYADIC, DrawnValues::GAUSSIAN};
    recipe.values = styles[(trial / 9) % 3];
    recipe.noise = 0.5;
    recipe.alphabet = rng() % 2 == 0 ? SymbolAlphabet{{-1.0, 1.0}} : SymbolAlphabet{{0.0, 1.0}};
    recipe.timeVariant = rng() % 4 == 0;
    recipe.seed = static_cast<uint32_t>(rng());
    return recipe;
}

// The detector's inputs and the metric differences and best final state
// that the rules give for them.
struct Expected {
    OwnedRealMatrix differences;
    int32_t best = 0;
    long ties = 0;
    long unreachedLosers = 0;
};

Expected expectedDifferences(const DetectorInputs &in)
{
    Expected e;
    EXPECT_TRUE(createRealMatrix(in.refBit0.rows, in.ndata, e.differences));
    e.best = metricDifferencesByDefinition(in, e.differences);
    for (int32_t n = 0; n < e.differences.rows; ++n) {
        for (int32_t i = 0; i < e.differences.cols; ++i) {
            const double entry = e.differences.data[n][i];
            e.ties += entry == 0.0 ? 1 : 0;
            e.unreachedLosers += std::fabs(entry) == DIFFERENCE_INFINITY ? 1 : 0;
        }
    }
    return e;
}

// The soft-output detector over block (ndata samples, scale 0.5), which
// must take its tentative survivor path, against the Viterbi decisions and
// the literal walk over the rules' differences; returns the blocks it formed
// again (0 where a check failed).
int32_t tentativeSovaIsTheLiteralWalk(const DetectorInputs &block, int32_t ndata)
{
    Expected rules = expectedDifferences(block);
    OwnedIntVector bits;
    OwnedRealVector soft;
    if (!createIntVector(ndata, bits) || !createRealVector(ndata, soft)) {
        ADD_FAILURE() << "no storage";
        return 0;
    }
    SovaNotes notes{};
    if (!detectSova(block.refBit0, block.refBit1, block.received, bits, block.mask, soft, 0.5, environmentKernel(),
                    &notes)) {
        ADD_FAILURE() << "the detector refused the block";
        return 0;
    }
    EXPECT_TRUE(notes.tentativePath);
    std::vector<int32_t> decided(bits.data, bits.data + ndata);
    EXPECT_EQ(decided, runViterbi(block));
    const std::vector<double> expected = literalReliabilityWalk(rules.differences, viewOf(decided), rules.best, 0.5);
    for (int32_t j = 0; j < ndata; ++j) {
        if (!sameBits(soft.data[j], expected[j])) {
            ADD_FAILURE() << "sample " << j << ": " << soft.data[j] << " instead of " << expected[j];
            return 0;
        }
    }
    return notes.replayedBlocks;
}

} // namespace

// The detector against the literal walk over the metric differences that
// the rules give (metricDifferencesByDefinition, not the detector's forward
// pass), and its decisions against the hard-decision detector.
TEST(Sova, MatchesLiteralWalkAndViterbiDecisionsOnRandomBlocks)
{
    std::mt19937 rng(20240611);
    long ties = 0;
    long unreachedLosers = 0;
    long zeroReliabilities = 0;
    for (int32_t trial = 0; trial < 360; ++trial) {
        const InputRecipe recipe = randomRecipe(rng, trial);
        const double scale = trial % 2 == 0 ? 1.0 : 0.5;
        DetectorInputs block = buildInputs(recipe);
        Expected rules = expectedDifferences(block);

        const SovaResult sova = runSova(block, scale);
        ASSERT_TRUE(sova.done);
        EXPECT_EQ(sova.bits, runViterbi(block)) << "trial " << trial;

        std::vector<int32_t> decided = sova.bits;
        const std::vector<double> expected =
            literalReliabilityWalk(rules.differences, viewOf(decided), rules.best, scale);
        for (int32_t j = 0; j < recipe.ndata; ++j) {
            ASSERT_TRUE(sameBits(sova.soft[j], expected[j]))
                << "trial " << trial << " (" << describe(recipe) << ") sample " << j << ": " << sova.soft[j]
                << " instead of " << expected[j];
            zeroReliabilities += expected[j] == 0.0 ? 1 : 0;
        }
        ties += rules.ties;
        unreachedLosers += rules.unreachedLosers;
    }
    // The random blocks must have exercised exact ties, ties that reach a
    // reliability and losers from unreached states.
    EXPECT_GT(ties, 0);
    EXPECT_GT(zeroReliabilities, 0);
    EXPECT_GT(unreachedLosers, 0);
}

// Calls long enough that the detector no longer keeps every difference of
// the pass but forms each block's once more from a checkpoint, beside calls
// of the same trellis just short enough to keep them all (1 MiB of
// differences; with the generic variant, the SIMD ones trace there) and
// calls of 32 states, which keep them at any length,
// against the literal walk over the rules' differences.
TEST(Sova, BothWaysOfGettingTheDifferencesMatchTheLiteralWalk)
{
    struct Case {
        int32_t taps;
        int32_t ndata;
    };
    const Case cases[] = {
        {6, 4096}, {6, 4097}, {7, 2048}, {7, 2049}, {7, 2113}, {8, 1024}, {8, 1025}, {9, 512}, {9, 515},
    };
    std::mt19937 rng(7321);
    int32_t trial = 0;
    for (const Case &c : cases) {
        for (const DrawnValues values : {DrawnValues::INTEGER, DrawnValues::GAUSSIAN}) {
            InputRecipe recipe;
            recipe.taps = c.taps;
            recipe.ndata = c.ndata;
            recipe.ninit = trial % 2 == 0 ? c.taps : 0;
            recipe.nout = trial % 3 == 0 ? 2 : 0;
            recipe.values = values;
            recipe.noise = 0.5;
            recipe.alphabet = trial % 2 == 0 ? SymbolAlphabet{{-1.0, 1.0}} : SymbolAlphabet{{0.0, 1.0}};
            recipe.timeVariant = trial % 4 == 1;
            recipe.seed = static_cast<uint32_t>(rng());
            const double scale = trial % 2 == 0 ? 1.0 : 0.5;
            ++trial;
            DetectorInputs block = buildInputs(recipe);
            Expected rules = expectedDifferences(block);
            const SovaResult sova = runSova(block, scale);
            ASSERT_TRUE(sova.done);
            EXPECT_EQ(sova.bits, runViterbi(block)) << describe(recipe);
            std::vector<int32_t> decided = sova.bits;
            const std::vector<double> expected =
                literalReliabilityWalk(rules.differences, viewOf(decided), rules.best, scale);
            for (int32_t j = 0; j < recipe.ndata; ++j) {
                ASSERT_TRUE(sameBits(sova.soft[j], expected[j]))
                    << describe(recipe) << " sample " << j << ": " << sova.soft[j] << " instead of " << expected[j];
            }
            releaseInputs(block);
        }
    }
}

// Long calls of 16 states and more follow a tentative survivor path, the
// survivor of state 0 a block later, and form a block's differences once more
// from a checkpoint wherever it is not the survivor of the best final
// state. With the first and the last tap 1, the second 0.01 (so that the
// paths' metrics differ) and the others 0, and samples near 0, every state
// keeps its own path on which b_i differs from b_{i-taps+1}: survivor
// paths never merge, the tentative path is rarely the survivor, and nearly
// every block is formed again. Over a random
// channel the paths merge and few blocks are. Either way the results are
// the literal walk's over the rules' differences.
TEST(Sova, TentativeSurvivorPathAndTheBlocksFormedAgain)
{
    struct Case {
        int32_t taps;
        int32_t ndata;
        bool merging;
    };
    const Case cases[] = {
        {5, 9000, false}, {6, 4500, false}, {7, 2100, false}, {8, 1100, false}, {9, 600, false},
        {10, 300, false}, {5, 9000, true},  {6, 4500, true},  {7, 2100, true},  {8, 1100, true},
        {10, 300, true},
    };
    std::mt19937 rng(4711);
    std::normal_distribution<double> gauss;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.taps << " taps, " << c.ndata << " samples, merging " << c.merging);
        // Where paths never merge, the tentative path is the survivor only
        // when the best final state's path passes state 0 where the
        // tentative path starts (1 in S): a few blocks of noise, all together.
        const int32_t draws = c.merging ? 1 : 4;
        const int32_t nb = (c.ndata + 31) / 32;
        int32_t replayed = 0;
        for (int32_t draw = 0; draw < draws; ++draw) {
            DetectorInputs block;
            if (c.merging) {
                InputRecipe recipe;
                recipe.taps = c.taps;
                recipe.ndata = c.ndata;
                recipe.values = DrawnValues::GAUSSIAN;
                recipe.noise = 0.5;
                recipe.alphabet = SymbolAlphabet{{-1.0, 1.0}};
                recipe.seed = static_cast<uint32_t>(rng());
                block = buildInputs(recipe);
            } else {
                block = allocateInputs(c.taps, c.ndata);
                for (int32_t i = 0; i < c.ndata; ++i) {
                    for (int32_t k = 0; k < c.taps; ++k) {
                        block.cir.re[k][i] = k == 0 || k == c.taps - 1 ? 1.0 : (k == 1 ? 0.01 : 0.0);
                        block.cir.im[k][i] = 0.0;
                    }
                    block.received.re[i] = 0.01 * gauss(rng);
                    block.received.im[i] = 0.01 * gauss(rng);
                }
                computeReferences(block, SymbolAlphabet{{-1.0, 1.0}});
            }
            replayed += tentativeSovaIsTheLiteralWalk(block, c.ndata);
        }
        if (c.merging) {
            EXPECT_LT(replayed, nb / 4);
        } else {
            EXPECT_GT(replayed, nb);
        }
    }
}

// Blocks formed again from checkpoints at which some states are unreached:
// long start tails that end just after a block starts (only the states of
// the known bits are reached at its start), end tails that begin before a
// block ends, on the channel whose survivor paths never merge, so that
// nearly every block after the start tail is formed again. The results are
// the literal walk's over the rules' differences.
TEST(Sova, BlocksFormedAgainFromCheckpointsWithUnreachedStates)
{
    struct Case {
        int32_t taps;
        int32_t ndata;
        int32_t ninit;
        int32_t nout;
    };
    const Case cases[] = {
        {5, 9000, 33, 0}, {6, 4500, 34, 5}, {7, 2100, 66, 0}, {7, 2100, 38, 40}, {8, 1100, 97, 3}, {9, 600, 35, 0},
    };
    std::mt19937 rng(5150);
    std::normal_distribution<double> gauss;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.taps << " taps, " << c.ndata << " samples, tails " << c.ninit << "/"
                                        << c.nout);
        int32_t replayed = 0;
        for (int32_t draw = 0; draw < 3; ++draw) {
            DetectorInputs block = allocateInputs(c.taps, c.ndata);
            for (int32_t i = 0; i < c.ndata; ++i) {
                for (int32_t k = 0; k < c.taps; ++k) {
                    block.cir.re[k][i] = k == 0 || k == c.taps - 1 ? 1.0 : (k == 1 ? 0.01 : 0.0);
                    block.cir.im[k][i] = 0.0;
                }
                block.received.re[i] = 0.01 * gauss(rng);
                block.received.im[i] = 0.01 * gauss(rng);
            }
            std::vector<double> init(static_cast<size_t>(c.ninit));
            std::vector<double> out(static_cast<size_t>(c.nout));
            for (double &v : init) {
                v = rng() % 2 == 0 ? -1.0 : 1.0;
            }
            for (double &v : out) {
                v = rng() % 2 == 0 ? -1.0 : 1.0;
            }
            setTails(block, init, out);
            computeReferences(block, SymbolAlphabet{{-1.0, 1.0}});
            replayed += tentativeSovaIsTheLiteralWalk(block, c.ndata);
        }
        EXPECT_GT(replayed, 0);
    }
}

// Every path of short blocks, with and without tails: the decided bits are
// those of the preferred path into the best final state (equal metrics
// resolved towards the lower predecessor, latest transition first), and each
// reliability is the smallest scaled metric difference of a competitor path
// (the preferred path through the other predecessor, wherever it loses
// against the decided path) that decides the bit the other way. Integer and
// dyadic values make exact ties and zero differences; every sum is formed as
// the detector's definition forms it, so the comparison is exact.
TEST(Sova, ReliabilitiesAreThoseOfTheCompetitorPathsOfShortBlocks)
{
    const DrawnValues styles[] = {DrawnValues::GAUSSIAN, DrawnValues::INTEGER, DrawnValues::DYADIC};
    std::mt19937 rng(1618);
    long lowered = 0;
    long zeros = 0;
    for (int32_t trial = 0; trial < 150; ++trial) {
        InputRecipe recipe;
        recipe.taps = 2 + trial % 4;
        const int32_t longest = recipe.taps <= 3 ? 11 : recipe.taps == 4 ? 10 : 8;
        recipe.ndata = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(longest));
        if (trial % 3 != 0) {
            const int32_t tail = std::min(recipe.taps + 1, recipe.ndata);
            recipe.ninit = static_cast<int32_t>(rng() % static_cast<uint32_t>(tail + 1));
            recipe.nout = static_cast<int32_t>(rng() % static_cast<uint32_t>(tail + 1));
            recipe.tails = trial % 2 == 0 ? TailValues::SENT : TailValues::RANDOM;
        }
        recipe.values = styles[trial % 3];
        recipe.alphabet = rng() % 2 == 0 ? SymbolAlphabet{{-1.0, 1.0}} : SymbolAlphabet{{0.0, 1.0}};
        recipe.timeVariant = trial % 4 == 1;
        recipe.seed = static_cast<uint32_t>(trial) + 300u;
        const double scale = trial % 5 == 0 ? 0.5 : 1.0;
        SCOPED_TRACE(describe(recipe));
        DetectorInputs in = buildInputs(recipe);
        const path_enumeration::Survivors paths = path_enumeration::enumerateSurvivors(in);
        ASSERT_GE(path_enumeration::bestFinalState(paths), 0);
        const std::vector<double> expected =
            path_enumeration::competitorReliabilities(in, paths, scale, settledSamples(in.refBit0.rows));
        const SovaResult sova = runSova(in, scale);
        ASSERT_TRUE(sova.done);
        EXPECT_EQ(sova.bits, path_enumeration::decidedBits(paths));
        for (int32_t j = 0; j < recipe.ndata; ++j) {
            EXPECT_TRUE(sameBits(sova.soft[static_cast<size_t>(j)], expected[static_cast<size_t>(j)]))
                << "sample " << j << ": " << sova.soft[static_cast<size_t>(j)] << " instead of "
                << expected[static_cast<size_t>(j)];
            lowered += expected[static_cast<size_t>(j)] < INITIAL_RELIABILITY ? 1 : 0;
            zeros += expected[static_cast<size_t>(j)] == 0.0 ? 1 : 0;
        }

        // No competitor path can differ from the decided path at the last
        // taps-1 samples (it joins the decided path's state, which holds
        // them): nothing is learnt there, which is why they are settled.
        const std::vector<double> unsettled = path_enumeration::competitorReliabilities(in, paths, scale, 0);
        for (int32_t j = std::max(0, recipe.ndata - (recipe.taps - 1)); j < recipe.ndata; ++j) {
            EXPECT_EQ(unsettled[static_cast<size_t>(j)], INITIAL_RELIABILITY) << "sample " << j;
        }

        // The stated recursion of the differences picks the same survivors:
        // its signs lead the literal walk to the same values.
        Expected rules = expectedDifferences(in);
        EXPECT_EQ(rules.best, path_enumeration::bestFinalState(paths));
        std::vector<int32_t> decided = sova.bits;
        const std::vector<double> walked = literalReliabilityWalk(rules.differences, viewOf(decided), rules.best, scale);
        for (int32_t j = 0; j < recipe.ndata; ++j) {
            EXPECT_TRUE(sameBits(walked[static_cast<size_t>(j)], expected[static_cast<size_t>(j)])) << "sample " << j;
        }
    }
    EXPECT_GT(lowered, 0);
    EXPECT_GT(zeros, 0);
}

// The reliability pass on metric differences drawn at random, including exact
// zeros, +-DIFFERENCE_INFINITY and infinite differences, with scales of
// either sign (a negative scale makes every zero reliability -0.0).
TEST(Sova, ReliabilityPassMatchesLiteralWalkOnArbitraryDifferences)
{
    std::mt19937 rng(77);
    const double inf = std::numeric_limits<double>::infinity();
    const double scales[] = {1.0, 0.5, 3.0, -1.0, -0.25};
    for (int32_t trial = 0; trial < 400; ++trial) {
        const int32_t states = 1 << (1 + trial % 9);
        const int32_t ndata = 1 + static_cast<int32_t>(rng() % 200);
        const double scale = scales[trial % 5];
        OwnedRealMatrix differences;
        ASSERT_TRUE(createRealMatrix(states, ndata, differences));
        for (int32_t n = 0; n < states; ++n) {
            for (int32_t i = 0; i < ndata; ++i) {
                double entry = 0.0;
                switch (rng() % 8) {
                case 0:
                    entry = 0.0;
                    break;
                case 1:
                    entry = rng() % 2 == 0 ? DIFFERENCE_INFINITY : -DIFFERENCE_INFINITY;
                    break;
                case 2:
                    entry = rng() % 2 == 0 ? inf : -inf;
                    break;
                case 3:
                    entry = static_cast<double>(static_cast<int32_t>(rng() % 7) - 3);
                    break;
                case 4:
                    entry = rng() % 2 == 0 ? 1e300 : -2e99;
                    break;
                default:
                    entry = std::normal_distribution<double>(0.0, 4.0)(rng);
                    break;
                }
                differences.data[n][i] = entry;
            }
        }
        std::vector<int32_t> bits(static_cast<size_t>(ndata));
        for (int32_t &bit : bits) {
            bit = static_cast<int32_t>(rng() % 2);
        }
        const int32_t best = static_cast<int32_t>(rng() % static_cast<uint32_t>(states));
        OwnedRealVector soft;
        ASSERT_TRUE(createRealVector(ndata, soft));
        ASSERT_TRUE(computeReliabilities(differences, viewOf(bits), best, scale, soft));
        const std::vector<double> expected = literalReliabilityWalk(differences, viewOf(bits), best, scale);
        for (int32_t j = 0; j < ndata; ++j) {
            ASSERT_TRUE(sameBits(soft.data[j], expected[j]))
                << "trial " << trial << " S " << states << " sample " << j << ": " << soft.data[j] << " instead of "
                << expected[j];
        }
    }
}

// Differences of +-DIFFERENCE_INFINITY start no competitor but still steer
// the survivor. Two states, three samples, best final state 0; entry (1, 1)
// is -3 and entry (0, 1) is -5, so the reliability of sample 0 shows which
// state the survivor took at sample 2.
TEST(Sova, UnreachedLoserLowersNothingButSteersSurvivor)
{
    struct Case {
        double lastEntry;
        int32_t bitOfSample1;
        double soft0;
        double soft1;
    };
    const Case cases[] = {
        {DIFFERENCE_INFINITY, 1, 3.0, INITIAL_RELIABILITY},   // survivor 1; the competitor 0 would differ
        {-DIFFERENCE_INFINITY, 0, 5.0, INITIAL_RELIABILITY},  // survivor 0; the competitor 1 would differ
        {7.0, 1, 3.0, 7.0},                                   // a finite difference does lower
        {-7.0, 0, 5.0, 7.0},
    };
    for (const Case &c : cases) {
        OwnedRealMatrix differences;
        ASSERT_TRUE(createRealMatrix(2, 3, differences));
        differences.data[0][2] = c.lastEntry;
        differences.data[1][2] = -1.0;
        differences.data[0][1] = -5.0;
        differences.data[1][1] = -3.0;
        std::vector<int32_t> bits = {0, c.bitOfSample1, 0};
        OwnedRealVector soft;
        ASSERT_TRUE(createRealVector(3, soft));
        ASSERT_TRUE(computeReliabilities(differences, viewOf(bits), 0, 1.0, soft));
        EXPECT_EQ(soft.data[0], c.soft0) << c.lastEntry;
        EXPECT_EQ(soft.data[1], c.soft1) << c.lastEntry;
        // The last taps-1 = 1 sample is settled to 1.0.
        EXPECT_EQ(soft.data[2], 1.0) << c.lastEntry;
    }
}

// With no competitor at all every value stays INITIAL_RELIABILITY except the
// last max(S/4, taps-1), which are 1.0; a shorter block is all 1.0.
TEST(Sova, LastSettledSamplesAreOne)
{
    struct Case {
        int32_t states;
        int32_t ndata;
        int32_t ones;
    };
    const Case cases[] = {{2, 5, 1},      {4, 5, 2},     {8, 5, 3},     {16, 5, 4},  {32, 9, 8},
                          {256, 100, 64}, {256, 64, 64}, {256, 10, 10}, {512, 1, 1}, {4, 1, 1}};
    for (const Case &c : cases) {
        OwnedRealMatrix differences;
        ASSERT_TRUE(createRealMatrix(c.states, c.ndata, differences));
        fillRealMatrix(differences, -DIFFERENCE_INFINITY);
        std::vector<int32_t> bits(static_cast<size_t>(c.ndata), 1);
        OwnedRealVector soft;
        ASSERT_TRUE(createRealVector(c.ndata, soft));
        ASSERT_TRUE(computeReliabilities(differences, viewOf(bits), c.states - 1, 1.0, soft));
        for (int32_t j = 0; j < c.ndata; ++j) {
            EXPECT_EQ(soft.data[j], j < c.ndata - c.ones ? INITIAL_RELIABILITY : 1.0)
                << "S " << c.states << " sample " << j;
        }
    }
}

// The last sample's value through the whole detector: nothing is learnt
// about it, so it is 1.0 whatever the number of taps.
TEST(Sova, LastSampleValue)
{
    std::mt19937 rng(5);
    for (int32_t taps = 2; taps <= 10; ++taps) {
        for (int32_t ndata : {1, 2, 37, 200}) {
            InputRecipe recipe;
            recipe.taps = taps;
            recipe.ndata = ndata;
            recipe.alphabet = SymbolAlphabet{{-1.0, 1.0}};
            recipe.seed = static_cast<uint32_t>(rng());
            DetectorInputs block = buildInputs(recipe);
            const SovaResult sova = runSova(block, 1.0);
            ASSERT_TRUE(sova.done);
            EXPECT_EQ(sova.soft[ndata - 1], 1.0) << taps << " " << ndata;
        }
    }
}

// alpha = 2 (scale 0.5) halves every lowered value and keeps the others.
TEST(Sova, ScaleHalvesEveryLoweredValue)
{
    std::mt19937 rng(11);
    long lowered = 0;
    for (int32_t trial = 0; trial < 60; ++trial) {
        const InputRecipe recipe = randomRecipe(rng, trial);
        DetectorInputs block = buildInputs(recipe);
        const SovaResult one = runSova(block, 1.0);
        const SovaResult half = runSova(block, 0.5);
        ASSERT_TRUE(one.done && half.done);
        EXPECT_EQ(one.bits, half.bits);
        const int32_t settled = recipe.ndata - settledSamples(block.refBit0.rows);
        for (int32_t j = 0; j < recipe.ndata; ++j) {
            if (j >= settled) {
                EXPECT_EQ(half.soft[j], 1.0);
            } else if (one.soft[j] == INITIAL_RELIABILITY) {
                EXPECT_EQ(half.soft[j], INITIAL_RELIABILITY);
            } else {
                EXPECT_EQ(half.soft[j], 0.5 * one.soft[j]) << "trial " << trial << " sample " << j;
                ++lowered;
            }
        }
    }
    EXPECT_GT(lowered, 0);
}

// Against every bit sequence of short blocks without tails (every state
// possible before sample 0): the decided sequence has the smallest metric,
// and the reliability of each bit is at least the Max-Log-MAP margin, the
// smallest metric of the sequences deciding that bit the other way minus the
// smallest metric overall. The data are dyadic (or integers), so all sums
// are exact: with arbitrary doubles the difference c1 - c2 at a merge point
// and the difference of the two full-block sums are rounded differently, and
// the two sides of the comparison part in their last bits.
TEST(Sova, ReliabilityIsAtLeastExhaustiveMaxLogMapMargin)
{
    std::mt19937 rng(314159);
    const double inf = std::numeric_limits<double>::infinity();
    long margins = 0;
    for (int32_t trial = 0; trial < 90; ++trial) {
        const int32_t taps = 2 + trial % 4;
        const int32_t ndata = 1 + static_cast<int32_t>(rng() % 12);
        InputRecipe recipe;
        recipe.taps = taps;
        recipe.ndata = ndata;
        recipe.values = trial % 2 == 0 ? DrawnValues::DYADIC : DrawnValues::INTEGER;
        recipe.alphabet = rng() % 2 == 0 ? SymbolAlphabet{{-1.0, 1.0}} : SymbolAlphabet{{0.0, 1.0}};
        recipe.timeVariant = rng() % 3 == 0;
        recipe.seed = static_cast<uint32_t>(rng());
        DetectorInputs block = buildInputs(recipe);
        const SovaResult sova = runSova(block, 1.0);
        ASSERT_TRUE(sova.done);

        const int32_t states = block.refBit0.rows;
        double smallest = inf;
        std::vector<double> smallestWithBit(2 * static_cast<size_t>(ndata), inf);
        for (int32_t start = 0; start < states; ++start) {
            for (uint32_t sequence = 0; sequence < (1u << ndata); ++sequence) {
                double metric = 0.0;
                int32_t state = start;
                for (int32_t i = 0; i < ndata; ++i) {
                    const int32_t bit = static_cast<int32_t>((sequence >> i) & 1u);
                    const ComplexMatrix &ref = bit == 0 ? block.refBit0 : block.refBit1;
                    const double dRe = ref.re[state][i] - block.received.re[i];
                    const double dIm = ref.im[state][i] - block.received.im[i];
                    metric = metric + (dRe * dRe + dIm * dIm);
                    state = (2 * state + bit) % states;
                }
                smallest = metric < smallest ? metric : smallest;
                for (int32_t i = 0; i < ndata; ++i) {
                    double &best = smallestWithBit[2 * static_cast<size_t>(i) + ((sequence >> i) & 1u)];
                    best = metric < best ? metric : best;
                }
            }
        }
        const int32_t settled = ndata - settledSamples(states);
        for (int32_t j = 0; j < ndata; ++j) {
            const int32_t decided = sova.bits[static_cast<size_t>(j)];
            EXPECT_EQ(smallestWithBit[2 * static_cast<size_t>(j) + static_cast<size_t>(decided)], smallest)
                << "trial " << trial << " sample " << j;
            if (j >= settled) {
                continue;
            }
            const double other = smallestWithBit[2 * static_cast<size_t>(j) + static_cast<size_t>(1 - decided)];
            if (std::isfinite(other) && std::isfinite(smallest)) {
                EXPECT_GE(sova.soft[j], std::fabs(other - smallest))
                    << "trial " << trial << " taps " << taps << " ndata " << ndata << " sample " << j;
                ++margins;
            }
        }
    }
    EXPECT_GT(margins, 0);
}

// Every allocation the detector makes may fail: it then reports false and
// leaves nothing allocated (the sanitizer build checks for leaks); once
// nothing fails it gives the usual result.
TEST(Sova, ReportsEveryAllocationFailure)
{
    std::mt19937 rng(3);
    InputRecipe recipe;
    recipe.taps = 4;
    recipe.ndata = 70;
    recipe.ninit = 2;
    recipe.nout = 3;
    recipe.seed = static_cast<uint32_t>(rng());
    DetectorInputs block = buildInputs(recipe);
    const SovaResult reference = runSova(block, 1.0);
    ASSERT_TRUE(reference.done);
    OwnedIntVector bits;
    OwnedRealVector soft;
    ASSERT_TRUE(createIntVector(70, bits));
    ASSERT_TRUE(createRealVector(70, soft));
    long failures = 0;
    for (long k = 1; k < 1000; ++k) {
        fakeFailAllocation(k);
        const bool done = detectSova(block.refBit0, block.refBit1, block.received, bits, block.mask, soft, 1.0,
                                     environmentKernel());
        const long made = fakeAllocationCount();
        fakeFailAllocation(0);
        if (done) {
            EXPECT_LT(made, k);
            break;
        }
        ++failures;
    }
    EXPECT_GT(failures, 0);
    EXPECT_EQ(std::vector<int32_t>(bits.data, bits.data + 70), reference.bits);
    EXPECT_EQ(std::vector<double>(soft.data, soft.data + 70), reference.soft);
}

namespace {

// Where a value that is not a number reaches a sample, the literal walk's
// result depends on the order of its walks; the detector gives NaN there.
// Everywhere else the two agree bit for bit.
void expectLiteralExceptNotANumber(RealMatrix differences, std::vector<int32_t> bits, int32_t best, double scale,
                                   const std::vector<double> &soft, long &notANumbers)
{
    std::vector<bool> seen;
    const std::vector<double> expected = literalReliabilityWalk(differences, viewOf(bits), best, scale, &seen);
    const int32_t ndata = differences.cols;
    const int32_t settled = ndata - settledSamples(differences.rows);
    for (int32_t j = 0; j < ndata; ++j) {
        if (seen[static_cast<size_t>(j)] && j < settled) {
            EXPECT_TRUE(std::isnan(soft[j])) << "sample " << j << ": " << soft[j];
            ++notANumbers;
        } else {
            EXPECT_TRUE(sameBits(soft[j], expected[j]))
                << "sample " << j << ": " << soft[j] << " instead of " << expected[j];
        }
    }
}

} // namespace

// The reliability pass on differences with NaN entries, and with infinite
// or zero scales that make NaN out of zero or infinite differences.
TEST(Sova, NotANumberShowsWhereverItReaches)
{
    std::mt19937 rng(99);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double scales[] = {1.0, inf, -inf, 0.0};
    long notANumbers = 0;
    for (int32_t trial = 0; trial < 300; ++trial) {
        const int32_t states = 1 << (1 + trial % 7);
        const int32_t ndata = 1 + static_cast<int32_t>(rng() % 120);
        const double scale = scales[trial % 4];
        OwnedRealMatrix differences;
        ASSERT_TRUE(createRealMatrix(states, ndata, differences));
        for (int32_t n = 0; n < states; ++n) {
            for (int32_t i = 0; i < ndata; ++i) {
                const uint32_t kind = static_cast<uint32_t>(rng() % 10);
                differences.data[n][i] = kind == 0   ? nan
                                         : kind == 1 ? 0.0
                                         : kind == 2 ? (rng() % 2 == 0 ? inf : -inf)
                                         : kind == 3 ? -DIFFERENCE_INFINITY
                                                     : static_cast<double>(static_cast<int32_t>(rng() % 9) - 4);
            }
        }
        std::vector<int32_t> bits(static_cast<size_t>(ndata));
        for (int32_t &bit : bits) {
            bit = static_cast<int32_t>(rng() % 2);
        }
        const int32_t best = static_cast<int32_t>(rng() % static_cast<uint32_t>(states));
        OwnedRealVector soft;
        ASSERT_TRUE(createRealVector(ndata, soft));
        ASSERT_TRUE(computeReliabilities(differences, viewOf(bits), best, scale, soft));
        expectLiteralExceptNotANumber(differences, bits, best, scale,
                                      std::vector<double>(soft.data, soft.data + ndata), notANumbers);
    }
    EXPECT_GT(notANumbers, 0);
}

// Samples far too large overflow the metrics to infinity; an infinite scale
// turns every tie into NaN. The detector decides as the hard-decision
// detector does, and its reliabilities follow the rule above.
TEST(Sova, OverflowAndNotANumberThroughTheDetector)
{
    std::mt19937 rng(8);
    const double inf = std::numeric_limits<double>::infinity();
    long notANumbers = 0;
    for (int32_t trial = 0; trial < 60; ++trial) {
        InputRecipe recipe = randomRecipe(rng, trial);
        recipe.values = trial % 2 == 0 ? DrawnValues::INTEGER : DrawnValues::GAUSSIAN;
        if (trial % 3 == 0) {
            recipe.hugeEvery = 3;
        }
        DetectorInputs block = buildInputs(recipe);
        const double scale = trial % 4 < 2 ? inf : 1.0;
        Expected rules = expectedDifferences(block);
        const SovaResult sova = runSova(block, scale);
        ASSERT_TRUE(sova.done);
        EXPECT_EQ(sova.bits, runViterbi(block));
        expectLiteralExceptNotANumber(rules.differences, sova.bits, rules.best, scale, sova.soft, notANumbers);
    }
    EXPECT_GT(notANumbers, 0);
}
