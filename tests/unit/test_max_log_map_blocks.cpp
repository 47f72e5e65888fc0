// The Max-Log-MAP detector without its dump works in blocks of 32 samples.
// A plain block (the pass excluded nothing there, no boundary condition
// touches it) takes its branch metrics from the reference outputs beside the
// forward recursion; while every block is plain and there are no tails, the
// forward metrics are taken from the pass's checkpoints. These tests hold
// the two steps that decide and serve those blocks to their plain statements,
// and whole calls that take every route to the stored form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "channel/cir_interpolation.h"
#include "detector_inputs.h"
#include "kernel_variants.h"
#include "detectors/kernels/acs_kernels.h"
#include "detectors/kernels/kernel_table.h"
#include "detectors/kernels/map_kernels.h"
#include "detectors/max_log_map.h"
#include "mex.h"
#include "test_helpers.h"

using namespace qarsim;

namespace {

long differingEntries(const std::vector<double> &a, const std::vector<double> &b)
{
    long count = a.size() == b.size() ? 0 : 1;
    for (size_t k = 0; k < a.size() && k < b.size(); ++k) {
        count += sameBits(a[k], b[k]) ? 0 : 1;
    }
    return count;
}

const double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
const double INF_VALUE = std::numeric_limits<double>::infinity();

} // namespace

// The exclusion check: a block is plain exactly when every branch metric of
// newest bit 0 and the first of newest bit 1 is a number from +0.0 to below
// METRIC_INFINITY. One value at a time is put among ordinary ones, at a
// place that counts or one that does not, for every trellis and variant.
TEST(MaxLogMapBlocks, ExclusionCheckIsTheStatedOne)
{
    struct Value {
        double value;
        bool plain; // where it counts
    };
    const Value values[] = {
        {0.0, true},
        {5e-324, true},
        {1.0, true},
        {1e299, true},
        {std::nextafter(METRIC_INFINITY, 0.0), true},
        {METRIC_INFINITY, false},
        {2.0 * METRIC_INFINITY, false},
        {INF_VALUE, false},
        {NAN_VALUE, false},
        {-NAN_VALUE, false},
        {-0.0, false},
        {-1.0, false},
    };
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> ordinary(0.0, 50.0);
    for (KernelVariant variant : supportedVariants()) {
        for (int32_t states = 2; states <= MAX_STATES; states *= 2) {
            const size_t s = static_cast<size_t>(states);
            for (int32_t count : {1, 3, 32}) {
                std::vector<double> branch(static_cast<size_t>(count) * 2 * s);
                for (const Value &v : values) {
                    for (double &b : branch) {
                        b = ordinary(rng);
                    }
                    const std::string where = std::string(variantName(variant)) + ", " + std::to_string(states) +
                                              " states, " + std::to_string(count) + " samples, value " +
                                              std::to_string(v.value);
                    EXPECT_TRUE(mapExcludesNothing(branch.data(), count, states, variant)) << where;
                    const size_t sample = static_cast<size_t>(rng() % static_cast<uint32_t>(count)) * 2 * s;
                    // Bit 0, any predecessor; bit 1, the first predecessor.
                    const size_t counting[] = {sample + rng() % s, sample + s};
                    for (size_t at : counting) {
                        const double kept = branch[at];
                        branch[at] = v.value;
                        EXPECT_EQ(mapExcludesNothing(branch.data(), count, states, variant), v.plain)
                            << where << ", at " << at;
                        branch[at] = kept;
                    }
                    // Bit 1, any other predecessor: a pass never excludes
                    // one there alone.
                    if (states > 1) {
                        const size_t at = sample + s + 1 + rng() % (s - 1);
                        branch[at] = v.value;
                        EXPECT_TRUE(mapExcludesNothing(branch.data(), count, states, variant)) << where;
                    }
                }
            }
        }
    }
}

// The forward recursion over a plain block against its literal statement:
// branch metric (Re ref - Re r)^2 + (Im ref - Im r)^2 of predecessor p and
// bit b, and the forward metric of state 2j + b the smaller of the sums
// through j and j + S/2 (the second only when it is less). Random reference
// outputs, received samples and start metrics, some of them huge, infinite,
// not numbers or -0.0 (the recursion holds for any values), one reference
// block for all samples or one per sample, every trellis and variant.
TEST(MaxLogMapBlocks, PlainForwardBlockIsTheStatedRecursion)
{
    std::mt19937 rng(57);
    std::normal_distribution<double> gauss(0.0, 1.0);
    // Awkward values that leave the sign and payload of every NaN to the
    // one NaN among them (C++ fixes neither for a NaN that an operation
    // makes of two infinities, nor which of two NaNs a sum passes on): no
    // infinity among the received samples.
    const double oddReference[] = {1e160, -1e155, INF_VALUE, -INF_VALUE, NAN_VALUE, -0.0, 0.0, 1e300};
    const double oddReceived[] = {1e160, -1e155, NAN_VALUE, -0.0, 0.0, 1e300};
    auto value = [&](bool awkward, bool reference) {
        if (!awkward || rng() % 16 != 0) {
            return gauss(rng);
        }
        return reference ? oddReference[rng() % (sizeof oddReference / sizeof oddReference[0])]
                         : oddReceived[rng() % (sizeof oddReceived / sizeof oddReceived[0])];
    };
    for (KernelVariant variant : supportedVariants()) {
        for (int32_t states = 2; states <= MAX_STATES; states *= 2) {
            const size_t s = static_cast<size_t>(states);
            for (int32_t count : {1, 2, 7, 32}) {
                for (int round = 0; round < 4; ++round) {
                    const bool perSample = round % 2 == 1;
                    const bool awkward = round >= 2;
                    const size_t blocks = perSample ? static_cast<size_t>(count) : 1;
                    std::vector<double> references(blocks * 4 * s);
                    for (double &r : references) {
                        r = value(awkward, true);
                    }
                    std::vector<double> re(static_cast<size_t>(count));
                    std::vector<double> im(static_cast<size_t>(count));
                    for (int32_t t = 0; t < count; ++t) {
                        re[static_cast<size_t>(t)] = value(awkward, false);
                        im[static_cast<size_t>(t)] = value(awkward, false);
                    }
                    std::vector<double> forward((static_cast<size_t>(count) + 1) * s, -9.0);
                    for (size_t p = 0; p < s; ++p) {
                        forward[p] = std::fabs(100.0 * value(awkward, false));
                    }
                    // The literal statement.
                    std::vector<double> expectedForward(forward);
                    std::vector<double> expectedBranch(static_cast<size_t>(count) * 2 * s);
                    for (int32_t t = 0; t < count; ++t) {
                        const double *refs = references.data() + (perSample ? static_cast<size_t>(t) * 4 * s : 0);
                        double *d = expectedBranch.data() + static_cast<size_t>(t) * 2 * s;
                        for (size_t b = 0; b < 2; ++b) {
                            for (size_t p = 0; p < s; ++p) {
                                const double dRe = refs[2 * b * s + p] - re[static_cast<size_t>(t)];
                                const double dIm = refs[(2 * b + 1) * s + p] - im[static_cast<size_t>(t)];
                                d[b * s + p] = dRe * dRe + dIm * dIm;
                            }
                        }
                        const double *f = expectedForward.data() + static_cast<size_t>(t) * s;
                        double *next = expectedForward.data() + static_cast<size_t>(t + 1) * s;
                        for (size_t j = 0; j < s / 2; ++j) {
                            for (size_t b = 0; b < 2; ++b) {
                                const double v1 = f[j] + d[b * s + j];
                                const double v2 = f[j + s / 2] + d[b * s + j + s / 2];
                                next[2 * j + b] = v2 < v1 ? v2 : v1;
                            }
                        }
                    }
                    const std::string where = std::string(variantName(variant)) + ", " + std::to_string(states) +
                                              " states, " + std::to_string(count) + " samples, round " +
                                              std::to_string(round);
                    const size_t stride = perSample ? 4 * s : 0;
                    std::vector<double> gotForward(forward);
                    std::vector<double> gotBranch(expectedBranch.size(), -9.0);
                    mapPlainForward(references.data(), stride, re.data(), im.data(), count, states,
                                    gotForward.data(), gotBranch.data(), variant);
                    EXPECT_EQ(differingEntries(gotForward, expectedForward), 0) << where;
                    EXPECT_EQ(differingEntries(gotBranch, expectedBranch), 0) << where;
                    // Without the branch metrics kept.
                    std::vector<double> onlyForward(forward);
                    mapPlainForward(references.data(), stride, re.data(), im.data(), count, states,
                                    onlyForward.data(), nullptr, variant);
                    EXPECT_EQ(differingEntries(onlyForward, expectedForward), 0) << where << ", no branch";
                }
            }
        }
    }
}

