// AVX-512 Max-Log-MAP block recursions: eight states per instruction, the
// metrics of up to 64 states carried in registers from sample to sample; 8
// states go to the AVX2 recursions (map_blocks_avx2.cpp), which hold them
// in two vectors.
// This file alone is compiled with -mavx512f -mavx512dq -mavx512bw
// -mavx512vl (never -mfma) and holds nothing but these functions and
// helpers of internal linkage.
#include "detectors/kernels/map_kernels.h"
#include "detectors/kernels/tap_outputs_avx512.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

#include <cstddef>

namespace qarsim {

namespace {

// smaller(a, b) = b < a ? b : a, lane by lane. The minimum instruction with
// b first gives exactly that: its first operand where it is less than the
// second, the second otherwise (also when either is not a number, and for
// equal values whatever their signs), and it runs on more ports than a
// compare into a mask and a masked move.
inline __attribute__((always_inline)) __m512d smallerLanes(__m512d a, __m512d b)
{
    // (All lanes written; the masked form names a as the pass-through and so
    // needs no undefined vector.)
    return _mm512_mask_min_pd(a, static_cast<__mmask8>(0xFF), b, a);
}

// One forward step of V vectors (S = 8V states): next[2u], next[2u + 1] are
// states 16u .. 16u + 15, from the predecessors j = 8u .. and j + S/2.
template <int V>
inline __attribute__((always_inline)) void forwardStep(const __m512d (&f)[V], const double *b0, const double *b1,
                                                       __m512d (&next)[V])
{
    constexpr int H = V / 2;
    #pragma GCC unroll 16
    for (int u = 0; u < H; ++u) {
        const __m512d even = smallerLanes(_mm512_add_pd(f[u], _mm512_loadu_pd(b0 + 8 * u)),
                                          _mm512_add_pd(f[u + H], _mm512_loadu_pd(b0 + 8 * (u + H))));
        const __m512d odd = smallerLanes(_mm512_add_pd(f[u], _mm512_loadu_pd(b1 + 8 * u)),
                                         _mm512_add_pd(f[u + H], _mm512_loadu_pd(b1 + 8 * (u + H))));
        next[2 * u] = interleaveLow(even, odd);
        next[2 * u + 1] = interleaveHigh(even, odd);
    }
}

template <int V>
void forwardBlock(const double *branch, int32_t count, bool everyTimePoint, double *forward)
{
    constexpr size_t S = 8 * V;
    __m512d f[V];
    #pragma GCC unroll 16
    for (int v = 0; v < V; ++v) {
        f[v] = _mm512_loadu_pd(forward + 8 * v);
    }
    for (int32_t t = 0; t < count; ++t) {
        const double *b0 = branch + static_cast<size_t>(t) * 2 * S;
        __m512d next[V];
        forwardStep<V>(f, b0, b0 + S, next);
        double *to = forward + static_cast<size_t>(t + 1) * S;
        #pragma GCC unroll 16
        for (int v = 0; v < V; ++v) {
            f[v] = next[v];
        }
        if (everyTimePoint || t + 1 == count) {
            #pragma GCC unroll 16
            for (int v = 0; v < V; ++v) {
                _mm512_storeu_pd(to + 8 * v, next[v]);
            }
        }
    }
}

// The branch metrics of eight predecessors from their reference outputs
// (real parts re, imaginary parts im) and the received sample: (ref - r)^2
// of the real parts plus that of the imaginary parts, as the pass forms them.
// Formed as (r - ref)^2, so that the subtractions read the reference outputs
// from memory themselves: r - ref is -(ref - r) exactly (rounding to nearest
// is symmetric, x - x is +0.0 both ways) and has the same square; with one
// operand not a number both pass that one on. (Only two NaNs could tell the
// two apart, and a plain block has no received sample that is not a number.)
inline __attribute__((always_inline)) __m512d distanceLanes(const double *re, const double *im, __m512d rRe,
                                                            __m512d rIm)
{
    const __m512d dRe = _mm512_sub_pd(rRe, _mm512_loadu_pd(re));
    const __m512d dIm = _mm512_sub_pd(rIm, _mm512_loadu_pd(im));
    return _mm512_add_pd(_mm512_mul_pd(dRe, dRe), _mm512_mul_pd(dIm, dIm));
}

// One step of the forward recursion of V vectors (S = 8V states) over the
// branch metrics formed from the sample's reference outputs refs and its
// received sample: f from time point t to t + 1, written to to (S
// doubles); the branch metrics kept in b0 (2S doubles) when STORE.
template <int V, bool STORE>
inline __attribute__((always_inline)) void plainStep(__m512d (&f)[V], const double *refs, double receivedRe,
                                                     double receivedIm, double *b0, double *to)
{
    constexpr size_t S = 8 * V;
    constexpr int H = V / 2;
    const __m512d rRe = _mm512_set1_pd(receivedRe);
    const __m512d rIm = _mm512_set1_pd(receivedIm);
    __m512d next[V];
    #pragma GCC unroll 16
    for (int u = 0; u < H; ++u) {
        const size_t j = 8 * static_cast<size_t>(u);
        const size_t k = j + S / 2;
        const __m512d d0j = distanceLanes(refs + j, refs + S + j, rRe, rIm);
        const __m512d d0k = distanceLanes(refs + k, refs + S + k, rRe, rIm);
        const __m512d d1j = distanceLanes(refs + 2 * S + j, refs + 3 * S + j, rRe, rIm);
        const __m512d d1k = distanceLanes(refs + 2 * S + k, refs + 3 * S + k, rRe, rIm);
        if (STORE) {
            _mm512_storeu_pd(b0 + j, d0j);
            _mm512_storeu_pd(b0 + k, d0k);
            _mm512_storeu_pd(b0 + S + j, d1j);
            _mm512_storeu_pd(b0 + S + k, d1k);
        }
        const __m512d even = smallerLanes(_mm512_add_pd(f[u], d0j), _mm512_add_pd(f[u + H], d0k));
        const __m512d odd = smallerLanes(_mm512_add_pd(f[u], d1j), _mm512_add_pd(f[u + H], d1k));
        next[2 * u] = interleaveLow(even, odd);
        next[2 * u + 1] = interleaveHigh(even, odd);
    }
    #pragma GCC unroll 16
    for (int v = 0; v < V; ++v) {
        f[v] = next[v];
        _mm512_storeu_pd(to + 8 * v, next[v]);
    }
}

// The forward recursion of V vectors (S = 8V states) over branch metrics
// formed from the reference outputs on the way, each sample's kept in
// branch when STORE.
template <int V, bool STORE>
void plainForwardBlock(const double *references, size_t referenceStride, const double *receivedRe,
                       const double *receivedIm, int32_t count, double *forward, double *branch)
{
    constexpr size_t S = 8 * V;
    __m512d f[V];
    #pragma GCC unroll 16
    for (int v = 0; v < V; ++v) {
        f[v] = _mm512_loadu_pd(forward + 8 * v);
    }
    const double *refs = references;
    for (int32_t t = 0; t < count; ++t) {
        double *b0 = STORE ? branch + static_cast<size_t>(t) * 2 * S : nullptr;
        plainStep<V, STORE>(f, refs, receivedRe[t], receivedIm[t], b0, forward + static_cast<size_t>(t + 1) * S);
        refs += referenceStride;
    }
}

// The same for any S from 16 on, the metrics in memory.
template <bool STORE>
void plainForwardInMemory(const double *references, size_t referenceStride, const double *receivedRe,
                          const double *receivedIm, int32_t count, size_t s, double *forward, double *branch)
{
    const double *refs = references;
    for (int32_t t = 0; t < count; ++t) {
        const __m512d rRe = _mm512_set1_pd(receivedRe[t]);
        const __m512d rIm = _mm512_set1_pd(receivedIm[t]);
        double *b0 = STORE ? branch + static_cast<size_t>(t) * 2 * s : nullptr;
        const double *f = forward + static_cast<size_t>(t) * s;
        double *next = forward + static_cast<size_t>(t + 1) * s;
        for (size_t j = 0; j < s / 2; j += 8) {
            const size_t k = j + s / 2;
            const __m512d d0j = distanceLanes(refs + j, refs + s + j, rRe, rIm);
            const __m512d d0k = distanceLanes(refs + k, refs + s + k, rRe, rIm);
            const __m512d d1j = distanceLanes(refs + 2 * s + j, refs + 3 * s + j, rRe, rIm);
            const __m512d d1k = distanceLanes(refs + 2 * s + k, refs + 3 * s + k, rRe, rIm);
            if (STORE) {
                _mm512_storeu_pd(b0 + j, d0j);
                _mm512_storeu_pd(b0 + k, d0k);
                _mm512_storeu_pd(b0 + s + j, d1j);
                _mm512_storeu_pd(b0 + s + k, d1k);
            }
            const __m512d fj = _mm512_loadu_pd(f + j);
            const __m512d fk = _mm512_loadu_pd(f + k);
            const __m512d even = smallerLanes(_mm512_add_pd(fj, d0j), _mm512_add_pd(fk, d0k));
            const __m512d odd = smallerLanes(_mm512_add_pd(fj, d1j), _mm512_add_pd(fk, d1k));
            _mm512_storeu_pd(next + 2 * j, interleaveLow(even, odd));
            _mm512_storeu_pd(next + 2 * j + 8, interleaveHigh(even, odd));
        }
        refs += referenceStride;
    }
}

template <int V>
void plainForwardOf(const double *references, size_t referenceStride, const double *receivedRe,
                    const double *receivedIm, int32_t count, double *forward, double *branch)
{
    if (branch != nullptr) {
        plainForwardBlock<V, true>(references, referenceStride, receivedRe, receivedIm, count, forward, branch);
    } else {
        plainForwardBlock<V, false>(references, referenceStride, receivedRe, receivedIm, count, forward, nullptr);
    }
}

// The soft value from the smallest sums of both bits per lane: both folded
// together, the lanes of bit 0 and bit 1 side by side.
inline __attribute__((always_inline)) double softFromLanes(__m512d m0, __m512d m1)
{
    // Lanes 0-3: bit 0, lanes 4-7: bit 1, each the smaller of two halves.
    const __m512d low = _mm512_permutex2var_pd(m0, _mm512_set_epi64(11, 10, 9, 8, 3, 2, 1, 0), m1);
    const __m512d high = _mm512_permutex2var_pd(m0, _mm512_set_epi64(15, 14, 13, 12, 7, 6, 5, 4), m1);
    __m512d m = smallerLanes(low, high);
    const __m512i pairs = _mm512_set_epi64(5, 4, 7, 6, 1, 0, 3, 2);
    const __m512i neighbours = _mm512_set_epi64(6, 7, 4, 5, 2, 3, 0, 1);
    m = smallerLanes(m, _mm512_permutex2var_pd(m, pairs, m));
    m = smallerLanes(m, _mm512_permutex2var_pd(m, neighbours, m));
    const __m128d best0 = _mm_set_sd(_mm512_cvtsd_f64(m));
    const __m128d best1 = _mm_set_sd(_mm512_cvtsd_f64(_mm512_permutex2var_pd(m, _mm512_set1_epi64(4), m)));
    // best0 > best1 ? best0 - best1 : best1 - best0, without a branch (its
    // outcome is a coin toss from sample to sample).
    const __mmask8 greater = _mm_cmp_sd_mask(best0, best1, _CMP_GT_OQ);
    return _mm_cvtsd_f64(_mm_mask_mov_pd(_mm_sub_sd(best1, best0), greater, _mm_sub_sd(best0, best1)));
}

// Lane i of the result: the smallest lane of x[i]. Each vector is folded by
// halves, as softFromLanes folds one, the eight side by side.
inline __attribute__((always_inline)) __m512d foldEight(const __m512d (&x)[8])
{
    // Lanes 0-3 of a beside lanes 0-3 of b against lanes 4-7 of each.
    const __m512i halvesLow = _mm512_set_epi64(11, 10, 9, 8, 3, 2, 1, 0);
    const __m512i halvesHigh = _mm512_set_epi64(15, 14, 13, 12, 7, 6, 5, 4);
    // Lanes 0-1 and 4-5 of a, then of b, against lanes 2-3 and 6-7.
    const __m512i quartersLow = _mm512_set_epi64(13, 12, 9, 8, 5, 4, 1, 0);
    const __m512i quartersHigh = _mm512_set_epi64(15, 14, 11, 10, 7, 6, 3, 2);
    // Even lanes of a, then of b, against the odd lanes.
    const __m512i evenLanes = _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i oddLanes = _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1);
    __m512d y[4];
    #pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        y[i] = smallerLanes(_mm512_permutex2var_pd(x[2 * i], halvesLow, x[2 * i + 1]),
                            _mm512_permutex2var_pd(x[2 * i], halvesHigh, x[2 * i + 1]));
    }
    __m512d z[2];
    #pragma GCC unroll 2
    for (int i = 0; i < 2; ++i) {
        z[i] = smallerLanes(_mm512_permutex2var_pd(y[2 * i], quartersLow, y[2 * i + 1]),
                            _mm512_permutex2var_pd(y[2 * i], quartersHigh, y[2 * i + 1]));
    }
    return smallerLanes(_mm512_permutex2var_pd(z[0], evenLanes, z[1]), _mm512_permutex2var_pd(z[0], oddLanes, z[1]));
}

