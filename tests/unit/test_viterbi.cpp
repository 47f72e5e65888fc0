#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "detector_inputs.h"
#include "detectors/forward_pass.h"
#include "detectors/viterbi.h"
#include "mex.h"
#include "path_enumeration.h"
#include "sova_oracles.h"
#include "kernel_variants.h"
#include "forward_pass_statement.h"

using namespace qarsim;

namespace {

std::vector<int> decide(DetectorInputs &in)
{
    EXPECT_TRUE(detectViterbi(in.refBit0, in.refBit1, in.received, in.bits, in.mask, environmentKernel()));
    return std::vector<int>(in.bits.data, in.bits.data + in.ndata);
}

// Total squared distance of a bit pattern that includes the taps-1 bits
// before sample 0 (pattern[0 .. taps-2]), straight from the channel taps.
double patternMetric(const DetectorInputs &in, const std::vector<int> &pattern, SymbolAlphabet alphabet)
{
    double total = 0.0;
    for (int32_t i = 0; i < in.ndata; ++i) {
        double re = 0.0, im = 0.0;
        for (int32_t k = 0; k < in.taps; ++k) {
            const double a = alphabet.value[pattern[static_cast<size_t>(i + in.taps - 1 - k)]];
            re += a * in.cir.re[k][i];
            im += a * in.cir.im[k][i];
        }
        const double dRe = re - in.received.re[i];
        const double dIm = im - in.received.im[i];
        total += dRe * dRe + dIm * dIm;
    }
    return total;
}

// The register exchange written out plainly: two tables of two words per
// state, the block-start step on the current table, the final words of the
// best state and the fixed-lag unpacking.
std::vector<int> literalViterbi(const DetectorInputs &in)
{
    const int S = in.refBit0.rows, half = S / 2, ndata = in.ndata, nb = (ndata + 31) / 32;
    std::vector<uint32_t> older[2] = {std::vector<uint32_t>(S), std::vector<uint32_t>(S)};
    std::vector<uint32_t> current[2] = {std::vector<uint32_t>(S), std::vector<uint32_t>(S)};
    std::vector<double> metric[2] = {std::vector<double>(S, 0.0), std::vector<double>(S, 0.0)};
    std::vector<int> reached[2] = {std::vector<int>(S, 1), std::vector<int>(S, 1)};
    std::vector<uint32_t> words(static_cast<size_t>(nb) + 2, 0);
    int cur = 0;
    for (int b = 0; b < nb; ++b) {
        words[b] = older[cur][0];
        for (int n = 0; n < S; ++n) {
            older[cur][n] = current[cur][n];
            current[cur][n] = 0;
        }
        for (int i = 32 * b; i < ndata && i < 32 * b + 32; ++i) {
            const int nxt = 1 - cur;
            std::fill(reached[nxt].begin(), reached[nxt].end(), -1);
            for (int bit = 0; bit < 2; ++bit) {
                if (in.mask.data[0][i] == 1 && in.mask.data[1][i] != bit) {
                    continue;
                }
                const ComplexMatrix &R = bit == 0 ? in.refBit0 : in.refBit1;
                for (int p = 0; p < half; ++p) {
                    const int n = 2 * p + bit;
                    const int pred[2] = {p, p + half};
                    double c[2] = {METRIC_INFINITY, METRIC_INFINITY};
                    for (int w = 0; w < 2; ++w) {
                        if (reached[cur][pred[w]] == 1) {
                            const double x = R.re[pred[w]][i] - in.received.re[i];
                            const double y = R.im[pred[w]][i] - in.received.im[i];
                            c[w] = metric[cur][pred[w]] + (x * x + y * y);
                        }
                    }
                    if (c[0] < METRIC_INFINITY || c[1] < METRIC_INFINITY) {
                        const int w = c[0] - c[1] > 0 ? 1 : 0;
                        reached[nxt][n] = 1;
                        metric[nxt][n] = c[w];
                        older[nxt][n] = older[cur][pred[w]];
                        current[nxt][n] = current[cur][pred[w]] | (static_cast<uint32_t>(bit) << (i - 32 * b));
                    }
                }
            }
            cur = nxt;
        }
    }
    int best = 0;
    double bestMetric = METRIC_INFINITY;
    for (int n = 0; n < S; ++n) {
        if (reached[cur][n] == 1 && metric[cur][n] < bestMetric) {
            best = n;
            bestMetric = metric[cur][n];
        }
    }
    words[nb] = older[cur][best];
    words[nb + 1] = current[cur][best];
    std::vector<int> bits(static_cast<size_t>(ndata));
    for (int i = 0; i < ndata; ++i) {
        const int block = i / 32;
        const uint32_t word = block <= nb - 2 ? words[block + 2] : words[nb + 1];
        bits[i] = static_cast<int>((word >> (i % 32)) & 1u);
    }
    return bits;
}

struct ReachedStates {
    std::vector<std::set<int32_t>> perSample;
    void branchMetric(int32_t, int32_t, int32_t, double) {}
    void decision(int32_t sample, int32_t state, double, double) { perSample[sample].insert(state); }
};

ReachedStates reachedStates(DetectorInputs &in)
{
    ReachedStates recorder;
    recorder.perSample.resize(static_cast<size_t>(in.ndata));
    int32_t best = -1;
    EXPECT_TRUE(runForwardPass(in.refBit0, in.refBit1, in.received, in.mask, in.bits, recorder, best));
    return recorder;
}

} // namespace