// The plain forward recursion over a channel given per sample, the reference
// outputs formed from the taps inside the kernel, against the literal
// statement of both: output of state n and newest bit b the older taps'
// sum 0.0 + a[bit 0 of n] * tap 1 + ... + a[bit taps-2] * tap (taps-1), then
// a[b] * tap 0 added to it; then the plain recursion over their distances.
// Random taps (some huge, infinite or -0.0, or one not a number), both
// alphabets and a random one, every trellis (the kernel refuses, writing
// nothing, where it forms no outputs) and every table with the entry; the
// kernel's word on whether the distances are numbers against theirs.
namespace {

void tapForwardIsTheStatedRecursion(const KernelTable &kernels)
{
    std::mt19937 rng(4242);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double oddTap[] = {1e160, -1e155, INF_VALUE, -INF_VALUE, -0.0, 0.0, 1e300, -1e300};
    for (int32_t taps = 2; taps <= MAX_TAPS; ++taps) {
        const int32_t states = 1 << (taps - 1);
        const size_t s = static_cast<size_t>(states);
        for (int32_t count : {1, 2, 7, 32}) {
            for (int round = 0; round < 5; ++round) {
                // 0, 1: ordinary; 2, 3: awkward taps; 4: one tap not a number.
                const bool awkward = round == 2 || round == 3;
                SymbolAlphabet alphabet = round % 2 == 0 ? SymbolAlphabet{{-1.0, 1.0}} : SymbolAlphabet{{0.0, 1.0}};
                if (round == 3) {
                    alphabet = SymbolAlphabet{{gauss(rng), gauss(rng)}};
                }
                // Taps with a stride beyond the samples, as a block's taps
                // may be laid out.
                const size_t stride = static_cast<size_t>(count) + 3;
                std::vector<double> tapRe(static_cast<size_t>(taps) * stride, 77.0);
                std::vector<double> tapIm(tapRe.size(), 77.0);
                for (int32_t k = 0; k < taps; ++k) {
                    for (int32_t t = 0; t < count; ++t) {
                        const size_t at = static_cast<size_t>(k) * stride + static_cast<size_t>(t);
                        tapRe[at] = awkward && rng() % 12 == 0 ? oddTap[rng() % 8] : gauss(rng);
                        tapIm[at] = awkward && rng() % 12 == 0 ? oddTap[rng() % 8] : gauss(rng);
                    }
                }
                if (round == 4) {
                    tapRe[static_cast<size_t>(rng() % static_cast<uint32_t>(taps)) * stride +
                          rng() % static_cast<uint32_t>(count)] = NAN_VALUE;
                }
                std::vector<double> re(static_cast<size_t>(count));
                std::vector<double> im(static_cast<size_t>(count));
                for (int32_t t = 0; t < count; ++t) {
                    re[static_cast<size_t>(t)] = awkward && rng() % 16 == 0 ? 1e155 : gauss(rng);
                    im[static_cast<size_t>(t)] = gauss(rng);
                }
                std::vector<double> forward((static_cast<size_t>(count) + 1) * s, -9.0);
                for (size_t p = 0; p < s; ++p) {
                    forward[p] = rng() % 8 == 0 ? METRIC_INFINITY : std::fabs(100.0 * gauss(rng));
                }
                // The literal statement.
                std::vector<double> expectedForward(forward);
                std::vector<double> expectedBranch(static_cast<size_t>(count) * 2 * s);
                bool numbers = true;
                for (int32_t t = 0; t < count; ++t) {
                    double *d = expectedBranch.data() + static_cast<size_t>(t) * 2 * s;
                    for (size_t b = 0; b < 2; ++b) {
                        for (size_t n = 0; n < s; ++n) {
                            double sumRe = 0.0;
                            double sumIm = 0.0;
                            for (int32_t k = 1; k < taps; ++k) {
                                const double a = alphabet.value[(n >> (k - 1)) & 1u];
                                const size_t at = static_cast<size_t>(k) * stride + static_cast<size_t>(t);
                                sumRe = sumRe + a * tapRe[at];
                                sumIm = sumIm + a * tapIm[at];
                            }
                            const double refRe = alphabet.value[b] * tapRe[static_cast<size_t>(t)] + sumRe;
                            const double refIm = alphabet.value[b] * tapIm[static_cast<size_t>(t)] + sumIm;
                            const double dRe = refRe - re[static_cast<size_t>(t)];
                            const double dIm = refIm - im[static_cast<size_t>(t)];
                            d[b * s + n] = dRe * dRe + dIm * dIm;
                            numbers = numbers && !std::isnan(d[b * s + n]);
                        }
                    }
                    const double *f = expectedForward.data() + static_cast<size_t>(t) * s;
                    double *next = expectedForward.data() + static_cast<size_t>(t + 1) * s;
                    for (size_t j = 0; j < s / 2; ++j) {
                        for (size_t b = 0; b < 2; ++b) {
                            const double v1 = f[j] + d[b * s + j];
                            const double v2 = f[j + s / 2] + d[b * s + j + s / 2];
                            next[2 * j + b] = v2 < v1 ? v2 : v1;
                        }
                    }
                }
                const std::string where = std::to_string(states) + " states, " + std::to_string(count) +
                                          " samples, round " + std::to_string(round);
                std::vector<double> gotForward(forward);
                std::vector<double> gotBranch(expectedBranch.size(), -9.0);
                bool gotNumbers = !numbers;
                const bool served = kernels.mapPlainTapForwardBlock(tapRe.data(), tapIm.data(), stride, taps,
                                                                    alphabet.value, re.data(), im.data(), count,
                                                                    states, gotForward.data(), gotBranch.data(),
                                                                    &gotNumbers);
                if (!served) {
                    // Nothing written.
                    EXPECT_EQ(differingEntries(gotForward, forward), 0) << where;
                    EXPECT_EQ(gotBranch, std::vector<double>(expectedBranch.size(), -9.0)) << where;
                    EXPECT_EQ(gotNumbers, !numbers) << where;
                    continue;
                }
                EXPECT_EQ(differingEntries(gotForward, expectedForward), 0) << where;
                EXPECT_EQ(differingEntries(gotBranch, expectedBranch), 0) << where;
                EXPECT_EQ(gotNumbers, numbers) << where;
                // Without the branch metrics kept (nor the word on them).
                std::vector<double> onlyForward(forward);
                EXPECT_TRUE(kernels.mapPlainTapForwardBlock(tapRe.data(), tapIm.data(), stride, taps, alphabet.value,
                                                            re.data(), im.data(), count, states, onlyForward.data(),
                                                            nullptr, nullptr))
                    << where;
                EXPECT_EQ(differingEntries(onlyForward, expectedForward), 0) << where << ", no branch";
            }
        }
    }
    // The taps must make the trellis.
    std::vector<double> none(64 * 8, 1.0);
    std::vector<double> forward(64 * 2, 3.0);
    EXPECT_FALSE(kernels.mapPlainTapForwardBlock(none.data(), none.data(), 1, 6, none.data(), none.data(),
                                                 none.data(), 1, 16, forward.data(), nullptr, nullptr));
    EXPECT_EQ(forward, std::vector<double>(64 * 2, 3.0));
}

} // namespace