// The soft values of eight samples at once: lane i of m0[i] and m1[i] hold
// the smallest sums of sample first + i per lane (bits 0 and 1); soft is
// written from first on, never at or past count.
inline __attribute__((always_inline)) void softOfEight(const __m512d (&m0)[8], const __m512d (&m1)[8], int32_t first,
                                                       int32_t count, double *soft)
{
    const __m512d best0 = foldEight(m0);
    const __m512d best1 = foldEight(m1);
    // best0 > best1 ? best0 - best1 : best1 - best0, lane by lane.
    const __mmask8 greater = _mm512_cmp_pd_mask(best0, best1, _CMP_GT_OQ);
    const __m512d value = _mm512_mask_sub_pd(_mm512_sub_pd(best1, best0), greater, best0, best1);
    const int32_t left = count - first;
    const auto lanes = static_cast<__mmask8>(left >= 8 ? 0xFF : (1u << left) - 1u);
    _mm512_mask_storeu_pd(soft + first, lanes, value);
}

// The same for four samples: lane i of x[i] (bit 0) and x[4 + i] (bit 1)
// hold the smallest sums of sample first + i, folded together in one go.
inline __attribute__((always_inline)) void softOfFour(const __m512d (&x)[8], int32_t first, int32_t count,
                                                      double *soft)
{
    // Lanes 0-3: bit 0 of the four samples; bit 1 moved down beside them.
    const __m512d best0 = foldEight(x);
    const __m512d best1 = _mm512_permutex2var_pd(best0, _mm512_set_epi64(7, 6, 5, 4, 7, 6, 5, 4), best0);
    const __mmask8 greater = _mm512_cmp_pd_mask(best0, best1, _CMP_GT_OQ);
    const __m512d value = _mm512_mask_sub_pd(_mm512_sub_pd(best1, best0), greater, best0, best1);
    const int32_t left = count - first;
    const auto lanes = static_cast<__mmask8>(left >= 4 ? 0xF : (1u << left) - 1u);
    _mm512_mask_storeu_pd(soft + first, lanes, value);
}

