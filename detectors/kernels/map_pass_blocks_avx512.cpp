// The AVX-512 runs of whole blocks of the hard-decision pass over a
// time-invariant channel at 16 and 32 states with the Max-Log-MAP forward
// recursion of each block beside them (mapHardForwardBlocksAvx512): the
// pass's samples as acsHardBlocksAvx512 takes them, both sides in vector
// registers, and each sample's distances, formed once, also taken by the
// forward recursion as mapPlainForwardBlockAvx512 takes them. This file
// alone is compiled with -mavx512f -mavx512dq -mavx512bw -mavx512vl (never
// -mfma): it holds nothing but the kernel and helpers of internal linkage.
#include "detectors/kernels/map_kernels.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

#include "detectors/kernels/acs_steps_avx512.h"

namespace qarsim {

namespace {

// |ref - r|^2 of eight predecessors, the operations of candidatesOf.
inline __attribute__((always_inline)) __m512d passDistance(const double *refRe, const double *refIm, __m512d rRe,
                                                           __m512d rIm)
{
    const __m512d dRe = _mm512_sub_pd(_mm512_loadu_pd(refRe), rRe);
    const __m512d dIm = _mm512_sub_pd(_mm512_loadu_pd(refIm), rIm);
    return _mm512_add_pd(_mm512_mul_pd(dRe, dRe), _mm512_mul_pd(dIm, dIm));
}

// One sample of S = 16 C states: the pass's decisions as hardSample<C,
// KEEP_OLDER> takes them (candidates m + d, the survivors of hardSelect)
// and the forward recursion's step f -> f over the same distances (the
// smaller of f + d of the two predecessors, the second only when it is
// less, as mapPlainForwardBlockAvx512 forms it; the distance (ref - r)^2 is
// the pass's, the same square as (r - ref)^2).
template <int C, bool KEEP_OLDER>
inline __attribute__((always_inline)) void sampleWithForward(HardSides<C> &h, __m512d (&f)[2 * C], const double *refs,
                                                             double rRe, double rIm, __m512i newestBit,
                                                             __m512i &largest)
{
    constexpr int32_t states = 16 * C;
    constexpr int32_t half = 8 * C;
    const __m512i lowIndex = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
    const __m512i highIndex = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
    const __m512d re = _mm512_set1_pd(rRe);
    const __m512d im = _mm512_set1_pd(rIm);
    __m512d nextMetric[2 * C];
    __m512i nextRegisters[2 * C];
    __m512d nextForward[2 * C];
#pragma GCC unroll 2
    for (int32_t c = 0; c < C; ++c) {
        const int32_t p = 8 * c;
        const int32_t p2 = p + half;
        const __m512d d0j = passDistance(refs + p, refs + states + p, re, im);
        const __m512d d0k = passDistance(refs + p2, refs + states + p2, re, im);
        const __m512d d1j = passDistance(refs + 2 * states + p, refs + 3 * states + p, re, im);
        const __m512d d1k = passDistance(refs + 2 * states + p2, refs + 3 * states + p2, re, im);
        const HardStep even =
            hardSelect(CandidatePair{_mm512_add_pd(h.metric[c], d0j), _mm512_add_pd(h.metric[C + c], d0k)},
                       h.registers[c], h.registers[C + c], largest);
        const HardStep odd =
            hardSelect(CandidatePair{_mm512_add_pd(h.metric[c], d1j), _mm512_add_pd(h.metric[C + c], d1k)},
                       h.registers[c], h.registers[C + c], largest);
        interleaveSurvivors(c, even, odd, newestBit, nextMetric, nextRegisters);
        // smaller(a, b) = b < a ? b : a, as the forward recursion takes it.
        const __m512d a0 = _mm512_add_pd(f[c], d0j);
        const __m512d a1 = _mm512_add_pd(f[c], d1j);
        const __m512d evenForward = _mm512_mask_min_pd(a0, 0xFF, _mm512_add_pd(f[C + c], d0k), a0);
        const __m512d oddForward = _mm512_mask_min_pd(a1, 0xFF, _mm512_add_pd(f[C + c], d1k), a1);
        nextForward[2 * c] = _mm512_permutex2var_pd(evenForward, lowIndex, oddForward);
        nextForward[2 * c + 1] = _mm512_permutex2var_pd(evenForward, highIndex, oddForward);
    }
    takeNewSide<C, KEEP_OLDER>(h, nextMetric, nextRegisters);
#pragma GCC unroll 4
    for (int32_t v = 0; v < 2 * C; ++v) {
        f[v] = nextForward[v];
    }
}

template <int C>
int32_t hardForwardBlocks(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words, double *forward)
{
    constexpr size_t S = 16 * C;
    HardSides<C> h;
    loadHardSides(run, h);
    __m512d f[2 * C];
#pragma GCC unroll 4
    for (int32_t v = 0; v < 2 * C; ++v) {
        f[v] = _mm512_loadu_pd(forward + 8 * v);
    }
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
            sampleWithForward<C, false>(h, f, refs, receivedRe[s], receivedIm[s], newestBit, largest);
            newestBit = _mm512_add_epi64(newestBit, newestBit);
        }
        sampleWithForward<C, true>(h, f, refs, receivedRe[31], receivedIm[31], newestBit, largest);
        if (!allBelowInfinity(largest)) {
            return k;
        }
        double *to = forward + 32 * static_cast<size_t>(k + 1) * S;
#pragma GCC unroll 4
        for (int32_t v = 0; v < 2 * C; ++v) {
            _mm512_storeu_pd(to + 8 * v, f[v]);
        }
    }
    storeHardSides(run, run.current, h);
    return blocks;
}

} // namespace

int32_t mapHardForwardBlocksAvx512(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                                   double *forward)
{
    if (run.states == 16) {
        return hardForwardBlocks<1>(run, firstBlock, blocks, words, forward);
    }
    if (run.states == 32) {
        return hardForwardBlocks<2>(run, firstBlock, blocks, words, forward);
    }
    return 0;
}

} // namespace qarsim

#endif
