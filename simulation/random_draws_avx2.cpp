// The AVX2 forms of many sines and cosines (as sinCosTurns) and of the
// campaign's Gaussian draws: the words of eight samples at a time, the
// values four at a time, the same operations in the same order as
// gaussianFromWords; in passes of up to 64 samples (the words of all, then
// the amplitudes of all, then the angles and values), the long chains of
// eight vectors advanced together step by step. This file alone is
// compiled for AVX2 (never FMA); it holds nothing but the forms and
// helpers of internal linkage.
#include "simulation/random_draws.h"
#include "simulation/random_words_simd.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

namespace qarsim {

namespace {

using simd_words::words8;

// Four unsigned 32-bit words as doubles, exactly.
inline __attribute__((always_inline)) __m256d unsignedToDouble(__m128i w)
{
    const __m128i flipped = _mm_xor_si128(w, _mm_set1_epi32(static_cast<int32_t>(0x80000000u)));
    return _mm256_add_pd(_mm256_cvtepi32_pd(flipped), _mm256_set1_pd(2147483648.0));
}

// c[0] z^(n-1) + ... + c[n-1] of K vectors z[k] (Horner), the K chains
// advanced step by step together so that they overlap.
template <int K>
inline __attribute__((always_inline)) void polynomials(const __m256d *z, const double *c, int n, __m256d *p)
{
    #pragma GCC unroll 16
    for (int k = 0; k < K; ++k) {
        p[k] = _mm256_set1_pd(c[0]);
    }
    #pragma GCC unroll 16
    for (int j = 1; j < n; ++j) {
        const __m256d cj = _mm256_set1_pd(c[j]);
        #pragma GCC unroll 16
        for (int k = 0; k < K; ++k) {
            p[k] = _mm256_add_pd(_mm256_mul_pd(p[k], z[k]), cj);
        }
    }
}

// logUniformWord of the words of K vectors.
template <int K>
inline __attribute__((always_inline)) void logWords(const __m128i *w, __m256d *out)
{
    using namespace draws;
    __m256d e[K];
    __m256d s[K];
    __m256d z[K];
    #pragma GCC unroll 16
    for (int k = 0; k < K; ++k) {
        const __m256d v = _mm256_add_pd(unsignedToDouble(w[k]), _mm256_set1_pd(0.5));
        const __m256i bits = _mm256_castpd_si256(v);
        // The exponent field as a double: placed in the mantissa of 2^52.
        const __m256i raw = _mm256_srli_epi64(bits, 52);
        const __m256d rawDouble = _mm256_sub_pd(
            _mm256_castsi256_pd(_mm256_or_si256(raw, _mm256_set1_epi64x(0x4330000000000000ll))),
            _mm256_set1_pd(4503599627370496.0));
        e[k] = _mm256_sub_pd(rawDouble, _mm256_set1_pd(1023.0));
        __m256d m = _mm256_castsi256_pd(_mm256_or_si256(
            _mm256_and_si256(bits, _mm256_set1_epi64x(0x000fffffffffffffll)), _mm256_set1_epi64x(0x3ff0000000000000ll)));
        const __m256d above = _mm256_cmp_pd(m, _mm256_set1_pd(SQRT2), _CMP_GT_OQ);
        m = _mm256_blendv_pd(m, _mm256_mul_pd(m, _mm256_set1_pd(0.5)), above);
        e[k] = _mm256_blendv_pd(e[k], _mm256_add_pd(e[k], _mm256_set1_pd(1.0)), above);
        const __m256d f = _mm256_sub_pd(m, _mm256_set1_pd(1.0));
        s[k] = _mm256_div_pd(f, _mm256_add_pd(_mm256_set1_pd(2.0), f));
        z[k] = _mm256_mul_pd(s[k], s[k]);
    }
    __m256d p[K];
    polynomials<K>(z, LOG_COEFFICIENTS, LOG_TERMS, p);
    #pragma GCC unroll 16
    for (int k = 0; k < K; ++k) {
        const __m256d pz = _mm256_mul_pd(p[k], z[k]);
        const __m256d logM = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), s[k]), _mm256_mul_pd(s[k], pz));
        const __m256d n = _mm256_sub_pd(e[k], _mm256_set1_pd(32.0));
        out[k] = _mm256_add_pd(_mm256_mul_pd(n, _mm256_set1_pd(LN2_HI)),
                               _mm256_add_pd(_mm256_mul_pd(n, _mm256_set1_pd(LN2_LO)), logM));
    }
}

