#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "channel/reference_outputs.h"
#include "containers/containers.h"
#include "detectors/max_log_map.h"
#include "detectors/trellis.h"
#include "detectors/viterbi.h"
#include "detector_inputs.h"
#include "kernel_variants.h"
#include "mex.h"
#include "path_enumeration.h"
#include "kernel_variants.h"

using namespace qarsim;

namespace {

bool runDetector(DetectorInputs &in)
{
    return detectMaxLogMap(in.refBit0, in.refBit1, in.received, in.bits, in.mask, in.ninit, in.nout, in.soft,
                           environmentKernel());
}

std::vector<int32_t> viterbiBits(const DetectorInputs &in)
{
    OwnedIntVector bits;
    std::vector<int32_t> result;
    if (createIntVector(in.ndata, bits) && detectViterbi(in.refBit0, in.refBit1, in.received, bits, in.mask,
                                                         environmentKernel())) {
        result.assign(bits.data, bits.data + bits.count);
    }
    return result;
}

std::vector<int32_t> bitsOf(const DetectorInputs &in)
{
    return std::vector<int32_t>(in.bits.data, in.bits.data + in.bits.count);
}

// The bit is the index: value[0] is the symbol sent for bit 0, value[1] the one for bit 1.
const SymbolAlphabet UNIPOLAR = {{0.0, 1.0}};
const SymbolAlphabet BIPOLAR = {{-1.0, 1.0}};

// Brute-force soft values of a block without tails: every bit pattern, the
// taps-1 bits before sample 0 included, with its own noiseless outputs formed
// from the CIR by convolution. A pattern's metric at sample t is the sum of
// its branch metrics of transitions 0 to ndata-2, added in the order the
// recursions add them: (prefix from the left + metric of t) + suffix from the
// right. Floating-point addition is monotone, so the minima agree exactly with
// the min-sum recursions and the comparison can be exact.
std::vector<double> bruteForceSoftValues(const DetectorInputs &block)
{
    // Number of earlier bits that still reach into a sample, and so the number of bits in a
    // trellis state.
    const int32_t older = block.taps - 1;
    const int32_t transitions = block.ndata - 1;
    // Starting at METRIC_INFINITY lets the first smaller total replace it. The entry for the last
    // sample is never updated, as no transition counted here belongs to it.
    std::vector<double> best0(static_cast<size_t>(block.ndata), METRIC_INFINITY);
    std::vector<double> best1(static_cast<size_t>(block.ndata), METRIC_INFINITY);
    // A block of one sample has no transition to score, and the caller's loop over the soft values
    // then runs zero times.
    if (transitions < 1) {
        return {};
    }
    // The work doubles with each bit. The largest block tested, 4 taps and 12 samples, gives 3 +
    // 11 = 14 bits or 16384 patterns; the 32-bit shift below needs length under 32.
    const int32_t length = older + transitions; // bits x[-older] .. x[ndata-2]
    std::vector<int32_t> x(static_cast<size_t>(length));
    std::vector<double> d(static_cast<size_t>(transitions));
    std::vector<double> prefix(static_cast<size_t>(transitions) + 1);
    std::vector<double> suffix(static_cast<size_t>(transitions) + 1);
    for (uint32_t pattern = 0; pattern < (1u << length); ++pattern) {
        for (int32_t k = 0; k < length; ++k) {
            // Bit k of the pattern is sample k - older. With 3 taps, pattern 6 (binary 0110) gives
            // samples -2, -1, 0, 1 the bits 0, 1, 1, 0.
            x[static_cast<size_t>(k)] = static_cast<int32_t>((pattern >> k) & 1u);
        }
        auto bitAt = [&](int32_t sample) { return x[static_cast<size_t>(sample + older)]; };
        for (int32_t t = 0; t < transitions; ++t) {
            double sumRe = 0.0;
            double sumIm = 0.0;
            // The older taps are summed first and the newest symbol's product is added last.
            // Another order could round differently, and the results are compared exactly.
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
        // Summed from the right, as a backward recursion does; taking the grand total minus the
        // prefix would round differently.
        suffix[static_cast<size_t>(transitions)] = 0.0;
        for (int32_t t = transitions - 1; t >= 0; --t) {
            suffix[static_cast<size_t>(t)] = d[static_cast<size_t>(t)] + suffix[static_cast<size_t>(t) + 1];
        }
        for (int32_t t = 0; t < transitions; ++t) {
            // For one pattern this is the same path sum at every t, apart from rounding. With d =
            // 1, 2, 4 and t = 1 it is (1 + 2) + 4 = 7.
            const double total =
                (prefix[static_cast<size_t>(t)] + d[static_cast<size_t>(t)]) + suffix[static_cast<size_t>(t) + 1];
            // A pattern competes only under the bit it carries at sample t, so after all patterns
            // each array holds the best path for its bit value.
            std::vector<double> &best = bitAt(t) == 0 ? best0 : best1;
            best[static_cast<size_t>(t)] = std::min(best[static_cast<size_t>(t)], total);
        }
    }
    std::vector<double> soft(static_cast<size_t>(transitions));
    for (int32_t t = 0; t < transitions; ++t) {
        // The soft value is the size of the gap only; which bit won is not in it and is checked
        // through the hard bits.
        const double m0 = best0[static_cast<size_t>(t)];
        const double m1 = best1[static_cast<size_t>(t)];
        soft[static_cast<size_t>(t)] = m0 > m1 ? m0 - m1 : m1 - m0;
    }
    return soft;
}

// Sweeps 3 tap counts, 6 lengths and 2 alphabets, 36 blocks without explicitly set tails, each
// with its own seed and a time-variant channel.
TEST(MaxLogMap, SoftValuesAreTheBestPathDifferencesOfShortBlocks)
{
    uint32_t seed = 20240611;
    const int32_t lengths[] = {1, 2, 3, 5, 8, 12};
    for (int32_t taps = 2; taps <= 4; ++taps) {
        for (int32_t ndata : lengths) {
            for (SymbolAlphabet alphabet : {UNIPOLAR, BIPOLAR}) {
                InputRecipe recipe;
                recipe.taps = taps;
                recipe.ndata = ndata;
                recipe.alphabet = alphabet;
                recipe.values = DrawnValues::UNIFORM;
                recipe.timeVariant = true;
                recipe.seed = ++seed;
                SCOPED_TRACE(describe(recipe));
                DetectorInputs block = buildInputs(recipe);
                // Soft values are magnitudes, so a negative fill cannot be mistaken for a computed
                // one. It shows that the last entry was not written.
                const double untouched = -7.0;
                fillRealVector(block.soft, untouched);
                fakeClearOutput();
                ASSERT_TRUE(runDetector(block));
                // This test does not look at the dump, so it is discarded before the next block.
                fakeClearOutput();
                const std::vector<double> expected = bruteForceSoftValues(block);
                for (int32_t t = 0; t + 1 < ndata; ++t) {
                    EXPECT_EQ(block.soft.data[t], expected[static_cast<size_t>(t)]) << "sample " << t;
                }
                // With ndata 1 this and the bit comparison are the only checks left, since the
                // loop above has no samples.
                EXPECT_EQ(block.soft.data[ndata - 1], untouched);
                EXPECT_EQ(bitsOf(block), viterbiBits(block));
            }
        }
    }
}

using path_enumeration::MapExpectation;

// The detector against an expectation: soft values of samples 0 .. ndata-2
// exactly, the last one untouched, the dump exactly (the four matrices as
// the expectation has them, in the print format), the bits as the
// hard-decision detector decides them.
void expectMatches(const DetectorInputs &in, const MapExpectation &expected, const std::string &dump,
                   double untouched)
{
    // Protects the indexing below. A failed ASSERT leaves only this helper, so the calling test
    // carries on. For ndata 1 both sides are 0.
    ASSERT_EQ(expected.soft.size(), static_cast<size_t>(in.ndata - 1));
    for (int32_t t = 0; t + 1 < in.ndata; ++t) {
        EXPECT_EQ(in.soft.data[t], expected.soft[static_cast<size_t>(t)]) << "sample " << t;
    }
    EXPECT_EQ(in.soft.data[in.ndata - 1], untouched);
    const std::string expectedText = path_enumeration::expectedDump(expected);
    // Reports the offset of the first difference instead of both texts. The four-iterator form of
    // mismatch stops at the shorter end, so a truncated dump gives its own length as the offset.
    EXPECT_TRUE(dump == expectedText) << "the dump differs from the four matrices expected; first difference at "
                                      << std::mismatch(dump.begin(), dump.end(), expectedText.begin(),
                                                       expectedText.end())
                                                 .first -
                                             dump.begin();
    EXPECT_EQ(bitsOf(in), viterbiBits(in));
}

// Runs the detector on a block and holds it against every path of the
// block: soft values, dump and, from the paths too, the decided bits.
void expectMatchesEveryPath(DetectorInputs &in)
{
    // Negative for the same reason as any fill here: a magnitude can never equal it.
    const double untouched = -3.5;
    fillRealVector(in.soft, untouched);
    fakeClearOutput();
    ASSERT_TRUE(runDetector(in));
    // Taken straight after the run, before expectMatches starts the Viterbi detector.
    const std::string dump = fakeTakeOutput();
    expectMatches(in, path_enumeration::enumerateMaxLogMap(in), dump, untouched);
    const path_enumeration::Survivors survivors = path_enumeration::enumerateSurvivors(in);
    // A negative index means there is no final state to trace back from; the bits are then held
    // only against the Viterbi detector.
    if (path_enumeration::bestFinalState(survivors) >= 0) {
        EXPECT_EQ(bitsOf(in), path_enumeration::decidedBits(survivors));
    }
}

// Short blocks with tails of every length up to taps+1 (so that the
// reduction to taps-2 is crossed), tail values of every kind, both
// alphabets, and blocks no longer than their tails.
TEST(MaxLogMap, MatchesEveryPathOfShortBlocksWithTails)
{
    // The order of the rng() calls is part of the test data: adding, removing or moving a draw
    // changes every later block.
    std::mt19937 rng(77031);
    const TailValues kinds[] = {TailValues::SENT, TailValues::ZEROS, TailValues::RANDOM};
    for (int32_t round = 0; round < 150; ++round) {
        InputRecipe recipe;
        recipe.taps = 2 + round % 5;
        // Longer channels get shorter blocks to keep the enumeration affordable: taps - 1 + ndata
        // is at most 14 here.
        const int32_t longest = recipe.taps <= 3 ? 12 : recipe.taps == 4 ? 10 : recipe.taps == 5 ? 8 : 6;
        recipe.ndata = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(longest));
        // Both tails are drawn from 0 to this length inclusive and independently of each other, so
        // together they can overlap within the block.
        const int32_t tail = std::min(recipe.taps + 1, recipe.ndata);
        recipe.ninit = static_cast<int32_t>(rng() % static_cast<uint32_t>(tail + 1));
        recipe.nout = static_cast<int32_t>(rng() % static_cast<uint32_t>(tail + 1));
        recipe.tails = kinds[round % 3];
        recipe.alphabet = (rng() & 1u) ? BIPOLAR : UNIPOLAR;
        // The tap count also comes from round % 5, so blocks with 2 taps get DYADIC values and
        // those with 3 to 6 taps GAUSSIAN ones.
        recipe.values = round % 5 == 0 ? DrawnValues::DYADIC : DrawnValues::GAUSSIAN;
        recipe.timeVariant = round % 2 == 1;
        recipe.seed = static_cast<uint32_t>(round) + 1000u;
        SCOPED_TRACE(describe(recipe));
        DetectorInputs in = buildInputs(recipe);
        expectMatchesEveryPath(in);
    }
}

// The block without the dump (the route campaigns take) under every kernel
// variant the CPU runs, against an expectation: the bits as the hard
// decisions, the soft values of samples 0 .. ndata-2 exactly, the last one
// 0.0 as the caller left it.
void expectBlockedRoutesMatch(const DetectorInputs &in, const MapExpectation &expected,
                              const std::vector<int32_t> &decided)
{
    const ReferenceSource source = tableReferences(in.refBit0, in.refBit1);
    for (KernelVariant variant : supportedVariants()) {
        SCOPED_TRACE(variantName(variant));
        std::vector<int32_t> bits(static_cast<size_t>(in.ndata), -1);
        std::vector<double> soft(static_cast<size_t>(in.ndata), 0.0);
        fakeClearOutput();
        ASSERT_TRUE(detectMaxLogMap(source, in.received, IntVector{in.ndata, bits.data()}, in.mask, in.ninit, in.nout,
                                    RealVector{in.ndata, soft.data()}, variant, false));
        EXPECT_EQ(fakeTakeOutput(), "");
        EXPECT_EQ(bits, decided);
        for (int32_t t = 0; t + 1 < in.ndata; ++t) {
            EXPECT_EQ(soft[static_cast<size_t>(t)], expected.soft[static_cast<size_t>(t)]) << "sample " << t;
        }
        EXPECT_EQ(soft[static_cast<size_t>(in.ndata) - 1], 0.0);
    }
}

// End tails of every length from 1 to taps+1 (past the taps-1 samples that
// fix the state) and of every kind of values, with and without a start
// tail, both alphabets: the end tail acts only through the mask, so every
// path it allows counts with its received samples, and the soft values are
// the best-path differences over those paths. The data samples between the
// tails keep finite values; the end tail's samples but the last are pinned
// at 1e300. The dump, and the blocked route of every kernel variant.
TEST(MaxLogMap, EndTailsOfEveryLengthAndValueCountThroughTheMask)
{
    const TailValues kinds[] = {TailValues::SENT, TailValues::ZEROS, TailValues::RANDOM};
    uint32_t seed = 90210;
    for (int32_t taps = 2; taps <= 6; ++taps) {
        for (int32_t nout = 1; nout <= taps + 1; ++nout) {
            for (int32_t ninit : {0, taps - 1}) {
                for (TailValues kind : kinds) {
                    InputRecipe recipe;
                    recipe.taps = taps;
                    // Room for some data samples between the tails; at most
                    // 16 bits of path to enumerate.
                    recipe.ndata = std::min(ninit + nout + 4, 17 - (taps - 1));
                    recipe.ninit = ninit;
                    recipe.nout = nout;
                    recipe.tails = kind;
                    recipe.alphabet = (seed & 1u) != 0 ? BIPOLAR : UNIPOLAR;
                    recipe.values = DrawnValues::GAUSSIAN;
                    recipe.timeVariant = (seed & 2u) != 0;
                    recipe.seed = ++seed;
                    SCOPED_TRACE(describe(recipe));
                    DetectorInputs in = buildInputs(recipe);
                    expectMatchesEveryPath(in);
                    const MapExpectation expected = path_enumeration::enumerateMaxLogMap(in);
                    const int32_t endKnown = in.ndata - nout;
                    for (int32_t t = 0; t + 1 < in.ndata; ++t) {
                        const double value = expected.soft[static_cast<size_t>(t)];
                        if (t >= endKnown) {
                            EXPECT_EQ(value, METRIC_INFINITY) << "end-tail sample " << t;
                        } else if (t >= ninit) {
                            EXPECT_LT(value, 1e10) << "data sample " << t;
                        }
                    }
                    expectBlockedRoutesMatch(in, expected, viterbiBits(in));
                }
            }
        }
    }
}

// Bursts as a campaign sends them (148 samples, 3 known symbols at each
// end, 5 taps, BPSK, a fixed channel, Eb/N0 4 dB, Gaussian noise from a
// fixed seed), decoded without the dump under the variant QARSIM_KERNEL
// asks for. No data sample may come out certain (1e300), and the LLRs of
// the data samples just before the end tail must be calibrated: per bin of
// |LLR| (soft / N0), the errors observed against those predicted, the sum
// of 1 / (1 + exp(|LLR|)). Max-Log LLRs are somewhat overconfident (the
// best path stands for the sum over paths), and one burst's errors come in
// bunches, so a bin passes when its observed errors are within a factor of
// 2.5 of the predicted, with a Poisson margin of four standard deviations
// of the larger count; bins that predict under one error may observe at
// most 8.
TEST(MaxLogMapStatistics, LlrsBeforeTheEndTailAreCalibrated)
{
    const int32_t taps = 5;
    const int32_t ndata = 148;
    const int32_t known = 3;
    const int32_t bursts = 2000;
    const double hRe[taps] = {0.74, 0.50, 0.33, 0.20, 0.10};
    const double hIm[taps] = {0.10, -0.20, 0.15, 0.0, -0.05};
    double eb = 0.0;
    for (int32_t k = 0; k < taps; ++k) {
        eb += hRe[k] * hRe[k] + hIm[k] * hIm[k];
    }
    const double n0 = eb / std::pow(10.0, 0.4);
    const double sigma = std::sqrt(n0 / 2.0);
    const SymbolAlphabet alphabet = BIPOLAR;
    const std::vector<double> edges = {0.0, 0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 5.0, 6.0, 8.0, 10.0, INFINITY};
    const size_t bins = edges.size() - 1;
    std::vector<long> count(bins, 0);
    std::vector<long> errors(bins, 0);
    std::vector<double> predicted(bins, 0.0);
    long certainDataSamples = 0;
    std::mt19937 rng(148031);
    std::normal_distribution<double> noise(0.0, sigma);
    DetectorInputs in = allocateInputs(taps, ndata);
    for (int32_t i = 0; i < ndata; ++i) {
        for (int32_t k = 0; k < taps; ++k) {
            in.cir.re[k][i] = hRe[k];
            in.cir.im[k][i] = hIm[k];
        }
    }
    computeReferences(in, alphabet);
    std::vector<int> bits(static_cast<size_t>(ndata + taps - 1));
    for (int32_t burst = 0; burst < bursts; ++burst) {
        for (int &b : bits) {
            b = static_cast<int>(rng() & 1u);
        }
        for (int32_t i = 0; i < ndata; ++i) {
            double re = 0.0;
            double im = 0.0;
            for (int32_t k = 0; k < taps; ++k) {
                const double symbol = alphabet.value[bits[static_cast<size_t>(i + taps - 1 - k)]];
                re += symbol * hRe[k];
                im += symbol * hIm[k];
            }
            in.received.re[i] = re + noise(rng);
            in.received.im[i] = im + noise(rng);
        }
        std::vector<double> init(known);
        std::vector<double> out(known);
        for (int32_t i = 0; i < known; ++i) {
            init[static_cast<size_t>(i)] = alphabet.value[bits[static_cast<size_t>(taps - 1 + i)]];
            out[static_cast<size_t>(i)] = alphabet.value[bits[static_cast<size_t>(taps - 1 + ndata - known + i)]];
        }
        setTails(in, init, out);
        ASSERT_TRUE(detectMaxLogMap(in.refBit0, in.refBit1, in.received, in.bits, in.mask, known, known, in.soft,
                                    environmentKernel(), false));
        for (int32_t t = known; t < ndata - known; ++t) {
            certainDataSamples += in.soft.data[t] >= METRIC_INFINITY ? 1 : 0;
        }
        // The data samples within the channel's memory of the end tail.
        for (int32_t t = ndata - known - taps; t < ndata - known; ++t) {
            const double magnitude = in.soft.data[t] / n0;
            const bool wrong = in.bits.data[t] != bits[static_cast<size_t>(t + taps - 1)];
            for (size_t b = 0; b < bins; ++b) {
                if (magnitude >= edges[b] && magnitude < edges[b + 1]) {
                    ++count[b];
                    errors[b] += wrong ? 1 : 0;
                    predicted[b] += 1.0 / (1.0 + std::exp(magnitude));
                }
            }
        }
    }
    EXPECT_EQ(certainDataSamples, 0);
    const double factor = 2.5;
    for (size_t b = 0; b < bins; ++b) {
        const double observed = static_cast<double>(errors[b]);
        const double p = predicted[b];
        SCOPED_TRACE("|LLR| from " + std::to_string(edges[b]) + ": " + std::to_string(count[b]) + " samples, " +
                     std::to_string(errors[b]) + " errors, " + std::to_string(p) + " predicted");
        if (p < 1.0) {
            EXPECT_LE(observed, 8.0);
            continue;
        }
        EXPECT_LE(observed, factor * p + 4.0 * std::sqrt(factor * p));
        EXPECT_GE(observed, p / factor - 4.0 * std::sqrt(p));
    }
}

TEST(MaxLogMap, BlocksNoLongerThanTheirTailsStayInsideTheMatrices)
{
    // Tails as long as the block that the reduction leaves whole, so the end
    // conditions would reach before column 0; the sanitizer build checks the
    // accesses, the paths the values.
    struct Case {
        int32_t taps;
        int32_t ndata;
        int32_t ninit;
        int32_t nout;
    };
    // In {5, 3, 0, 3} the out tail of 3 equals taps - 2 and is not cut. Its end conditions fall on
    // columns 1, 0 and -1, and the last of these does not exist. In {2, 1, 1, 1} taps - 2 is 0, so
    // neither tail leaves a condition.
    const Case cases[] = {{5, 3, 0, 3}, {6, 4, 4, 4}, {3, 1, 1, 1}, {4, 2, 2, 2}, {2, 1, 1, 1}, {6, 1, 0, 1},
                          {5, 3, 3, 0}, {6, 4, 4, 1}, {4, 3, 0, 2}};
    uint32_t seed = 5;
    for (const Case &c : cases) {
        InputRecipe recipe;
        recipe.taps = c.taps;
        recipe.ndata = c.ndata;
        recipe.ninit = c.ninit;
        recipe.nout = c.nout;
        recipe.tails = TailValues::ZEROS;
        recipe.values = DrawnValues::UNIFORM;
        recipe.timeVariant = true;
        recipe.seed = ++seed;
        SCOPED_TRACE(describe(recipe));
        DetectorInputs in = buildInputs(recipe);
        expectMatchesEveryPath(in);
    }
}

// The min-sum recursions written out over the branch metrics of the per-path
// rules (path_enumeration::mapBranchMetric), for blocks too long to
// enumerate. On short blocks the enumeration confirms this statement (see
// below), so it holds the detector to the same meaning on long ones.
MapExpectation recurseMaxLogMap(const DetectorInputs &in)
{
    // A state holds the last taps - 1 bits with the newest lowest, so bit b leads from state p to
    // (2p + b) % S. With S = 4, state 3 and bit 0 lead to state 2.
    const int32_t S = 1 << (in.taps - 1);
    const int32_t N = in.ndata;
    MapExpectation e;
    for (int b = 0; b < 2; ++b) {
        e.branch[b].assign(static_cast<size_t>(S), std::vector<double>(static_cast<size_t>(N)));
        for (int32_t p = 0; p < S; ++p) {
            for (int32_t t = 0; t < N; ++t) {
                e.branch[b][static_cast<size_t>(p)][static_cast<size_t>(t)] = path_enumeration::mapBranchMetric(
                    in, path_enumeration::windowOf(p, b, in.taps - 1), t, in.taps - 1 - t);
            }
        }
    }
    auto &bm = e.branch;
    // Column 0 of the forward matrix and the last column of the backward one stay 0.0, so neither
    // recursion favours a state. Known starts and ends act only through the branch metrics.
    e.forward.assign(static_cast<size_t>(S), std::vector<double>(static_cast<size_t>(N), 0.0));
    e.backward.assign(static_cast<size_t>(S), std::vector<double>(static_cast<size_t>(N), 0.0));
    auto &F = e.forward;
    auto &B = e.backward;
    // Into state n at t+1 from every state p whose successor with bit n&1 is n.
    for (int32_t t = 0; t + 1 < N; ++t) {
        for (int32_t n = 0; n < S; ++n) {
            double best = 0.0;
            bool first = true;
            for (int32_t p = 0; p < S; ++p) {
                // Exactly two states pass: n / 2 and n / 2 + S / 2. For S = 4 and n = 1 these are
                // 0 and 2.
                if ((2 * p + (n & 1)) % S == n) {
                    const double v = F[p][t] + bm[n & 1][p][t];
                    // The flag takes the first candidate whatever its size. Starting from
                    // METRIC_INFINITY would cap sums of several excluded transitions, which can
                    // exceed it, and the dumped matrix would change.
                    best = first || v < best ? v : best;
                    first = false;
                }
            }
            F[n][t + 1] = best;
        }
    }
    // Starts at N - 2 because column N - 1 is the all-zero end. The branch metrics of column N - 1
    // therefore enter neither recursion nor any soft value and appear only in the dump.
    for (int32_t t = N - 2; t >= 0; --t) {
        for (int32_t p = 0; p < S; ++p) {
            const double v0 = bm[0][p][t] + B[(2 * p) % S][t + 1];
            const double v1 = bm[1][p][t] + B[(2 * p + 1) % S][t + 1];
            B[p][t] = v1 < v0 ? v1 : v0;
        }
    }
    for (int32_t t = 0; t + 1 < N; ++t) {
        // Here the minimum is capped, unlike in the forward recursion. If every path for both bits
        // is excluded, both stay at METRIC_INFINITY and the soft value is 0.0.
        double m[2] = {METRIC_INFINITY, METRIC_INFINITY};
        for (int b = 0; b < 2; ++b) {
            for (int32_t p = 0; p < S; ++p) {
                // The brackets match the order used in bruteForceSoftValues; regrouping could
                // change the last digit and break the exact comparison.
                const double v = (F[p][t] + bm[b][p][t]) + B[(2 * p + b) % S][t + 1];
                m[b] = v < m[b] ? v : m[b];
            }
        }
        e.soft.push_back(m[0] > m[1] ? m[0] - m[1] : m[1] - m[0]);
    }
    return e;
}

// Links the two references: where both are affordable they must agree on matrices and soft values
// to the last bit, which is what allows the recursions to stand alone on long blocks.
TEST(MaxLogMap, RecursionsOverTheStatedBranchMetricsAgreeWithEveryPath)
{
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        InputRecipe recipe;
        // All sizes follow from the seed. Seed 7 gives 5 taps, 8 samples, an init tail of 7 % 4 =
        // 3 and an out tail of (7 / 4) % 4 = 1.
        recipe.taps = 2 + static_cast<int32_t>(seed % 4);
        recipe.ndata = 1 + static_cast<int32_t>(seed % 8);
        recipe.ninit = static_cast<int32_t>(seed % 4);
        recipe.nout = static_cast<int32_t>((seed / 4) % 4);
        recipe.ninit = std::min(recipe.ninit, recipe.ndata);
        // The out tail always leaves at least one sample free, so a block of one sample has none.
        recipe.nout = std::min(recipe.nout, recipe.ndata - 1);
        recipe.tails = TailValues::RANDOM;
        recipe.seed = seed;
        SCOPED_TRACE(describe(recipe));
        DetectorInputs in = buildInputs(recipe);
        const MapExpectation paths = path_enumeration::enumerateMaxLogMap(in);
        const MapExpectation recursions = recurseMaxLogMap(in);
        EXPECT_EQ(path_enumeration::expectedDump(paths), path_enumeration::expectedDump(recursions));
        EXPECT_EQ(paths.soft, recursions.soft);
    }
}

