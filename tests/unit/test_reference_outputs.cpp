/*
 * Checks computeReferences, which tabulates the noise-free channel output for each pattern of
 * earlier symbols. Row j of refBit0 and refBit1 at a sample is tap 0 times the first or second
 * alphabet value, plus the later taps, where bit k of j picks the alphabet value for tap k + 1.
 * The tests fill cir, run the computation and compare the tables with hand-written formulas. The
 * comparisons are exact, so the order of the additions is part of what is tested.
 */
#include <gtest/gtest.h>

#include <random>

#include "detector_inputs.h"

using namespace qarsim;

// Three taps give 1 << 2 = 4 rows. The tap values are exact binary fractions, so the expected sums
// carry no rounding. Row 1 has s1 = 1 and s2 = -1: the later taps sum to -1.25 - 2.0 = -3.25,
// hence refBit0 is -3.75 and refBit1 is -2.75.
TEST(ReferenceOutputs, ThreeTapSymmetricTable)
{
    DetectorInputs in = allocateInputs(3, 1);
    const double h[3] = {0.5, -1.25, 2.0};
    const double g[3] = {0.25, 0.75, -3.0};
    for (int k = 0; k < 3; ++k) {
        in.cir.re[k][0] = h[k];
        in.cir.im[k][0] = g[k];
    }
    computeReferences(in, {{-1.0, 1.0}});
    // Row j: bit 0 of j selects the sign of tap 1, bit 1 the sign of tap 2.
    for (int j = 0; j < 4; ++j) {
        const double s1 = (j & 1) ? 1.0 : -1.0;
        const double s2 = (j & 2) ? 1.0 : -1.0;
        EXPECT_EQ(in.refBit0.re[j][0], -h[0] + (s1 * h[1] + s2 * h[2])) << j;
        EXPECT_EQ(in.refBit1.re[j][0], h[0] + (s1 * h[1] + s2 * h[2])) << j;
        EXPECT_EQ(in.refBit0.im[j][0], -g[0] + (s1 * g[1] + s2 * g[2])) << j;
        EXPECT_EQ(in.refBit1.im[j][0], g[0] + (s1 * g[1] + s2 * g[2])) << j;
    }
}

TEST(ReferenceOutputs, OneTapAndAsymmetricRowZero)
{
    DetectorInputs in = allocateInputs(1, 2);
    in.cir.re[0][0] = 1.5;
    in.cir.im[0][0] = -0.5;
    in.cir.re[0][1] = 2.0;
    // With one tap there are no later symbols, so row 0 is the whole table and each entry is just
    // tap 0 times -1 or 1.
    computeReferences(in, {{-1.0, 1.0}});
    EXPECT_EQ(in.refBit0.re[0][0], -1.5);
    EXPECT_EQ(in.refBit1.im[0][0], -0.5);
    EXPECT_EQ(in.refBit1.re[0][1], 2.0);
    releaseInputs(in);

    std::mt19937 rng(7);
    // randomInputs returns its reference tables already filled. Row 0 picks the first alphabet
    // value for every later tap; with the symbols 0 and 1 those products vanish, leaving 0 in
    // refBit0 and tap 0 itself in refBit1.
    DetectorInputs r = randomInputs(rng, 4, 5, 0.1);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(r.refBit0.re[0][i], 0.0);
        EXPECT_EQ(r.refBit0.im[0][i], 0.0);
        EXPECT_EQ(r.refBit1.re[0][i], r.cir.re[0][i]);
        EXPECT_EQ(r.refBit1.im[0][i], r.cir.im[0][i]);
    }
}

// Against the formula written out one entry at a time, on channels that vary
// from sample to sample, for every tap count, blocks shorter and longer than
// the runs of samples the computation works in, and an alphabet whose two
// values cannot stand in for each other.
TEST(ReferenceOutputs, BitExactAgainstTheFormulaOnTimeVariantChannels)
{
    std::mt19937 rng(11);
    std::normal_distribution<double> gauss;
    const SymbolAlphabet alphabets[] = {{{-1.0, 1.0}}, {{0.0, 1.0}}, {{0.3, -1.7}}};
    for (int taps = 1; taps <= 10; ++taps) {
        for (int ndata : {1, 7, 127, 128, 129, 300}) {
            // The block lengths leave the remainders 1, 1, 1, 2, 0, 0 modulo 3, so each tap count
            // meets all three alphabets.
            const SymbolAlphabet alphabet = alphabets[(taps + ndata) % 3];
            DetectorInputs in = allocateInputs(taps, ndata);
            for (int k = 0; k < taps; ++k) {
                for (int i = 0; i < ndata; ++i) {
                    in.cir.re[k][i] = gauss(rng);
                    in.cir.im[k][i] = gauss(rng);
                }
            }
            computeReferences(in, alphabet);
            const int states = 1 << (taps - 1);
            long mismatches = 0;
            for (int i = 0; i < ndata; ++i) {
                for (int j = 0; j < states; ++j) {
                    double sumRe = 0.0, sumIm = 0.0;
                    // The sum starts at tap 1 and runs upwards; for a single tap the loop is
                    // skipped and both sums stay 0.
                    for (int k = 0; k < taps - 1; ++k) {
                        const double a = alphabet.value[(j >> k) & 1];
                        sumRe += a * in.cir.re[k + 1][i];
                        sumIm += a * in.cir.im[k + 1][i];
                    }
                    const double a0 = alphabet.value[0];
                    const double a1 = alphabet.value[1];
                    // Tap 0 is added last, to the finished sum. Another grouping could round
                    // differently and would count as a mismatch. Counting keeps a bad block to one
                    // reported failure instead of one per entry.
                    mismatches += in.refBit0.re[j][i] != a0 * in.cir.re[0][i] + sumRe;
                    mismatches += in.refBit0.im[j][i] != a0 * in.cir.im[0][i] + sumIm;
                    mismatches += in.refBit1.re[j][i] != a1 * in.cir.re[0][i] + sumRe;
                    mismatches += in.refBit1.im[j][i] != a1 * in.cir.im[0][i] + sumIm;
                }
            }
            EXPECT_EQ(mismatches, 0) << "taps " << taps << ", ndata " << ndata;
        }
    }
}
