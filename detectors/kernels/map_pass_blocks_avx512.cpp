// The AVX-512 runs of whole blocks of the hard-decision pass over a
// time-invariant channel at 16, 32 and 64 states with the Max-Log-MAP forward
// recursion of each block beside them (mapHardForwardBlocksAvx512, and
// mapHardForwardCheckpointBlocksAvx512 for long runs, which keeps each
// block's checkpoint too): the pass's samples as acsHardBlocksAvx512 takes
// them, both sides in vector registers, and each sample's distances, formed
// once, also taken by the forward recursion as mapPlainForwardBlockAvx512
// takes them. This file
// alone is compiled with -mavx512f -mavx512dq -mavx512bw -mavx512vl (never
// -mfma): it holds nothing but the kernel and helpers of internal linkage.
#include "detectors/kernels/map_kernels.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

#include <cstring>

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
        nextForward[2 * c] = interleaveLow(evenForward, oddForward);
        nextForward[2 * c + 1] = interleaveHigh(evenForward, oddForward);
    }
    takeNewSide<C, KEEP_OLDER>(h, nextMetric, nextRegisters);
#pragma GCC unroll 4
    for (int32_t v = 0; v < 2 * C; ++v) {
        f[v] = nextForward[v];
    }
}

// The forward metrics after every block k that stands go to forward[(k +
// 1) endStride ..] (endStride 32 S for mapHardForwardBlocksAvx512, S for
// mapHardForwardCheckpointBlocksAvx512); where checkpoints is set, the
// metrics of the side in force at each block's start to checkpoints +
// (firstBlock + k) S first, those of a block that fails included.
template <int C>
int32_t hardForwardBlocks(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words, double *forward,
                          size_t endStride, double *checkpoints)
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
    return hardBlockRun<C>(
        run, h, firstBlock, blocks, words,
        [&](int32_t k, __m512i newestBit, __m512i &largest) __attribute__((always_inline)) {
            if (checkpoints != nullptr) {
                double *to = checkpoints + static_cast<size_t>(firstBlock + k) * S;
#pragma GCC unroll 4
                for (int32_t v = 0; v < 2 * C; ++v) {
                    _mm512_storeu_pd(to + 8 * v, h.metric[v]);
                }
            }
            const double *receivedRe = run.receivedRe + 32 * static_cast<size_t>(k);
            const double *receivedIm = run.receivedIm + 32 * static_cast<size_t>(k);
            for (int32_t s = 0; s < 31; ++s) {
                sampleWithForward<C, false>(h, f, refs, receivedRe[s], receivedIm[s], newestBit, largest);
                newestBit = _mm512_add_epi64(newestBit, newestBit);
            }
            sampleWithForward<C, true>(h, f, refs, receivedRe[31], receivedIm[31], newestBit, largest);
        },
        [&](int32_t k) __attribute__((always_inline)) {
            double *to = forward + static_cast<size_t>(k + 1) * endStride;
#pragma GCC unroll 4
            for (int32_t v = 0; v < 2 * C; ++v) {
                _mm512_storeu_pd(to + 8 * v, f[v]);
            }
        });
}

// The reference outputs of one newest bit of the 64-state butterfly, read
// from the sample's reference block where butterflyDistances64 takes them
// (re / im: the real and imaginary outputs of that bit, the first
// predecessors' at p, the second ones' 32 further on). Addressed from the
// bit's rows as the pass always did, so that its machine code stays the
// same (BlockButterfly64's addresses gave other scheduling here, measured
// slower).
struct PassButterfly64 {
    const double *re;
    const double *im;
    int32_t p;

    inline __attribute__((always_inline)) __m512d real(int32_t, int32_t i) const
    {
        return _mm512_loadu_pd(re + p + 32 * i);
    }
    inline __attribute__((always_inline)) __m512d imag(int32_t, int32_t i) const
    {
        return _mm512_loadu_pd(im + p + 32 * i);
    }
};

