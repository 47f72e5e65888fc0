// The AVX2 runs of whole blocks of the hard-decision pass over a
// time-invariant channel at 16 and 64 states with the Max-Log-MAP forward
// recursion of each block beside them (mapHardForwardBlocksAvx2, and
// mapHardForwardCheckpointBlocksAvx2 for long runs, which keeps each
// block's checkpoint too): the pass's samples as acsHardBlocksAvx2 takes
// them (four states per vector,
// the butterflies of the predecessors p .. p + 3 and p + S/2 .. p + S/2 + 3
// interleaved into state order), and each sample's distances, formed once,
// also taken by the forward recursion as mapPlainForwardBlockAvx2 takes
// them. This file alone is compiled with -mavx2 (never -mfma): it holds
// nothing but the kernel and helpers of internal linkage.
#include "detectors/kernels/map_kernels.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

#include <cstring>

#include "detectors/kernels/lanes_avx2.h"

namespace qarsim {

namespace {

// |r - ref|^2 of four predecessors, ref from refRe / refIm (read only), as
// the pass forms it ((r - ref)^2 is the same square as (ref - r)^2).
inline __attribute__((always_inline)) __m256d distanceOf(__m256d rRe, __m256d rIm, const double *refRe,
                                                         const double *refIm)
{
    const __m256d dRe = _mm256_sub_pd(rRe, _mm256_loadu_pd(refRe));
    const __m256d dIm = _mm256_sub_pd(rIm, _mm256_loadu_pd(refIm));
    return _mm256_add_pd(_mm256_mul_pd(dRe, dRe), _mm256_mul_pd(dIm, dIm));
}

// The pass's side of S = 4 V states, vector v holding the states 4v ..
// 4v + 3, and the forward metrics beside it.
template <int V>
struct SideWithForward {
    __m256d metric[V];
    __m256i registers[V];
    __m256d forward[V];
    // Where some new metric is not a number in [+0.0, METRIC_INFINITY):
    // the sign bit, or a metric not below METRIC_INFINITY (not a number
    // included).
    __m256d marked;

    // One sample: the pass's survivors (the metric the smaller of c2 and
    // c1, the register of the second predecessor where c1 > c2, the newest
    // bit set in the odd states) and the forward recursion's step (the
    // smaller of f + d of the two predecessors, the second only when it is
    // less), from the same distances.
    inline __attribute__((always_inline)) void sample(const double *refs, double re, double im, __m256i newestBit)
    {
        constexpr int32_t S = 4 * V;
        constexpr int32_t H = V / 2;
        const __m256d rRe = _mm256_set1_pd(re);
        const __m256d rIm = _mm256_set1_pd(im);
        const __m256d infinity = _mm256_set1_pd(METRIC_INFINITY);
        __m256d nextMetric[V];
        __m256i nextRegisters[V];
        __m256d nextForward[V];
#pragma GCC unroll 16
        for (int32_t g = 0; g < H; ++g) {
            __m256d newMetric[2];
            __m256i newRegisters[2];
            __m256d newForward[2];
#pragma GCC unroll 2
            for (int32_t b = 0; b < 2; ++b) {
                const double *refRe = refs + 2 * b * S;
                const double *refIm = refRe + S;
                const __m256d d1 = distanceOf(rRe, rIm, refRe + 4 * g, refIm + 4 * g);
                const __m256d d2 = distanceOf(rRe, rIm, refRe + 4 * (g + H), refIm + 4 * (g + H));
                const __m256d c1 = _mm256_add_pd(metric[g], d1);
                const __m256d c2 = _mm256_add_pd(metric[g + H], d2);
                newMetric[b] = _mm256_min_pd(c2, c1);
                const __m256d fromSecond = _mm256_cmp_pd(c1, c2, _CMP_GT_OQ);
                newRegisters[b] = _mm256_castpd_si256(_mm256_blendv_pd(
                    _mm256_castsi256_pd(registers[g]), _mm256_castsi256_pd(registers[g + H]), fromSecond));
                const __m256d notBelow = _mm256_cmp_pd(newMetric[b], infinity, _CMP_NLT_UQ);
                marked = _mm256_or_pd(marked, _mm256_or_pd(newMetric[b], notBelow));
                // smaller(a, b) = b < a ? b : a.
                const __m256d a = _mm256_add_pd(forward[g], d1);
                newForward[b] = _mm256_min_pd(_mm256_add_pd(forward[g + H], d2), a);
            }
            newRegisters[1] = _mm256_or_si256(newRegisters[1], newestBit);
            interleave(newMetric[0], newMetric[1], nextMetric[2 * g], nextMetric[2 * g + 1]);
            interleave(newRegisters[0], newRegisters[1], nextRegisters[2 * g], nextRegisters[2 * g + 1]);
            interleave(newForward[0], newForward[1], nextForward[2 * g], nextForward[2 * g + 1]);
        }
#pragma GCC unroll 16
        for (int32_t v = 0; v < V; ++v) {
            metric[v] = nextMetric[v];
            registers[v] = nextRegisters[v];
            forward[v] = nextForward[v];
        }
    }

