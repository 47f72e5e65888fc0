// The soft-output detector keeps every metric difference of the pass or
// traces a tentative survivor path, by the size of the call and the kernel
// variant: its decisions and reliabilities with every variant against the
// generic detector over the same source, bit for bit, at the call sizes
// around every size at which a variant changes its form.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "channel/cir_interpolation.h"
#include "channel/reference_outputs.h"
#include "detector_inputs.h"
#include "detectors/sova.h"
#include "kernel_variants.h"
#include "test_helpers.h"

using namespace qarsim;

namespace {

// What a block holds beside its random Gaussian samples.
enum class Upset {
    NONE,
    TAILS,         // known symbols at both ends (random values, up to 40 each)
    NAN_SAMPLES,   // a few received samples not a number, and tails
    HUGE_SAMPLES,  // a few received samples of 1e200 (the metrics overflow)
    PIECES,        // three snapshots interpolated over the block, as pieces, and tails
    TRAJECTORY,    // three snapshots extrapolated, a CIR per sample, one sample not a number
    UNMERGED,      // taps 1, 0.01, 0 ..., 1 and samples near 0: survivor paths never merge, so
                   // that a traced call forms most blocks once more from their checkpoints
};

const char *upsetName(Upset upset)
{
    static const char *const names[] = {"none",   "tails",      "NaN samples", "huge samples",
                                         "pieces", "trajectory", "unmerged"};
    return names[static_cast<int>(upset)];
}

} // namespace

