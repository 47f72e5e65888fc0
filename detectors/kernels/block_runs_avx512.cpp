// The AVX-512 runs of whole blocks of 32 free samples of the hard-decision
// pass at 16 and 32 states, the metrics and registers of both sides in vector
// registers across the blocks: over one reference block for every sample
// (acsHardBlocksAvx512) and with each sample's reference outputs formed from
// its taps inside the run (acsHardTapBlocksAvx512); both at 64 states in
// runs64_avx512.cpp. This file alone is compiled with -mavx512f
// -mavx512dq -mavx512bw -mavx512vl (never -mfma): it holds nothing but the
// kernels and helpers of internal linkage.
#include "detectors/kernels/acs_kernels.h"
#include "detectors/kernels/acs_steps_avx512.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

namespace qarsim {

namespace {

// acsHardBlocksAvx512 for S = 16 C states: the samples as in
// runHardInRegisters, the metrics and registers of both sides in vector
// registers across the blocks, and written to the sides before every block
// but the first (so that they hold the start of a block whose samples fail
// the check) and after the last.
template <int C>
int32_t hardBlocksInRegisters(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words)
{
    HardSides<C> h;
    loadHardSides(run, h);
    const double *refs = run.references;
    const __m512i firstBit = _mm512_set1_epi64(static_cast<long long>(static_cast<uint64_t>(1) << 32));
    for (int32_t k = 0; k < blocks; ++k) {
        if (k > 0) {
            storeHardSides(run, run.current, h);
        }
        words[firstBlock + k] = blockStartStep(h);
        const double *receivedRe = run.receivedRe + 32 * static_cast<size_t>(k);
        const double *receivedIm = run.receivedIm + 32 * static_cast<size_t>(k);
        __m512i newestBit = firstBit;
        __m512i largest = _mm512_setzero_si512();
        for (int32_t s = 0; s < 31; ++s) {
            hardSample<C, false>(h, refs, receivedRe[s], receivedIm[s], newestBit, largest);
            newestBit = _mm512_add_epi64(newestBit, newestBit);
        }
        hardSample<C, true>(h, refs, receivedRe[31], receivedIm[31], newestBit, largest);
        if (!allBelowInfinity(largest)) {
            return k;
        }
    }
    storeHardSides(run, run.current, h);
    return blocks;
}

// The reference outputs of one sample of a trellis of S = 16 C states (4 +
// C taps) in vector registers: re[b][v] and im[b][v] those of newest bit b
// for the states 8v .. 8v + 7.
template <int C>
struct SampleOutputs {
    __m512d re[2][2 * C];
    __m512d im[2][2 * C];
};

// One part (real or imaginary) of the outputs of a sample whose tap k is
// tap[k * stride]: the older-tap sum of state n, 0.0 + a[bit 0 of n] * tap
// 1 + a[bit 1] * tap 2 + ... + a[bit 2 + C] * tap 3 + C, then the newest
// tap's term in front, a[b] * tap 0 + sum: the operations of
// fillReferenceBlock in its order (each product a[.] * tap is the same
// value whichever operand comes first). The three lowest bits of n are its
// lane, the others its vector.
template <int C>
inline __attribute__((always_inline)) void samplePart(const double *tap, size_t stride, const TapSymbols &symbols,
                                                      __m512d (&out)[2][2 * C])
{
    __m512d sums[2 * C];
    sums[0] = _mm512_setzero_pd();
#pragma GCC unroll 3
    for (int32_t k = 1; k <= 3; ++k) {
        const __m512d t = _mm512_set1_pd(tap[static_cast<size_t>(k) * stride]);
        sums[0] = _mm512_add_pd(sums[0], _mm512_mul_pd(symbols.older[k - 1], t));
    }
    // Taps 4 .. 3 + C: each doubles the vectors of sums, the ones of bit
    // k - 1 clear first.
    int32_t width = 1;
#pragma GCC unroll 2
    for (int32_t k = 4; k <= 3 + C; ++k) {
        const __m512d t = _mm512_set1_pd(tap[static_cast<size_t>(k) * stride]);
        const __m512d term0 = _mm512_mul_pd(symbols.bit0, t);
        const __m512d term1 = _mm512_mul_pd(symbols.bit1, t);
#pragma GCC unroll 2
        for (int32_t v = 0; v < width; ++v) {
            sums[v + width] = _mm512_add_pd(sums[v], term1);
            sums[v] = _mm512_add_pd(sums[v], term0);
        }
        width *= 2;
    }
    const __m512d newest = _mm512_set1_pd(tap[0]);
    const __m512d newest0 = _mm512_mul_pd(symbols.bit0, newest);
    const __m512d newest1 = _mm512_mul_pd(symbols.bit1, newest);
#pragma GCC unroll 4
    for (int32_t v = 0; v < 2 * C; ++v) {
        out[0][v] = _mm512_add_pd(newest0, sums[v]);
        out[1][v] = _mm512_add_pd(newest1, sums[v]);
    }
}

// The outputs of a sample whose tap k is tapRe[k * stride], tapIm[k *
// stride].
template <int C>
inline __attribute__((always_inline)) SampleOutputs<C> sampleOutputs(const double *tapRe, const double *tapIm,
                                                                     size_t stride, const TapSymbols &symbols)
{
    SampleOutputs<C> refs;
    samplePart<C>(tapRe, stride, symbols, refs.re);
    samplePart<C>(tapIm, stride, symbols, refs.im);
    return refs;
}

// hardSample<C, KEEP_OLDER> of the hard-decision runs from the sample's
// outputs in vector registers (the candidates as candidatesOf forms them).
template <int C, bool KEEP_OLDER>
inline __attribute__((always_inline)) void hardSampleOf(HardSides<C> &h, const SampleOutputs<C> &refs, double rRe,
                                                        double rIm, __m512i newestBit, __m512i &largest)
{
    const __m512d re = _mm512_set1_pd(rRe);
    const __m512d im = _mm512_set1_pd(rIm);
    __m512d nextMetric[2 * C];
    __m512i nextRegisters[2 * C];
#pragma GCC unroll 2
    for (int32_t c = 0; c < C; ++c) {
        const HardStep even =
            hardSelect(candidatesOf(h.metric[c], h.metric[C + c], refs.re[0][c], refs.im[0][c], refs.re[0][C + c],
                                    refs.im[0][C + c], re, im),
                       h.registers[c], h.registers[C + c], largest);
        const HardStep odd =
            hardSelect(candidatesOf(h.metric[c], h.metric[C + c], refs.re[1][c], refs.im[1][c], refs.re[1][C + c],
                                    refs.im[1][C + c], re, im),
                       h.registers[c], h.registers[C + c], largest);
        interleaveSurvivors(c, even, odd, newestBit, nextMetric, nextRegisters);
    }
    takeNewSide<C, KEEP_OLDER>(h, nextMetric, nextRegisters);
}

// acsHardTapBlocksAvx512 for S = 16 C states: the blocks as
// hardBlocksInRegisters takes them, each sample's outputs formed in
// registers from its taps.
template <int C>
int32_t hardTapBlocks(const AcsRun &run, const double *tapRe, const double *tapIm, size_t tapStride,
                      const double *alphabet, int32_t firstBlock, int32_t blocks, uint32_t *words)
{
    HardSides<C> h;
    loadHardSides(run, h);
    const TapSymbols symbols = tapSymbols(alphabet);
    const __m512i firstBit = _mm512_set1_epi64(static_cast<long long>(static_cast<uint64_t>(1) << 32));
    for (int32_t k = 0; k < blocks; ++k) {
        if (k > 0) {
            storeHardSides(run, run.current, h);
        }
        words[firstBlock + k] = blockStartStep(h);
        const size_t at = 32 * static_cast<size_t>(k);
        const double *re = tapRe + at;
        const double *im = tapIm + at;
        const double *receivedRe = run.receivedRe + at;
        const double *receivedIm = run.receivedIm + at;
        __m512i newestBit = firstBit;
        __m512i largest = _mm512_setzero_si512();
        // Each sample's outputs are formed a sample ahead of its decisions,
        // so that their work overlaps the chain of the metrics.
        // Two samples a turn, the outputs of each in the other's registers.
        SampleOutputs<C> even = sampleOutputs<C>(re, im, tapStride, symbols);
        for (int32_t s = 0; s < 30; s += 2) {
            const SampleOutputs<C> odd = sampleOutputs<C>(re + s + 1, im + s + 1, tapStride, symbols);
            hardSampleOf<C, false>(h, even, receivedRe[s], receivedIm[s], newestBit, largest);
            newestBit = _mm512_add_epi64(newestBit, newestBit);
            even = sampleOutputs<C>(re + s + 2, im + s + 2, tapStride, symbols);
            hardSampleOf<C, false>(h, odd, receivedRe[s + 1], receivedIm[s + 1], newestBit, largest);
            newestBit = _mm512_add_epi64(newestBit, newestBit);
        }
        const SampleOutputs<C> last = sampleOutputs<C>(re + 31, im + 31, tapStride, symbols);
        hardSampleOf<C, false>(h, even, receivedRe[30], receivedIm[30], newestBit, largest);
        newestBit = _mm512_add_epi64(newestBit, newestBit);
        hardSampleOf<C, true>(h, last, receivedRe[31], receivedIm[31], newestBit, largest);
        if (!allBelowInfinity(largest)) {
            return k;
        }
    }
    storeHardSides(run, run.current, h);
    return blocks;
}

} // namespace

int32_t acsHardBlocksAvx512(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words)
{
    // The small trellises take the AVX2 run (a CPU with the one has the
    // other), which holds 4 and 8 states in one or two vectors.
    if (run.states < 16) {
        return acsHardBlocksAvx2(run, firstBlock, blocks, words);
    }
    if (run.states == 16) {
        return hardBlocksInRegisters<1>(run, firstBlock, blocks, words);
    }
    if (run.states == 32) {
        return hardBlocksInRegisters<2>(run, firstBlock, blocks, words);
    }
    if (run.states == 64) {
        return hardBlocks64Avx512(run, firstBlock, blocks, words);
    }
    return 0;
}

int32_t acsHardTapBlocksAvx512(const AcsRun &run, const double *tapRe, const double *tapIm, size_t tapStride,
                               int32_t taps, const double *alphabet, int32_t firstBlock, int32_t blocks,
                               uint32_t *words)
{
    if (run.states == 16 && taps == 5) {
        return hardTapBlocks<1>(run, tapRe, tapIm, tapStride, alphabet, firstBlock, blocks, words);
    }
    if (run.states == 32 && taps == 6) {
        return hardTapBlocks<2>(run, tapRe, tapIm, tapStride, alphabet, firstBlock, blocks, words);
    }
    if (run.states == 64 && taps == 7) {
        return hardTapBlocks64Avx512(run, tapRe, tapIm, tapStride, alphabet, firstBlock, blocks, words);
    }
    return 0;
}

} // namespace qarsim

#endif
