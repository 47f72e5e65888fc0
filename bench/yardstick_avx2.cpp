// The AVX2 yardstick Viterbi (see yardstick.h). This file alone is compiled
// with -mavx2 (never -mfma): its templates stay in an unnamed namespace so
// that no AVX2 instance can stand in for a generic one elsewhere, and
// everything a caller runs before it knows the CPU has AVX2 (the CPU check,
// the storage size) lives in bench_yardstick.cpp.
#include "yardstick.h"

#include <immintrin.h>

#include <cstring>

namespace {

// Bit l of the index at bit 2l.
constexpr uint64_t SPREAD_TO_EVEN_BITS[16] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15,
                                              0x40, 0x41, 0x44, 0x45, 0x50, 0x51, 0x54, 0x55};

// Path metrics of S states in S / 4 registers, state 4v + l in lane l of
// register v.
template <int S>
struct Metrics {
    __m256d v[S / 4];
};

// Decision words per sample: one 64-bit word per 64 states (one for fewer).
template <int S>
constexpr int WORDS_PER_SAMPLE = S >= 64 ? S / 64 : 1;

// One sample: branch distances of all 2S transitions, then for each pair of
// new states 2j and 2j + 1 (predecessors j and j + S/2) the candidates, the
// survivors and the decision bits. The new metrics come out as states
// 2j (bit 0) and 2j + 1 (bit 1) of four consecutive j; interleaving the two
// puts them back in state order. The decision bit of state n goes to bit
// n % 64 of words[n / 64].
template <int S>
inline void acsStep(Metrics<S> &m, const __m256d *r0Re, const __m256d *r0Im, const __m256d *r1Re,
                    const __m256d *r1Im, double sampleRe, double sampleIm, uint64_t *words)
{
    constexpr int VECTORS = S / 4;
    constexpr int HALF = VECTORS / 2;
    const __m256d rRe = _mm256_set1_pd(sampleRe);
    const __m256d rIm = _mm256_set1_pd(sampleIm);
    Metrics<S> next;
    uint64_t word[WORDS_PER_SAMPLE<S>] = {};
    // Unrolled, so that the metrics stay in registers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 16
#endif
    for (int v = 0; v < HALF; ++v) {
        // Predecessors j = 4v .. 4v + 3 and j + S/2.
        const int w = v + HALF;
        const __m256d d0aRe = _mm256_sub_pd(r0Re[v], rRe);
        const __m256d d0aIm = _mm256_sub_pd(r0Im[v], rIm);
        const __m256d d0bRe = _mm256_sub_pd(r0Re[w], rRe);
        const __m256d d0bIm = _mm256_sub_pd(r0Im[w], rIm);
        const __m256d d1aRe = _mm256_sub_pd(r1Re[v], rRe);
        const __m256d d1aIm = _mm256_sub_pd(r1Im[v], rIm);
        const __m256d d1bRe = _mm256_sub_pd(r1Re[w], rRe);
        const __m256d d1bIm = _mm256_sub_pd(r1Im[w], rIm);
        const __m256d bm0a = _mm256_add_pd(_mm256_mul_pd(d0aRe, d0aRe), _mm256_mul_pd(d0aIm, d0aIm));
        const __m256d bm0b = _mm256_add_pd(_mm256_mul_pd(d0bRe, d0bRe), _mm256_mul_pd(d0bIm, d0bIm));
        const __m256d bm1a = _mm256_add_pd(_mm256_mul_pd(d1aRe, d1aRe), _mm256_mul_pd(d1aIm, d1aIm));
        const __m256d bm1b = _mm256_add_pd(_mm256_mul_pd(d1bRe, d1bRe), _mm256_mul_pd(d1bIm, d1bIm));
        const __m256d c1Bit0 = _mm256_add_pd(m.v[v], bm0a);
        const __m256d c2Bit0 = _mm256_add_pd(m.v[w], bm0b);
        const __m256d c1Bit1 = _mm256_add_pd(m.v[v], bm1a);
        const __m256d c2Bit1 = _mm256_add_pd(m.v[w], bm1b);
        // The second predecessor wins exactly when c1 - c2 > 0, for finite
        // metrics the same as c1 > c2; on a tie both candidates hold the
        // same value, so the minimum is the survivor's metric.
        const __m256d second0 = _mm256_cmp_pd(c1Bit0, c2Bit0, _CMP_GT_OQ);
        const __m256d second1 = _mm256_cmp_pd(c1Bit1, c2Bit1, _CMP_GT_OQ);
        const __m256d new0 = _mm256_min_pd(c1Bit0, c2Bit0); // states 2j, j = 4v ..
        const __m256d new1 = _mm256_min_pd(c1Bit1, c2Bit1); // states 2j + 1
        // States 8v .. 8v + 7 in order: (2j, 2j+1) pairs of lanes.
        const __m256d low = _mm256_unpacklo_pd(new0, new1);  // 8v, 8v+1 | 8v+4, 8v+5
        const __m256d high = _mm256_unpackhi_pd(new0, new1); // 8v+2, 8v+3 | 8v+6, 8v+7
        next.v[2 * v] = _mm256_permute2f128_pd(low, high, 0x20);
        next.v[2 * v + 1] = _mm256_permute2f128_pd(low, high, 0x31);
        // Decision bits of the same states, in the same order.
        const auto bits0 = static_cast<uint64_t>(_mm256_movemask_pd(second0));
        const auto bits1 = static_cast<uint64_t>(_mm256_movemask_pd(second1));
        const uint64_t pairs = SPREAD_TO_EVEN_BITS[bits0] | (SPREAD_TO_EVEN_BITS[bits1] << 1);
        word[v / 8] |= pairs << (8 * (v % 8));
    }
    m = next;
    for (int k = 0; k < WORDS_PER_SAMPLE<S>; ++k) {
        words[k] = word[k];
    }
}