// One backward step with its soft value over the vectors u of the
// predecessors j = 8u .. 8u + 7 (and j + S/2 in vector u + H): later holds
// the backward metrics of states 16u .. 16u + 15 in laterLow, laterHigh.
struct StepSums {
    __m512d g[2];  // backward metrics of j and j + S/2
    __m512d m0[2]; // the sums through bit 0 out of j and j + S/2
    __m512d m1[2];
};

inline __attribute__((always_inline)) StepSums backwardSums(__m512d laterLow, __m512d laterHigh, __m512d fj,
                                                            __m512d fk, const double *b0, const double *b1,
                                                            size_t j, size_t k)
{
    const __m512i evenIndex = _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i oddIndex = _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1);
    const __m512d laterEven = _mm512_permutex2var_pd(laterLow, evenIndex, laterHigh);
    const __m512d laterOdd = _mm512_permutex2var_pd(laterLow, oddIndex, laterHigh);
    const __m512d b0j = _mm512_loadu_pd(b0 + j);
    const __m512d b1j = _mm512_loadu_pd(b1 + j);
    const __m512d b0k = _mm512_loadu_pd(b0 + k);
    const __m512d b1k = _mm512_loadu_pd(b1 + k);
    StepSums out;
    out.g[0] = smallerLanes(_mm512_add_pd(b0j, laterEven), _mm512_add_pd(b1j, laterOdd));
    out.g[1] = smallerLanes(_mm512_add_pd(b0k, laterEven), _mm512_add_pd(b1k, laterOdd));
    // (f + b) + g, as the soft value adds them.
    out.m0[0] = _mm512_add_pd(_mm512_add_pd(fj, b0j), laterEven);
    out.m0[1] = _mm512_add_pd(_mm512_add_pd(fk, b0k), laterEven);
    out.m1[0] = _mm512_add_pd(_mm512_add_pd(fj, b1j), laterOdd);
    out.m1[1] = _mm512_add_pd(_mm512_add_pd(fk, b1k), laterOdd);
    return out;
}

// One backward step of V vectors at sample t: g from time point t + 1 to
// t, and the smallest sums per lane of either bit, best0 and best1.
template <int V>
inline __attribute__((always_inline)) void backwardStep(const double *branch, const double *forward, int32_t t,
                                                        __m512d (&g)[V], __m512d &best0, __m512d &best1)
{
    constexpr size_t S = 8 * V;
    constexpr int H = V / 2;
    const __m512d infinity = _mm512_set1_pd(METRIC_INFINITY);
    const double *b0 = branch + static_cast<size_t>(t) * 2 * S;
    const double *b1 = b0 + S;
    const double *f = forward + static_cast<size_t>(t) * S;
    __m512d m0 = infinity;
    __m512d m1 = infinity;
    __m512d n0 = infinity;
    __m512d n1 = infinity;
    __m512d next[V];
    #pragma GCC unroll 16
    for (int u = 0; u < H; ++u) {
        const size_t j = 8 * static_cast<size_t>(u);
        const size_t k = j + S / 2;
        const StepSums sums =
            backwardSums(g[2 * u], g[2 * u + 1], _mm512_loadu_pd(f + j), _mm512_loadu_pd(f + k), b0, b1, j, k);
        next[u] = sums.g[0];
        next[u + H] = sums.g[1];
        m0 = smallerLanes(m0, sums.m0[0]);
        n0 = smallerLanes(n0, sums.m0[1]);
        m1 = smallerLanes(m1, sums.m1[0]);
        n1 = smallerLanes(n1, sums.m1[1]);
    }
    best0 = smallerLanes(m0, n0);
    best1 = smallerLanes(m1, n1);
    #pragma GCC unroll 16
    for (int v = 0; v < V; ++v) {
        g[v] = next[v];
    }
}

template <int V>
void backwardBlock(const double *branch, const double *forward, int32_t count, double *backward, double *soft)
{
    const __m512d infinity = _mm512_set1_pd(METRIC_INFINITY);
    __m512d g[V];
    #pragma GCC unroll 16
    for (int v = 0; v < V; ++v) {
        g[v] = _mm512_loadu_pd(backward + 8 * v);
    }
    if constexpr (V <= 4) {
        // Up to 32 states: the soft values of eight samples folded together,
        // the samples of a group taken from the last one down; places of
        // samples past the block hold METRIC_INFINITY and are not stored.
        for (int32_t first = (count - 1) & ~7; first >= 0; first -= 8) {
            __m512d best0[8];
            __m512d best1[8];
            #pragma GCC unroll 8
            for (int i = 7; i >= 0; --i) {
                if (first + i < count) {
                    backwardStep<V>(branch, forward, first + i, g, best0[i], best1[i]);
                } else {
                    best0[i] = infinity;
                    best1[i] = infinity;
                }
            }
            softOfEight(best0, best1, first, count, soft);
        }
    } else {
        // 64 states: groups of four samples, which leave registers enough
        // for the metrics.
        for (int32_t first = (count - 1) & ~3; first >= 0; first -= 4) {
            __m512d best[8];
            #pragma GCC unroll 4
            for (int i = 3; i >= 0; --i) {
                if (first + i < count) {
                    backwardStep<V>(branch, forward, first + i, g, best[i], best[4 + i]);
                } else {
                    best[i] = infinity;
                    best[4 + i] = infinity;
                }
            }
            softOfFour(best, first, count, soft);
        }
    }
    #pragma GCC unroll 16
    for (int v = 0; v < V; ++v) {
        _mm512_storeu_pd(backward + 8 * v, g[v]);
    }
}