TEST(MaxLogMapBlocks, PlainForwardFromTheTapsIsTheStatedRecursion)
{
    forEachTableWith(&KernelTable::mapPlainTapForwardBlock, tapForwardIsTheStatedRecursion);
}

// The backward recursion of one block beside the plain forward recursion of
// another against the two kernels run one after the other, bit for bit:
// every pair of block lengths, metrics that mix ordinary values, 0.0,
// METRIC_INFINITY and its multiples (the domain of the detector's metrics),
// one reference block of random outputs.
namespace {

void backwardBesidePlainForwardIsTheTwoKernels(const KernelTable &kernels)
{
    const int32_t states = 16;
    const size_t s = static_cast<size_t>(states);
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> ordinary(0.0, 8.0);
    std::normal_distribution<double> gauss(0.0, 1.0);
    auto metric = [&]() {
        switch (rng() % 12) {
        case 0:
            return METRIC_INFINITY;
        case 1:
            return 0.0;
        case 2:
            return 2.0 * METRIC_INFINITY;
        default:
            return ordinary(rng);
        }
    };
    for (int32_t count = 1; count <= 32; ++count) {
        for (int32_t nextCount : {1, 5, 31, 32}) {
            std::vector<double> branch(static_cast<size_t>(count) * 2 * s);
            std::vector<double> forward((static_cast<size_t>(count) + 1) * s);
            std::vector<double> backward(s);
            for (double &b : branch) {
                b = metric();
            }
            for (double &f : forward) {
                f = 1e3 * metric();
            }
            for (double &g : backward) {
                g = 1e3 * metric();
            }
            std::vector<double> references(4 * s);
            for (double &r : references) {
                r = gauss(rng);
            }
            std::vector<double> re(static_cast<size_t>(nextCount));
            std::vector<double> im(static_cast<size_t>(nextCount));
            for (int32_t t = 0; t < nextCount; ++t) {
                re[static_cast<size_t>(t)] = gauss(rng);
                im[static_cast<size_t>(t)] = gauss(rng);
            }
            std::vector<double> nextForward((static_cast<size_t>(nextCount) + 1) * s, -4.0);
            for (size_t p = 0; p < s; ++p) {
                nextForward[p] = 1e3 * metric();
            }
            // One after the other.
            std::vector<double> expectedBackward(backward);
            std::vector<double> expectedSoft(static_cast<size_t>(count), -1.0);
            std::vector<double> expectedForward(nextForward);
            std::vector<double> expectedBranch(static_cast<size_t>(nextCount) * 2 * s, -4.0);
            ASSERT_TRUE(kernels.mapBackwardBlock(branch.data(), forward.data(), count, states, expectedBackward.data(),
                                                 expectedSoft.data()));
            ASSERT_TRUE(kernels.mapPlainForwardBlock(references.data(), 0, re.data(), im.data(), nextCount, states,
                                                     expectedForward.data(), expectedBranch.data()));
            // Beside each other.
            std::vector<double> gotBackward(backward);
            std::vector<double> gotSoft(static_cast<size_t>(count), -1.0);
            std::vector<double> gotForward(nextForward);
            std::vector<double> gotBranch(static_cast<size_t>(nextCount) * 2 * s, -4.0);
            ASSERT_TRUE(kernels.mapBackwardWithPlainForward(branch.data(), forward.data(), count, states,
                                                            gotBackward.data(), gotSoft.data(), references.data(),
                                                            re.data(), im.data(), nextCount, gotForward.data(),
                                                            gotBranch.data()));
            const std::string where = std::to_string(count) + " and " + std::to_string(nextCount) + " samples";
            EXPECT_EQ(differingEntries(gotBackward, expectedBackward), 0) << where;
            EXPECT_EQ(differingEntries(gotSoft, expectedSoft), 0) << where;
            EXPECT_EQ(differingEntries(gotForward, expectedForward), 0) << where;
            EXPECT_EQ(differingEntries(gotBranch, expectedBranch), 0) << where;
        }
    }
    // Only 16 states.
    std::vector<double> none(64, 1.0);
    double soft = -1.0;
    EXPECT_FALSE(kernels.mapBackwardWithPlainForward(none.data(), none.data(), 1, 32, none.data(), &soft, none.data(),
                                                     none.data(), none.data(), 1, none.data(), none.data()));
    EXPECT_EQ(soft, -1.0);
}

} // namespace

TEST(MaxLogMapBlocks, BackwardBesidePlainForwardIsTheTwoKernels)
{
    forEachTableWith(&KernelTable::mapBackwardWithPlainForward, backwardBesidePlainForwardIsTheTwoKernels);
}

namespace {

// Inputs of plain blocks drawn from small sets so that sums tie often, with
// +-0.0, METRIC_INFINITY, sums of 1e300 and distances that overflow to
// infinity among them; narrow draws fewer distinct values.
struct TiePronePlainInputs {
    std::mt19937 rng;

    double pick(const std::vector<double> &from) { return from[rng() % from.size()]; }

    // Reference outputs of a time-invariant channel: 4 S doubles.
    std::vector<double> references(size_t s, bool narrow)
    {
        std::vector<double> out(4 * s);
        for (double &r : out) {
            r = narrow ? pick({1.0, -1.0, 0.0}) : pick({-1.0, 0.0, -0.0, 1.0, 0.5, 3.0, 1e150, -1e150, 1e-160});
        }
        return out;
    }

    // n received samples into re and im.
    void samples(int32_t n, std::vector<double> &re, std::vector<double> &im)
    {
        re.resize(static_cast<size_t>(n));
        im.resize(static_cast<size_t>(n));
        for (int32_t t = 0; t < n; ++t) {
            re[static_cast<size_t>(t)] = pick({0.0, -0.0, 1.0, -1.0, 0.5, 2.0, 1e-160});
            im[static_cast<size_t>(t)] = pick({0.0, -0.0, 1.0, -1.0, 0.5, 2.0, 1e-160});
        }
    }

    // A forward or backward metric from +0.0 up.
    double metric(bool narrow)
    {
        return narrow ? pick({0.0, 1.0})
                      : pick({0.0, 0.0, 1.0, 2.0, 4.0, METRIC_INFINITY, 2.0 * METRIC_INFINITY, 1e308, INF_VALUE,
                              1e-310});
    }
};

// The block whose plain backward recursion runs beside the forward
// recursion of the next block (count samples, then nextCount), drawn as the
// two tests of that pair take it: the first block's start forward metrics,
// the backward metrics on entry and the next block's start forward metrics
// from draw (narrow or not, the next block's never narrow), state by state;
// the first block's forward and branch metrics from its own plain forward
// recursion over re and im (unwritten metrics -4.0).
struct BlockBeforeNext {
    std::vector<double> forward;
    std::vector<double> backward;
    std::vector<double> nextForward;
    std::vector<double> branch;
};

void drawBlockBeforeNext(const KernelTable &kernels, TiePronePlainInputs &draw, const std::vector<double> &references,
                         const std::vector<double> &re, const std::vector<double> &im, int32_t count,
                         int32_t nextCount, int32_t states, bool narrow, BlockBeforeNext &b)
{
    const size_t s = static_cast<size_t>(states);
    b.forward.assign((static_cast<size_t>(count) + 1) * s, -4.0);
    b.backward.assign(s, 0.0);
    b.nextForward.assign((static_cast<size_t>(nextCount) + 1) * s, -4.0);
    for (size_t p = 0; p < s; ++p) {
        b.forward[p] = draw.metric(narrow);
        b.backward[p] = draw.metric(narrow);
        b.nextForward[p] = draw.metric(false);
    }
    b.branch.assign(static_cast<size_t>(count) * 2 * s, 0.0);
    ASSERT_TRUE(kernels.mapPlainForwardBlock(references.data(), 0, re.data(), im.data(), count, states,
                                             b.forward.data(), b.branch.data()));
}

// What a backward recursion beside a forward recursion writes, from b's
// start: the backward metrics, count soft values (-1.0 unwritten), the next
// block's forward metrics and its nextCount samples' branch metrics (-4.0
// unwritten).
struct BesideOutputs {
    std::vector<double> backward;
    std::vector<double> soft;
    std::vector<double> forward;
    std::vector<double> branch;

