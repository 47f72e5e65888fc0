// The AVX-512 forms of the campaign's Gaussian draws and of many sines and
// cosines: eight values per vector, the same operations in the same order
// as gaussianFromWords and sinCosTurns. The Gaussian draws go in passes of
// up to 64 samples: the words of all of them (sixteen words per vector),
// then the amplitudes of all, then the angles and values, the long chains
// of eight vectors advanced together step by step. This file alone is compiled for
// AVX-512 (never FMA); it holds nothing but the forms and helpers of
// internal linkage.
#include "simulation/random_draws.h"

#if defined(QARSIM_X86_KERNELS)

#include "simulation/avx512_intrinsics.h"

namespace qarsim {

namespace {

// c[0] z^(n-1) + ... + c[n-1] of K vectors z[k] (Horner), the K chains
// advanced step by step together so that they overlap.
template <int K>
inline __attribute__((always_inline)) void polynomials(const __m512d *z, const double *c, int n, __m512d *p)
{
    #pragma GCC unroll 16
    for (int k = 0; k < K; ++k) {
        p[k] = _mm512_set1_pd(c[0]);
    }
    #pragma GCC unroll 16
    for (int j = 1; j < n; ++j) {
        const __m512d cj = _mm512_set1_pd(c[j]);
        #pragma GCC unroll 16
        for (int k = 0; k < K; ++k) {
            p[k] = _mm512_add_pd(_mm512_mul_pd(p[k], z[k]), cj);
        }
    }
}

// logUniformWord of every lane's word, given as a double (exactly), of K
// vectors.
template <int K>
inline __attribute__((always_inline)) void logWords(const __m512d *w, __m512d *out)
{
    using namespace draws;
    __m512d e[K];
    __m512d s[K];
    __m512d z[K];
    #pragma GCC unroll 16
    for (int k = 0; k < K; ++k) {
        const __m512d v = _mm512_add_pd(w[k], _mm512_set1_pd(0.5));
        const __m512i bits = _mm512_castpd_si512(v);
        const __m512i raw = _mm512_srli_epi64(bits, 52);
        e[k] = _mm512_sub_pd(_mm512_cvtepi64_pd(raw), _mm512_set1_pd(1023.0));
        __m512d m = _mm512_castsi512_pd(_mm512_or_si512(
            _mm512_and_si512(bits, _mm512_set1_epi64(0x000fffffffffffffll)), _mm512_set1_epi64(0x3ff0000000000000ll)));
        const __mmask8 above = _mm512_cmp_pd_mask(m, _mm512_set1_pd(SQRT2), _CMP_GT_OQ);
        m = _mm512_mask_mul_pd(m, above, m, _mm512_set1_pd(0.5));
        e[k] = _mm512_mask_add_pd(e[k], above, e[k], _mm512_set1_pd(1.0));
        const __m512d f = _mm512_sub_pd(m, _mm512_set1_pd(1.0));
        s[k] = _mm512_div_pd(f, _mm512_add_pd(_mm512_set1_pd(2.0), f));
        z[k] = _mm512_mul_pd(s[k], s[k]);
    }
    __m512d p[K];
    polynomials<K>(z, LOG_COEFFICIENTS, LOG_TERMS, p);
    #pragma GCC unroll 16
    for (int k = 0; k < K; ++k) {
        const __m512d pz = _mm512_mul_pd(p[k], z[k]);
        const __m512d logM = _mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(2.0), s[k]), _mm512_mul_pd(s[k], pz));
        const __m512d n = _mm512_sub_pd(e[k], _mm512_set1_pd(32.0));
        out[k] = _mm512_add_pd(_mm512_mul_pd(n, _mm512_set1_pd(LN2_HI)),
                               _mm512_add_pd(_mm512_mul_pd(n, _mm512_set1_pd(LN2_LO)), logM));
    }
}