// sinCosTurns of every lane of K vectors.
template <int K>
inline __attribute__((always_inline)) void sinCosTurns4(const __m256d *t, __m256d *sOut, __m256d *cOut)
{
    using namespace draws;
    __m256d q[K];
    __m256d a[K];
    __m256d z[K];
    #pragma GCC unroll 16
    for (int k = 0; k < K; ++k) {
        q[k] = _mm256_floor_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(4.0), t[k]), _mm256_set1_pd(0.5)));
        a[k] = _mm256_mul_pd(_mm256_sub_pd(t[k], _mm256_mul_pd(q[k], _mm256_set1_pd(0.25))), _mm256_set1_pd(TWO_PI));
        z[k] = _mm256_mul_pd(a[k], a[k]);
    }
    __m256d ps[K];
    __m256d pc[K];
    polynomials<K>(z, SIN_COEFFICIENTS, SIN_TERMS, ps);
    polynomials<K>(z, COS_COEFFICIENTS, COS_TERMS, pc);
    #pragma GCC unroll 16
    for (int k = 0; k < K; ++k) {
        const __m256d sn = _mm256_add_pd(a[k], _mm256_mul_pd(_mm256_mul_pd(a[k], z[k]), ps[k]));
        const __m256d cs = _mm256_add_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(z[k], pc[k]));
        const __m128i quarter = _mm_and_si128(_mm256_cvtpd_epi32(q[k]), _mm_set1_epi32(3));
        const __m256i k64 = _mm256_cvtepi32_epi64(quarter);
        const __m256d odd = _mm256_castsi256_pd(
            _mm256_cmpeq_epi64(_mm256_and_si256(k64, _mm256_set1_epi64x(1)), _mm256_set1_epi64x(1)));
        const __m256d high = _mm256_castsi256_pd(
            _mm256_cmpeq_epi64(_mm256_and_si256(k64, _mm256_set1_epi64x(2)), _mm256_set1_epi64x(2)));
        // Quarter turns 1 and 3 swap sine and cosine; the sine is negated
        // in quarter turns 2 and 3, the cosine in 1 and 2.
        const __m256d sBase = _mm256_blendv_pd(sn, cs, odd);
        const __m256d cBase = _mm256_blendv_pd(cs, sn, odd);
        const __m256d sign = _mm256_set1_pd(-0.0);
        sOut[k] = _mm256_xor_pd(sBase, _mm256_and_pd(high, sign));
        cOut[k] = _mm256_xor_pd(cBase, _mm256_and_pd(_mm256_xor_pd(odd, high), sign));
    }
}

// The sines and cosines of the angles of the words of K vectors: of
// (w + 0.5) / 2^32 turns.
template <int K>
inline __attribute__((always_inline)) void sinCosWords(const __m128i *w, __m256d *sOut, __m256d *cOut)
{
    using namespace draws;
    __m256d t[K];
    #pragma GCC unroll 16
    for (int k = 0; k < K; ++k) {
        t[k] = _mm256_mul_pd(_mm256_add_pd(unsignedToDouble(w[k]), _mm256_set1_pd(0.5)), _mm256_set1_pd(TWO_POW_32_INV));
    }
    sinCosTurns4<K>(t, sOut, cOut);
}

// The samples of a pass: the words of all of them, then their amplitudes,
// then their angles and values.
constexpr int32_t PASS = 64;

// Vectors of four samples whose chains are advanced together, so that
// they overlap (more than the registers hold, but faster than fewer).
constexpr int TOGETHER = 8;