// One backward step of V vectors at sample t of a plain block: g from time
// point t + 1 to t as backwardStep forms it, and in best the smallest sums
// per lane of the forward and backward metrics of time point t + 1, states
// of newest bit 0 in the even lanes, of newest bit 1 in the odd ones. Where
// every metric and distance is a number with its sign bit clear, the forward
// metric of state q at t + 1 is the smaller of its two candidates f + b, the
// rounding of a sum never decreases as an addend grows, and no zero is -0.0:
// the smallest of F + g over the states of a bit is then, bit for bit, the
// smallest of (f + b) + g over that bit's transitions.
template <int V>
inline __attribute__((always_inline)) void plainBackwardStep(const double *branch, const double *forward, int32_t t,
                                                             __m512d (&g)[V], __m512d &best)
{
    constexpr size_t S = 8 * V;
    constexpr int H = V / 2;
    const __m512i evenIndex = _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i oddIndex = _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1);
    const __m512d infinity = _mm512_set1_pd(METRIC_INFINITY);
    const double *b0 = branch + static_cast<size_t>(t) * 2 * S;
    const double *b1 = b0 + S;
    const double *later = forward + static_cast<size_t>(t + 1) * S;
    __m512d low = infinity;
    __m512d high = infinity;
    __m512d next[V];
    #pragma GCC unroll 16
    for (int u = 0; u < H; ++u) {
        const size_t j = 8 * static_cast<size_t>(u);
        const size_t k = j + S / 2;
        const __m512d laterEven = _mm512_permutex2var_pd(g[2 * u], evenIndex, g[2 * u + 1]);
        const __m512d laterOdd = _mm512_permutex2var_pd(g[2 * u], oddIndex, g[2 * u + 1]);
        next[u] = smallerLanes(_mm512_add_pd(_mm512_loadu_pd(b0 + j), laterEven),
                               _mm512_add_pd(_mm512_loadu_pd(b1 + j), laterOdd));
        next[u + H] = smallerLanes(_mm512_add_pd(_mm512_loadu_pd(b0 + k), laterEven),
                                   _mm512_add_pd(_mm512_loadu_pd(b1 + k), laterOdd));
        low = smallerLanes(low, _mm512_add_pd(_mm512_loadu_pd(later + 2 * j), g[2 * u]));
        high = smallerLanes(high, _mm512_add_pd(_mm512_loadu_pd(later + 2 * j + 8), g[2 * u + 1]));
    }
    best = smallerLanes(low, high);
    #pragma GCC unroll 16
    for (int v = 0; v < V; ++v) {
        g[v] = next[v];
    }
}

// Whether the S doubles from values on all have their sign bit clear and
// are not NaN (as unsigned integers: at most the bits of +infinity).
inline bool signClearNumbers(const double *values, size_t s)
{
    const __m512i bound = _mm512_set1_epi64(0x7FF0000000000000LL);
    __m512i most = _mm512_setzero_si512();
    for (size_t p = 0; p < s; p += 8) {
        most = _mm512_mask_max_epu64(most, static_cast<__mmask8>(0xFF), most,
                                     _mm512_castpd_si512(_mm512_loadu_pd(values + p)));
    }
    return _mm512_cmp_epu64_mask(most, bound, _MM_CMPINT_NLE) == 0;
}

// The soft values of samples first .. from the smallest sums of each bit,
// lane i of best0 and best1 for sample first + i: |best0 - best1| as
// softOfEight forms it, written for the lanes before count (and before
// lanes).
inline __attribute__((always_inline)) void storeSoft(__m512d best0, __m512d best1, int32_t first, int32_t count,
                                                     int32_t lanes, double *soft)
{
    const __mmask8 greater = _mm512_cmp_pd_mask(best0, best1, _CMP_GT_OQ);
    const __m512d value = _mm512_mask_sub_pd(_mm512_sub_pd(best1, best0), greater, best0, best1);
    const int32_t left = count - first < lanes ? count - first : lanes;
    _mm512_mask_storeu_pd(soft + first, static_cast<__mmask8>((1u << left) - 1u), value);
}

// Lanes 0-3 of a beside lanes 0-3 of b, against lanes 4-7 of each, the
// smaller of the two: the even and odd lanes stay apart.
inline __attribute__((always_inline)) __m512d halvesTogether(__m512d a, __m512d b)
{
    return smallerLanes(_mm512_permutex2var_pd(a, _mm512_set_epi64(11, 10, 9, 8, 3, 2, 1, 0), b),
                        _mm512_permutex2var_pd(a, _mm512_set_epi64(15, 14, 13, 12, 7, 6, 5, 4), b));
}

// Lanes 0-1 and 4-5 of a, then of b, against lanes 2-3 and 6-7.
inline __attribute__((always_inline)) __m512d quartersTogether(__m512d a, __m512d b)
{
    return smallerLanes(_mm512_permutex2var_pd(a, _mm512_set_epi64(13, 12, 9, 8, 5, 4, 1, 0), b),
                        _mm512_permutex2var_pd(a, _mm512_set_epi64(15, 14, 11, 10, 7, 6, 3, 2), b));
}

// The plain forward recursion of another block over one reference block
// for every sample (plainForwardBlock<V, true> with stride 0), taken a step
// at a time beside a backward recursion: at steps of its count samples.
template <int V>
struct PlainForwardBeside {
    static constexpr size_t S = 8 * V;
    const double *references;
    const double *receivedRe;
    const double *receivedIm;
    int32_t count;
    double *forward;
    double *branch;
    __m512d f[V];
    int32_t t;

    inline __attribute__((always_inline)) void start()
    {
        #pragma GCC unroll 16
        for (int v = 0; v < V; ++v) {
            f[v] = _mm512_loadu_pd(forward + 8 * v);
        }
        t = 0;
    }
    // One step, if any is left.
    inline __attribute__((always_inline)) void step()
    {
        if (t < count) {
            plainStep<V, true>(f, references, receivedRe[t], receivedIm[t], branch + static_cast<size_t>(t) * 2 * S,
                               forward + static_cast<size_t>(t + 1) * S);
            ++t;
        }
    }
};