// Long blocks (several words of decisions, many runs of gathered reference
// outputs) with tails.
TEST(MaxLogMap, AgreesWithTheRecursionsOnLongBlocksWithTails)
{
    std::mt19937 rng(4711);
    for (int32_t round = 0; round < 30; ++round) {
        InputRecipe recipe;
        // Runs through 2 to 7 taps; with up to 90 samples the paths are far too many to enumerate.
        recipe.taps = 2 + round % 6;
        recipe.ndata = 1 + static_cast<int32_t>(rng() % 90);
        const int32_t tail = std::min(recipe.taps + 1, recipe.ndata);
        recipe.ninit = static_cast<int32_t>(rng() % static_cast<uint32_t>(tail + 1));
        recipe.nout = static_cast<int32_t>(rng() % static_cast<uint32_t>(tail + 1));
        recipe.tails = round % 2 == 0 ? TailValues::SENT : TailValues::RANDOM;
        recipe.alphabet = (rng() & 1u) ? BIPOLAR : UNIPOLAR;
        recipe.timeVariant = round % 3 == 0;
        recipe.seed = static_cast<uint32_t>(round) + 77u;
        SCOPED_TRACE(describe(recipe));
        DetectorInputs in = buildInputs(recipe);
        // The soft vector is not filled in this test, so the check of the last entry relies on
        // buildInputs handing it over as 0.0.
        const double untouched = 0.0;
        fakeClearOutput();
        ASSERT_TRUE(runDetector(in));
        const std::string dump = fakeTakeOutput();
        expectMatches(in, recurseMaxLogMap(in), dump, untouched);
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
    std::vector<OpenColumn> rewritten;
    // Entries written to 0.0 outside the rewritten columns (the start state).
    std::vector<OpenColumn> opened;
};

TEST(MaxLogMapBoundaryConditions, RewriteExactlyTheStatedEntries)
{
    const std::vector<BoundaryCase> cases = {
        {"3 taps, init 2 cut to 1", 3, 6, 2, {{0, {0}, {0}}}, {}},
        {"4 taps, init 2 kept (2^2 equals S/2)", 4, 6, 2, {{0, {0}, {0}}, {1, {0, 1}, {0, 1}}}, {}},
        {"5 taps, init 3 kept", 5, 7, 3, {{0, {0}, {0}}, {1, {0, 1}, {0, 1}}, {2, {0, 1, 2, 3}, {0, 1, 2, 3}}}, {}},
        {"6 taps, init 4 kept",
         6,
         8,
         4,
         {{0, {0}, {0}},
          {1, {0, 1}, {0, 1}},
          {2, {0, 1, 2, 3}, {0, 1, 2, 3}},
          {3, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}}},
         {}},
        {"2 taps, init cut to nothing", 2, 5, 3, {}, {{0, {0}, {0}}}},
        {"4 taps, init 3 cut to 2", 4, 6, 3, {{0, {0}, {0}}, {1, {0, 1}, {0, 1}}}, {}},
        // No start tail: nothing changes (an end tail acts through the mask).
        {"4 taps, no init", 4, 6, 0, {}, {}},
        {"3 taps, no init, block of 1", 3, 1, 0, {}, {}},
        // A block no longer than the tail: only existing columns change.
        {"5 taps, init 3 over a block of 2", 5, 2, 3, {{0, {0}, {0}}, {1, {0, 1}, {0, 1}}}, {}},
        {"3 taps, init 1 over a block of 1", 3, 1, 1, {{0, {0}, {0}}}, {}},
    };
    const double kept = 7.5;
    for (const BoundaryCase &c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t states = 1 << (c.taps - 1);
        OwnedRealMatrix bm[2];
        ASSERT_TRUE(createRealMatrix(states, c.ndata, bm[0]));
        ASSERT_TRUE(createRealMatrix(states, c.ndata, bm[1]));
        fillRealMatrix(bm[0], kept);
        fillRealMatrix(bm[1], kept);
        applyMapBoundaryConditions(c.ninit, bm[0], bm[1]);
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
    // Known symbols allow one bit: every tail sample but the last sample of
    // the block is pinned, whatever the tail's values; the data samples
    // between the tails keep finite values. An end tail of one symbol
    // covers only the last sample, which no transition of the recursions
    // uses.
    const std::vector<Case> cases = {
        {3, 12, {0.0, 0.0}, {0.0, 0.0}, {0, 1, 10}},
        {4, 16, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0, 1, 2, 13, 14}},
        {5, 20, {}, {0.0, 0.0, 0.0}, {17, 18}},
        {5, 20, {}, {1.0}, {}},
        {4, 10, {}, {1.0, 0.0, 0.0, 0.0}, {6, 7, 8}},
        {5, 24, {1.0, 0.0, 1.0}, {1.0, 1.0, 0.0, 1.0, 1.0, 1.0}, {0, 1, 2, 18, 19, 20, 21, 22}},
    };
    uint32_t seed = 4242;
    for (const Case &c : cases) {
        SCOPED_TRACE("taps " + std::to_string(c.taps) + ", " + std::to_string(c.out.size()) + " known at the end");
        InputRecipe recipe;
        recipe.taps = c.taps;
        recipe.ndata = c.ndata;
        recipe.tails = TailValues::EXPLICIT;
        recipe.init = c.init;
        recipe.out = c.out;
        recipe.values = DrawnValues::UNIFORM;
        recipe.timeVariant = true;
        recipe.seed = ++seed;
        DetectorInputs block = buildInputs(recipe);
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
    }
}