// sinCosTurns of every lane of K vectors.
template <int K>
inline __attribute__((always_inline)) void sinCosTurns8(const __m512d *t, __m512d *sOut, __m512d *cOut)
{
    using namespace draws;
    __m512d q[K];
    __m512d a[K];
    __m512d z[K];
    #pragma GCC unroll 16
    for (int k = 0; k < K; ++k) {
        q[k] = _mm512_roundscale_pd(_mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(4.0), t[k]), _mm512_set1_pd(0.5)),
                                    _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        a[k] = _mm512_mul_pd(_mm512_sub_pd(t[k], _mm512_mul_pd(q[k], _mm512_set1_pd(0.25))), _mm512_set1_pd(TWO_PI));
        z[k] = _mm512_mul_pd(a[k], a[k]);
    }
    __m512d ps[K];
    __m512d pc[K];
    polynomials<K>(z, SIN_COEFFICIENTS, SIN_TERMS, ps);
    polynomials<K>(z, COS_COEFFICIENTS, COS_TERMS, pc);
    #pragma GCC unroll 16
    for (int k = 0; k < K; ++k) {
        const __m512d sn = _mm512_add_pd(a[k], _mm512_mul_pd(_mm512_mul_pd(a[k], z[k]), ps[k]));
        const __m512d cs = _mm512_add_pd(_mm512_set1_pd(1.0), _mm512_mul_pd(z[k], pc[k]));
        const __m256i quarter = _mm256_and_si256(_mm512_cvtpd_epi32(q[k]), _mm256_set1_epi32(3));
        const __m512i k64 = _mm512_cvtepi32_epi64(quarter);
        const __mmask8 odd = _mm512_test_epi64_mask(k64, _mm512_set1_epi64(1));
        const __mmask8 high = _mm512_test_epi64_mask(k64, _mm512_set1_epi64(2));
        // Quarter turns 1 and 3 swap sine and cosine; the sine is negated
        // in quarter turns 2 and 3, the cosine in 1 and 2.
        const __m512d sBase = _mm512_mask_blend_pd(odd, sn, cs);
        const __m512d cBase = _mm512_mask_blend_pd(odd, cs, sn);
        const __m512d sign = _mm512_set1_pd(-0.0);
        const __mmask8 negateC = static_cast<__mmask8>(odd ^ high);
        sOut[k] = _mm512_mask_xor_pd(sBase, high, sBase, sign);
        cOut[k] = _mm512_mask_xor_pd(cBase, negateC, cBase, sign);
    }
}

// The sines and cosines of the angles of the words w[k] (given as doubles,
// exactly): of (w + 0.5) / 2^32 turns.
template <int K>
inline __attribute__((always_inline)) void sinCosWords(const __m512d *w, __m512d *sOut, __m512d *cOut)
{
    using namespace draws;
    __m512d t[K];
    #pragma GCC unroll 16
    for (int k = 0; k < K; ++k) {
        t[k] = _mm512_mul_pd(_mm512_add_pd(w[k], _mm512_set1_pd(0.5)), _mm512_set1_pd(TWO_POW_32_INV));
    }
    sinCosTurns8<K>(t, sOut, cOut);
}

// mixWord of every lane.
inline __attribute__((always_inline)) __m512i mix16(__m512i x)
{
    x = _mm512_xor_si512(x, _mm512_srli_epi32(x, 16));
    x = _mm512_mullo_epi32(x, _mm512_set1_epi32(static_cast<int32_t>(0x85ebca6bu)));
    x = _mm512_xor_si512(x, _mm512_srli_epi32(x, 13));
    x = _mm512_mullo_epi32(x, _mm512_set1_epi32(static_cast<int32_t>(0xc2b2ae35u)));
    return _mm512_xor_si512(x, _mm512_srli_epi32(x, 16));
}

// The words of indices 2 first .. 2 first + 15: those of sample first + j
// in the 64-bit lane j, the first word in its low half.
inline __attribute__((always_inline)) __m512i wordPairs(StreamKey key, uint32_t first)
{
    const __m512i step = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i index = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(2u * first)), step);
    const __m512i a = _mm512_set1_epi32(static_cast<int32_t>(key.a));
    const __m512i b = _mm512_set1_epi32(static_cast<int32_t>(key.b));
    return mix16(_mm512_xor_si512(mix16(_mm512_xor_si512(index, a)), b));
}

// The samples of a pass: the words of all of them, then their amplitudes,
// then their angles and values.
constexpr int32_t PASS = 64;