// The 64-state pass's whole blocks (as hardBlocks64Avx512 takes them: the
// 64 metrics and registers in eight vectors each, the butterfly of the
// predecessors p .. p + 7 and p + 32 .. p + 39 giving the states 2p .. 2p +
// 15 in order, its distances (r - ref)^2, the same square as (ref - r)^2)
// with the forward recursion beside them over the same distances.
inline __attribute__((always_inline)) void butterflyWithForward64(const __m512d (&m)[8], const __m512i (&r)[8],
                                                                  const __m512d (&f)[8], const double *refs,
                                                                  int32_t u, __m512d rRe, __m512d rIm,
                                                                  __m512i newestBit, __m512d (&nextMetric)[8],
                                                                  __m512i (&nextRegisters)[8],
                                                                  __m512d (&nextForward)[8], __m512i &largest)
{
    const int32_t p = 8 * u;
    __m512d newMetric[2];
    __m512i newRegisters[2];
    __m512d newForward[2];
#pragma GCC unroll 2
    for (int32_t b = 0; b < 2; ++b) {
        __m512d d1;
        __m512d d2;
        const double *refRe = refs + static_cast<size_t>(2 * b) * 64;
        butterflyDistances64(PassButterfly64{refRe, refRe + 64, p}, b, rRe, rIm, d1, d2);
        const __m512d c1 = _mm512_add_pd(m[u], d1);
        const __m512d c2 = _mm512_add_pd(m[u + 4], d2);
        const __mmask8 fromSecond = _mm512_cmp_pd_mask(c1, c2, _CMP_GT_OQ);
        newMetric[b] = _mm512_mask_min_pd(c2, 0xFF, c2, c1);
        const __m512i survivor = _mm512_mask_blend_epi64(fromSecond, r[u], r[u + 4]);
        newRegisters[b] = b == 1 ? _mm512_or_si512(survivor, newestBit) : survivor;
        // smaller(a, b) = b < a ? b : a, as the forward recursion takes it.
        const __m512d a = _mm512_add_pd(f[u], d1);
        newForward[b] = _mm512_mask_min_pd(a, 0xFF, _mm512_add_pd(f[u + 4], d2), a);
    }
    largest = _mm512_mask_max_epu64(largest, 0xFF, largest, _mm512_castpd_si512(newMetric[0]));
    largest = _mm512_mask_max_epu64(largest, 0xFF, largest, _mm512_castpd_si512(newMetric[1]));
    nextMetric[2 * u] = interleaveLow(newMetric[0], newMetric[1]);
    nextMetric[2 * u + 1] = interleaveHigh(newMetric[0], newMetric[1]);
    nextRegisters[2 * u] = interleaveLow(newRegisters[0], newRegisters[1]);
    nextRegisters[2 * u + 1] = interleaveHigh(newRegisters[0], newRegisters[1]);
    nextForward[2 * u] = interleaveLow(newForward[0], newForward[1]);
    nextForward[2 * u + 1] = interleaveHigh(newForward[0], newForward[1]);
}

inline __attribute__((always_inline)) void storeSide64(double *metric, PathRegister *registers,
                                                       const __m512d (&m)[8], const __m512i (&r)[8])
{
#pragma GCC unroll 8
    for (int32_t v = 0; v < 8; ++v) {
        _mm512_storeu_pd(metric + 8 * v, m[v]);
        _mm512_storeu_si512(registers + 8 * v, r[v]);
    }
}