    BesideOutputs(const BlockBeforeNext &b, int32_t count, int32_t nextCount, size_t s)
        : backward(b.backward), soft(static_cast<size_t>(count), -1.0), forward(b.nextForward),
          branch(static_cast<size_t>(nextCount) * 2 * s, -4.0)
    {
    }
};

// All four outputs bit for bit.
void expectSameOutputs(const BesideOutputs &got, const BesideOutputs &expected, const std::string &where)
{
    EXPECT_EQ(differingEntries(got.backward, expected.backward), 0) << where;
    EXPECT_EQ(differingEntries(got.soft, expected.soft), 0) << where;
    EXPECT_EQ(differingEntries(got.forward, expected.forward), 0) << where;
    EXPECT_EQ(differingEntries(got.branch, expected.branch), 0) << where;
}

} // namespace

// The backward recursion of a plain block takes each soft value from the
// forward and backward metrics of the later time point alone. Over the
// distances of finite reference outputs and received samples, and forward
// and backward metrics from +0.0 up, it writes what the backward block
// writes, bit for bit. The values are drawn from small sets so that sums tie
// often, with +-0.0, METRIC_INFINITY, sums of 1e300 and distances that
// overflow to infinity among them. Metrics with the sign bit set or NaN on
// entry refuse it.
namespace {

void plainBackwardBlockIsTheBackwardBlock(const KernelTable &kernels)
{
    TiePronePlainInputs draw{std::mt19937(17)};
    for (int32_t states : {16, 32, 64}) {
        const size_t s = static_cast<size_t>(states);
        for (int trial = 0; trial < 64; ++trial) {
            const int32_t count = 1 + static_cast<int32_t>(draw.rng() % 32);
            // Few distinct values per trial at first, more later.
            const bool narrow = trial % 2 == 0;
            const std::vector<double> references = draw.references(s, narrow);
            std::vector<double> re, im;
            draw.samples(count, re, im);
            std::vector<double> forward((static_cast<size_t>(count) + 1) * s, -4.0);
            std::vector<double> backward(s);
            for (size_t p = 0; p < s; ++p) {
                forward[p] = draw.metric(narrow);
                backward[p] = draw.metric(narrow);
            }
            std::vector<double> branch(static_cast<size_t>(count) * 2 * s);
            ASSERT_TRUE(kernels.mapPlainForwardBlock(references.data(), 0, re.data(), im.data(), count, states,
                                                     forward.data(), branch.data()));
            std::vector<double> expectedBackward(backward);
            std::vector<double> expectedSoft(static_cast<size_t>(count), -1.0);
            ASSERT_TRUE(kernels.mapBackwardBlock(branch.data(), forward.data(), count, states, expectedBackward.data(),
                                                 expectedSoft.data()));
            std::vector<double> gotBackward(backward);
            std::vector<double> gotSoft(static_cast<size_t>(count), -1.0);
            ASSERT_TRUE(kernels.mapPlainBackwardBlock(branch.data(), forward.data(), count, states, gotBackward.data(),
                                                      gotSoft.data()));
            const std::string where = std::to_string(states) + " states, trial " + std::to_string(trial);
            EXPECT_EQ(differingEntries(gotBackward, expectedBackward), 0) << where;
            EXPECT_EQ(differingEntries(gotSoft, expectedSoft), 0) << where;
        }
    }
    // Refused, with nothing written: other trellis sizes, and one metric of
    // time point 0 or one backward metric on entry that is -0.0, negative or
    // NaN.
    struct Refusal {
        int32_t states;
        bool inBackward;
        double value;
    };
    const Refusal refusals[] = {
        {8, false, 1.0},       {128, false, 1.0},   {64, false, -0.0}, {64, true, -0.0},  {16, false, -1.0},
        {64, true, -INF_VALUE}, {64, false, NAN_VALUE}, {32, true, NAN_VALUE}, {32, false, -NAN_VALUE},
    };
    for (const Refusal &r : refusals) {
        const size_t s = static_cast<size_t>(r.states);
        std::vector<double> branch(2 * s, 1.0);
        std::vector<double> forward(2 * s, 1.0);
        std::vector<double> backward(s, 1.0);
        (r.inBackward ? backward : forward)[s / 2 + 1] = r.value;
        const std::vector<double> backwardBefore(backward);
        double soft = -1.0;
        EXPECT_FALSE(kernels.mapPlainBackwardBlock(branch.data(), forward.data(), 1, r.states, backward.data(), &soft))
            << r.states << " states, " << r.value;
        EXPECT_EQ(soft, -1.0);
        EXPECT_EQ(differingEntries(backward, backwardBefore), 0);
    }
}

} // namespace

TEST(MaxLogMapBlocks, PlainBackwardBlockIsTheBackwardBlock)
{
    forEachTableWith(&KernelTable::mapPlainBackwardBlock, plainBackwardBlockIsTheBackwardBlock);
}

// The plain backward recursion of one block beside the plain forward
// recursion of another against the two kernels run one after the other, bit
// for bit, at 16, 32 and 64 states: every block length of the first with
// several of the second, values from small sets so that sums tie
// (TiePronePlainInputs). Refused, with nothing written, at other sizes and
// where a metric on entry has its sign bit set or is NaN.
namespace {

void plainBackwardBesidePlainForwardIsTheTwoKernels(const KernelTable &kernels)
{
    TiePronePlainInputs draw{std::mt19937(41)};
    for (int32_t states : {16, 32, 64}) {
        const size_t s = static_cast<size_t>(states);
        for (int32_t count = 1; count <= 32; ++count) {
            for (int32_t nextCount : {1, 5, 31, 32}) {
                const bool narrow = (count + nextCount) % 2 == 0;
                const std::vector<double> references = draw.references(s, narrow);
                std::vector<double> re, im, nextRe, nextIm;
                draw.samples(count, re, im);
                draw.samples(nextCount, nextRe, nextIm);
                // The block whose backward recursion runs: its forward metrics
                // and branch metrics from its own plain forward recursion.
                BlockBeforeNext b;
                ASSERT_NO_FATAL_FAILURE(
                    drawBlockBeforeNext(kernels, draw, references, re, im, count, nextCount, states, narrow, b));
                // One after the other.
                BesideOutputs expected(b, count, nextCount, s);
                ASSERT_TRUE(kernels.mapPlainBackwardBlock(b.branch.data(), b.forward.data(), count, states,
                                                          expected.backward.data(), expected.soft.data()));
                ASSERT_TRUE(kernels.mapPlainForwardBlock(references.data(), 0, nextRe.data(), nextIm.data(), nextCount,
                                                         states, expected.forward.data(), expected.branch.data()));
                // Beside each other.
                BesideOutputs got(b, count, nextCount, s);
                ASSERT_TRUE(kernels.mapPlainBackwardWithPlainForward(
                    b.branch.data(), b.forward.data(), count, states, got.backward.data(), got.soft.data(),
                    references.data(), nextRe.data(), nextIm.data(), nextCount, got.forward.data(), got.branch.data()));
                const std::string where = std::to_string(states) + " states, " + std::to_string(count) + " and " +
                                          std::to_string(nextCount) + " samples";
                expectSameOutputs(got, expected, where);
            }
        }
    }
    struct Refusal {
        int32_t states;
        bool inBackward;
        double value;
    };
    const Refusal refusals[] = {{8, false, 1.0},        {128, false, 1.0},       {16, false, -0.0}, {64, true, -1.0},
                                {32, true, NAN_VALUE}, {16, false, -NAN_VALUE}};
    for (const Refusal &r : refusals) {
        const size_t n = static_cast<size_t>(r.states);
        std::vector<double> branch(2 * n, 1.0);
        std::vector<double> forward(2 * n, 1.0);
        std::vector<double> backward(n, 1.0);
        (r.inBackward ? backward : forward)[n / 2 + 1] = r.value;
        const std::vector<double> backwardBefore(backward);
        std::vector<double> references(4 * n, 0.5);
        const double received[1] = {0.25};
        std::vector<double> nextForward(2 * n, -4.0);
        std::vector<double> nextBranch(2 * n, -4.0);
        double soft = -1.0;
        EXPECT_FALSE(kernels.mapPlainBackwardWithPlainForward(branch.data(), forward.data(), 1, r.states,
                                                              backward.data(), &soft, references.data(), received,
                                                              received, 1, nextForward.data(), nextBranch.data()))
            << r.states << " states, " << r.value;
        EXPECT_EQ(soft, -1.0);
        EXPECT_EQ(differingEntries(backward, backwardBefore), 0);
        EXPECT_EQ(differingEntries(nextForward, std::vector<double>(2 * n, -4.0)), 0);
        EXPECT_EQ(differingEntries(nextBranch, std::vector<double>(2 * n, -4.0)), 0);
    }
}

} // namespace