// The amplitudes of the samples of words[0 .. 8K-1] (pairs as wordPairs
// gives them).
template <int K>
inline __attribute__((always_inline)) void amplitudes(const uint64_t *words, __m512d scale, double *amplitude)
{
    __m512d w1[K];
    #pragma GCC unroll 16
    for (int k = 0; k < K; ++k) {
        w1[k] = _mm512_cvtepu64_pd(_mm512_and_si512(_mm512_load_si512(words + 8 * k), _mm512_set1_epi64(0xffffffffll)));
    }
    __m512d logs[K];
    logWords<K>(w1, logs);
    #pragma GCC unroll 16
    for (int k = 0; k < K; ++k) {
        const __m512d r = _mm512_sqrt_pd(_mm512_mul_pd(_mm512_set1_pd(-2.0), logs[k]));
        _mm512_store_pd(amplitude + 8 * k, _mm512_mul_pd(scale, r));
    }
}

// The values of those samples from their amplitudes and angles, written or
// added to re and im.
template <int K>
inline __attribute__((always_inline)) void values(const uint64_t *words, const double *amplitude, double *re,
                                                  double *im, bool add)
{
    __m512d w2[K];
    #pragma GCC unroll 16
    for (int k = 0; k < K; ++k) {
        w2[k] = _mm512_cvtepu64_pd(_mm512_srli_epi64(_mm512_load_si512(words + 8 * k), 32));
    }
    __m512d sines[K];
    __m512d cosines[K];
    sinCosWords<K>(w2, sines, cosines);
    #pragma GCC unroll 16
    for (int k = 0; k < K; ++k) {
        const __m512d a = _mm512_load_pd(amplitude + 8 * k);
        __m512d gRe = _mm512_mul_pd(a, cosines[k]);
        __m512d gIm = _mm512_mul_pd(a, sines[k]);
        if (add) {
            gRe = _mm512_add_pd(_mm512_loadu_pd(re + 8 * k), gRe);
            gIm = _mm512_add_pd(_mm512_loadu_pd(im + 8 * k), gIm);
        }
        _mm512_storeu_pd(re + 8 * k, gRe);
        _mm512_storeu_pd(im + 8 * k, gIm);
    }
}

// Vectors of eight samples whose chains are advanced together, so that
// they overlap (eight: a whole pass).
constexpr int TOGETHER = 8;

} // namespace

int32_t gaussianAvx512(StreamKey key, uint32_t first, int32_t count, double scale, double *re, double *im, bool add)
{
    alignas(64) uint64_t words[PASS];
    alignas(64) double amplitude[PASS];
    const __m512d scaleV = _mm512_set1_pd(scale);
    int32_t i = 0;
    while (i + 8 <= count) {
        int32_t n = count - i < PASS ? count - i : PASS;
        n -= n % 8;
        const uint32_t at = first + static_cast<uint32_t>(i);
        for (int32_t j = 0; j < n; j += 8) {
            _mm512_store_si512(words + j, wordPairs(key, at + static_cast<uint32_t>(j)));
        }
        int32_t j = 0;
        for (; j + 8 * TOGETHER <= n; j += 8 * TOGETHER) {
            amplitudes<TOGETHER>(words + j, scaleV, amplitude + j);
        }
        for (; j < n; j += 8) {
            amplitudes<1>(words + j, scaleV, amplitude + j);
        }
        j = 0;
        for (; j + 8 * TOGETHER <= n; j += 8 * TOGETHER) {
            values<TOGETHER>(words + j, amplitude + j, re + i + j, im + i + j, add);
        }
        for (; j < n; j += 8) {
            values<1>(words + j, amplitude + j, re + i + j, im + i + j, add);
        }
        i += n;
    }
    return i;
}

int32_t sinCosTurnsAvx512(const double *t, int32_t count, double *s, double *c)
{
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m512d sines;
        __m512d cosines;
        const __m512d turns = _mm512_loadu_pd(t + i);
        sinCosTurns8<1>(&turns, &sines, &cosines);
        _mm512_storeu_pd(s + i, sines);
        _mm512_storeu_pd(c + i, cosines);
    }
    return i;
}

} // namespace qarsim

#endif