// plainBackwardBlock<V>, and with BESIDE the steps of beside taken by turns
// with its own (the two are independent, so that each fills the other's
// waits; every value is the one each writes on its own).
template <int V, bool BESIDE, typename Beside = PlainForwardBeside<V>>
void plainBackwardRun(const double *branch, const double *forward, int32_t count, double *backward, double *soft,
                      Beside *beside)
{
    const __m512d infinity = _mm512_set1_pd(METRIC_INFINITY);
    const __m512i evenLanes = _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i oddLanes = _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1);
    __m512d g[V];
    #pragma GCC unroll 16
    for (int v = 0; v < V; ++v) {
        g[v] = _mm512_loadu_pd(backward + 8 * v);
    }
    if (BESIDE) {
        beside->start();
    }
    // Each sample's smallest sums in one vector (bit 0 in the even lanes,
    // bit 1 in the odd ones), folded by halves and quarters into lane pairs
    // (even, odd) of the samples in order; the even lanes then give bit 0,
    // the odd ones bit 1. Places of samples past the block hold
    // METRIC_INFINITY and are not stored.
    if constexpr (V <= 4) {
        for (int32_t first = (count - 1) & ~7; first >= 0; first -= 8) {
            __m512d best[8];
            #pragma GCC unroll 8
            for (int i = 7; i >= 0; --i) {
                if (first + i < count) {
                    plainBackwardStep<V>(branch, forward, first + i, g, best[i]);
                } else {
                    best[i] = infinity;
                }
                if (BESIDE) {
                    beside->step();
                }
            }
            const __m512d low = quartersTogether(halvesTogether(best[0], best[1]), halvesTogether(best[2], best[3]));
            const __m512d high = quartersTogether(halvesTogether(best[4], best[5]), halvesTogether(best[6], best[7]));
            storeSoft(_mm512_permutex2var_pd(low, evenLanes, high), _mm512_permutex2var_pd(low, oddLanes, high), first,
                      count, 8, soft);
        }
    } else {
        for (int32_t first = (count - 1) & ~3; first >= 0; first -= 4) {
            __m512d best[4];
            #pragma GCC unroll 4
            for (int i = 3; i >= 0; --i) {
                if (first + i < count) {
                    plainBackwardStep<V>(branch, forward, first + i, g, best[i]);
                } else {
                    best[i] = infinity;
                }
                if (BESIDE) {
                    beside->step();
                }
            }
            const __m512d pairs = quartersTogether(halvesTogether(best[0], best[1]), halvesTogether(best[2], best[3]));
            storeSoft(_mm512_permutex2var_pd(pairs, evenLanes, pairs), _mm512_permutex2var_pd(pairs, oddLanes, pairs),
                      first, count, 4, soft);
        }
    }
    if (BESIDE) {
        while (beside->t < beside->count) {
            beside->step();
        }
    }
    #pragma GCC unroll 16
    for (int v = 0; v < V; ++v) {
        _mm512_storeu_pd(backward + 8 * v, g[v]);
    }
}

template <int V>
void plainBackwardBlock(const double *branch, const double *forward, int32_t count, double *backward, double *soft)
{
    plainBackwardRun<V, false>(branch, forward, count, backward, soft, static_cast<PlainForwardBeside<V> *>(nullptr));
}

// backwardBlock<V> (up to 32 states) and the plain forward recursion of
// another block over one reference block for every sample
// (plainForwardBlock<V, true> with stride 0) in one run, a step of each by
// turns: the two are independent, so that each fills the other's waits.
// Every value is the one each writes on its own.
template <int V>
void backwardWithPlainForward(const double *branch, const double *forward, int32_t count, double *backward,
                              double *soft, const double *references, const double *receivedRe,
                              const double *receivedIm, int32_t nextCount, double *nextForward, double *nextBranch)
{
    static_assert(V <= 4, "the soft values of eight samples at a time");
    constexpr size_t S = 8 * V;
    const __m512d infinity = _mm512_set1_pd(METRIC_INFINITY);
    __m512d g[V];
    __m512d f[V];
    #pragma GCC unroll 16
    for (int v = 0; v < V; ++v) {
        g[v] = _mm512_loadu_pd(backward + 8 * v);
        f[v] = _mm512_loadu_pd(nextForward + 8 * v);
    }
    int32_t t = 0;
    for (int32_t first = (count - 1) & ~7; first >= 0; first -= 8) {
        __m512d best0[8];
        __m512d best1[8];
        #pragma GCC unroll 8
        for (int i = 7; i >= 0; --i) {
            if (first + i < count) {
                backwardStep<V>(branch, forward, first + i, g, best0[i], best1[i]);
            } else {
                best0[i] = infinity;
                best1[i] = infinity;
            }
            if (t < nextCount) {
                plainStep<V, true>(f, references, receivedRe[t], receivedIm[t],
                                   nextBranch + static_cast<size_t>(t) * 2 * S,
                                   nextForward + static_cast<size_t>(t + 1) * S);
                ++t;
            }
        }
        softOfEight(best0, best1, first, count, soft);
    }
    for (; t < nextCount; ++t) {
        plainStep<V, true>(f, references, receivedRe[t], receivedIm[t], nextBranch + static_cast<size_t>(t) * 2 * S,
                           nextForward + static_cast<size_t>(t + 1) * S);
    }
    #pragma GCC unroll 16
    for (int v = 0; v < V; ++v) {
        _mm512_storeu_pd(backward + 8 * v, g[v]);
    }
}

// Larger trellises: the backward metrics in memory, two rows by turns.
void backwardBlockInMemory(const double *branch, const double *forward, int32_t count, int32_t states,
                           double *backward, double *spare, double *soft)
{
    const size_t s = static_cast<size_t>(states);
    const __m512d infinity = _mm512_set1_pd(METRIC_INFINITY);
    double *later = backward;
    double *now = spare;
    for (int32_t t = count - 1; t >= 0; --t) {
        const double *b0 = branch + static_cast<size_t>(t) * 2 * s;
        const double *b1 = b0 + s;
        const double *f = forward + static_cast<size_t>(t) * s;
        __m512d m0 = infinity;
        __m512d m1 = infinity;
        __m512d n0 = infinity;
        __m512d n1 = infinity;
        for (size_t j = 0; j < s / 2; j += 8) {
            const size_t k = j + s / 2;
            const StepSums sums = backwardSums(_mm512_loadu_pd(later + 2 * j), _mm512_loadu_pd(later + 2 * j + 8),
                                               _mm512_loadu_pd(f + j), _mm512_loadu_pd(f + k), b0, b1, j, k);
            _mm512_storeu_pd(now + j, sums.g[0]);
            _mm512_storeu_pd(now + k, sums.g[1]);
            m0 = smallerLanes(m0, sums.m0[0]);
            n0 = smallerLanes(n0, sums.m0[1]);
            m1 = smallerLanes(m1, sums.m1[0]);
            n1 = smallerLanes(n1, sums.m1[1]);
        }
        soft[t] = softFromLanes(smallerLanes(m0, n0), smallerLanes(m1, n1));
        double *swap = later;
        later = now;
        now = swap;
    }
    if (later != backward) {
        for (size_t p = 0; p < s; ++p) {
            backward[p] = later[p];
        }
    }
}