// At 16, 32 and 64 states: one sample, one partial block, one and a bit,
// two blocks, the sizes just below, at and just above 96 and 512 samples
// (whole blocks and partial last ones), a burst of 148, 255, 1000, and the
// largest call that keeps its differences within 1 MiB with the next one.
// Every variant must have taken both forms at every trellis size, so that
// the comparisons cross the forms, and each SIMD variant must have formed
// blocks once more in traced calls of mid size.
TEST(SovaForms, EveryVariantMatchesTheGenericDetectorAroundTheSizesWhereTheFormChanges)
{
    const Upset upsets[] = {Upset::NONE,   Upset::TAILS,      Upset::NAN_SAMPLES, Upset::HUGE_SAMPLES,
                            Upset::PIECES, Upset::TRAJECTORY, Upset::UNMERGED};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::mt19937 rng(2027);
    std::normal_distribution<double> gauss;
    // (variant, states) -> the forms seen (bit 0 every difference kept, bit
    // 1 traced), and the blocks formed once more in traced calls of at most
    // 1000 samples.
    std::map<std::pair<int, int32_t>, int> forms;
    std::map<std::pair<int, int32_t>, int32_t> replayed;
    for (int32_t taps : {5, 6, 7}) {
        const int32_t states = 1 << (taps - 1);
        const int32_t largestKept = (1 << 20) / (8 * states);
        for (int32_t ndata : {1, 31, 33, 64, 95, 96, 97, 148, 255, 511, 512, 513, 1000, largestKept, largestKept + 1}) {
            for (Upset upset : upsets) {
                InputRecipe recipe;
                recipe.taps = taps;
                recipe.ndata = ndata;
                recipe.alphabet = (rng() & 1u) != 0 ? SymbolAlphabet{{-1.0, 1.0}} : SymbolAlphabet{{0.0, 1.0}};
                recipe.noise = 0.6;
                recipe.tails = TailValues::RANDOM;
                const bool tails = upset == Upset::TAILS || upset == Upset::NAN_SAMPLES || upset == Upset::PIECES;
                recipe.ninit = tails ? 1 + static_cast<int32_t>(rng() % 40) : 0;
                recipe.nout = tails ? 1 + static_cast<int32_t>(rng() % 40) : 0;
                recipe.seed = static_cast<uint32_t>(rng());
                DetectorInputs in = buildInputs(recipe);
                std::uniform_int_distribution<int32_t> sample(0, ndata - 1);
                if (upset == Upset::NAN_SAMPLES || upset == Upset::TRAJECTORY) {
                    for (int k = 0; k < (upset == Upset::NAN_SAMPLES ? 3 : 1); ++k) {
                        in.received.im[sample(rng)] = nan;
                    }
                } else if (upset == Upset::HUGE_SAMPLES) {
                    for (int k = 0; k < 3; ++k) {
                        in.received.re[sample(rng)] = (rng() & 1u) != 0 ? 7e149 : -1e200;
                    }
                }
                if (upset == Upset::UNMERGED) {
                    for (int32_t k = 0; k < taps; ++k) {
                        in.cir.re[k][0] = k == 0 || k == taps - 1 ? 1.0 : (k == 1 ? 0.01 : 0.0);
                        in.cir.im[k][0] = 0.0;
                    }
                    for (int32_t i = 0; i < ndata; ++i) {
                        in.received.re[i] = 0.01 * gauss(rng);
                        in.received.im[i] = 0.01 * gauss(rng);
                    }
                }
                std::vector<double> hRe(static_cast<size_t>(taps)), hIm(static_cast<size_t>(taps));
                for (int32_t k = 0; k < taps; ++k) {
                    hRe[static_cast<size_t>(k)] = in.cir.re[k][0];
                    hIm[static_cast<size_t>(k)] = in.cir.im[k][0];
                }
                OwnedComplexMatrix snapshots;
                ASSERT_TRUE(createComplexMatrix(taps, 3, snapshots));
                for (int32_t k = 0; k < taps; ++k) {
                    for (int32_t c = 0; c < 3; ++c) {
                        snapshots.re[k][c] = gauss(rng);
                        snapshots.im[k][c] = gauss(rng);
                    }
                }
                const HPoints none{0, nullptr};
                const CirPlan plan =
                    planCirTrajectory(upset == Upset::PIECES ? CIR_INTERPOLATION : CIR_EXTRAPOLATION, 3, ndata, none);
                // Where the pieces do not cover the block (the shortest
                // ones), the trajectory serves, as in a call.
                CirPieceStorage pieces;
                const bool fromPieces =
                    upset == Upset::PIECES && formCirPieces(plan, snapshots, none, pieces) == PIECES_FORMED;
                if ((upset == Upset::PIECES && !fromPieces) || upset == Upset::TRAJECTORY) {
                    ASSERT_TRUE(formCirTrajectory(plan, snapshots, in.cir, none));
                }
                const ReferenceSource source =
                    fromPieces ? pieceReferences(pieces.pieces, recipe.alphabet)
                    : upset == Upset::PIECES || upset == Upset::TRAJECTORY
                        ? trajectoryReferences(in.cir, recipe.alphabet)
                        : timeInvariantReferences(hRe.data(), hIm.data(), taps, ndata, recipe.alphabet);
                const double scale = (rng() & 1u) != 0 ? 1.0 : 0.5;
                std::vector<int32_t> expectedBits(static_cast<size_t>(ndata), -1);
                std::vector<double> expectedSoft(static_cast<size_t>(ndata), -7.25);
                ASSERT_TRUE(detectSova(source, in.received, IntVector{ndata, expectedBits.data()}, in.mask,
                                       RealVector{ndata, expectedSoft.data()}, scale, KERNEL_GENERIC));
                for (KernelVariant variant : supportedVariants()) {
                    const std::string where =
                        describe(recipe) + ", " + upsetName(upset) + ", " + variantName(variant);
                    std::vector<int32_t> bits(static_cast<size_t>(ndata), -1);
                    std::vector<double> soft(static_cast<size_t>(ndata), -7.25);
                    SovaNotes notes{};
                    ASSERT_TRUE(detectSova(source, in.received, IntVector{ndata, bits.data()}, in.mask,
                                           RealVector{ndata, soft.data()}, scale, variant, &notes))
                        << where;
                    forms[{static_cast<int>(variant), states}] |= notes.tentativePath ? 2 : 1;
                    replayed[{static_cast<int>(variant), states}] += ndata <= 1000 ? notes.replayedBlocks : 0;
                    EXPECT_EQ(bits, expectedBits) << where;
                    long differing = 0;
                    for (size_t k = 0; k < soft.size(); ++k) {
                        differing += sameBits(soft[k], expectedSoft[k]) ? 0 : 1;
                    }
                    EXPECT_EQ(differing, 0) << where;
                }
            }
        }
    }
    for (const auto &seen : forms) {
        const KernelVariant variant = static_cast<KernelVariant>(seen.first.first);
        EXPECT_EQ(seen.second, 3) << variantName(variant) << ", S " << seen.first.second;
        if (variant != KERNEL_GENERIC) {
            EXPECT_GT(replayed[seen.first], 0) << variantName(variant) << ", S " << seen.first.second;
        }
    }
}