TEST(Viterbi, MatchesExhaustiveMaximumLikelihoodOnShortBlocks)
{
    std::mt19937 rng(2026);
    int checked = 0;
    for (int trial = 0; trial < 120; ++trial) {
        const int taps = 2 + trial % 3;
        const int ndata = 1 + trial % 12;
        const SymbolAlphabet alphabet = trial % 2 ? SymbolAlphabet{{-1.0, 1.0}} : SymbolAlphabet{{0.0, 1.0}};
        DetectorInputs in = randomInputs(rng, taps, ndata, 0.8, alphabet);
        const int total = ndata + taps - 1;
        double best = std::numeric_limits<double>::infinity(), second = best;
        std::vector<int> bestPattern;
        std::vector<int> pattern(static_cast<size_t>(total));
        for (uint32_t code = 0; code < (1u << total); ++code) {
            for (int k = 0; k < total; ++k) {
                pattern[k] = static_cast<int>((code >> k) & 1u);
            }
            const double m = patternMetric(in, pattern, alphabet);
            if (m < best) {
                second = best;
                best = m;
                bestPattern = pattern;
            } else if (m < second) {
                second = m;
            }
        }
        // Patterns that differ only before sample 0 share nothing observable;
        // compare only when the best decided bits are clearly unique.
        const std::vector<int> decided = decide(in);
        const std::vector<int> mlBits(bestPattern.begin() + (taps - 1), bestPattern.end());
        bool uniqueBits = true;
        for (uint32_t code = 0; code < (1u << total) && uniqueBits; ++code) {
            for (int k = 0; k < total; ++k) {
                pattern[k] = static_cast<int>((code >> k) & 1u);
            }
            if (std::vector<int>(pattern.begin() + (taps - 1), pattern.end()) != mlBits &&
                patternMetric(in, pattern, alphabet) <= best * (1 + 1e-12)) {
                uniqueBits = false;
            }
        }
        if (uniqueBits) {
            EXPECT_EQ(decided, mlBits) << "trial " << trial;
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
}

TEST(Viterbi, MatchesTheRegisterExchangeWrittenOut)
{
    // Random blocks of every size class, with and without tails, and with
    // integer data that produces exact ties.
    std::mt19937 rng(99);
    for (int trial = 0; trial < 160; ++trial) {
        const int taps = 2 + trial % 7;
        const int sizes[] = {1, 2, 31, 32, 33, 63, 64, 65, 100, 257};
        const int ndata = sizes[trial % 10];
        DetectorInputs in = randomInputs(rng, taps, ndata, trial % 3 == 0 ? 3.0 : 0.5, {{-1.0, 1.0}});
        if (trial % 4 == 1) {
            for (int i = 0; i < ndata; ++i) {
                in.received.re[i] = std::round(in.received.re[i]);
                in.received.im[i] = 0.0;
                for (int k = 0; k < taps; ++k) {
                    in.cir.re[k][i] = (k % 2) ? 1.0 : -1.0;
                    in.cir.im[k][i] = 0.0;
                }
            }
            computeReferences(in, {{-1.0, 1.0}});
        }
        if (trial % 2 == 0 && ndata >= 4) {
            std::vector<double> init, out;
            for (int k = 0; k < std::min(taps, ndata / 2); ++k) {
                init.push_back((rng() & 1u) ? 1.0 : -1.0);
                out.push_back((rng() & 1u) ? 1.0 : -1.0);
            }
            setTails(in, init, out);
        }
        EXPECT_EQ(decide(in), literalViterbi(in)) << "trial " << trial << " taps " << taps << " ndata " << ndata;
    }
}

TEST(Viterbi, EarlyBlocksComeFromStateZerosSurvivor)
{
    // Channel 1 + D with symbols -1/+1 and silence received: both alternating
    // sequences fit exactly and never merge. State 0 (last symbol -1) keeps
    // the one with bit 0 at odd samples; the known last bit 1 makes the other
    // one the best path. Blocks 0 and 1 come from state 0's survivor, blocks
    // 2 and 3 from the best final state.
    DetectorInputs in = allocateInputs(2, 100);
    for (int i = 0; i < 100; ++i) {
        in.cir.re[0][i] = 1.0;
        in.cir.re[1][i] = 1.0;
    }
    computeReferences(in, {{-1.0, 1.0}});
    setTails(in, {}, {1.0});
    const std::vector<int> bits = decide(in);
    for (int i = 0; i < 100; ++i) {
        const int stateZeroSurvivor = i % 2 == 0 ? 1 : 0;
        const int bestPath = 1 - stateZeroSurvivor;
        EXPECT_EQ(bits[i], i < 64 ? stateZeroSurvivor : bestPath) << i;
    }
    EXPECT_EQ(bits, literalViterbi(in));
}

TEST(Viterbi, KnownBitsRestrictTheReachedStates)
{
    std::mt19937 rng(5);
    DetectorInputs in = randomInputs(rng, 4, 12, 0.3);
    // Start tail of taps-1 = 3 bits (1, 0, 1), a known 1 at sample 6 via no
    // tail there: use the end tail for samples 9..11 = 1, 1, 0.
    setTails(in, {1.0, 0.0, 1.0}, {1.0, 1.0, 0.0});
    const ReachedStates reached = reachedStates(in);
    for (int n : reached.perSample[0]) {
        EXPECT_EQ(n & 1, 1);
    }
    // After the start tail only the state holding bits (1, 0, 1) is reached:
    // bit k is the tail bit of sample 2-k.
    EXPECT_EQ(reached.perSample[2], std::set<int32_t>({0b101}));
    for (int n : reached.perSample[9]) {
        EXPECT_EQ(n & 1, 1);
    }
    for (int n : reached.perSample[11]) {
        EXPECT_EQ(n & 1, 0);
    }
    EXPECT_EQ(reached.perSample[3].size(), 2u);
    const std::vector<int> bits = decide(in);
    EXPECT_EQ(std::vector<int>(bits.begin(), bits.begin() + 3), std::vector<int>({1, 0, 1}));
    EXPECT_EQ(std::vector<int>(bits.end() - 3, bits.end()), std::vector<int>({1, 1, 0}));
}

TEST(Viterbi, SingleSampleAndTies)
{
    // One free sample: the nearest transition wins. At 0.0 the outputs -0.75
    // (into state 2, bit 0) and 0.75 (into state 1, bit 1) are equally near,
    // and the lower-numbered state 1 wins.
    DetectorInputs in = allocateInputs(3, 1);
    in.cir.re[0][0] = 1.0;
    in.cir.re[1][0] = 0.25;
    computeReferences(in, {{-1.0, 1.0}});
    const struct {
        double r;
        int bit;
    } cases[] = {{1.3, 1}, {-0.8, 0}, {0.0, 1}};
    for (const auto &c : cases) {
        in.received.re[0] = c.r;
        EXPECT_EQ(decide(in)[0], c.bit) << c.r;
    }
    // With the oldest tap 0 at sample 0 both predecessors tie: the first one
    // (n >> 1) survives, which the candidates show as c1 == c2.
    struct TieRecorder {
        int ties = 0;
        void branchMetric(int32_t, int32_t, int32_t, double) {}
        void decision(int32_t, int32_t, double c1, double c2)
        {
            if (c1 == c2) {
                ++ties;
            }
        }
    } recorder;
    int32_t best = -1;
    in.received.re[0] = 0.3;
    ASSERT_TRUE(runForwardPass(in.refBit0, in.refBit1, in.received, in.mask, in.bits, recorder, best));
    EXPECT_EQ(recorder.ties, 4);
}

TEST(Viterbi, NoReachedStateFallsBackToStateZero)
{
    // A sample that is not a number leaves no state reached after it; the
    // best final state is then state 0 and every bit stays defined.
    std::mt19937 rng(3);
    for (int ndata : {1, 5, 40, 70}) {
        DetectorInputs in = randomInputs(rng, 3, ndata, 0.2);
        in.received.re[ndata - 1] = std::numeric_limits<double>::quiet_NaN();
        int32_t best = -1;
        NoRecorder none;
        ASSERT_TRUE(runForwardPass(in.refBit0, in.refBit1, in.received, in.mask, in.bits, none, best));
        EXPECT_EQ(best, 0);
        const std::vector<int> bits = decide(in);
        for (int b : bits) {
            EXPECT_TRUE(b == 0 || b == 1);
        }
        EXPECT_EQ(bits, literalViterbi(in));
        if (ndata == 1) {
            EXPECT_EQ(bits[0], 0);
        }
    }
}

TEST(Viterbi, ReportsMissingWorkingStorage)
{
    std::mt19937 rng(8);
    DetectorInputs in = randomInputs(rng, 3, 50, 0.2);
    // Count the allocations of a full run, then make each of them fail in turn.
    fakeFailAllocation(0);
    ASSERT_TRUE(detectViterbi(in.refBit0, in.refBit1, in.received, in.bits, in.mask, environmentKernel()));
    const long allocations = fakeAllocationCount();
    ASSERT_GT(allocations, 0);
    for (long k = 1; k <= allocations; ++k) {
        fakeFailAllocation(k);
        EXPECT_FALSE(detectViterbi(in.refBit0, in.refBit1, in.received, in.bits, in.mask, environmentKernel())) << k;
    }
    fakeFailAllocation(allocations + 1);
    EXPECT_TRUE(detectViterbi(in.refBit0, in.refBit1, in.received, in.bits, in.mask, environmentKernel()));
    fakeFailAllocation(0);
}

// Every path of short blocks, tails, ties and all: the decided bits are the
// preferred path into the best final state (the smallest metric; between
// equal metrics the path through the lower predecessor at the latest
// transition where they part). Integer data make exact ties common.
TEST(Viterbi, DecidesThePreferredPathOfEveryShortBlock)
{
    const DrawnValues styles[] = {DrawnValues::INTEGER, DrawnValues::DYADIC, DrawnValues::GAUSSIAN};
    const TailValues kinds[] = {TailValues::SENT, TailValues::RANDOM, TailValues::ZEROS};
    std::mt19937 rng(8080);
    long withTies = 0;
    for (int32_t trial = 0; trial < 240; ++trial) {
        InputRecipe recipe;
        recipe.taps = 2 + trial % 5;
        const int32_t longest = recipe.taps <= 3 ? 12 : recipe.taps <= 5 ? 9 : 7;
        recipe.ndata = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(longest));
        if (trial % 4 != 0) {
            const int32_t tail = std::min(recipe.taps + 1, recipe.ndata);
            recipe.ninit = static_cast<int32_t>(rng() % static_cast<uint32_t>(tail + 1));
            recipe.nout = static_cast<int32_t>(rng() % static_cast<uint32_t>(tail + 1));
            recipe.tails = kinds[(trial / 4) % 3];
        }
        recipe.values = styles[trial % 3];
        recipe.alphabet = rng() % 2 == 0 ? SymbolAlphabet{{-1.0, 1.0}} : SymbolAlphabet{{0.0, 1.0}};
        recipe.timeVariant = trial % 5 == 2;
        recipe.seed = static_cast<uint32_t>(trial) + 9000u;
        SCOPED_TRACE(describe(recipe));
        DetectorInputs in = buildInputs(recipe);
        const path_enumeration::Survivors paths = path_enumeration::enumerateSurvivors(in);
        ASSERT_GE(path_enumeration::bestFinalState(paths), 0);
        EXPECT_EQ(decide(in), path_enumeration::decidedBits(paths));
        // Count blocks where another path has the best path's metric.
        const int32_t states = 1 << (recipe.taps - 1);
        const double bestMetric = paths.metric(recipe.ndata, path_enumeration::bestFinalState(paths));
        for (int32_t n = 0; n < states; ++n) {
            if (n != path_enumeration::bestFinalState(paths) && paths.reached(recipe.ndata, n) &&
                paths.metric(recipe.ndata, n) == bestMetric) {
                ++withTies;
                break;
            }
        }
    }
    EXPECT_GT(withTies, 0);
}

// Long blocks: the bits of block m up to the third-last come from state 0's
// survivor after the last sample of block m+1, the last two blocks from the
// best final state's survivor. The survivors are traced back here through
// the signs of the metric differences that the rules give (above 0: the
// survivor came from the second predecessor), not through the detector's
// registers.
//
// Where state 0 cannot be reached after the last sample of block m+1 (a
// known bit excludes it), the word read is what state 0's register last
// held: the survivor tables alternate, so that register was last written
// after the latest odd sample i at which state 0 is reached, and the block
// starts since then shifted it. Stated as bits: sample j of block m is bit
// j of state 0's survivor after sample i when j <= i, and 0 after i (or
// everywhere when state 0 was never reached at an odd sample). Long start
// tails of random bits make such samples common.
TEST(Viterbi, EarlyBlocksAreStateZerosSurvivorTracedBack)
{
    std::mt19937 rng(6502);
    long lagged = 0;
    long stale = 0;
    for (int32_t trial = 0; trial < 90; ++trial) {
        InputRecipe recipe;
        recipe.taps = 2 + trial % 7;
        recipe.ndata = 1 + static_cast<int32_t>(rng() % 260);
        if (trial % 2 == 0) {
            const int32_t tail = std::min(recipe.taps + 1, recipe.ndata);
            recipe.ninit = static_cast<int32_t>(rng() % static_cast<uint32_t>(tail + 1));
            recipe.nout = static_cast<int32_t>(rng() % static_cast<uint32_t>(tail + 1));
            recipe.tails = TailValues::RANDOM;
        } else if (trial % 3 == 1) {
            recipe.ninit = static_cast<int32_t>(rng() % static_cast<uint32_t>(recipe.ndata + 1));
            recipe.tails = TailValues::RANDOM;
        }
        recipe.values = trial % 3 == 0 ? DrawnValues::INTEGER : DrawnValues::GAUSSIAN;
        recipe.noise = 1.5;
        recipe.alphabet = rng() % 2 == 0 ? SymbolAlphabet{{-1.0, 1.0}} : SymbolAlphabet{{0.0, 1.0}};
        recipe.seed = static_cast<uint32_t>(trial) + 640u;
        SCOPED_TRACE(describe(recipe));
        DetectorInputs in = buildInputs(recipe);
        const int32_t states = 1 << (recipe.taps - 1);
        const int32_t half = states / 2;
        const int32_t ndata = recipe.ndata;
        OwnedRealMatrix differences;
        ASSERT_TRUE(createRealMatrix(states, ndata, differences));
        const int32_t best = metricDifferencesByDefinition(in, differences);
        // The survivor of state `from` after sample `last`, traced back.
        auto traceBack = [&](int32_t from, int32_t last) {
            std::vector<int> bits(static_cast<size_t>(last) + 1);
            int32_t s = from;
            for (int32_t j = last; j >= 0; --j) {
                bits[static_cast<size_t>(j)] = s & 1;
                s = differences.data[s][j] > 0 ? (s >> 1) + half : s >> 1;
            }
            return bits;
        };
        // State 0 is reached after sample i when the mask lets its bits be 0
        // at the samples they stand for.
        auto stateZeroReached = [&](int32_t i) {
            for (int32_t k = 0; k < recipe.taps - 1 && i - k >= 0; ++k) {
                if (in.mask.data[MASK_STATUS_ROW][i - k] == SYMBOL_KNOWN && in.mask.data[MASK_BIT_ROW][i - k] == 1) {
                    return false;
                }
            }
            return true;
        };
        const std::vector<int> decided = decide(in);
        const int32_t nb = (ndata + 31) / 32;
        const std::vector<int> fromBest = traceBack(best, ndata - 1);
        for (int32_t m = 0; m < nb; ++m) {
            const int32_t first = 32 * m;
            const int32_t end = std::min(ndata, first + 32);
            std::vector<int> expected;
            if (m <= nb - 3) {
                int32_t last = 32 * (m + 2) - 1;
                while (last >= 0 && !stateZeroReached(last)) {
                    last -= 2;
                }
                expected.assign(static_cast<size_t>(end), 0);
                if (last >= 0) {
                    const std::vector<int> survivor = traceBack(0, last);
                    std::copy(survivor.begin(), survivor.end() - std::max(0, last + 1 - end), expected.begin());
                }
                ++lagged;
                stale += last == 32 * (m + 2) - 1 ? 0 : 1;
            } else {
                expected = fromBest;
            }
            for (int32_t i = first; i < end; ++i) {
                EXPECT_EQ(decided[static_cast<size_t>(i)], expected[static_cast<size_t>(i)]) << "sample " << i;
            }
        }
    }
    EXPECT_GT(lagged, 0);
    EXPECT_GT(stale, 0);
}