// One part (real or imaginary) of the reference outputs of a sample of S =
// 8 V states (4 + log2 V taps) whose tap k is tap[k * stride], formed in
// registers by the steps of tap_outputs_avx512.h (the operations of
// fillReferenceBlock in its order): the older-tap sum of state n is 0.0 +
// a[bit 0 of n] * tap 1 + ... + a[bit taps - 2] * tap (taps - 1), then
// a[b] * tap 0 added to it for newest bit b (each product a[.] * tap, and
// each sum of two, is the same value whichever operand comes first). The
// three lowest bits of n are its lane, the others its vector. The sums are
// held for the states whose highest bit is clear (half[u], u < V / 2: the
// older-tap sums up to tap taps - 2); the highest tap's terms (last[0],
// last[1]) give those of vectors u and u + V / 2 (sumOf, the addition that
// tap's doubling would make), as the pass's butterflies pair them, so that
// fewer vectors are held.
template <int V>
struct TapPart {
    __m512d half[V / 2];
    __m512d last[2];
    __m512d newest[2];

    inline __attribute__((always_inline)) TapPart(const double *tap, size_t stride, const TapSymbols &a)
    {
        const int32_t highest = olderTapSums<V / 2>(tap, stride, a, half);
        tapTerms(tap + static_cast<size_t>(highest) * stride, a, last);
        tapTerms(tap, a, newest);
    }

    // The older-tap sums of vector u (high 0) or u + V / 2 (high 1).
    inline __attribute__((always_inline)) __m512d sumOf(int32_t u, int32_t high) const
    {
        return _mm512_add_pd(half[u], last[high]);
    }
};

// |r - ref|^2 of eight predecessors whose reference outputs are newest +
// sum (real and imaginary parts), as distanceLanes forms it.
inline __attribute__((always_inline)) __m512d tapDistance(__m512d newestRe, __m512d sumRe, __m512d newestIm,
                                                          __m512d sumIm, __m512d rRe, __m512d rIm)
{
    const __m512d dRe = _mm512_sub_pd(rRe, _mm512_add_pd(newestRe, sumRe));
    const __m512d dIm = _mm512_sub_pd(rIm, _mm512_add_pd(newestIm, sumIm));
    return _mm512_add_pd(_mm512_mul_pd(dRe, dRe), _mm512_mul_pd(dIm, dIm));
}

// plainStep<V, STORE> over the reference outputs formed from a sample's
// taps (re, im).
template <int V, bool STORE>
inline __attribute__((always_inline)) void tapStep(__m512d (&f)[V], const TapPart<V> &re, const TapPart<V> &im,
                                                   double receivedRe, double receivedIm, double *b0, double *to,
                                                   __mmask8 &notNumbers)
{
    constexpr size_t S = 8 * V;
    constexpr int H = V / 2;
    const __m512d rRe = _mm512_set1_pd(receivedRe);
    const __m512d rIm = _mm512_set1_pd(receivedIm);
    __m512d next[V];
    #pragma GCC unroll 16
    for (int u = 0; u < H; ++u) {
        const size_t j = 8 * static_cast<size_t>(u);
        const size_t k = j + S / 2;
        const __m512d jRe = re.sumOf(u, 0);
        const __m512d jIm = im.sumOf(u, 0);
        const __m512d kRe = re.sumOf(u, 1);
        const __m512d kIm = im.sumOf(u, 1);
        const __m512d d0j = tapDistance(re.newest[0], jRe, im.newest[0], jIm, rRe, rIm);
        const __m512d d0k = tapDistance(re.newest[0], kRe, im.newest[0], kIm, rRe, rIm);
        const __m512d d1j = tapDistance(re.newest[1], jRe, im.newest[1], jIm, rRe, rIm);
        const __m512d d1k = tapDistance(re.newest[1], kRe, im.newest[1], kIm, rRe, rIm);
        if (STORE) {
            _mm512_storeu_pd(b0 + j, d0j);
            _mm512_storeu_pd(b0 + k, d0k);
            _mm512_storeu_pd(b0 + S + j, d1j);
            _mm512_storeu_pd(b0 + S + k, d1k);
            // (A sum of two squares has its sign bit clear unless it is not
            // a number.)
            notNumbers = static_cast<__mmask8>(notNumbers | _mm512_cmp_pd_mask(d0j, d0k, _CMP_UNORD_Q) |
                                               _mm512_cmp_pd_mask(d1j, d1k, _CMP_UNORD_Q));
        }
        const __m512d even = smallerLanes(_mm512_add_pd(f[u], d0j), _mm512_add_pd(f[u + H], d0k));
        const __m512d odd = smallerLanes(_mm512_add_pd(f[u], d1j), _mm512_add_pd(f[u + H], d1k));
        next[2 * u] = interleaveLow(even, odd);
        next[2 * u + 1] = interleaveHigh(even, odd);
    }
    #pragma GCC unroll 16
    for (int v = 0; v < V; ++v) {
        f[v] = next[v];
        _mm512_storeu_pd(to + 8 * v, next[v]);
    }
}

// plainForwardBlock<V, STORE> with each sample's reference outputs formed
// in registers from its taps (tap k of sample t at tapRe[k * tapStride +
// t], tapIm likewise).
// With STORE, returns whether every branch metric kept is a number (else
// true).
template <int V, bool STORE>
bool tapForwardBlock(const double *tapRe, const double *tapIm, size_t tapStride, const double *alphabet,
                     const double *receivedRe, const double *receivedIm, int32_t count, double *forward,
                     double *branch)
{
    constexpr size_t S = 8 * V;
    __mmask8 notNumbers = 0;
    const TapSymbols symbols = tapSymbols(alphabet);
    __m512d f[V];
    #pragma GCC unroll 16
    for (int v = 0; v < V; ++v) {
        f[v] = _mm512_loadu_pd(forward + 8 * v);
    }
    for (int32_t t = 0; t < count; ++t) {
        const TapPart<V> re(tapRe + t, tapStride, symbols);
        const TapPart<V> im(tapIm + t, tapStride, symbols);
        double *b0 = STORE ? branch + static_cast<size_t>(t) * 2 * S : nullptr;
        tapStep<V, STORE>(f, re, im, receivedRe[t], receivedIm[t], b0, forward + static_cast<size_t>(t + 1) * S,
                          notNumbers);
    }
    return notNumbers == 0;
}

