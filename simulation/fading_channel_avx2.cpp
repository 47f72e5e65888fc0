// The AVX2 form of the fading taps' sums of sinusoids: every tap's sixteen
// phasors in four vectors per part, turned together, four samples at a
// time for two taps at once. The sums of a tap's four samples are formed in
// the tree of the generic form (the halves added lane by lane) by adding
// across the four samples' vectors at once. This file alone is compiled for
// AVX2 (never FMA); it holds nothing but the form and helpers of internal
// linkage.
#include "simulation/campaign_core.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

namespace qarsim {

namespace {

// One tap's phasors in registers: v[0..3], v[4..7], v[8..11], v[12..15]
// of each part.
struct TapVectors {
    __m256d re[4];
    __m256d im[4];
};

// The generic tree's first two levels of one sample: lane j holds
// (v[j] + v[j + 8]) + (v[j + 4] + v[j + 12]), j < 4.
inline __attribute__((always_inline)) __m256d fourOf(const __m256d *v)
{
    return _mm256_add_pd(_mm256_add_pd(v[0], v[2]), _mm256_add_pd(v[1], v[3]));
}

// The rest of the tree for samples 0 .. 3 from their fourOf vectors: lane
// s of the result is the sum of sample s.
inline __attribute__((always_inline)) __m256d treeSums(const __m256d *four)
{
    // two[s][i] = four[s][i] + four[s][i + 2], i < 2: samples 0, 1 and 2, 3.
    const __m256d two01 = _mm256_add_pd(_mm256_permute2f128_pd(four[0], four[1], 0x20),
                                        _mm256_permute2f128_pd(four[0], four[1], 0x31));
    const __m256d two23 = _mm256_add_pd(_mm256_permute2f128_pd(four[2], four[3], 0x20),
                                        _mm256_permute2f128_pd(four[2], four[3], 0x31));
    // two[s][0] + two[s][1], in lanes of samples 0 2 1 3, then in order.
    const __m256d sums = _mm256_add_pd(_mm256_unpacklo_pd(two01, two23), _mm256_unpackhi_pd(two01, two23));
    return _mm256_permute4x64_pd(sums, 0xd8);
}

// The phasors of the next sample.
inline __attribute__((always_inline)) void turnPhasors(TapVectors &p, const TapSinusoids &tap)
{
    #pragma GCC unroll 4
    for (int h = 0; h < 4; ++h) {
        const __m256d sRe = _mm256_loadu_pd(tap.stepRe + 4 * h);
        const __m256d sIm = _mm256_loadu_pd(tap.stepIm + 4 * h);
        const __m256d re = _mm256_sub_pd(_mm256_mul_pd(p.re[h], sRe), _mm256_mul_pd(p.im[h], sIm));
        const __m256d im = _mm256_add_pd(_mm256_mul_pd(p.re[h], sIm), _mm256_mul_pd(p.im[h], sRe));
        p.re[h] = re;
        p.im[h] = im;
    }
}

// Samples 0 .. samples-1 rounded down to a multiple of 4, of N taps at
// once, four at a time: their turns interleaved so that the chains of the
// taps overlap.
template <int N>
inline __attribute__((always_inline)) int32_t foursOfTaps(TapSinusoids *taps, int32_t samples)
{
    TapVectors p[N];
    int zeros[N];
    #pragma GCC unroll 4
    for (int n = 0; n < N; ++n) {
        #pragma GCC unroll 4
        for (int h = 0; h < 4; ++h) {
            p[n].re[h] = _mm256_loadu_pd(taps[n].pRe + 4 * h);
            p[n].im[h] = _mm256_loadu_pd(taps[n].pIm + 4 * h);
        }
        zeros[n] = 0;
    }
    int32_t t = 0;
    for (; t + 4 <= samples; t += 4) {
        __m256d fourRe[N][4];
        __m256d fourIm[N][4];
        #pragma GCC unroll 4
        for (int s = 0; s < 4; ++s) {
            #pragma GCC unroll 4
            for (int n = 0; n < N; ++n) {
                fourRe[n][s] = fourOf(p[n].re);
                fourIm[n][s] = fourOf(p[n].im);
                turnPhasors(p[n], taps[n]);
            }
        }
        #pragma GCC unroll 4
        for (int n = 0; n < N; ++n) {
            const __m256d scale = _mm256_set1_pd(taps[n].scale);
            const __m256d re = _mm256_mul_pd(scale, treeSums(fourRe[n]));
            const __m256d im = _mm256_mul_pd(scale, treeSums(fourIm[n]));
            _mm256_storeu_pd(taps[n].rowRe + t, re);
            _mm256_storeu_pd(taps[n].rowIm + t, im);
            zeros[n] |= _mm256_movemask_pd(_mm256_cmp_pd(re, _mm256_setzero_pd(), _CMP_EQ_OQ)) |
                        _mm256_movemask_pd(_mm256_cmp_pd(im, _mm256_setzero_pd(), _CMP_EQ_OQ));
        }
    }
    #pragma GCC unroll 4
    for (int n = 0; n < N; ++n) {
        #pragma GCC unroll 4
        for (int h = 0; h < 4; ++h) {
            _mm256_storeu_pd(taps[n].pRe + 4 * h, p[n].re[h]);
            _mm256_storeu_pd(taps[n].pIm + 4 * h, p[n].im[h]);
        }
        taps[n].zero = taps[n].zero || zeros[n] != 0;
    }
    return t;
}

} // namespace

int32_t sinusoidSumsAvx2(TapSinusoids *taps, int32_t count, int32_t samples)
{
    static_assert(FADING_SINUSOIDS == 16, "four vectors of four per part");
    int32_t done = 0;
    int32_t i = 0;
    for (; i + 2 <= count; i += 2) {
        done = foursOfTaps<2>(taps + i, samples);
    }
    if (i < count) {
        done = foursOfTaps<1>(taps + i, samples);
    }
    return done;
}

} // namespace qarsim

#endif