    inline __attribute__((always_inline)) void load(const double *m, const PathRegister *r)
    {
#pragma GCC unroll 16
        for (int32_t v = 0; v < V; ++v) {
            metric[v] = _mm256_loadu_pd(m + 4 * v);
            registers[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r + 4 * v));
        }
    }

    inline __attribute__((always_inline)) void store(double *m, PathRegister *r) const
    {
#pragma GCC unroll 16
        for (int32_t v = 0; v < V; ++v) {
            _mm256_storeu_pd(m + 4 * v, metric[v]);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(r + 4 * v), registers[v]);
        }
    }
};

// acsHardBlocksAvx2's blocks with the forward recursion beside them: both
// sides written after every block that stands (32 samples: the side in
// force is the one the block started on, the other one what its last
// sample read), so that at a block that fails they hold the start of that
// block; the forward metrics after every block k that stands written to
// forward[(k + 1) endStride ..] (endStride 32 S for mapHardForwardBlocksAvx2,
// S for mapHardForwardCheckpointBlocksAvx2). Where checkpoints is set, the
// metrics of the side in force at each block's start go to checkpoints +
// (firstBlock + k) S first, those of a block that fails included.
template <int V>
int32_t hardForwardBlocks(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words, double *forward,
                          size_t endStride, double *checkpoints)
{
    constexpr size_t S = 4 * V;
    double *metric = run.metric[run.current];
    PathRegister *registers = run.registers[run.current];
    double *otherMetric = run.metric[run.current ^ 1];
    PathRegister *otherRegisters = run.registers[run.current ^ 1];
    SideWithForward<V> side;
    side.load(metric, registers);
#pragma GCC unroll 16
    for (int32_t v = 0; v < V; ++v) {
        side.forward[v] = _mm256_loadu_pd(forward + 4 * v);
    }
    alignas(32) double lastMetric[S];
    alignas(32) PathRegister lastRegisters[S];
    const __m256i firstBit = _mm256_set1_epi64x(static_cast<long long>(uint64_t{1} << 32));
    for (int32_t k = 0; k < blocks; ++k) {
        const double *re = run.receivedRe + 32 * static_cast<size_t>(k);
        const double *im = run.receivedIm + 32 * static_cast<size_t>(k);
        if (checkpoints != nullptr) {
            double *checkpoint = checkpoints + static_cast<size_t>(firstBlock + k) * S;
#pragma GCC unroll 16
            for (int32_t v = 0; v < V; ++v) {
                _mm256_storeu_pd(checkpoint + 4 * v, side.metric[v]);
            }
        }
        // The block-start step: state 0's older word leaves, every current
        // word becomes the older one.
        const auto word = static_cast<uint32_t>(_mm256_cvtsi256_si32(side.registers[0]));
#pragma GCC unroll 16
        for (int32_t v = 0; v < V; ++v) {
            side.registers[v] = _mm256_srli_epi64(side.registers[v], 32);
        }
        side.marked = _mm256_setzero_pd();
        __m256i newestBit = firstBit;
        for (int32_t q = 0; q < 31; ++q) {
            side.sample(run.references, re[q], im[q], newestBit);
            newestBit = _mm256_add_epi64(newestBit, newestBit);
        }
        side.store(lastMetric, lastRegisters);
        side.sample(run.references, re[31], im[31], newestBit);
        if (_mm256_movemask_pd(side.marked) != 0) {
            return k;
        }
        words[firstBlock + k] = word;
        side.store(metric, registers);
        std::memcpy(otherMetric, lastMetric, sizeof lastMetric);
        std::memcpy(otherRegisters, lastRegisters, sizeof lastRegisters);
        double *to = forward + static_cast<size_t>(k + 1) * endStride;
#pragma GCC unroll 16
        for (int32_t v = 0; v < V; ++v) {
            _mm256_storeu_pd(to + 4 * v, side.forward[v]);
        }
    }
    return blocks;
}

} // namespace

int32_t mapHardForwardBlocksAvx2(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                                 double *forward)
{
    switch (run.states) {
    case 16:
        return hardForwardBlocks<4>(run, firstBlock, blocks, words, forward, 32 * 16, nullptr);
    case 64:
        return hardForwardBlocks<16>(run, firstBlock, blocks, words, forward, 32 * 64, nullptr);
    default:
        return 0;
    }
}

int32_t mapHardForwardCheckpointBlocksAvx2(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                                           double *forward, double *checkpointMetrics)
{
    switch (run.states) {
    case 16:
        return hardForwardBlocks<4>(run, firstBlock, blocks, words, forward, 16, checkpointMetrics);
    case 64:
        return hardForwardBlocks<16>(run, firstBlock, blocks, words, forward, 64, checkpointMetrics);
    default:
        return 0;
    }
}

} // namespace qarsim

#endif
