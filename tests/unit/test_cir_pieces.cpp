// A time-variant trajectory held as straight pieces against the trajectory
// formed sample by sample: the same bits at every sample for every placement
// and every instruction variant, the same console text, and whole calls that
// give the same results whether the cir result (and with it the stored
// trajectory) is asked for or not.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "channel/cir_interpolation.h"
#include "channel/reference_outputs.h"
#include "containers/containers.h"
#include "detectors/kernels/acs_kernels.h"
#include "mex.h"
#include "kernel_variants.h"
#include "test_helpers.h"

using namespace qarsim;

namespace {

// A snapshot value: mostly random, now and then a signed zero or a whole
// number, so that sums with 0.0 and exact products are met.
double drawValue(std::mt19937 &rng)
{
    // Of the eight equally likely draws, 0 and 1 give the two zeros, 2 gives a whole number from a
    // second draw (0 to 7 less 3, so -3 to 4), and the other five give a Gaussian value.
    std::uniform_int_distribution<int> pick(0, 7);
    std::normal_distribution<double> gauss;
    switch (pick(rng)) {
    case 0:
        return -0.0;
    case 1:
        return 0.0;
    case 2:
        return static_cast<double>(pick(rng)) - 3.0;
    default:
        return gauss(rng);
    }
}

// One row of the placement table. An empty hpoints list reaches the planner as a count of 0, which
// is how the rows named automatic are expressed.
struct PieceCase {
    const char *name;
    CirMethod method;
    int32_t taps;
    int32_t ncol;
    int32_t ndata;
    std::vector<double> hpoints;
};

const PieceCase PIECE_CASES[] = {
    {"interpolation, automatic", CIR_INTERPOLATION, 3, 3, 100, {}},
    {"interpolation, automatic, many snapshots", CIR_INTERPOLATION, 5, 7, 1000, {}},
    {"interpolation, at h-points", CIR_INTERPOLATION, 2, 3, 100, {0, 30, 99}},
    {"interpolation, h-points out of order", CIR_INTERPOLATION, 3, 4, 100, {0, 50, 40, 99}},
    {"interpolation, first segment of length 0", CIR_INTERPOLATION, 3, 4, 4, {}},
    {"interpolation, last segment of length 0", CIR_INTERPOLATION, 3, 3, 100, {0, 99, 99}},
    {"interpolation, one sample", CIR_INTERPOLATION, 2, 2, 1, {}},
    {"interpolation, two snapshots", CIR_INTERPOLATION, 4, 2, 77, {}},
    {"interpolation handed over", CIR_INTERPOLATION, 3, 3, 100, {10, 50, 90}},
    {"interpolation, fractional h-points", CIR_INTERPOLATION, 3, 3, 64, {0.7, 31.9, 63.2}},
    {"extrapolation, automatic", CIR_EXTRAPOLATION, 3, 3, 100, {}},
    {"extrapolation, automatic, many snapshots", CIR_EXTRAPOLATION, 10, 6, 333, {}},
    {"extrapolation, at h-points", CIR_EXTRAPOLATION, 3, 3, 100, {10, 50, 90}},
    {"extrapolation, neighbouring h-points", CIR_EXTRAPOLATION, 3, 5, 101, {1, 2, 50, 98, 99}},
    {"extrapolation, two snapshots", CIR_EXTRAPOLATION, 3, 2, 50, {}},
    {"extrapolation, unusable h-points", CIR_EXTRAPOLATION, 3, 3, 100, {0, 50, 98}},
    {"extrapolation handed over", CIR_EXTRAPOLATION, 3, 3, 100, {0, 50, 99}},
};

// Every sample of the pieces of case pc, snapshot values from draw, against
// the trajectory formCirTrajectory writes, with the same console text, for
// every start and every length of a block up to 32 samples and runs of a
// few blocks, in every variant. Returns cirPiecesFinite of the pieces,
// having checked that every value of the trajectory is finite where it
// says so. The same bits (with notANumber, any value
// that is not a number stands for another: which of two such operands a
// sum passes on depends on the order the compiler gives them, and no
// detector tells them apart).
bool expectPiecesAsTrajectory(const PieceCase &pc, std::mt19937 &rng, double (*draw)(std::mt19937 &),
                              bool notANumber)
{
    SCOPED_TRACE(pc.name);
    OwnedComplexMatrix input;
    OwnedComplexMatrix trajectory;
    const bool created =
        createComplexMatrix(pc.taps, pc.ncol, input) && createComplexMatrix(pc.taps, pc.ndata, trajectory);
    EXPECT_TRUE(created);
    if (!created) {
        return false;
    }
    for (int32_t k = 0; k < pc.taps; ++k) {
        for (int32_t c = 0; c < pc.ncol; ++c) {
            input.re[k][c] = draw(rng);
            input.im[k][c] = draw(rng);
        }
    }
    const HPoints hpoints{static_cast<int32_t>(pc.hpoints.size()), pc.hpoints.data()};
    const CirPlan plan = planCirTrajectory(pc.method, pc.ncol, pc.ndata, hpoints);
    fakeClearOutput();
    EXPECT_TRUE(formCirTrajectory(plan, input, trajectory, hpoints));
    const std::string trajectoryText = fakeTakeOutput();
    CirPieceStorage storage;
    const CirPiecesOutcome outcome = formCirPieces(plan, input, hpoints, storage);
    EXPECT_EQ(outcome, PIECES_FORMED);
    if (outcome != PIECES_FORMED) {
        return false;
    }
    EXPECT_EQ(fakeTakeOutput(), trajectoryText);
    const bool finite = cirPiecesFinite(storage.pieces);
    if (finite) {
        long notFinite = 0;
        for (int32_t k = 0; k < pc.taps; ++k) {
            for (int32_t j = 0; j < pc.ndata; ++j) {
                notFinite += !std::isfinite(trajectory.re[k][j]) || !std::isfinite(trajectory.im[k][j]);
            }
        }
        EXPECT_EQ(notFinite, 0) << "cirPiecesFinite";
    }

    const int32_t longest = 200;
    std::vector<double> re(static_cast<size_t>(pc.taps) * longest);
    std::vector<double> im(re.size());
    std::vector<int32_t> counts;
    for (int32_t count = 1; count <= 32; ++count) {
        counts.push_back(count);
    }
    for (int32_t count : {64, 97, 128, longest}) {
        counts.push_back(count);
    }
    const auto same = [&](double a, double b) {
        return sameBits(a, b) || (notANumber && std::isnan(a) && std::isnan(b));
    };
    for (KernelVariant kernel : supportedVariants()) {
        SCOPED_TRACE(variantName(kernel));
        long mismatches = 0;
        for (int32_t first = 0; first < pc.ndata; ++first) {
            for (int32_t count : counts) {
                if (first + count > pc.ndata) {
                    continue;
                }
                cirPieceTaps(storage.pieces, first, count, re.data(), im.data(), kernel);
                for (int32_t k = 0; k < pc.taps; ++k) {
                    for (int32_t q = 0; q < count; ++q) {
                        const size_t at = static_cast<size_t>(k) * static_cast<size_t>(count) +
                                          static_cast<size_t>(q);
                        mismatches += !same(re[at], trajectory.re[k][first + q]);
                        mismatches += !same(im[at], trajectory.im[k][first + q]);
                    }
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
    return finite;
}

// A snapshot value huge enough that the pieces overflow, infinite, not a
// number, subnormal, or drawn.
double drawAwkwardValue(std::mt19937 &rng)
{
    const double values[] = {1.7e308, -1.6e308, 9e307, std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                             4.9e-324, -0.0};
    std::uniform_int_distribution<int> pick(0, 11);
    const int which = pick(rng);
    return which < 8 ? values[which] : drawValue(rng);
}

// A finite snapshot value, now and then one just below 2^1020 (the bound
// of cirPiecesFinite), so that the pieces beyond the snapshots may
// overflow.
double drawLargeValue(std::mt19937 &rng)
{
    const double values[] = {1.1e307, -1.0e307, 9e306, -5e306};
    std::uniform_int_distribution<int> pick(0, 5);
    const int which = pick(rng);
    return which < 4 ? values[which] : drawValue(rng);
}

TEST(CirPieces, EverySampleAsTheTrajectoryHoldsItWithTheSameMessages)
{
    std::mt19937 rng(4711);
    for (const PieceCase &pc : PIECE_CASES) {
        EXPECT_TRUE(expectPiecesAsTrajectory(pc, rng, drawValue, false)) << pc.name << ": cirPiecesFinite";
    }
}

// The same with snapshot values that overflow the pieces, infinite ones and
// ones that are not numbers (which a call refuses, but the pieces take);
// cirPiecesFinite then never says finite where a value is not.
TEST(CirPieces, EverySampleAsTheTrajectoryHoldsItWithHugeAndNonFiniteSnapshots)
{
    std::mt19937 rng(4712);
    int32_t finite = 0;
    for (const PieceCase &pc : PIECE_CASES) {
        finite += expectPiecesAsTrajectory(pc, rng, drawAwkwardValue, true) ? 1 : 0;
    }
    // Taps that overflow or are not finite in all but the few smallest cases.
    EXPECT_LT(finite, static_cast<int32_t>(sizeof PIECE_CASES / sizeof PIECE_CASES[0]) / 2);
    // Finite snapshots whose pieces overflow beyond them: close h-points far
    // from the block's ends.
    const PieceCase far[] = {
        {"extrapolation, close h-points far from the ends", CIR_EXTRAPOLATION, 3, 3, 300, {140, 141, 143}},
        {"extrapolation, close h-points near the start", CIR_EXTRAPOLATION, 2, 2, 250, {3, 4}},
    };
    for (int repeat = 0; repeat < 8; ++repeat) {
        for (const PieceCase &pc : far) {
            expectPiecesAsTrajectory(pc, rng, drawLargeValue, true);
        }
    }
}

// A placement that does not cover the block (more gaps than samples, which
// the run refuses first) is left to the trajectory, silently.
TEST(CirPieces, PlacementOutsideTheBlockIsLeftToTheTrajectory)
{
    // Five snapshots against the two samples planned below. The matrix keeps its initial zeros, as
    // the refusal is about placement and not values.
    OwnedComplexMatrix input;
    ASSERT_TRUE(createComplexMatrix(2, 5, input));
    const HPoints none{0, nullptr};
    const CirPlan plan = planCirTrajectory(CIR_INTERPOLATION, 5, 2, none);
    ASSERT_FALSE(plan.fitsBlock);
    fakeClearOutput();
    CirPieceStorage storage;
    EXPECT_EQ(formCirPieces(plan, input, none, storage), PIECES_UNSUITABLE);
    EXPECT_EQ(fakeTakeOutput(), "");
}

// The reference outputs of a block from the pieces equal those from the
// stored trajectory, whatever block the samples fall in.
TEST(CirPieces, ReferenceBlocksAsFromTheTrajectory)
{
    std::mt19937 rng(99);
    for (int32_t taps = 2; taps <= MAX_TAPS; ++taps) {
        SCOPED_TRACE(taps);
        const int32_t ncol = 4;
        const int32_t ndata = 150;
        OwnedComplexMatrix input;
        OwnedComplexMatrix trajectory;
        ASSERT_TRUE(createComplexMatrix(taps, ncol, input));
        ASSERT_TRUE(createComplexMatrix(taps, ndata, trajectory));
        for (int32_t k = 0; k < taps; ++k) {
            for (int32_t c = 0; c < ncol; ++c) {
                input.re[k][c] = drawValue(rng);
                input.im[k][c] = drawValue(rng);
            }
        }
        const HPoints none{0, nullptr};
        // Even tap counts interpolate and odd ones extrapolate, so both methods are met while the
        // tap count grows.
        const CirPlan plan = planCirTrajectory(taps % 2 == 0 ? CIR_INTERPOLATION : CIR_EXTRAPOLATION, ncol, ndata, none);
        ASSERT_TRUE(formCirTrajectory(plan, input, trajectory, none));
        CirPieceStorage storage;
        ASSERT_EQ(formCirPieces(plan, input, none, storage), PIECES_FORMED);
        // The lower symbol is 0.0 when the tap count divides by 3, otherwise -1.0. Together with
        // the method choice, 2 taps interpolate with -1 and 1, 3 extrapolate with 0 and 1, and 6
        // interpolate with 0 and 1.
        const SymbolAlphabet alphabet{{taps % 3 == 0 ? 0.0 : -1.0, 1.0}};
        const ReferenceSource fromPieces = pieceReferences(storage.pieces, alphabet);
        const ReferenceSource fromTrajectory = trajectoryReferences(trajectory, alphabet);
        const size_t perSample = referenceDoublesPerSample(fromPieces.states);
        std::vector<double> a(perSample * 70);
        std::vector<double> b(a.size());
        for (int32_t first : {0, 1, 31, 32, 49, 50, 99, 100, 120}) {
            // A block is cut at the end of the data, which also keeps it within the 70 samples the
            // buffers hold: from 50 it is 70 long, from 99 it is 51 and from 120 it is 30.
            const int32_t count = ndata - first < 70 ? ndata - first : 70;
            fillReferenceBlock(fromPieces, first, count, a.data());
            fillReferenceBlock(fromTrajectory, first, count, b.data());
            // Only the count samples just filled are compared; beyond them the buffers still hold
            // values from earlier, longer blocks.
            EXPECT_EQ(std::memcmp(a.data(), b.data(), perSample * static_cast<size_t>(count) * sizeof(double)), 0)
                << "block from " << first;
        }
    }
}

// Whole calls through the gateway: with two results the trajectory is held
// as pieces, with three it is stored for the cir result. Both give the same
// paths, soft values and console text, for every channel mode, detector and
// kernel variant.
mxArray *complexRow(size_t cols, std::mt19937 &rng)
{
    // The caller owns the returned array and must destroy it.
    std::normal_distribution<double> gauss;
    mxArray *a = fakeCreateArray(1, cols, true);
    for (size_t i = 0; i < cols; ++i) {
        mxGetPr(a)[i] = gauss(rng);
        mxGetPi(a)[i] = gauss(rng);
    }
    return a;
}

// An empty list gives a 1 by 0 array, which is how a call without h-points is passed. The caller
// destroys the result.
mxArray *realRow(const std::vector<double> &values)
{
    mxArray *a = fakeCreateArray(1, values.size(), false);
    for (size_t i = 0; i < values.size(); ++i) {
        mxGetPr(a)[i] = values[i];
    }
    return a;
}

// Copies the real part only. The copy is a temporary, so its data() pointer is good only until the
// end of the full expression that uses it.
std::vector<double> bitsOf(const mxArray *a)
{
    return std::vector<double>(mxGetPr(a), mxGetPr(a) + mxGetNumberOfElements(a));
}

TEST(CirPieces, CallsGiveTheSameResultsWithAndWithoutTheCirResult)
{
    struct CallCase {
        const char *name;
        size_t taps;
        size_t cols; // snapshots; 0: a vector h
        size_t ndata;
        std::vector<double> hpoints;
        double strategy;
    };
    // The last two rows are not placements of a few snapshots: cols 0 passes h as a single row of
    // taps, and cols equal to ndata passes one column for each sample.
    const CallCase cases[] = {
        {"interpolation", 5, 3, 200, {}, 0},
        {"interpolation at h-points", 4, 4, 97, {0, 20, 60, 96}, 0},
        {"interpolation handed over", 3, 3, 120, {10, 60, 110}, 0},
        {"extrapolation", 6, 5, 301, {}, 1},
        {"extrapolation, unusable h-points", 3, 3, 64, {0, 30, 62}, 1},
        {"time invariant", 5, 0, 150, {}, 0},
        {"given per sample", 3, 70, 70, {}, 0},
    };
    const char *const kernels[] = {"generic", "avx2", "avx512"};
    // Matched by index with the names above: the name selects the kernel through the environment,
    // the enum value asks whether this machine can run it. Both lists must keep the same order.
    const KernelVariant variants[] = {KERNEL_GENERIC, KERNEL_AVX2, KERNEL_AVX512};
    std::mt19937 rng(2024);
    for (const CallCase &cc : cases) {
        SCOPED_TRACE(cc.name);
        mxArray *y = complexRow(cc.ndata, rng);
        mxArray *h = cc.cols == 0 ? complexRow(cc.taps, rng) : fakeCreateArray(cc.taps, cc.cols, true);
        if (cc.cols != 0) {
            std::normal_distribution<double> gauss;
            for (size_t i = 0; i < cc.taps * cc.cols; ++i) {
                mxGetPr(h)[i] = gauss(rng);
                mxGetPi(h)[i] = gauss(rng);
            }
        }
        mxArray *init = realRow({1, 0});
        mxArray *out = realRow({0, 1, 1});
        mxArray *hpoints = realRow(cc.hpoints);
        for (int detector = 0; detector < 3; ++detector) {
            // Rebuilt for each detector, whose number goes in the second place; the fourth carries
            // the strategy of the case. The other places stay the same in all calls.
            mxArray *flags = realRow({-1, static_cast<double>(detector), 1.5, cc.strategy, 2});
            const mxArray *prhs[] = {y, h, init, out, flags, hpoints};
            for (int v = 0; v < 3; ++v) {
                if (!kernelSupported(variants[v])) {
                    continue;
                }
                SCOPED_TRACE(std::string(kernels[v]) + ", detector " + std::to_string(detector));
                setenv("QARSIM_KERNEL", kernels[v], 1);
                mxArray *two[2] = {nullptr, nullptr};
                // One clearing is enough for both calls, because taking the first text empties the
                // capture before the second call prints.
                fakeClearOutput();
                mexFunction(2, two, 6, prhs);
                const std::string twoText = fakeTakeOutput();
                mxArray *three[3] = {nullptr, nullptr, nullptr};
                mexFunction(3, three, 6, prhs);
                const std::string threeText = fakeTakeOutput();
                // The variable is removed before the assertions, since a failing ASSERT leaves the
                // test at once and would otherwise leave this kernel chosen for later tests.
                unsetenv("QARSIM_KERNEL");
                ASSERT_NE(two[0], nullptr);
                // The third result must exist, or the second call would not have taken the route
                // that stores the trajectory and the comparison would prove little.
                ASSERT_NE(three[2], nullptr);
                // Byte comparison separates signed zeros and accepts equal not-a-number patterns.
                // It reads ndata doubles from each side, so both results must hold at least that
                // many.
                EXPECT_EQ(std::memcmp(bitsOf(two[0]).data(), bitsOf(three[0]).data(), cc.ndata * sizeof(double)), 0);
                EXPECT_EQ(std::memcmp(bitsOf(two[1]).data(), bitsOf(three[1]).data(), cc.ndata * sizeof(double)), 0);
                EXPECT_EQ(twoText, threeText);
                for (mxArray *a : two) {
                    mxDestroyArray(a);
                }
                for (mxArray *a : three) {
                    mxDestroyArray(a);
                }
            }
            mxDestroyArray(flags);
        }
        for (mxArray *a : {y, h, init, out, hpoints}) {
            mxDestroyArray(a);
        }
    }
}

// Whole calls of a detector (0 hard decisions, 1 soft-output Viterbi, 2
// Max-Log-MAP) at 3 and 4 taps (4 and 8 states, which the SIMD variants
// take in whole blocks or in runs with their sides in vector registers):
// over a time-invariant channel and a time-variant one, snapshots
// interpolated or side-extrapolated, held as pieces (two results) or stored
// for the cir result (three), and a CIR given per sample; blocks long
// enough for several runs of the kernel, with and without known symbols at
// both ends, and with received samples so large that the metrics overflow
// within a block. Max-Log-MAP with its dump off (and on for the short
// block). Every variant gives the generic variant's paths, soft values and
// console text.
void expectSmallTrellisCallsMatchTheGenericVariant(int detector)
{
    const char *const kernels[] = {"generic", "avx2", "avx512"};
    const KernelVariant variants[] = {KERNEL_GENERIC, KERNEL_AVX2, KERNEL_AVX512};
    std::mt19937 rng(34 + static_cast<unsigned>(detector));
    std::normal_distribution<double> gauss;
    for (size_t taps : {3, 4}) {
        for (size_t ndata : {size_t{97}, size_t{2600}}) {
            for (int shape = 0; shape < 4; ++shape) {
                for (int upset = 0; upset < 3; ++upset) {
                    // 0: three snapshots interpolated, 1: five extrapolated,
                    // 2: one CIR per sample, 3: a time-invariant channel.
                    const size_t cols = shape == 0 ? 3 : (shape == 1 ? 5 : (shape == 2 ? ndata : 1));
                    const double strategy = shape == 1 ? 1 : 0;
                    SCOPED_TRACE("detector " + std::to_string(detector) + ", " + std::to_string(taps) + " taps, " +
                                 std::to_string(ndata) + " samples, shape " + std::to_string(shape) + ", upset " +
                                 std::to_string(upset));
                    mxArray *y = complexRow(ndata, rng);
                    if (upset == 1) {
                        // Overflowing metrics in a middle block and the last whole one.
                        mxGetPr(y)[ndata / 2] = 1e200;
                        mxGetPi(y)[ndata / 32 * 32 - 5] = -3e154;
                    }
                    mxArray *h = shape == 3 ? fakeCreateArray(1, taps, true) : fakeCreateArray(taps, cols, true);
                    for (size_t i = 0; i < taps * cols; ++i) {
                        mxGetPr(h)[i] = gauss(rng);
                        mxGetPi(h)[i] = gauss(rng);
                    }
                    mxArray *init = realRow(upset == 2 ? std::vector<double>{1, 0, 1} : std::vector<double>{});
                    mxArray *out = realRow(upset == 2 ? std::vector<double>{0, 1} : std::vector<double>{});
                    mxArray *flags =
                        realRow({upset == 2 ? 0.0 : -1.0, static_cast<double>(detector), 1, strategy, 0});
                    mxArray *hpoints = realRow({});
                    const mxArray *prhs[] = {y, h, init, out, flags, hpoints};
                    const int dumps = detector == 2 && ndata < 200 ? 2 : 1;
                    for (int dump = 0; dump < dumps; ++dump) {
                        for (int nlhs = 2; nlhs <= 3; ++nlhs) {
                            std::vector<double> expectedPaths;
                            std::vector<double> expectedSoft;
                            std::string expectedText;
                            for (int v = 0; v < 3; ++v) {
                                if (!kernelSupported(variants[v])) {
                                    continue;
                                }
                                SCOPED_TRACE(std::string(kernels[v]) + ", " + std::to_string(nlhs) +
                                             " results, dump " + std::to_string(dump));
                                setenv("QARSIM_KERNEL", kernels[v], 1);
                                if (detector == 2 && dump == 0) {
                                    setenv("QARSIM_DUMP", "0", 1);
                                }
                                mxArray *results[3] = {nullptr, nullptr, nullptr};
                                fakeClearOutput();
                                mexFunction(nlhs, results, 6, prhs);
                                const std::string text = fakeTakeOutput();
                                unsetenv("QARSIM_KERNEL");
                                unsetenv("QARSIM_DUMP");
                                ASSERT_NE(results[0], nullptr);
                                ASSERT_NE(results[1], nullptr);
                                const std::vector<double> paths = bitsOf(results[0]);
                                const std::vector<double> soft = bitsOf(results[1]);
                                for (mxArray *a : results) {
                                    if (a != nullptr) {
                                        mxDestroyArray(a);
                                    }
                                }
                                if (v == 0) {
                                    expectedPaths = paths;
                                    expectedSoft = soft;
                                    expectedText = text;
                                    continue;
                                }
                                ASSERT_EQ(paths.size(), ndata);
                                EXPECT_EQ(std::memcmp(paths.data(), expectedPaths.data(), ndata * sizeof(double)), 0);
                                EXPECT_EQ(std::memcmp(soft.data(), expectedSoft.data(), ndata * sizeof(double)), 0);
                                EXPECT_EQ(text, expectedText);
                            }
                        }
                    }
                    for (mxArray *a : {y, h, init, out, flags, hpoints}) {
                        mxDestroyArray(a);
                    }
                }
            }
        }
    }
}

TEST(CirPieces, HardCallsOfThreeAndFourTapsMatchTheGenericVariant)
{
    expectSmallTrellisCallsMatchTheGenericVariant(0);
}

TEST(CirPieces, SoftOutputAndMaxLogMapCallsOfThreeAndFourTapsMatchTheGenericVariant)
{
    expectSmallTrellisCallsMatchTheGenericVariant(1);
    expectSmallTrellisCallsMatchTheGenericVariant(2);
}

} // namespace