TEST(MaxLogMapBlocks, PlainBackwardBesidePlainForwardIsTheTwoKernels)
{
    forEachTableWith(&KernelTable::mapPlainBackwardWithPlainForward, plainBackwardBesidePlainForwardIsTheTwoKernels);
}

// The plain backward recursion of one block beside the plain forward
// recursion of another from its taps against the two kernels run one after
// the other, bit for bit, with the word on the second block's distances, at
// 16, 32 and 64 states: every block length of the first with several of the
// second, tie-prone metrics and references (TiePronePlainInputs), taps of
// an ordinary channel, sometimes one not a number. Refused, with nothing
// written, where either kernel refuses.
namespace {

void plainBackwardBesideTapForwardIsTheTwoKernels(const KernelTable &kernels)
{
    ASSERT_NE(kernels.mapPlainTapForwardBlock, nullptr);
    ASSERT_NE(kernels.mapPlainBackwardBlock, nullptr);
    TiePronePlainInputs draw{std::mt19937(43)};
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double alphabet[2] = {-1.0, 1.0};
    for (int32_t taps : {5, 6, 7}) {
        const int32_t states = 1 << (taps - 1);
        const size_t s = static_cast<size_t>(states);
        for (int32_t count = 1; count <= 32; ++count) {
            for (int32_t nextCount : {1, 5, 31, 32}) {
                const bool narrow = (count + nextCount) % 2 == 0;
                const std::vector<double> references = draw.references(s, narrow);
                std::vector<double> re, im, nextRe, nextIm;
                draw.samples(count, re, im);
                draw.samples(nextCount, nextRe, nextIm);
                const size_t stride = static_cast<size_t>(nextCount);
                std::vector<double> tapRe(static_cast<size_t>(taps) * stride);
                std::vector<double> tapIm(tapRe.size());
                for (size_t k = 0; k < tapRe.size(); ++k) {
                    tapRe[k] = gauss(draw.rng);
                    tapIm[k] = gauss(draw.rng);
                }
                if (count % 7 == 3) {
                    tapIm[draw.rng() % tapIm.size()] = NAN_VALUE;
                }
                BlockBeforeNext b;
                ASSERT_NO_FATAL_FAILURE(
                    drawBlockBeforeNext(kernels, draw, references, re, im, count, nextCount, states, narrow, b));
                // One after the other.
                BesideOutputs expected(b, count, nextCount, s);
                bool expectedNumbers = false;
                ASSERT_TRUE(kernels.mapPlainBackwardBlock(b.branch.data(), b.forward.data(), count, states,
                                                          expected.backward.data(), expected.soft.data()));
                ASSERT_TRUE(kernels.mapPlainTapForwardBlock(tapRe.data(), tapIm.data(), stride, taps, alphabet,
                                                            nextRe.data(), nextIm.data(), nextCount, states,
                                                            expected.forward.data(), expected.branch.data(),
                                                            &expectedNumbers));
                // Beside each other.
                BesideOutputs got(b, count, nextCount, s);
                bool gotNumbers = !expectedNumbers;
                ASSERT_TRUE(kernels.mapPlainBackwardWithPlainTapForward(
                    b.branch.data(), b.forward.data(), count, states, got.backward.data(), got.soft.data(),
                    tapRe.data(), tapIm.data(), stride, taps, alphabet, nextRe.data(), nextIm.data(), nextCount,
                    got.forward.data(), got.branch.data(), &gotNumbers));
                const std::string where = std::to_string(states) + " states, " + std::to_string(count) + " and " +
                                          std::to_string(nextCount) + " samples";
                expectSameOutputs(got, expected, where);
                EXPECT_EQ(gotNumbers, expectedNumbers) << where;
                EXPECT_EQ(expectedNumbers, count % 7 != 3) << where;
            }
        }
    }
    struct Refusal {
        int32_t states;
        int32_t taps;
        bool inBackward;
        double value;
    };
    const Refusal refusals[] = {{8, 4, false, 1.0},   {128, 8, false, 1.0},      {16, 6, false, 1.0},
                                {16, 5, false, -0.0}, {64, 7, true, -1.0},       {32, 6, true, NAN_VALUE},
                                {16, 5, false, -NAN_VALUE}};
    for (const Refusal &r : refusals) {
        const size_t n = static_cast<size_t>(r.states);
        std::vector<double> branch(2 * n, 1.0);
        std::vector<double> forward(2 * n, 1.0);
        std::vector<double> backward(n, 1.0);
        (r.inBackward ? backward : forward)[n / 2 + 1] = r.value;
        const std::vector<double> backwardBefore(backward);
        std::vector<double> taps(16, 0.5);
        const double received[1] = {0.25};
        std::vector<double> nextForward(2 * n, -4.0);
        std::vector<double> nextBranch(2 * n, -4.0);
        double soft = -1.0;
        bool numbers = false;
        EXPECT_FALSE(kernels.mapPlainBackwardWithPlainTapForward(
            branch.data(), forward.data(), 1, r.states, backward.data(), &soft, taps.data(), taps.data(), 1, r.taps,
            alphabet, received, received, 1, nextForward.data(), nextBranch.data(), &numbers))
            << r.states << " states, " << r.value;
        EXPECT_EQ(soft, -1.0);
        EXPECT_FALSE(numbers);
        EXPECT_EQ(differingEntries(backward, backwardBefore), 0);
        EXPECT_EQ(differingEntries(nextForward, std::vector<double>(2 * n, -4.0)), 0);
        EXPECT_EQ(differingEntries(nextBranch, std::vector<double>(2 * n, -4.0)), 0);
    }
}

} // namespace

TEST(MaxLogMapBlocks, PlainBackwardBesidePlainForwardFromTheTapsIsTheTwoKernels)
{
    forEachTableWith(&KernelTable::mapPlainBackwardWithPlainTapForward, plainBackwardBesideTapForwardIsTheTwoKernels);
}