// tapForwardBlock<V, true> of another block, taken a step at a time beside
// a backward recursion, as PlainForwardBeside takes its steps.
template <int V>
struct TapForwardBeside {
    static constexpr size_t S = 8 * V;
    const double *tapRe;
    const double *tapIm;
    size_t tapStride;
    TapSymbols symbols;
    const double *receivedRe;
    const double *receivedIm;
    int32_t count;
    double *forward;
    double *branch;
    __m512d f[V];
    int32_t t;
    __mmask8 notNumbers;

    inline __attribute__((always_inline)) void start()
    {
        #pragma GCC unroll 16
        for (int v = 0; v < V; ++v) {
            f[v] = _mm512_loadu_pd(forward + 8 * v);
        }
        t = 0;
        notNumbers = 0;
    }
    // One step, if any is left.
    inline __attribute__((always_inline)) void step()
    {
        if (t < count) {
            const TapPart<V> re(tapRe + t, tapStride, symbols);
            const TapPart<V> im(tapIm + t, tapStride, symbols);
            tapStep<V, true>(f, re, im, receivedRe[t], receivedIm[t], branch + static_cast<size_t>(t) * 2 * S,
                             forward + static_cast<size_t>(t + 1) * S, notNumbers);
            ++t;
        }
    }
};

template <int V>
void tapBesideRun(const double *branch, const double *forward, int32_t count, double *backward, double *soft,
                  const double *tapRe, const double *tapIm, size_t tapStride, const double *alphabet,
                  const double *receivedRe, const double *receivedIm, int32_t nextCount, double *nextForward,
                  double *nextBranch, bool *nextNumbers)
{
    TapForwardBeside<V> beside{tapRe, tapIm, tapStride, tapSymbols(alphabet), receivedRe, receivedIm, nextCount,
                               nextForward, nextBranch, {}, 0, 0};
    plainBackwardRun<V, true>(branch, forward, count, backward, soft, &beside);
    if (nextNumbers != nullptr) {
        *nextNumbers = beside.notNumbers == 0;
    }
}

template <int V>
void tapForwardOf(const double *tapRe, const double *tapIm, size_t tapStride, const double *alphabet,
                  const double *receivedRe, const double *receivedIm, int32_t count, double *forward, double *branch,
                  bool *numbers)
{
    if (branch != nullptr) {
        const bool all = tapForwardBlock<V, true>(tapRe, tapIm, tapStride, alphabet, receivedRe, receivedIm, count,
                                                  forward, branch);
        if (numbers != nullptr) {
            *numbers = all;
        }
    } else {
        tapForwardBlock<V, false>(tapRe, tapIm, tapStride, alphabet, receivedRe, receivedIm, count, forward,
                                  nullptr);
    }
}

} // namespace

bool mapForwardBlockAvx512(const double *branch, int32_t count, int32_t states, bool everyTimePoint,
                         double *forward)
{
    switch (states) {
    case 8:
        return mapForwardBlockAvx2(branch, count, states, everyTimePoint, forward);
    case 16:
        forwardBlock<2>(branch, count, everyTimePoint, forward);
        return true;
    case 32:
        forwardBlock<4>(branch, count, everyTimePoint, forward);
        return true;
    case 64:
        forwardBlock<8>(branch, count, everyTimePoint, forward);
        return true;
    default:
        break;
    }
    if (states < 16) {
        return false;
    }
    const size_t s = static_cast<size_t>(states);
    for (int32_t t = 0; t < count; ++t) {
        const double *b0 = branch + static_cast<size_t>(t) * 2 * s;
        const double *b1 = b0 + s;
        const double *f = forward + static_cast<size_t>(t) * s;
        double *next = forward + static_cast<size_t>(t + 1) * s;
        for (size_t j = 0; j < s / 2; j += 8) {
            const size_t k = j + s / 2;
            const __m512d fj = _mm512_loadu_pd(f + j);
            const __m512d fk = _mm512_loadu_pd(f + k);
            const __m512d even = smallerLanes(_mm512_add_pd(fj, _mm512_loadu_pd(b0 + j)),
                                              _mm512_add_pd(fk, _mm512_loadu_pd(b0 + k)));
            const __m512d odd = smallerLanes(_mm512_add_pd(fj, _mm512_loadu_pd(b1 + j)),
                                             _mm512_add_pd(fk, _mm512_loadu_pd(b1 + k)));
            _mm512_storeu_pd(next + 2 * j, interleaveLow(even, odd));
            _mm512_storeu_pd(next + 2 * j + 8, interleaveHigh(even, odd));
        }
    }
    return true;
}

bool mapPlainForwardBlockAvx512(const double *references, size_t referenceStride, const double *receivedRe,
                                const double *receivedIm, int32_t count, int32_t states, double *forward,
                                double *branch)
{
    switch (states) {
    case 8:
        return mapPlainForwardBlockAvx2(references, referenceStride, receivedRe, receivedIm, count, states, forward,
                                        branch);
    case 16:
        plainForwardOf<2>(references, referenceStride, receivedRe, receivedIm, count, forward, branch);
        return true;
    case 32:
        plainForwardOf<4>(references, referenceStride, receivedRe, receivedIm, count, forward, branch);
        return true;
    case 64:
        plainForwardOf<8>(references, referenceStride, receivedRe, receivedIm, count, forward, branch);
        return true;
    default:
        break;
    }
    if (states < 16) {
        return false;
    }
    const size_t s = static_cast<size_t>(states);
    if (branch != nullptr) {
        plainForwardInMemory<true>(references, referenceStride, receivedRe, receivedIm, count, s, forward, branch);
    } else {
        plainForwardInMemory<false>(references, referenceStride, receivedRe, receivedIm, count, s, forward, nullptr);
    }
    return true;
}

bool mapPlainTapForwardBlockAvx512(const double *tapRe, const double *tapIm, size_t tapStride, int32_t taps,
                                   const double *alphabet, const double *receivedRe, const double *receivedIm,
                                   int32_t count, int32_t states, double *forward, double *branch, bool *numbers)
{
    if (taps < 2 || (1 << (taps - 1)) != states) {
        return false;
    }
    switch (states) {
    case 16:
        tapForwardOf<2>(tapRe, tapIm, tapStride, alphabet, receivedRe, receivedIm, count, forward, branch, numbers);
        return true;
    case 32:
        tapForwardOf<4>(tapRe, tapIm, tapStride, alphabet, receivedRe, receivedIm, count, forward, branch, numbers);
        return true;
    case 64:
        tapForwardOf<8>(tapRe, tapIm, tapStride, alphabet, receivedRe, receivedIm, count, forward, branch, numbers);
        return true;
    default:
        return false;
    }
}