// (endStride and checkpoints as hardForwardBlocks takes them.)
int32_t hardForwardBlocks64(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words, double *forward,
                            size_t endStride, double *checkpoints)
{
    constexpr size_t S = 64;
    const int32_t side = run.current;
    double *metric = run.metric[side];
    PathRegister *registers = run.registers[side];
    __m512d m[8];
    __m512i r[8];
    __m512d f[8];
#pragma GCC unroll 8
    for (int32_t v = 0; v < 8; ++v) {
        m[v] = _mm512_loadu_pd(metric + 8 * v);
        r[v] = _mm512_loadu_si512(registers + 8 * v);
        f[v] = _mm512_loadu_pd(forward + 8 * v);
    }
    // The side the last sample of a block reads (the other side after it).
    alignas(64) double lastRead[64];
    alignas(64) PathRegister lastReadRegisters[64];
    const double *refs = run.references;
    const __m512i firstBit = _mm512_set1_epi64(static_cast<long long>(static_cast<uint64_t>(1) << 32));
    for (int32_t k = 0; k < blocks; ++k) {
        if (checkpoints != nullptr) {
            double *to = checkpoints + static_cast<size_t>(firstBlock + k) * S;
#pragma GCC unroll 8
            for (int32_t v = 0; v < 8; ++v) {
                _mm512_storeu_pd(to + 8 * v, m[v]);
            }
        }
        // Block-start step: state 0's older word leaves, every current
        // word becomes the older one.
        words[firstBlock + k] = static_cast<uint32_t>(_mm512_cvtsi512_si32(r[0]));
#pragma GCC unroll 8
        for (int32_t v = 0; v < 8; ++v) {
            r[v] = _mm512_mask_srli_epi64(r[v], 0xFF, r[v], 32);
        }
        const double *receivedRe = run.receivedRe + 32 * static_cast<size_t>(k);
        const double *receivedIm = run.receivedIm + 32 * static_cast<size_t>(k);
        __m512i newestBit = firstBit;
        __m512i largest = _mm512_setzero_si512();
        for (int32_t s = 0; s < 32; ++s) {
            if (s == 31) {
                storeSide64(lastRead, lastReadRegisters, m, r);
            }
            const __m512d rRe = _mm512_set1_pd(receivedRe[s]);
            const __m512d rIm = _mm512_set1_pd(receivedIm[s]);
            __m512d nextMetric[8];
            __m512i nextRegisters[8];
            __m512d nextForward[8];
#pragma GCC unroll 4
            for (int32_t u = 0; u < 4; ++u) {
                butterflyWithForward64(m, r, f, refs, u, rRe, rIm, newestBit, nextMetric, nextRegisters, nextForward,
                                       largest);
            }
#pragma GCC unroll 8
            for (int32_t v = 0; v < 8; ++v) {
                m[v] = nextMetric[v];
                r[v] = nextRegisters[v];
                f[v] = nextForward[v];
            }
            newestBit = _mm512_add_epi64(newestBit, newestBit);
        }
        if (!allBelowInfinity(largest)) {
            return k;
        }
        // 32 samples: the side in force is the one the block started on.
        storeSide64(metric, registers, m, r);
        std::memcpy(run.metric[side ^ 1], lastRead, sizeof lastRead);
        std::memcpy(run.registers[side ^ 1], lastReadRegisters, sizeof lastReadRegisters);
        double *to = forward + static_cast<size_t>(k + 1) * endStride;
#pragma GCC unroll 8
        for (int32_t v = 0; v < 8; ++v) {
            _mm512_storeu_pd(to + 8 * v, f[v]);
        }
    }
    return blocks;
}

} // namespace

int32_t mapHardForwardBlocksAvx512(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                                   double *forward)
{
    if (run.states == 16) {
        return hardForwardBlocks<1>(run, firstBlock, blocks, words, forward, 32 * 16, nullptr);
    }
    if (run.states == 32) {
        return hardForwardBlocks<2>(run, firstBlock, blocks, words, forward, 32 * 32, nullptr);
    }
    if (run.states == 64) {
        return hardForwardBlocks64(run, firstBlock, blocks, words, forward, 32 * 64, nullptr);
    }
    return 0;
}

int32_t mapHardForwardCheckpointBlocksAvx512(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                                             double *forward, double *checkpointMetrics)
{
    if (run.states == 16) {
        return hardForwardBlocks<1>(run, firstBlock, blocks, words, forward, 16, checkpointMetrics);
    }
    if (run.states == 32) {
        return hardForwardBlocks<2>(run, firstBlock, blocks, words, forward, 32, checkpointMetrics);
    }
    if (run.states == 64) {
        return hardForwardBlocks64(run, firstBlock, blocks, words, forward, 64, checkpointMetrics);
    }
    return 0;
}

} // namespace qarsim

#endif