namespace {

enum class SourceKind { TIME_INVARIANT, TRAJECTORY, TABLES };

enum class Disturbance {
    NONE,
    NOT_A_NUMBER,       // one received sample in the second block is not a number
    INFINITE_TAP,       // one tap of the channel is infinite: no distance is a number below METRIC_INFINITY
    HUGE_SAMPLE,        // one received sample in the second block gives distances near METRIC_INFINITY
    INFINITE_DISTANCE,  // one received sample in the second block gives distances beyond it
    INFINITE_SAMPLE,    // one received sample in the second block is infinite
    UNREACHED_AT_END,   // the last two samples of the first block leave some states unreached after
                        // it, with every distance below METRIC_INFINITY (reference tables only)
    UNREACHED_IN_BLOCK, // the same two samples in the middle of the second block
    HUGE_PAIR_AT_END,   // the last two samples of the first block cost about 6e299 from every state:
                        // no state is reached after them, no distance reaches METRIC_INFINITY
};

struct RouteCase {
    const char *name;
    int32_t taps;
    int32_t ndata;
    int32_t ninit;
    int32_t nout;
    SourceKind source;
    Disturbance disturbance;
};

// Makes the transitions with newest bit 1 out of every state but 0 cost
// about 6e299 at samples first and first + 1: after them the odd states
// whose predecessors both paid twice are unreached, while no distance
// reaches METRIC_INFINITY and bit 1 out of state 0 stays ordinary.
void leaveStatesUnreached(DetectorInputs &in, int32_t first)
{
    const int32_t states = in.refBit1.rows;
    for (int32_t i = first; i < first + 2; ++i) {
        for (int32_t p = 1; p < states; ++p) {
            in.refBit1.re[p][i] = in.received.re[i] + 7.75e149;
            in.refBit1.im[p][i] = in.received.im[i];
        }
    }
}

} // namespace

// Whole calls without the dump against the stored form (the dump's four
// matrices, run by the generic kernel), bits and soft values bit for bit,
// on blocks that take every route: all plain without tails (forward metrics
// from the pass), plain between tail blocks, a block after one that left
// states unreached, states unreached and reached again inside a block,
// distances that are not numbers or infinite, time-invariant channels, one
// CIR per sample and reference tables, and every trellis size the vectors
// treat apart.
TEST(MaxLogMapBlocks, EveryRouteMatchesTheStoredForm)
{
    const RouteCase cases[] = {
        {"plain, no tails, time-invariant", 5, 200, 0, 0, SourceKind::TIME_INVARIANT, Disturbance::NONE},
        {"plain, no tails, 2 states", 2, 100, 0, 0, SourceKind::TIME_INVARIANT, Disturbance::NONE},
        {"plain, no tails, 8 states", 4, 100, 0, 0, SourceKind::TIME_INVARIANT, Disturbance::NONE},
        {"plain, no tails, 64 states", 7, 130, 0, 0, SourceKind::TIME_INVARIANT, Disturbance::NONE},
        // 64 states, last blocks that end inside the group of four samples
        // whose soft values the backward block folds together, and at its end.
        {"plain, no tails, 64 states, last block of 21 samples", 7, 117, 0, 0, SourceKind::TIME_INVARIANT,
         Disturbance::NONE},
        {"plain, no tails, 64 states, last block of 18 samples", 7, 82, 0, 0, SourceKind::TIME_INVARIANT,
         Disturbance::NONE},
        {"plain, no tails, 64 states, last block of 17 samples", 7, 81, 0, 0, SourceKind::TIME_INVARIANT,
         Disturbance::NONE},
        {"plain, no tails, 128 states", 8, 70, 0, 0, SourceKind::TIME_INVARIANT, Disturbance::NONE},
        {"plain, no tails, 512 states", 10, 40, 0, 0, SourceKind::TIME_INVARIANT, Disturbance::NONE},
        {"plain, no tails, trajectory", 6, 150, 0, 0, SourceKind::TRAJECTORY, Disturbance::NONE},
        {"plain, no tails, 256-state trajectory", 9, 70, 0, 0, SourceKind::TRAJECTORY, Disturbance::NONE},
        // Over a channel given per sample the pass takes whole blocks from
        // the taps, and plain blocks form their outputs from the taps.
        {"plain, no tails, 16-state trajectory", 5, 150, 0, 0, SourceKind::TRAJECTORY, Disturbance::NONE},
        {"plain, no tails, 64-state trajectory", 7, 150, 0, 0, SourceKind::TRAJECTORY, Disturbance::NONE},
        {"tails, 16-state trajectory", 5, 150, 4, 4, SourceKind::TRAJECTORY, Disturbance::NONE},
        {"tails, 64-state trajectory", 7, 117, 4, 4, SourceKind::TRAJECTORY, Disturbance::NONE},
        {"not a number, 16-state trajectory", 5, 130, 0, 0, SourceKind::TRAJECTORY, Disturbance::NOT_A_NUMBER},
        {"infinite distance, 64-state trajectory", 7, 200, 0, 0, SourceKind::TRAJECTORY,
         Disturbance::INFINITE_DISTANCE},
        {"huge sample, 16-state trajectory", 5, 130, 0, 0, SourceKind::TRAJECTORY, Disturbance::HUGE_SAMPLE},
        {"plain, no tails, tables", 5, 97, 0, 0, SourceKind::TABLES, Disturbance::NONE},
        {"tails at both ends", 5, 200, 4, 4, SourceKind::TIME_INVARIANT, Disturbance::NONE},
        {"tails at both ends, 64 states", 7, 160, 6, 6, SourceKind::TIME_INVARIANT, Disturbance::NONE},
        {"start tail only, trajectory", 6, 129, 3, 0, SourceKind::TRAJECTORY, Disturbance::NONE},
        {"end tail reaching into the block before", 5, 66, 0, 5, SourceKind::TIME_INVARIANT, Disturbance::NONE},
        // End tails alone, short and long, in a last block of one sample
        // and across two blocks: blocks the mask restricts, after plain
        // ones whose forward metrics come from the pass.
        {"end tail only, 16 states", 5, 148, 0, 3, SourceKind::TIME_INVARIANT, Disturbance::NONE},
        {"end tail of one, 16 states", 5, 148, 0, 1, SourceKind::TIME_INVARIANT, Disturbance::NONE},
        {"end tail only, last block of one sample", 6, 97, 0, 2, SourceKind::TIME_INVARIANT, Disturbance::NONE},
        {"end tail across two blocks, 32 states", 6, 130, 0, 4, SourceKind::TIME_INVARIANT, Disturbance::NONE},
        {"end tail only, 64 states", 7, 160, 0, 7, SourceKind::TIME_INVARIANT, Disturbance::NONE},
        {"end tail only, trajectory", 6, 129, 0, 3, SourceKind::TRAJECTORY, Disturbance::NONE},
        {"end tail only, tables", 4, 100, 0, 5, SourceKind::TABLES, Disturbance::NONE},
        {"both short tails, 16 states", 5, 148, 3, 3, SourceKind::TIME_INVARIANT, Disturbance::NONE},
        {"both short tails, 32 states", 6, 148, 3, 3, SourceKind::TIME_INVARIANT, Disturbance::NONE},
        // Known symbols far beyond the columns the boundary conditions
        // rewrite (those are cut to taps - 2): blocks with a bit that is not
        // allowed and no boundary condition.
        {"long tails, 4 states", 3, 200, 40, 70, SourceKind::TIME_INVARIANT, Disturbance::NONE},
        {"long tails, 16 states", 5, 200, 45, 40, SourceKind::TABLES, Disturbance::NONE},
        {"long tails, 16 states, time-invariant", 5, 200, 45, 40, SourceKind::TIME_INVARIANT, Disturbance::NONE},
        {"long tails, 32 states, time-invariant", 6, 200, 70, 33, SourceKind::TIME_INVARIANT, Disturbance::NONE},
        {"long tails, 64 states", 7, 200, 33, 33, SourceKind::TRAJECTORY, Disturbance::NONE},
        {"not a number, no tails", 5, 130, 0, 0, SourceKind::TIME_INVARIANT, Disturbance::NOT_A_NUMBER},
        {"not a number, tails", 7, 130, 2, 2, SourceKind::TRAJECTORY, Disturbance::NOT_A_NUMBER},
        {"infinite tap, no tails", 5, 100, 0, 0, SourceKind::TIME_INVARIANT, Disturbance::INFINITE_TAP},
        {"huge sample, no tails", 6, 130, 0, 0, SourceKind::TIME_INVARIANT, Disturbance::HUGE_SAMPLE},
        {"infinite distance, no tails", 6, 130, 0, 0, SourceKind::TIME_INVARIANT, Disturbance::INFINITE_DISTANCE},
        // Plain blocks after one that is not: their forward metrics are no
        // longer the pass's.
        {"infinite distance, no tails, 64 states", 7, 200, 0, 0, SourceKind::TIME_INVARIANT,
         Disturbance::INFINITE_DISTANCE},
        {"huge sample, no tails, 64 states", 7, 200, 0, 0, SourceKind::TIME_INVARIANT, Disturbance::HUGE_SAMPLE},
        {"infinite sample, no tails", 5, 130, 0, 0, SourceKind::TIME_INVARIANT, Disturbance::INFINITE_SAMPLE},
        {"infinite sample, no tails, 64 states", 7, 130, 0, 0, SourceKind::TIME_INVARIANT,
         Disturbance::INFINITE_SAMPLE},
        {"infinite distance, tails", 5, 130, 4, 4, SourceKind::TABLES, Disturbance::INFINITE_DISTANCE},
        {"unreached after the first block", 5, 130, 0, 0, SourceKind::TABLES, Disturbance::UNREACHED_AT_END},
        {"unreached after the first block, 64 states", 7, 100, 0, 0, SourceKind::TABLES,
         Disturbance::UNREACHED_AT_END},
        {"unreached after the first block, last block of one sample", 5, 33, 0, 0, SourceKind::TABLES,
         Disturbance::UNREACHED_AT_END},
        {"unreached after the first block, tails", 5, 130, 3, 3, SourceKind::TABLES, Disturbance::UNREACHED_AT_END},
        {"unreached inside a block", 5, 130, 0, 0, SourceKind::TABLES, Disturbance::UNREACHED_IN_BLOCK},
        {"nothing reached after the first block, time-invariant", 5, 100, 0, 0, SourceKind::TIME_INVARIANT,
         Disturbance::HUGE_PAIR_AT_END},
        {"nothing reached after the first block, 64 states", 7, 70, 0, 0, SourceKind::TIME_INVARIANT,
         Disturbance::HUGE_PAIR_AT_END},
    };
    std::mt19937 rng(2718);
    for (const RouteCase &c : cases) {
        SCOPED_TRACE(c.name);
        const SymbolAlphabet alphabet = (rng() & 1u) != 0 ? SymbolAlphabet{{-1.0, 1.0}} : SymbolAlphabet{{0.0, 1.0}};
        InputRecipe recipe;
        recipe.taps = c.taps;
        recipe.ndata = c.ndata;
        recipe.ninit = c.ninit;
        recipe.nout = c.nout;
        // Tails of other values than those sent where the end tail is odd.
        recipe.tails = c.nout % 2 == 1 ? TailValues::RANDOM : TailValues::SENT;
        recipe.alphabet = alphabet;
        recipe.noise = 0.6;
        recipe.timeVariant = c.source == SourceKind::TRAJECTORY;
        recipe.seed = static_cast<uint32_t>(rng());
        DetectorInputs in = buildInputs(recipe);
        std::vector<double> hRe(static_cast<size_t>(c.taps));
        std::vector<double> hIm(static_cast<size_t>(c.taps));
        for (int32_t k = 0; k < c.taps; ++k) {
            hRe[static_cast<size_t>(k)] = in.cir.re[k][0];
            hIm[static_cast<size_t>(k)] = in.cir.im[k][0];
        }
        switch (c.disturbance) {
        case Disturbance::NONE:
            break;
        case Disturbance::NOT_A_NUMBER:
            in.received.re[45] = NAN_VALUE;
            break;
        case Disturbance::INFINITE_TAP:
            hRe[1] = INF_VALUE;
            break;
        case Disturbance::HUGE_SAMPLE:
            in.received.re[50] = 7e149;
            break;
        case Disturbance::INFINITE_DISTANCE:
            in.received.re[50] = 1e200;
            break;
        case Disturbance::INFINITE_SAMPLE:
            in.received.im[50] = -INF_VALUE;
            break;
        case Disturbance::UNREACHED_AT_END:
            leaveStatesUnreached(in, 30);
            break;
        case Disturbance::UNREACHED_IN_BLOCK:
            leaveStatesUnreached(in, 40);
            break;
        case Disturbance::HUGE_PAIR_AT_END:
            in.received.re[30] = 7.75e149;
            in.received.re[31] = 7.75e149;
            break;
        }
        ReferenceSource source{};
        switch (c.source) {
        case SourceKind::TIME_INVARIANT:
            source = timeInvariantReferences(hRe.data(), hIm.data(), c.taps, c.ndata, alphabet);
            break;
        case SourceKind::TRAJECTORY:
            source = trajectoryReferences(in.cir, alphabet);
            break;
        case SourceKind::TABLES:
            source = tableReferences(in.refBit0, in.refBit1);
            break;
        }
        const size_t n = static_cast<size_t>(c.ndata);
        std::vector<int32_t> storedBits(n, -1);
        std::vector<double> storedSoft(n, -2.5);
        ASSERT_TRUE(detectMaxLogMap(source, in.received, IntVector{c.ndata, storedBits.data()}, in.mask, c.ninit,
                                    c.nout, RealVector{c.ndata, storedSoft.data()}, KERNEL_GENERIC, true));
        fakeClearOutput();
        for (KernelVariant variant : supportedVariants()) {
            std::vector<int32_t> bits(n, -1);
            std::vector<double> soft(n, -2.5);
            ASSERT_TRUE(detectMaxLogMap(source, in.received, IntVector{c.ndata, bits.data()}, in.mask, c.ninit,
                                        c.nout, RealVector{c.ndata, soft.data()}, variant, false));
            EXPECT_EQ(bits, storedBits) << variantName(variant);
            EXPECT_EQ(differingEntries(soft, storedSoft), 0) << variantName(variant);
        }
        EXPECT_EQ(fakeTakeOutput(), "");
    }
}

