// AVX2 Max-Log-MAP block recursions: four states per instruction, the
// metrics of up to 16 states carried in registers from sample to sample;
// the plain backward recursion (soft values from the later time point
// alone) on its own and with the plain forward recursion of the block
// before beside it, at 16, 32 and 64 states; the plain forward recursion
// from the taps at 16 and 64 states.
// This file alone is compiled with -mavx2 (never -mfma) and holds nothing
// but these functions and helpers of internal linkage.
#include "detectors/kernels/map_kernels.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

#include <cstddef>
#include <type_traits>

#include "detectors/kernels/lanes_avx2.h"

namespace qarsim {

namespace {

// smaller(a, b) = b < a ? b : a, lane by lane: the minimum instruction with
// b first gives its first operand where it is less than the second and the
// second otherwise (also when either is not a number, and for equal values
// whatever their signs).
inline __attribute__((always_inline)) __m256d smallerLanes(__m256d a, __m256d b)
{
    return _mm256_min_pd(b, a);
}

// The backward metrics of states 2j, 2j + 2, .. and 2j + 1, 2j + 3, .. from
// those of states 2j .. 2j + 3 (l0) and 2j + 4 .. 2j + 7 (l1).
inline __attribute__((always_inline)) void deinterleave(__m256d l0, __m256d l1, __m256d &even, __m256d &odd)
{
    const __m256d a = _mm256_permute2f128_pd(l0, l1, 0x20);
    const __m256d b = _mm256_permute2f128_pd(l0, l1, 0x31);
    even = _mm256_unpacklo_pd(a, b);
    odd = _mm256_unpackhi_pd(a, b);
}

inline __attribute__((always_inline)) void forwardPair(__m256d fj, __m256d fk, const double *b0, const double *b1,
                                                       size_t j, size_t k, __m256d &first, __m256d &second)
{
    const __m256d even =
        smallerLanes(_mm256_add_pd(fj, _mm256_loadu_pd(b0 + j)), _mm256_add_pd(fk, _mm256_loadu_pd(b0 + k)));
    const __m256d odd =
        smallerLanes(_mm256_add_pd(fj, _mm256_loadu_pd(b1 + j)), _mm256_add_pd(fk, _mm256_loadu_pd(b1 + k)));
    interleave(even, odd, first, second);
}

template <int V>
void forwardBlock(const double *branch, int32_t count, bool everyTimePoint, double *forward)
{
    constexpr size_t S = 4 * V;
    constexpr int H = V / 2;
    __m256d f[V];
#pragma GCC unroll 16
    for (int v = 0; v < V; ++v) {
        f[v] = _mm256_loadu_pd(forward + 4 * v);
    }
    for (int32_t t = 0; t < count; ++t) {
        const double *b0 = branch + static_cast<size_t>(t) * 2 * S;
        __m256d next[V];
#pragma GCC unroll 16
        for (int u = 0; u < H; ++u) {
            forwardPair(f[u], f[u + H], b0, b0 + S, 4 * static_cast<size_t>(u), 4 * static_cast<size_t>(u + H),
                        next[2 * u], next[2 * u + 1]);
        }
        double *to = forward + static_cast<size_t>(t + 1) * S;
#pragma GCC unroll 16
        for (int v = 0; v < V; ++v) {
            f[v] = next[v];
        }
        if (everyTimePoint || t + 1 == count) {
    #pragma GCC unroll 16
            for (int v = 0; v < V; ++v) {
                _mm256_storeu_pd(to + 4 * v, next[v]);
            }
        }
    }
}

// The branch metrics of four predecessors from their reference outputs
// (real parts re, imaginary parts im) and the received sample: (ref - r)^2
// of the real parts plus that of the imaginary parts, as the pass forms them.
inline __attribute__((always_inline)) __m256d distanceLanes(const double *re, const double *im, __m256d rRe,
                                                            __m256d rIm)
{
    const __m256d dRe = _mm256_sub_pd(_mm256_loadu_pd(re), rRe);
    const __m256d dIm = _mm256_sub_pd(_mm256_loadu_pd(im), rIm);
    return _mm256_add_pd(_mm256_mul_pd(dRe, dRe), _mm256_mul_pd(dIm, dIm));
}

// One forward step of the predecessors j .. j + 3 and k = j + S/2 ..
// over the branch metrics formed from the reference outputs of the sample
// (refs, S states), kept in b0 (bit 0) and b0 + S (bit 1) when not null.
inline __attribute__((always_inline)) void plainForwardPair(__m256d fj, __m256d fk, const double *refs, size_t s,
                                                            __m256d rRe, __m256d rIm, size_t j, size_t k,
                                                            double *b0, __m256d &first, __m256d &second)
{
    const __m256d d0j = distanceLanes(refs + j, refs + s + j, rRe, rIm);
    const __m256d d0k = distanceLanes(refs + k, refs + s + k, rRe, rIm);
    const __m256d d1j = distanceLanes(refs + 2 * s + j, refs + 3 * s + j, rRe, rIm);
    const __m256d d1k = distanceLanes(refs + 2 * s + k, refs + 3 * s + k, rRe, rIm);
    if (b0 != nullptr) {
        _mm256_storeu_pd(b0 + j, d0j);
        _mm256_storeu_pd(b0 + k, d0k);
        _mm256_storeu_pd(b0 + s + j, d1j);
        _mm256_storeu_pd(b0 + s + k, d1k);
    }
    const __m256d even = smallerLanes(_mm256_add_pd(fj, d0j), _mm256_add_pd(fk, d0k));
    const __m256d odd = smallerLanes(_mm256_add_pd(fj, d1j), _mm256_add_pd(fk, d1k));
    interleave(even, odd, first, second);
}

// The forward recursion of V vectors (S = 4V states) over branch metrics
// formed from the reference outputs on the way, each sample's kept in
// branch when STORE.
template <int V, bool STORE>
void plainForwardBlock(const double *references, size_t referenceStride, const double *receivedRe,
                       const double *receivedIm, int32_t count, double *forward, double *branch)
{
    constexpr size_t S = 4 * V;
    constexpr int H = V / 2;
    __m256d f[V];
#pragma GCC unroll 16
    for (int v = 0; v < V; ++v) {
        f[v] = _mm256_loadu_pd(forward + 4 * v);
    }
    const double *refs = references;
    for (int32_t t = 0; t < count; ++t) {
        const __m256d rRe = _mm256_set1_pd(receivedRe[t]);
        const __m256d rIm = _mm256_set1_pd(receivedIm[t]);
        double *b0 = STORE ? branch + static_cast<size_t>(t) * 2 * S : nullptr;
        __m256d next[V];
#pragma GCC unroll 16
        for (int u = 0; u < H; ++u) {
            plainForwardPair(f[u], f[u + H], refs, S, rRe, rIm, 4 * static_cast<size_t>(u),
                             4 * static_cast<size_t>(u + H), b0, next[2 * u], next[2 * u + 1]);
        }
        double *to = forward + static_cast<size_t>(t + 1) * S;
#pragma GCC unroll 16
        for (int v = 0; v < V; ++v) {
            f[v] = next[v];
            _mm256_storeu_pd(to + 4 * v, next[v]);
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

// The symbols the taps are weighted with, lane l standing for the states
// whose two lowest bits are l: older[k - 1] holds a[bit k - 1 of l] (k = 1,
// 2), bit0 and bit1 hold a[0] and a[1] in every lane.
struct LaneSymbols {
    __m256d older[2];
    __m256d bit0;
    __m256d bit1;
};

inline LaneSymbols laneSymbols(const double *alphabet)
{
    const double a0 = alphabet[0];
    const double a1 = alphabet[1];
    LaneSymbols symbols{{_mm256_set_pd(a1, a0, a1, a0), _mm256_set_pd(a1, a1, a0, a0)}, _mm256_set1_pd(a0),
                        _mm256_set1_pd(a1)};
    // Opaque to the compiler, so that a product with a tap stays one vector
    // product with the tap broadcast from memory, rather than a scalar
    // product broadcast after it (a shuffle per product).
    __asm__("" : "+x"(symbols.bit0), "+x"(symbols.bit1));
    return symbols;
}

// One part (real or imaginary) of the reference outputs of a sample of S =
// 4 V states (3 + log2 V taps) whose tap k is tap[k * stride], formed in
// registers by the operations of fillReferenceBlock in its order: the
// older-tap sum of state n is 0.0 + a[bit 0 of n] * tap 1 + a[bit 1] * tap 2
// + ... + a[bit taps - 2] * tap (taps - 1), then a[b] * tap 0 added to it
// for newest bit b (each product a[.] * tap, and each sum of two, is the
// same value whichever operand comes first). The two lowest bits of n are
// its lane, the others its vector. The sums are held for the states whose
// highest bit is clear (half[u], u < V / 2); the highest tap's terms
// (last[0], last[1]) give those of vectors u and u + V / 2 (sumOf), as the
// butterflies pair them.
template <int V>
struct TapPart {
    __m256d half[V / 2];
    __m256d last[2];
    __m256d newest[2];

    // The level of tap k and those after it while the vectors do not fill
    // half: the sums of the first WIDTH vectors with a[0] * tap k, and with
    // a[1] * tap k into the next WIDTH. Returns the tap after them.
    template <int WIDTH>
    inline __attribute__((always_inline)) int32_t doubled(const double *tap, size_t stride, int32_t k,
                                                          const LaneSymbols &a)
    {
        if constexpr (WIDTH < V / 2) {
            const __m256d t = _mm256_broadcast_sd(tap + static_cast<size_t>(k) * stride);
            const __m256d term0 = _mm256_mul_pd(a.bit0, t);
            const __m256d term1 = _mm256_mul_pd(a.bit1, t);
            for (int32_t v = 0; v < WIDTH; ++v) {
                half[v + WIDTH] = _mm256_add_pd(half[v], term1);
                half[v] = _mm256_add_pd(half[v], term0);
            }
            return doubled<2 * WIDTH>(tap, stride, k + 1, a);
        }
        return k;
    }

    inline __attribute__((always_inline)) TapPart(const double *tap, size_t stride, const LaneSymbols &a)
    {
        half[0] = _mm256_setzero_pd();
        #pragma GCC unroll 2
        for (int32_t k = 1; k <= 2; ++k) {
            const __m256d t = _mm256_broadcast_sd(tap + static_cast<size_t>(k) * stride);
            half[0] = _mm256_add_pd(half[0], _mm256_mul_pd(a.older[k - 1], t));
        }
        // Taps 3 .. taps - 2: each doubles the vectors, those of bit k - 1
        // clear first.
        const int32_t k = doubled<1>(tap, stride, 3, a);
        const __m256d highest = _mm256_broadcast_sd(tap + static_cast<size_t>(k) * stride);
        last[0] = _mm256_mul_pd(a.bit0, highest);
        last[1] = _mm256_mul_pd(a.bit1, highest);
        const __m256d t0 = _mm256_broadcast_sd(tap);
        newest[0] = _mm256_mul_pd(a.bit0, t0);
        newest[1] = _mm256_mul_pd(a.bit1, t0);
    }

    // The older-tap sums of vector u (high 0) or u + V / 2 (high 1).
    inline __attribute__((always_inline)) __m256d sumOf(int32_t u, int32_t high) const
    {
        return _mm256_add_pd(half[u], last[high]);
    }
};

// (ref - r)^2 of four predecessors whose reference outputs are newest + sum
// (real and imaginary parts), as distanceLanes forms it.
inline __attribute__((always_inline)) __m256d tapDistance(__m256d newestRe, __m256d sumRe, __m256d newestIm,
                                                          __m256d sumIm, __m256d rRe, __m256d rIm)
{
    const __m256d dRe = _mm256_sub_pd(_mm256_add_pd(newestRe, sumRe), rRe);
    const __m256d dIm = _mm256_sub_pd(_mm256_add_pd(newestIm, sumIm), rIm);
    return _mm256_add_pd(_mm256_mul_pd(dRe, dRe), _mm256_mul_pd(dIm, dIm));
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
    constexpr size_t S = 4 * V;
    constexpr int H = V / 2;
    __m256d notNumbers = _mm256_setzero_pd();
    const LaneSymbols symbols = laneSymbols(alphabet);
    __m256d f[V];
#pragma GCC unroll 16
    for (int v = 0; v < V; ++v) {
        f[v] = _mm256_loadu_pd(forward + 4 * v);
    }
    for (int32_t t = 0; t < count; ++t) {
        const TapPart<V> re(tapRe + t, tapStride, symbols);
        const TapPart<V> im(tapIm + t, tapStride, symbols);
        const __m256d rRe = _mm256_set1_pd(receivedRe[t]);
        const __m256d rIm = _mm256_set1_pd(receivedIm[t]);
        double *b0 = STORE ? branch + static_cast<size_t>(t) * 2 * S : nullptr;
        __m256d next[V];
#pragma GCC unroll 16
        for (int u = 0; u < H; ++u) {
            const size_t j = 4 * static_cast<size_t>(u);
            const size_t k = j + S / 2;
            const __m256d jRe = re.sumOf(u, 0);
            const __m256d jIm = im.sumOf(u, 0);
            const __m256d kRe = re.sumOf(u, 1);
            const __m256d kIm = im.sumOf(u, 1);
            const __m256d d0j = tapDistance(re.newest[0], jRe, im.newest[0], jIm, rRe, rIm);
            const __m256d d0k = tapDistance(re.newest[0], kRe, im.newest[0], kIm, rRe, rIm);
            const __m256d d1j = tapDistance(re.newest[1], jRe, im.newest[1], jIm, rRe, rIm);
            const __m256d d1k = tapDistance(re.newest[1], kRe, im.newest[1], kIm, rRe, rIm);
            if (STORE) {
                _mm256_storeu_pd(b0 + j, d0j);
                _mm256_storeu_pd(b0 + k, d0k);
                _mm256_storeu_pd(b0 + S + j, d1j);
                _mm256_storeu_pd(b0 + S + k, d1k);
                // (A sum of two squares has its sign bit clear unless it is
                // not a number.)
                notNumbers = _mm256_or_pd(notNumbers, _mm256_or_pd(_mm256_cmp_pd(d0j, d0k, _CMP_UNORD_Q),
                                                                   _mm256_cmp_pd(d1j, d1k, _CMP_UNORD_Q)));
            }
            const __m256d even = smallerLanes(_mm256_add_pd(f[u], d0j), _mm256_add_pd(f[u + H], d0k));
            const __m256d odd = smallerLanes(_mm256_add_pd(f[u], d1j), _mm256_add_pd(f[u + H], d1k));
            interleave(even, odd, next[2 * u], next[2 * u + 1]);
        }
        double *to = forward + static_cast<size_t>(t + 1) * S;
#pragma GCC unroll 16
        for (int v = 0; v < V; ++v) {
            f[v] = next[v];
            _mm256_storeu_pd(to + 4 * v, next[v]);
        }
    }
    return _mm256_movemask_pd(notNumbers) == 0;
}

// The soft value from the smallest sums of both bits per lane.
inline __attribute__((always_inline)) double softFromLanes(__m256d m0, __m256d m1)
{
    // [m0 lanes 0, 1 | m1 lanes 0, 1] against lanes 2, 3 of each.
    __m256d m = smallerLanes(_mm256_permute2f128_pd(m0, m1, 0x20), _mm256_permute2f128_pd(m0, m1, 0x31));
    m = smallerLanes(m, _mm256_shuffle_pd(m, m, 0x5));
    const __m128d best0 = _mm256_castpd256_pd128(m);
    const __m128d best1 = _mm256_extractf128_pd(m, 1);
    // best0 > best1 ? best0 - best1 : best1 - best0, without a branch.
    const __m128d greater = _mm_cmp_sd(best0, best1, _CMP_GT_OQ);
    return _mm_cvtsd_f64(_mm_blendv_pd(_mm_sub_sd(best1, best0), _mm_sub_sd(best0, best1), greater));
}

struct StepSums {
    __m256d g[2];  // backward metrics of j and j + S/2
    __m256d m0[2]; // the sums through bit 0 out of j and j + S/2
    __m256d m1[2];
};

inline __attribute__((always_inline)) StepSums backwardSums(__m256d l0, __m256d l1, __m256d fj, __m256d fk,
                                                            const double *b0, const double *b1, size_t j, size_t k)
{
    __m256d laterEven;
    __m256d laterOdd;
    deinterleave(l0, l1, laterEven, laterOdd);
    const __m256d b0j = _mm256_loadu_pd(b0 + j);
    const __m256d b1j = _mm256_loadu_pd(b1 + j);
    const __m256d b0k = _mm256_loadu_pd(b0 + k);
    const __m256d b1k = _mm256_loadu_pd(b1 + k);
    StepSums out;
    out.g[0] = smallerLanes(_mm256_add_pd(b0j, laterEven), _mm256_add_pd(b1j, laterOdd));
    out.g[1] = smallerLanes(_mm256_add_pd(b0k, laterEven), _mm256_add_pd(b1k, laterOdd));
    // (f + b) + g, as the soft value adds them.
    out.m0[0] = _mm256_add_pd(_mm256_add_pd(fj, b0j), laterEven);
    out.m0[1] = _mm256_add_pd(_mm256_add_pd(fk, b0k), laterEven);
    out.m1[0] = _mm256_add_pd(_mm256_add_pd(fj, b1j), laterOdd);
    out.m1[1] = _mm256_add_pd(_mm256_add_pd(fk, b1k), laterOdd);
    return out;
}

template <int V>
void backwardBlock(const double *branch, const double *forward, int32_t count, double *backward, double *soft)
{
    constexpr size_t S = 4 * V;
    constexpr int H = V / 2;
    const __m256d infinity = _mm256_set1_pd(METRIC_INFINITY);
    __m256d g[V];
#pragma GCC unroll 16
    for (int v = 0; v < V; ++v) {
        g[v] = _mm256_loadu_pd(backward + 4 * v);
    }
    for (int32_t t = count - 1; t >= 0; --t) {
        const double *b0 = branch + static_cast<size_t>(t) * 2 * S;
        const double *b1 = b0 + S;
        const double *f = forward + static_cast<size_t>(t) * S;
        __m256d m0 = infinity;
        __m256d m1 = infinity;
        __m256d n0 = infinity;
        __m256d n1 = infinity;
        __m256d next[V];
#pragma GCC unroll 16
        for (int u = 0; u < H; ++u) {
            const size_t j = 4 * static_cast<size_t>(u);
            const size_t k = j + S / 2;
            const StepSums sums =
                backwardSums(g[2 * u], g[2 * u + 1], _mm256_loadu_pd(f + j), _mm256_loadu_pd(f + k), b0, b1, j, k);
            next[u] = sums.g[0];
            next[u + H] = sums.g[1];
            m0 = smallerLanes(m0, sums.m0[0]);
            n0 = smallerLanes(n0, sums.m0[1]);
            m1 = smallerLanes(m1, sums.m1[0]);
            n1 = smallerLanes(n1, sums.m1[1]);
        }
        soft[t] = softFromLanes(smallerLanes(m0, n0), smallerLanes(m1, n1));
#pragma GCC unroll 16
        for (int v = 0; v < V; ++v) {
            g[v] = next[v];
        }
    }
#pragma GCC unroll 16
    for (int v = 0; v < V; ++v) {
        _mm256_storeu_pd(backward + 4 * v, g[v]);
    }
}

// Larger trellises: the backward metrics in memory, two rows by turns.
void backwardBlockInMemory(const double *branch, const double *forward, int32_t count, int32_t states,
                           double *backward, double *spare, double *soft)
{
    const size_t s = static_cast<size_t>(states);
    const __m256d infinity = _mm256_set1_pd(METRIC_INFINITY);
    double *later = backward;
    double *now = spare;
    for (int32_t t = count - 1; t >= 0; --t) {
        const double *b0 = branch + static_cast<size_t>(t) * 2 * s;
        const double *b1 = b0 + s;
        const double *f = forward + static_cast<size_t>(t) * s;
        __m256d m0 = infinity;
        __m256d m1 = infinity;
        __m256d n0 = infinity;
        __m256d n1 = infinity;
        for (size_t j = 0; j < s / 2; j += 4) {
            const size_t k = j + s / 2;
            const StepSums sums = backwardSums(_mm256_loadu_pd(later + 2 * j), _mm256_loadu_pd(later + 2 * j + 4),
                                               _mm256_loadu_pd(f + j), _mm256_loadu_pd(f + k), b0, b1, j, k);
            _mm256_storeu_pd(now + j, sums.g[0]);
            _mm256_storeu_pd(now + k, sums.g[1]);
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


// One forward step of the plain recursion of V vectors (S = 4V states) at
// sample t, from the forward metrics of time point t in f (V registers) or
// in from (memory, IN_MEMORY), over the distances of one reference block
// (refs): the branch metrics kept in b0, the forward metrics of time point
// t + 1 written to to (and, in registers, left in f), as
// plainForwardBlock<V, true> forms them.
template <int V, bool IN_MEMORY>
inline __attribute__((always_inline)) void plainStep(__m256d *f, const double *refs, double receivedRe,
                                                     double receivedIm, double *b0, const double *from, double *to)
{
    constexpr size_t S = 4 * V;
    constexpr int H = V / 2;
    const __m256d rRe = _mm256_set1_pd(receivedRe);
    const __m256d rIm = _mm256_set1_pd(receivedIm);
    if constexpr (IN_MEMORY) {
#pragma GCC unroll 16
        for (int u = 0; u < H; ++u) {
            const size_t j = 4 * static_cast<size_t>(u);
            const size_t k = j + S / 2;
            __m256d first;
            __m256d second;
            plainForwardPair(_mm256_loadu_pd(from + j), _mm256_loadu_pd(from + k), refs, S, rRe, rIm, j, k, b0, first,
                             second);
            _mm256_storeu_pd(to + 2 * j, first);
            _mm256_storeu_pd(to + 2 * j + 4, second);
        }
    } else {
        __m256d next[V];
#pragma GCC unroll 16
        for (int u = 0; u < H; ++u) {
            plainForwardPair(f[u], f[u + H], refs, S, rRe, rIm, 4 * static_cast<size_t>(u),
                             4 * static_cast<size_t>(u + H), b0, next[2 * u], next[2 * u + 1]);
        }
#pragma GCC unroll 16
        for (int v = 0; v < V; ++v) {
            f[v] = next[v];
            _mm256_storeu_pd(to + 4 * v, next[v]);
        }
    }
}

// The plain forward recursion of another block over one reference block
// for every sample (plainForwardBlock<V, true> with stride 0), taken a step
// at a time beside a backward recursion: at steps of its count samples. Up
// to 16 states the metrics stay in registers, above in forward.
template <int V>
struct PlainForwardBeside {
    static constexpr size_t S = 4 * V;
    static constexpr bool IN_MEMORY = V > 4;
    const double *references;
    const double *receivedRe;
    const double *receivedIm;
    int32_t count;
    double *forward;
    double *branch;
    __m256d f[IN_MEMORY ? 1 : V];
    int32_t t;

    inline __attribute__((always_inline)) void start()
    {
        if constexpr (!IN_MEMORY) {
#pragma GCC unroll 16
            for (int v = 0; v < V; ++v) {
                f[v] = _mm256_loadu_pd(forward + 4 * v);
            }
        }
        t = 0;
    }
    // One step, if any is left.
    inline __attribute__((always_inline)) void step()
    {
        if (t < count) {
            double *from = forward + static_cast<size_t>(t) * S;
            plainStep<V, IN_MEMORY>(f, references, receivedRe[t], receivedIm[t],
                                    branch + static_cast<size_t>(t) * 2 * S, from, from + S);
            ++t;
        }
    }
};

// plainForwardBlock<V, STORE> with the forward metrics in memory (32 and
// 64 states, too many for the registers), each step unrolled over the
// states.
template <int V, bool STORE>
void plainForwardInMemory(const double *references, size_t referenceStride, const double *receivedRe,
                          const double *receivedIm, int32_t count, double *forward, double *branch)
{
    constexpr size_t S = 4 * V;
    const double *refs = references;
    for (int32_t t = 0; t < count; ++t) {
        double *from = forward + static_cast<size_t>(t) * S;
        plainStep<V, true>(nullptr, refs, receivedRe[t], receivedIm[t],
                           STORE ? branch + static_cast<size_t>(t) * 2 * S : nullptr, from, from + S);
        refs += referenceStride;
    }
}

// The S = 4 V sums of the plain backward step over the later backward
// metrics l0, l1 of states 2j .. 2j + 7: the backward metrics of j and
// j + S/2 (first, second) from those and the branch metrics of sample t,
// and the smallest of the forward plus backward metrics of time point
// t + 1 per lane folded into low and high.
inline __attribute__((always_inline)) void plainBackwardPair(__m256d l0, __m256d l1, const double *b0,
                                                             const double *b1, const double *later, size_t j,
                                                             size_t k, __m256d &first, __m256d &second,
                                                             __m256d &low, __m256d &high)
{
    __m256d laterEven;
    __m256d laterOdd;
    deinterleave(l0, l1, laterEven, laterOdd);
    first = smallerLanes(_mm256_add_pd(_mm256_loadu_pd(b0 + j), laterEven),
                         _mm256_add_pd(_mm256_loadu_pd(b1 + j), laterOdd));
    second = smallerLanes(_mm256_add_pd(_mm256_loadu_pd(b0 + k), laterEven),
                          _mm256_add_pd(_mm256_loadu_pd(b1 + k), laterOdd));
    low = smallerLanes(low, _mm256_add_pd(_mm256_loadu_pd(later + 2 * j), l0));
    high = smallerLanes(high, _mm256_add_pd(_mm256_loadu_pd(later + 2 * j + 4), l1));
}

// One backward step of V vectors at sample t of a plain block: the backward
// metrics of time point t from those of t + 1 as backwardSums forms them
// (in g, or in memory from later to now, IN_MEMORY), and in best the
// smallest sums per lane of the forward and backward metrics of time point
// t + 1, states of newest bit 0 in the even lanes, of newest bit 1 in the
// odd ones. Where every metric and distance is a number with its sign bit
// clear, the forward metric of state q at t + 1 is the smaller of its two
// candidates f + b, the rounding of a sum never decreases as an addend
// grows, and no zero is -0.0: the smallest of F + g over the states of a
// bit is then, bit for bit, the smallest of (f + b) + g over that bit's
// transitions.
template <int V, bool IN_MEMORY>
inline __attribute__((always_inline)) void plainBackwardStep(const double *branch, const double *forward, int32_t t,
                                                             __m256d *g, const double *laterRow, double *nowRow,
                                                             __m256d &best)
{
    constexpr size_t S = 4 * V;
    constexpr int H = V / 2;
    const __m256d infinity = _mm256_set1_pd(METRIC_INFINITY);
    const double *b0 = branch + static_cast<size_t>(t) * 2 * S;
    const double *b1 = b0 + S;
    const double *later = forward + static_cast<size_t>(t + 1) * S;
    __m256d low = infinity;
    __m256d high = infinity;
    if constexpr (IN_MEMORY) {
#pragma GCC unroll 16
        for (int u = 0; u < H; ++u) {
            const size_t j = 4 * static_cast<size_t>(u);
            const size_t k = j + S / 2;
            __m256d first;
            __m256d second;
            plainBackwardPair(_mm256_loadu_pd(laterRow + 2 * j), _mm256_loadu_pd(laterRow + 2 * j + 4), b0, b1, later,
                              j, k, first, second, low, high);
            _mm256_storeu_pd(nowRow + j, first);
            _mm256_storeu_pd(nowRow + k, second);
        }
    } else {
        __m256d next[V];
#pragma GCC unroll 16
        for (int u = 0; u < H; ++u) {
            const size_t j = 4 * static_cast<size_t>(u);
            plainBackwardPair(g[2 * u], g[2 * u + 1], b0, b1, later, j, j + S / 2, next[u], next[u + H], low, high);
        }
#pragma GCC unroll 16
        for (int v = 0; v < V; ++v) {
            g[v] = next[v];
        }
    }
    best = smallerLanes(low, high);
}

// The soft values of samples first .. first + 3 (those before count) from
// the smallest sums of each, best[i] for sample first + i with bit 0 in its
// even lanes and bit 1 in its odd ones: |m0 - m1| as softFromLanes forms it.
inline __attribute__((always_inline)) void softOfFour(const __m256d (&best)[4], int32_t first, int32_t count,
                                                      double *soft)
{
    // [s0 lanes 0, 1 | s1 lanes 0, 1] against lanes 2, 3 of each.
    const __m256d h01 = smallerLanes(_mm256_permute2f128_pd(best[0], best[1], 0x20),
                                     _mm256_permute2f128_pd(best[0], best[1], 0x31));
    const __m256d h23 = smallerLanes(_mm256_permute2f128_pd(best[2], best[3], 0x20),
                                     _mm256_permute2f128_pd(best[2], best[3], 0x31));
    // Bit 0 of samples 0, 2, 1, 3, and bit 1 likewise, then in order.
    const __m256d m0 = _mm256_permute4x64_pd(_mm256_unpacklo_pd(h01, h23), 0xD8);
    const __m256d m1 = _mm256_permute4x64_pd(_mm256_unpackhi_pd(h01, h23), 0xD8);
    const __m256d greater = _mm256_cmp_pd(m0, m1, _CMP_GT_OQ);
    const __m256d value = _mm256_blendv_pd(_mm256_sub_pd(m1, m0), _mm256_sub_pd(m0, m1), greater);
    if (count - first >= 4) {
        _mm256_storeu_pd(soft + first, value);
    } else {
        alignas(32) double lanes[4];
        _mm256_store_pd(lanes, value);
        for (int32_t i = 0; i < count - first; ++i) {
            soft[first + i] = lanes[i];
        }
    }
}

// The backward recursion with the soft values of a plain block (see
// mapPlainBackwardBlockAvx2), and with BESIDE the steps of beside taken by
// turns with its own (the two are independent, so that each fills the
// other's waits; every value is the one each writes on its own). Up to 16
// states the backward metrics stay in registers; above, two rows of them
// (spare, S doubles, and backward) serve by turns.
template <int V, bool BESIDE>
void plainBackwardRun(const double *branch, const double *forward, int32_t count, double *backward, double *spare,
                      double *soft, PlainForwardBeside<V> *beside)
{
    constexpr bool IN_MEMORY = V > 4;
    constexpr size_t S = 4 * V;
    const __m256d infinity = _mm256_set1_pd(METRIC_INFINITY);
    __m256d g[IN_MEMORY ? 1 : V];
    if constexpr (!IN_MEMORY) {
#pragma GCC unroll 16
        for (int v = 0; v < V; ++v) {
            g[v] = _mm256_loadu_pd(backward + 4 * v);
        }
    }
    if (BESIDE) {
        beside->start();
    }
    double *later = backward;
    double *now = spare;
    for (int32_t first = (count - 1) & ~3; first >= 0; first -= 4) {
        __m256d best[4];
#pragma GCC unroll 4
        for (int i = 3; i >= 0; --i) {
            if (first + i < count) {
                if constexpr (IN_MEMORY) {
                    plainBackwardStep<V, true>(branch, forward, first + i, g, later, now, best[i]);
                    double *swap = later;
                    later = now;
                    now = swap;
                } else {
                    plainBackwardStep<V, false>(branch, forward, first + i, g, nullptr, nullptr, best[i]);
                }
            } else {
                best[i] = infinity;
            }
            if (BESIDE) {
                beside->step();
            }
        }
        softOfFour(best, first, count, soft);
    }
    if (BESIDE) {
        while (beside->t < beside->count) {
            beside->step();
        }
    }
    if constexpr (IN_MEMORY) {
        if (later != backward) {
            for (size_t p = 0; p < S; p += 4) {
                _mm256_storeu_pd(backward + p, _mm256_loadu_pd(later + p));
            }
        }
    } else {
#pragma GCC unroll 16
        for (int v = 0; v < V; ++v) {
            _mm256_storeu_pd(backward + 4 * v, g[v]);
        }
    }
}

// Whether the S doubles from values on all have their sign bit clear and
// are not NaN (as signed integers: from 0 to the bits of +infinity).
inline bool signClearNumbers(const double *values, size_t s)
{
    const __m256i bound = _mm256_set1_epi64x(0x7FF0000000000000LL);
    __m256i above = _mm256_setzero_si256();
    __m256i any = _mm256_setzero_si256();
    for (size_t p = 0; p < s; p += 4) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(values + p));
        above = _mm256_or_si256(above, _mm256_cmpgt_epi64(x, bound));
        any = _mm256_or_si256(any, x);
    }
    return _mm256_testz_si256(above, above) != 0 && _mm256_movemask_pd(_mm256_castsi256_pd(any)) == 0;
}

// plainBackwardRun at the sizes it serves (16, 32 and 64 states); false
// elsewhere or where a metric on entry has its sign bit set or is NaN.
template <bool BESIDE>
bool plainBackwardOf(const double *branch, const double *forward, int32_t count, int32_t states, double *backward,
                     double *soft, const double *references, const double *receivedRe, const double *receivedIm,
                     int32_t nextCount, double *nextForward, double *nextBranch)
{
    if (states != 16 && states != 32 && states != 64) {
        return false;
    }
    const size_t s = static_cast<size_t>(states);
    if (!signClearNumbers(forward, s) || !signClearNumbers(backward, s)) {
        return false;
    }
    // The second row of backward metrics on the stack (S <= 64).
    alignas(32) double spare[64];
    auto run = [&](auto vectors) {
        constexpr int V = decltype(vectors)::value;
        PlainForwardBeside<V> beside{references, receivedRe, receivedIm, nextCount, nextForward, nextBranch, {}, 0};
        plainBackwardRun<V, BESIDE>(branch, forward, count, backward, spare, soft, &beside);
    };
    if (states == 16) {
        run(std::integral_constant<int, 4>{});
    } else if (states == 32) {
        run(std::integral_constant<int, 8>{});
    } else {
        run(std::integral_constant<int, 16>{});
    }
    return true;
}

} // namespace

bool mapForwardBlockAvx2(const double *branch, int32_t count, int32_t states, bool everyTimePoint,
                       double *forward)
{
    switch (states) {
    case 8:
        forwardBlock<2>(branch, count, everyTimePoint, forward);
        return true;
    case 16:
        forwardBlock<4>(branch, count, everyTimePoint, forward);
        return true;
    default:
        break;
    }
    if (states < 8) {
        return false;
    }
    const size_t s = static_cast<size_t>(states);
    for (int32_t t = 0; t < count; ++t) {
        const double *b0 = branch + static_cast<size_t>(t) * 2 * s;
        const double *b1 = b0 + s;
        const double *f = forward + static_cast<size_t>(t) * s;
        double *next = forward + static_cast<size_t>(t + 1) * s;
        for (size_t j = 0; j < s / 2; j += 4) {
            const size_t k = j + s / 2;
            __m256d first;
            __m256d second;
            forwardPair(_mm256_loadu_pd(f + j), _mm256_loadu_pd(f + k), b0, b1, j, k, first, second);
            _mm256_storeu_pd(next + 2 * j, first);
            _mm256_storeu_pd(next + 2 * j + 4, second);
        }
    }
    return true;
}

bool mapPlainForwardBlockAvx2(const double *references, size_t referenceStride, const double *receivedRe,
                              const double *receivedIm, int32_t count, int32_t states, double *forward,
                              double *branch)
{
    switch (states) {
    case 8:
        plainForwardOf<2>(references, referenceStride, receivedRe, receivedIm, count, forward, branch);
        return true;
    case 16:
        plainForwardOf<4>(references, referenceStride, receivedRe, receivedIm, count, forward, branch);
        return true;
    case 32:
    case 64:
        if (branch != nullptr) {
            (states == 32 ? plainForwardInMemory<8, true> : plainForwardInMemory<16, true>)(
                references, referenceStride, receivedRe, receivedIm, count, forward, branch);
        } else {
            (states == 32 ? plainForwardInMemory<8, false> : plainForwardInMemory<16, false>)(
                references, referenceStride, receivedRe, receivedIm, count, forward, nullptr);
        }
        return true;
    default:
        break;
    }
    if (states < 8) {
        return false;
    }
    const size_t s = static_cast<size_t>(states);
    const double *refs = references;
    for (int32_t t = 0; t < count; ++t) {
        const __m256d rRe = _mm256_set1_pd(receivedRe[t]);
        const __m256d rIm = _mm256_set1_pd(receivedIm[t]);
        double *b0 = branch != nullptr ? branch + static_cast<size_t>(t) * 2 * s : nullptr;
        const double *f = forward + static_cast<size_t>(t) * s;
        double *next = forward + static_cast<size_t>(t + 1) * s;
        for (size_t j = 0; j < s / 2; j += 4) {
            const size_t k = j + s / 2;
            __m256d first;
            __m256d second;
            plainForwardPair(_mm256_loadu_pd(f + j), _mm256_loadu_pd(f + k), refs, s, rRe, rIm, j, k, b0, first,
                             second);
            _mm256_storeu_pd(next + 2 * j, first);
            _mm256_storeu_pd(next + 2 * j + 4, second);
        }
        refs += referenceStride;
    }
    return true;
}

bool mapPlainTapForwardBlockAvx2(const double *tapRe, const double *tapIm, size_t tapStride, int32_t taps,
                                 const double *alphabet, const double *receivedRe, const double *receivedIm,
                                 int32_t count, int32_t states, double *forward, double *branch, bool *numbers)
{
    if (!((states == 16 && taps == 5) || (states == 64 && taps == 7))) {
        return false;
    }
    // (At 64 states the metrics are more than the registers hold: the
    // compiler keeps some of them on the stack.)
    auto run = [&](auto vectors) {
        constexpr int V = decltype(vectors)::value;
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
    };
    if (states == 16) {
        run(std::integral_constant<int, 4>{});
    } else {
        run(std::integral_constant<int, 16>{});
    }
    return true;
}

bool mapExcludesNothingAvx2(const double *branch, int32_t count, int32_t states, bool &nothing)
{
    if (states < 8) {
        return false;
    }
    const size_t s = static_cast<size_t>(states);
    const __m256d infinity = _mm256_set1_pd(METRIC_INFINITY);
    const __m256d zero = _mm256_setzero_pd();
    // Below METRIC_INFINITY (an ordered comparison: false for a value that
    // is not a number) and without the sign bit.
    __m256d below = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    __m256d sign = zero;
    for (int32_t t = 0; t < count; ++t) {
        const double *b0 = branch + static_cast<size_t>(t) * 2 * s;
        for (size_t p = 0; p < s; p += 8) {
            const __m256d x = _mm256_loadu_pd(b0 + p);
            const __m256d y = _mm256_loadu_pd(b0 + p + 4);
            below = _mm256_and_pd(below, _mm256_and_pd(_mm256_cmp_pd(x, infinity, _CMP_LT_OQ),
                                                       _mm256_cmp_pd(y, infinity, _CMP_LT_OQ)));
            sign = _mm256_or_pd(sign, _mm256_or_pd(x, y));
        }
        const __m256d first = _mm256_set1_pd(b0[s]);
        below = _mm256_and_pd(below, _mm256_cmp_pd(first, infinity, _CMP_LT_OQ));
        sign = _mm256_or_pd(sign, first);
    }
    nothing = _mm256_movemask_pd(below) == 0xF && _mm256_movemask_pd(sign) == 0;
    return true;
}

bool mapBackwardBlockAvx2(const double *branch, const double *forward, int32_t count, int32_t states,
                          double *backward, double *soft)
{
    switch (states) {
    case 8:
        backwardBlock<2>(branch, forward, count, backward, soft);
        return true;
    case 16:
        backwardBlock<4>(branch, forward, count, backward, soft);
        return true;
    default:
        break;
    }
    if (states < 8) {
        return false;
    }
    // The second row of backward metrics on the stack (S <= MAX_STATES).
    alignas(32) double spare[MAX_STATES];
    backwardBlockInMemory(branch, forward, count, states, backward, spare, soft);
    return true;
}

bool mapPlainBackwardBlockAvx2(const double *branch, const double *forward, int32_t count, int32_t states,
                               double *backward, double *soft)
{
    return plainBackwardOf<false>(branch, forward, count, states, backward, soft, nullptr, nullptr, nullptr, 0,
                                  nullptr, nullptr);
}

bool mapPlainBackwardWithPlainForwardAvx2(const double *branch, const double *forward, int32_t count, int32_t states,
                                          double *backward, double *soft, const double *references,
                                          const double *receivedRe, const double *receivedIm, int32_t nextCount,
                                          double *nextForward, double *nextBranch)
{
    return plainBackwardOf<true>(branch, forward, count, states, backward, soft, references, receivedRe, receivedIm,
                                 nextCount, nextForward, nextBranch);
}

} // namespace qarsim

#endif