TEST(MaxLogMap, DumpsItsFourMatricesInTheirPrintFormat)
{
    // Two taps (1, 0.5), symbols {0, 1}, received 1, 0, 0.5: every metric is
    // a short binary fraction, worked out by hand.
    DetectorInputs block = allocateInputs(2, 3);
    for (int32_t i = 0; i < 3; ++i) {
        block.cir.re[0][i] = 1.0;
        block.cir.re[1][i] = 0.5;
    }
    block.received.re[0] = 1.0;
    block.received.re[1] = 0.0;
    block.received.re[2] = 0.5;
    // Has to follow the filling of the CIR, since the detector sees the channel only through these
    // references.
    computeReferences(block, UNIPOLAR);
    fakeClearOutput();
    ASSERT_TRUE(runDetector(block));
    const std::string dump = fakeTakeOutput();
    // The order is branch metrics for bit 0, for bit 1, forward, backward, with one row per state.
    // In the second matrix, row 1 at sample 1 has both bits set: the output is 1 + 0.5 against 0
    // received, hence 1.5 squared = 2.25.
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
    // At sample 0 both bits reach 0.25, so the gap is 0. At sample 1 the best totals are 0.25 for
    // bit 0 and 1.25 for bit 1, so it is 1.
    EXPECT_EQ(block.soft.data[0], 0.0);
    EXPECT_EQ(block.soft.data[1], 1.0);
    EXPECT_EQ(block.soft.data[2], 0.0);
}