// Whole calls without the dump over long blocks of a time-invariant channel,
// where the pass hands the kernel runs of many whole blocks with their
// checkpoints and the forward sweep sees each block after the run: bits and
// soft values of every variant against the generic kernel's, bit for bit,
// at 16, 64 and 256 states; with a partial last block, known symbols in the
// middle (one alone, four across a block boundary), end tails, start tails,
// and received samples that leave a block not standing at the start of a
// run, inside one or at its end (huge, a pair that leaves no state
// reached, nearly infinitely distant, not a number, infinite), also where a
// call has more whole blocks than a run takes. Start tails of 1 to 8 known
// symbols (the forward recursion beside the pass's runs) at 16, 32 and 64
// states too, each also with the start tail's symbols not marked known, so
// that the pass takes the first block whole as well although the forward
// sweep replays it for its rewritten columns. Each case over the
// time-invariant channel and over one given per sample (the pieces of three
// snapshots, or a trajectory), where the pass hands the kernel runs of
// whole blocks from their taps with their checkpoints.
TEST(MaxLogMapBlocks, LongRunsOfWholeBlocksGiveTheGenericResults)
{
    struct LongCase {
        const char *name;
        int32_t taps;
        int32_t ndata;
        int32_t ninit;
        int32_t nout;
        bool middle;     // known symbols in the middle
        int32_t upset;   // the block of the disturbance (-1: none)
        double value;    // the disturbing received sample (a pair of them where pair)
        bool pair;
    };
    const LongCase cases[] = {
        {"plain, 16 states", 5, 2253, 0, 0, false, -1, 0.0, false},
        {"plain, 64 states", 7, 2253, 0, 0, false, -1, 0.0, false},
        {"plain, 256 states", 9, 1100, 0, 0, false, -1, 0.0, false},
        {"known in the middle, 16 states", 5, 2253, 0, 0, true, -1, 0.0, false},
        {"known in the middle, 64 states", 7, 2081, 0, 0, true, -1, 0.0, false},
        {"known in the middle, 256 states", 9, 1100, 0, 0, true, -1, 0.0, false},
        {"end tail, known in the middle, 64 states", 7, 2253, 0, 5, true, -1, 0.0, false},
        {"tails, 256 states", 9, 1100, 4, 4, false, -1, 0.0, false},
        {"tails, 64 states", 7, 1100, 4, 4, true, 40, NAN_VALUE, false},
        {"not a number at a run's start, 16 states", 5, 2253, 0, 0, false, 32, NAN_VALUE, false},
        {"not a number inside a run, 64 states", 7, 2253, 0, 0, false, 45, NAN_VALUE, false},
        {"huge at a run's end, 64 states", 7, 2253, 0, 0, false, 31, 7e149, false},
        {"huge in the first block, 256 states", 9, 1100, 0, 0, true, 0, 7e149, false},
        {"nothing reached inside a run, 16 states", 5, 2253, 0, 0, false, 17, 7.75e149, true},
        {"nothing reached at a run's end, 64 states", 7, 2253, 0, 0, true, 31, 7.75e149, true},
        {"infinite distance, 64 states", 7, 2081, 0, 0, false, 33, 1e200, false},
        {"infinite sample in the last whole block, 16 states", 5, 2253, 0, 0, false, 69, -INF_VALUE, false},
        // Past 128 blocks, the most a run takes at once.
        {"plain, more blocks than a run takes, 64 states", 7, 4200, 0, 0, false, -1, 0.0, false},
        {"not a number in a run's last block, 64 states", 7, 4200, 0, 0, false, 127, NAN_VALUE, false},
        {"huge in the next run's first block, 16 states", 5, 4200, 0, 0, true, 128, 7e149, false},
        // Start tails, where the pass runs the forward recursion beside its
        // runs of whole blocks (63 of them at 64 states, 128 at 16).
        {"start tail of 1, 16 states", 5, 2253, 1, 0, false, -1, 0.0, false},
        {"start tail of 3, 32 states", 6, 2253, 3, 0, false, -1, 0.0, false},
        {"start tail of 8, 64 states", 7, 2253, 8, 0, false, -1, 0.0, false},
        {"tails 4 + 4, 16 states", 5, 4500, 4, 4, false, -1, 0.0, false},
        {"tails 4 + 4, 64 states", 7, 2253, 4, 4, false, -1, 0.0, false},
        {"tails 4 + 4, known in the middle, 64 states", 7, 2253, 4, 4, true, -1, 0.0, false},
        {"start tail of 2, not a number at a run's end, 64 states", 7, 2253, 2, 0, false, 63, NAN_VALUE, false},
        {"start tail of 5, huge at a run's start, 64 states", 7, 2253, 5, 0, false, 64, 7e149, false},
        {"start tail of 6, nothing reached inside a run, 16 states", 5, 4500, 6, 0, false, 100, 7.75e149, true},
        {"tails 4 + 4, infinite distance at a run's end, 16 states", 5, 4500, 4, 4, false, 128, 1e200, false},
        {"start tail of 7, infinite sample in the last whole block, 64 states", 7, 2253, 7, 2, false, 69,
         -INF_VALUE, false},
    };
    std::mt19937 rng(3141);
    for (const LongCase &c : cases) {
        SCOPED_TRACE(c.name);
        InputRecipe recipe;
        recipe.taps = c.taps;
        recipe.ndata = c.ndata;
        recipe.ninit = c.ninit;
        recipe.nout = c.nout;
        recipe.alphabet = (rng() & 1u) != 0 ? SymbolAlphabet{{-1.0, 1.0}} : SymbolAlphabet{{0.0, 1.0}};
        recipe.noise = 0.6;
        recipe.seed = static_cast<uint32_t>(rng());
        DetectorInputs in = buildInputs(recipe);
        if (c.middle) {
            for (int32_t i : {32 * 9 + 5, 32 * 20 - 2, 32 * 20 - 1, 32 * 20, 32 * 20 + 1}) {
                in.mask.data[MASK_STATUS_ROW][i] = SYMBOL_KNOWN;
                in.mask.data[MASK_BIT_ROW][i] = static_cast<int32_t>(rng() % 2);
            }
        }
        if (c.upset >= 0) {
            const int32_t i = 32 * c.upset + (c.pair ? 30 : static_cast<int32_t>(rng() % 32));
            in.received.re[i] = c.value;
            if (c.pair) {
                in.received.re[i + 1] = c.value;
            }
        }
        std::vector<double> hRe(static_cast<size_t>(c.taps));
        std::vector<double> hIm(static_cast<size_t>(c.taps));
        for (int32_t k = 0; k < c.taps; ++k) {
            hRe[static_cast<size_t>(k)] = in.cir.re[k][0];
            hIm[static_cast<size_t>(k)] = in.cir.im[k][0];
        }
        // Over the time-invariant channel, and over one given per sample:
        // the pieces of three snapshots or, every other case, in.cir drawn
        // per sample (the pass's runs of whole blocks from the taps).
        OwnedComplexMatrix snapshots;
        ASSERT_TRUE(createComplexMatrix(c.taps, 3, snapshots));
        std::normal_distribution<double> gauss;
        for (int32_t k = 0; k < c.taps; ++k) {
            for (int32_t j = 0; j < 3; ++j) {
                snapshots.re[k][j] = gauss(rng);
                snapshots.im[k][j] = gauss(rng);
            }
        }
        CirPieceStorage storage;
        const HPoints none{0, nullptr};
        ASSERT_EQ(formCirPieces(planCirTrajectory(CIR_INTERPOLATION, 3, c.ndata, none), snapshots, none, storage),
                  PIECES_FORMED);
        const bool pieces = (rng() & 1u) != 0;
        const ReferenceSource sources[] = {
            timeInvariantReferences(hRe.data(), hIm.data(), c.taps, c.ndata, recipe.alphabet),
            pieces ? pieceReferences(storage.pieces, recipe.alphabet) : trajectoryReferences(in.cir, recipe.alphabet)};
        const size_t n = static_cast<size_t>(c.ndata);
        for (bool unmarked : {false, true}) {
            for (const ReferenceSource &source : sources) {
                const std::string channel =
                    referencesTimeInvariant(source) ? "" : (pieces ? ", pieces" : ", trajectory");
                if (unmarked) {
                    if (c.ninit == 0) {
                        continue;
                    }
                    for (int32_t i = 0; i < c.ninit; ++i) {
                        in.mask.data[MASK_STATUS_ROW][i] = SYMBOL_FREE;
                    }
                }
                std::vector<int32_t> expectedBits(n, -1);
                std::vector<double> expectedSoft(n, -2.5);
                ASSERT_TRUE(detectMaxLogMap(source, in.received, IntVector{c.ndata, expectedBits.data()}, in.mask,
                                            c.ninit, c.nout, RealVector{c.ndata, expectedSoft.data()}, KERNEL_GENERIC,
                                            false));
                for (KernelVariant variant : supportedVariants()) {
                    std::vector<int32_t> bits(n, -1);
                    std::vector<double> soft(n, -2.5);
                    ASSERT_TRUE(detectMaxLogMap(source, in.received, IntVector{c.ndata, bits.data()}, in.mask, c.ninit,
                                                c.nout, RealVector{c.ndata, soft.data()}, variant, false));
                    EXPECT_EQ(bits, expectedBits)
                        << variantName(variant) << (unmarked ? ", tail not marked" : "") << channel;
                    EXPECT_EQ(differingEntries(soft, expectedSoft), 0)
                        << variantName(variant) << (unmarked ? ", tail not marked" : "") << channel;
                }
                EXPECT_EQ(fakeTakeOutput(), "");
            }
        }
    }
}