// The amplitudes of K vectors of samples from their first words.
template <int K>
inline __attribute__((always_inline)) void amplitudes(const uint32_t *w1, __m256d scale, double *amplitude)
{
    __m128i w[K];
    #pragma GCC unroll 16
    for (int k = 0; k < K; ++k) {
        w[k] = _mm_load_si128(reinterpret_cast<const __m128i *>(w1 + 4 * k));
    }
    __m256d logs[K];
    logWords<K>(w, logs);
    #pragma GCC unroll 16
    for (int k = 0; k < K; ++k) {
        const __m256d r = _mm256_sqrt_pd(_mm256_mul_pd(_mm256_set1_pd(-2.0), logs[k]));
        _mm256_store_pd(amplitude + 4 * k, _mm256_mul_pd(scale, r));
    }
}

// The values of K vectors of samples from their amplitudes and second
// words, written or added to re and im.
template <int K>
inline __attribute__((always_inline)) void values(const uint32_t *w2, const double *amplitude, double *re, double *im,
                                                  bool add)
{
    __m128i w[K];
    #pragma GCC unroll 16
    for (int k = 0; k < K; ++k) {
        w[k] = _mm_load_si128(reinterpret_cast<const __m128i *>(w2 + 4 * k));
    }
    __m256d sines[K];
    __m256d cosines[K];
    sinCosWords<K>(w, sines, cosines);
    #pragma GCC unroll 16
    for (int k = 0; k < K; ++k) {
        const __m256d a = _mm256_load_pd(amplitude + 4 * k);
        __m256d gRe = _mm256_mul_pd(a, cosines[k]);
        __m256d gIm = _mm256_mul_pd(a, sines[k]);
        if (add) {
            gRe = _mm256_add_pd(_mm256_loadu_pd(re + 4 * k), gRe);
            gIm = _mm256_add_pd(_mm256_loadu_pd(im + 4 * k), gIm);
        }
        _mm256_storeu_pd(re + 4 * k, gRe);
        _mm256_storeu_pd(im + 4 * k, gIm);
    }
}

} // namespace

int32_t gaussianAvx2(StreamKey key, uint32_t first, int32_t count, double scale, double *re, double *im, bool add)
{
    alignas(32) uint32_t w1[PASS];
    alignas(32) uint32_t w2[PASS];
    alignas(32) double amplitude[PASS];
    const __m256i step = _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14);
    const __m256d scaleV = _mm256_set1_pd(scale);
    int32_t i = 0;
    while (i + 8 <= count) {
        int32_t n = count - i < PASS ? count - i : PASS;
        n -= n % 8;
        const uint32_t at = first + static_cast<uint32_t>(i);
        for (int32_t j = 0; j < n; j += 8) {
            const __m256i index =
                _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(2u * (at + static_cast<uint32_t>(j)))), step);
            _mm256_store_si256(reinterpret_cast<__m256i *>(w1 + j), words8(key, index));
            _mm256_store_si256(reinterpret_cast<__m256i *>(w2 + j),
                               words8(key, _mm256_add_epi32(index, _mm256_set1_epi32(1))));
        }
        int32_t j = 0;
        for (; j + 4 * TOGETHER <= n; j += 4 * TOGETHER) {
            amplitudes<TOGETHER>(w1 + j, scaleV, amplitude + j);
        }
        for (; j < n; j += 4) {
            amplitudes<1>(w1 + j, scaleV, amplitude + j);
        }
        j = 0;
        for (; j + 4 * TOGETHER <= n; j += 4 * TOGETHER) {
            values<TOGETHER>(w2 + j, amplitude + j, re + i + j, im + i + j, add);
        }
        for (; j < n; j += 4) {
            values<1>(w2 + j, amplitude + j, re + i + j, im + i + j, add);
        }
        i += n;
    }
    return i;
}

int32_t sinCosTurnsAvx2(const double *t, int32_t count, double *s, double *c)
{
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m256d sines;
        __m256d cosines;
        const __m256d turns = _mm256_loadu_pd(t + i);
        sinCosTurns4<1>(&turns, &sines, &cosines);
        _mm256_storeu_pd(s + i, sines);
        _mm256_storeu_pd(c + i, cosines);
    }
    return i;
}

} // namespace qarsim

#endif