// S = 4: the four states in one register, lane n holding state n; the
// predecessors n / 2 and n / 2 + 2 of each lane gathered by one permute
// each, the reference outputs of each lane's transitions arranged once.
inline void acsStep4(__m256d &m, const __m256d *firstRe, const __m256d *firstIm, const __m256d *secondRe,
                     const __m256d *secondIm, double sampleRe, double sampleIm, uint64_t *words)
{
    const __m256d rRe = _mm256_set1_pd(sampleRe);
    const __m256d rIm = _mm256_set1_pd(sampleIm);
    const __m256d d1Re = _mm256_sub_pd(firstRe[0], rRe);
    const __m256d d1Im = _mm256_sub_pd(firstIm[0], rIm);
    const __m256d d2Re = _mm256_sub_pd(secondRe[0], rRe);
    const __m256d d2Im = _mm256_sub_pd(secondIm[0], rIm);
    const __m256d c1 = _mm256_add_pd(_mm256_permute4x64_pd(m, 0x50),
                                     _mm256_add_pd(_mm256_mul_pd(d1Re, d1Re), _mm256_mul_pd(d1Im, d1Im)));
    const __m256d c2 = _mm256_add_pd(_mm256_permute4x64_pd(m, 0xFA),
                                     _mm256_add_pd(_mm256_mul_pd(d2Re, d2Re), _mm256_mul_pd(d2Im, d2Im)));
    words[0] = static_cast<uint64_t>(_mm256_movemask_pd(_mm256_cmp_pd(c1, c2, _CMP_GT_OQ)));
    m = _mm256_min_pd(c1, c2);
}

// Decision words of sample t (S <= 16: 16 bits a sample, four samples a
// word; more states: WORDS_PER_SAMPLE words a sample).
template <int S>
inline void storeDecisions(uint64_t *decisions, int32_t t, const uint64_t *words)
{
    if constexpr (S <= 16) {
        const auto half = static_cast<uint16_t>(words[0]);
        std::memcpy(reinterpret_cast<uint16_t *>(decisions) + t, &half, sizeof half);
    } else {
        for (int k = 0; k < WORDS_PER_SAMPLE<S>; ++k) {
            decisions[static_cast<size_t>(t) * WORDS_PER_SAMPLE<S> + static_cast<size_t>(k)] = words[k];
        }
    }
}

template <int S>
inline uint64_t decisionBit(const uint64_t *decisions, int32_t t, int32_t state)
{
    if constexpr (S <= 16) {
        uint16_t half;
        std::memcpy(&half, reinterpret_cast<const uint16_t *>(decisions) + t, sizeof half);
        return (half >> state) & 1u;
    }
    const uint64_t word = decisions[static_cast<size_t>(t) * WORDS_PER_SAMPLE<S> + static_cast<size_t>(state / 64)];
    return (word >> (state % 64)) & 1u;
}