bool mapPlainBackwardWithPlainTapForwardAvx512(const double *branch, const double *forward, int32_t count,
                                               int32_t states, double *backward, double *soft, const double *tapRe,
                                               const double *tapIm, size_t tapStride, int32_t taps,
                                               const double *alphabet, const double *receivedRe,
                                               const double *receivedIm, int32_t nextCount, double *nextForward,
                                               double *nextBranch, bool *nextNumbers)
{
    if (taps < 2 || (1 << (taps - 1)) != states || (states != 16 && states != 32 && states != 64)) {
        return false;
    }
    const size_t s = static_cast<size_t>(states);
    if (!signClearNumbers(forward, s) || !signClearNumbers(backward, s)) {
        return false;
    }
    if (states == 16) {
        tapBesideRun<2>(branch, forward, count, backward, soft, tapRe, tapIm, tapStride, alphabet, receivedRe,
                        receivedIm, nextCount, nextForward, nextBranch, nextNumbers);
    } else if (states == 32) {
        tapBesideRun<4>(branch, forward, count, backward, soft, tapRe, tapIm, tapStride, alphabet, receivedRe,
                        receivedIm, nextCount, nextForward, nextBranch, nextNumbers);
    } else {
        tapBesideRun<8>(branch, forward, count, backward, soft, tapRe, tapIm, tapStride, alphabet, receivedRe,
                        receivedIm, nextCount, nextForward, nextBranch, nextNumbers);
    }
    return true;
}

bool mapBackwardWithPlainForwardAvx512(const double *branch, const double *forward, int32_t count, int32_t states,
                                       double *backward, double *soft, const double *references,
                                       const double *receivedRe, const double *receivedIm, int32_t nextCount,
                                       double *nextForward, double *nextBranch)
{
    if (states != 16) {
        return false;
    }
    backwardWithPlainForward<2>(branch, forward, count, backward, soft, references, receivedRe, receivedIm, nextCount,
                                nextForward, nextBranch);
    return true;
}

bool mapExcludesNothingAvx512(const double *branch, int32_t count, int32_t states, bool &nothing)
{
    if (states == 8) {
        return mapExcludesNothingAvx2(branch, count, states, nothing);
    }
    if (states < 16) {
        return false;
    }
    const size_t s = static_cast<size_t>(states);
    // As unsigned integers the doubles from +0.0 to below METRIC_INFINITY
    // are exactly those below its bits: a value with the sign bit set and
    // one that is not a number lie above.
    const double infinity = METRIC_INFINITY;
    uint64_t bound;
    __builtin_memcpy(&bound, &infinity, sizeof bound);
    // (The masked form of the maximum names a pass-through and so needs no
    // undefined vector.)
    auto larger = [](__m512i a, __m512i b) { return _mm512_mask_max_epu64(a, static_cast<__mmask8>(0xFF), a, b); };
    __m512i most0 = _mm512_setzero_si512();
    __m512i most1 = _mm512_setzero_si512();
    uint64_t mostFirst = 0;
    for (int32_t t = 0; t < count; ++t) {
        const double *b0 = branch + static_cast<size_t>(t) * 2 * s;
        for (size_t p = 0; p < s; p += 16) {
            most0 = larger(most0, _mm512_castpd_si512(_mm512_loadu_pd(b0 + p)));
            most1 = larger(most1, _mm512_castpd_si512(_mm512_loadu_pd(b0 + p + 8)));
        }
        uint64_t first;
        __builtin_memcpy(&first, b0 + s, sizeof first);
        mostFirst = first > mostFirst ? first : mostFirst;
    }
    const __mmask8 above = _mm512_cmp_epu64_mask(larger(most0, most1), _mm512_set1_epi64(static_cast<long long>(bound)),
                                                 _MM_CMPINT_NLT);
    nothing = above == 0 && mostFirst < bound;
    return true;
}

bool mapPlainBackwardBlockAvx512(const double *branch, const double *forward, int32_t count, int32_t states,
                                 double *backward, double *soft)
{
    if (states != 16 && states != 32 && states != 64) {
        return false;
    }
    const size_t s = static_cast<size_t>(states);
    if (!signClearNumbers(forward, s) || !signClearNumbers(backward, s)) {
        return false;
    }
    if (states == 16) {
        plainBackwardBlock<2>(branch, forward, count, backward, soft);
    } else if (states == 32) {
        plainBackwardBlock<4>(branch, forward, count, backward, soft);
    } else {
        plainBackwardBlock<8>(branch, forward, count, backward, soft);
    }
    return true;
}

bool mapPlainBackwardWithPlainForwardAvx512(const double *branch, const double *forward, int32_t count,
                                            int32_t states, double *backward, double *soft,
                                            const double *references, const double *receivedRe,
                                            const double *receivedIm, int32_t nextCount, double *nextForward,
                                            double *nextBranch)
{
    if (states != 16 && states != 32 && states != 64) {
        return false;
    }
    const size_t s = static_cast<size_t>(states);
    if (!signClearNumbers(forward, s) || !signClearNumbers(backward, s)) {
        return false;
    }
    if (states == 16) {
        PlainForwardBeside<2> beside{references, receivedRe, receivedIm, nextCount, nextForward, nextBranch, {}, 0};
        plainBackwardRun<2, true>(branch, forward, count, backward, soft, &beside);
    } else if (states == 32) {
        PlainForwardBeside<4> beside{references, receivedRe, receivedIm, nextCount, nextForward, nextBranch, {}, 0};
        plainBackwardRun<4, true>(branch, forward, count, backward, soft, &beside);
    } else {
        PlainForwardBeside<8> beside{references, receivedRe, receivedIm, nextCount, nextForward, nextBranch, {}, 0};
        plainBackwardRun<8, true>(branch, forward, count, backward, soft, &beside);
    }
    return true;
}

bool mapBackwardBlockAvx512(const double *branch, const double *forward, int32_t count, int32_t states,
                            double *backward, double *soft)
{
    switch (states) {
    case 8:
        return mapBackwardBlockAvx2(branch, forward, count, states, backward, soft);
    case 16:
        backwardBlock<2>(branch, forward, count, backward, soft);
        return true;
    case 32:
        backwardBlock<4>(branch, forward, count, backward, soft);
        return true;
    case 64:
        backwardBlock<8>(branch, forward, count, backward, soft);
        return true;
    default:
        break;
    }
    if (states < 16) {
        return false;
    }
    // The second row of backward metrics on the stack (S <= MAX_STATES).
    alignas(64) double spare[MAX_STATES];
    backwardBlockInMemory(branch, forward, count, states, backward, spare, soft);
    return true;
}

} // namespace qarsim

#endif