TEST(MaxLogMap, ReportsEveryAllocationFailureAndReleasesWhatItHeld)
{
    InputRecipe recipe;
    recipe.taps = 4;
    recipe.ndata = 40;
    recipe.tails = TailValues::EXPLICIT;
    recipe.init = {1.0, 0.0};
    recipe.out = {0.0, 0.0};
    recipe.values = DrawnValues::UNIFORM;
    recipe.timeVariant = true;
    recipe.seed = 8;
    DetectorInputs block = buildInputs(recipe);
    bool succeeded = false;
    // Makes the first allocation fail, then the second, and so on, until a run needs fewer than
    // the chosen number and succeeds. The bound of 200 only stops a run that never does.
    for (long failing = 1; failing < 200 && !succeeded; ++failing) {
        // Refilled each round so that the check of the last entry after the successful run starts
        // from a known value.
        fillRealVector(block.soft, 0.0);
        fakeClearOutput();
        fakeFailAllocation(failing);
        succeeded = runDetector(block);
        // Read before the failure is switched off and before expectMatches, whose Viterbi run
        // allocates too.
        const long made = fakeAllocationCount();
        fakeFailAllocation(0);
        const std::string output = fakeTakeOutput();
        if (!succeeded) {
            // The run got as far as the chosen allocation, so the reported failure is the injected
            // one.
            EXPECT_GE(made, failing);
            // Demands that nothing is printed before all allocations have succeeded; a failed run
            // must not leave part of a dump.
            EXPECT_TRUE(output.empty()) << "printed after failing allocation " << failing;
        } else {
            // The chosen allocation was never reached, so this is an undisturbed run. It uses the
            // same block as the failed ones, so its results also show that those left the inputs
            // intact.
            EXPECT_LT(made, failing);
            expectMatches(block, recurseMaxLogMap(block), output, 0.0);
        }
    }
    // Without this the test could pass on failures alone if the loop ran out.
    EXPECT_TRUE(succeeded);
}

} // namespace