template <int S>
void runYardstick(const double *ref0Re, const double *ref0Im, const double *ref1Re, const double *ref1Im,
                  const double *re, const double *im, int32_t ndata, uint64_t *decisions, int32_t *bits)
{
    constexpr int VECTORS = S / 4;
    Metrics<S> m;
    for (int v = 0; v < VECTORS; ++v) {
        m.v[v] = _mm256_setzero_pd();
    }
    uint64_t words[WORDS_PER_SAMPLE<S>];
    if constexpr (S == 4) {
        // Lane n: the outputs of the transitions from n / 2 and n / 2 + 2
        // with newest bit n % 2.
        alignas(32) double lanes[4][4];
        const double *refRe[2] = {ref0Re, ref1Re};
        const double *refIm[2] = {ref0Im, ref1Im};
        for (int n = 0; n < 4; ++n) {
            lanes[0][n] = refRe[n % 2][n / 2];
            lanes[1][n] = refIm[n % 2][n / 2];
            lanes[2][n] = refRe[n % 2][n / 2 + 2];
            lanes[3][n] = refIm[n % 2][n / 2 + 2];
        }
        const __m256d firstRe = _mm256_load_pd(lanes[0]);
        const __m256d firstIm = _mm256_load_pd(lanes[1]);
        const __m256d secondRe = _mm256_load_pd(lanes[2]);
        const __m256d secondIm = _mm256_load_pd(lanes[3]);
        for (int32_t t = 0; t < ndata; ++t) {
            acsStep4(m.v[0], &firstRe, &firstIm, &secondRe, &secondIm, re[t], im[t], words);
            storeDecisions<S>(decisions, t, words);
        }
    } else {
        __m256d r0Re[VECTORS], r0Im[VECTORS], r1Re[VECTORS], r1Im[VECTORS];
        for (int v = 0; v < VECTORS; ++v) {
            r0Re[v] = _mm256_loadu_pd(ref0Re + 4 * v);
            r0Im[v] = _mm256_loadu_pd(ref0Im + 4 * v);
            r1Re[v] = _mm256_loadu_pd(ref1Re + 4 * v);
            r1Im[v] = _mm256_loadu_pd(ref1Im + 4 * v);
        }
        for (int32_t t = 0; t < ndata; ++t) {
            acsStep<S>(m, r0Re, r0Im, r1Re, r1Im, re[t], im[t], words);
            storeDecisions<S>(decisions, t, words);
        }
    }
    // Best final state: the first with the smallest metric.
    alignas(32) double final[S];
    for (int v = 0; v < VECTORS; ++v) {
        _mm256_store_pd(final + 4 * v, m.v[v]);
    }
    int32_t state = 0;
    for (int32_t n = 1; n < S; ++n) {
        if (final[n] < final[state]) {
            state = n;
        }
    }
    // Traceback: the newest bit of a state is its lowest bit; its survivor
    // came from j or j + S/2, j = state / 2.
    for (int32_t t = ndata - 1; t >= 0; --t) {
        bits[t] = state & 1;
        const auto second = static_cast<int32_t>(decisionBit<S>(decisions, t, state));
        state = (state >> 1) + second * (S / 2);
    }
}

} // namespace

void yardstickViterbi(int32_t states, const double *ref0Re, const double *ref0Im, const double *ref1Re,
                      const double *ref1Im, const double *re, const double *im, int32_t ndata, uint64_t *decisions,
                      int32_t *bits)
{
    switch (states) {
    case 4:
        runYardstick<4>(ref0Re, ref0Im, ref1Re, ref1Im, re, im, ndata, decisions, bits);
        break;
    case 8:
        runYardstick<8>(ref0Re, ref0Im, ref1Re, ref1Im, re, im, ndata, decisions, bits);
        break;
    case 16:
        runYardstick<16>(ref0Re, ref0Im, ref1Re, ref1Im, re, im, ndata, decisions, bits);
        break;
    case 64:
        runYardstick<64>(ref0Re, ref0Im, ref1Re, ref1Im, re, im, ndata, decisions, bits);
        break;
    case 256:
        runYardstick<256>(ref0Re, ref0Im, ref1Re, ref1Im, re, im, ndata, decisions, bits);
        break;
    default:
        break;
    }
}
