// The AVX-512 form of the fading taps' sums of sinusoids: every tap's
// sixteen phasors in two vectors per part, turned together, eight samples
// at a time for all taps in turn. The sums of a tap's eight samples are
// formed in the tree of the generic form (the halves added lane by lane)
// by adding across the eight samples' vectors at once. This file alone is
// compiled for AVX-512 (never FMA); it holds nothing but the form.
#include "simulation/campaign_core.h"

#if defined(QARSIM_X86_KERNELS)

#include "simulation/avx512_intrinsics.h"

namespace qarsim {

namespace {

// The generic tree's first two levels for samples 2p and 2p+1, from
// their vectors of v[j] + v[j + 8] (lane j): v[j] + v[j + 4], j < 4, of
// the first in lanes 0 .. 3, of the second in lanes 4 .. 7.
inline __attribute__((always_inline)) __m512d fourOfPair(__m512d even, __m512d odd)
{
    return _mm512_add_pd(_mm512_shuffle_f64x2(even, odd, 0x44), _mm512_shuffle_f64x2(even, odd, 0xee));
}

// The rest of the tree for samples 0 .. 7 from their fourOfPair vectors:
// lane s of the result is the sum of sample s.
inline __attribute__((always_inline)) __m512d treeSums(const __m512d *four)
{
    // two[s][i] = four[s][i] + four[s][i + 2], i < 2: samples 4q .. 4q+3.
    __m512d two[2];
    #pragma GCC unroll 16
    for (int q = 0; q < 2; ++q) {
        const __m512d low = _mm512_shuffle_f64x2(four[2 * q], four[2 * q + 1], 0x88);
        const __m512d high = _mm512_shuffle_f64x2(four[2 * q], four[2 * q + 1], 0xdd);
        two[q] = _mm512_add_pd(low, high);
    }
    // two[s][0] + two[s][1], in lanes of samples 0 4 1 5 2 6 3 7, then in
    // sample order.
    const __m512d sums = _mm512_add_pd(_mm512_unpacklo_pd(two[0], two[1]), _mm512_unpackhi_pd(two[0], two[1]));
    return _mm512_permutexvar_pd(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), sums);
}

// One tap's phasors in registers.
struct TapVectors {
    __m512d reLo;
    __m512d reHi;
    __m512d imLo;
    __m512d imHi;
};

inline __attribute__((always_inline)) TapVectors loadPhasors(const TapSinusoids &tap)
{
    return TapVectors{_mm512_loadu_pd(tap.pRe), _mm512_loadu_pd(tap.pRe + 8), _mm512_loadu_pd(tap.pIm),
                      _mm512_loadu_pd(tap.pIm + 8)};
}

// The phasors of the next sample.
inline __attribute__((always_inline)) void turnPhasors(TapVectors &p, const TapSinusoids &tap)
{
    const __m512d sReLo = _mm512_loadu_pd(tap.stepRe);
    const __m512d sReHi = _mm512_loadu_pd(tap.stepRe + 8);
    const __m512d sImLo = _mm512_loadu_pd(tap.stepIm);
    const __m512d sImHi = _mm512_loadu_pd(tap.stepIm + 8);
    const __m512d nReLo = _mm512_sub_pd(_mm512_mul_pd(p.reLo, sReLo), _mm512_mul_pd(p.imLo, sImLo));
    const __m512d nReHi = _mm512_sub_pd(_mm512_mul_pd(p.reHi, sReHi), _mm512_mul_pd(p.imHi, sImHi));
    const __m512d nImLo = _mm512_add_pd(_mm512_mul_pd(p.reLo, sImLo), _mm512_mul_pd(p.imLo, sReLo));
    const __m512d nImHi = _mm512_add_pd(_mm512_mul_pd(p.reHi, sImHi), _mm512_mul_pd(p.imHi, sReHi));
    p = TapVectors{nReLo, nReHi, nImLo, nImHi};
}

// Samples 0 .. samples-1 rounded down to a multiple of 8, of N taps at
// once, eight at a time: their turns interleaved so that the chains of the
// taps overlap.
template <int N>
inline __attribute__((always_inline)) int32_t eightsOfTaps(TapSinusoids *taps, int32_t samples)
{
    TapVectors p[N];
    #pragma GCC unroll 16
    for (int n = 0; n < N; ++n) {
        p[n] = loadPhasors(taps[n]);
    }
    __mmask8 zeros[N];
    #pragma GCC unroll 16
    for (int n = 0; n < N; ++n) {
        zeros[n] = 0;
    }
    int32_t t = 0;
    for (; t + 8 <= samples; t += 8) {
        __m512d fourRe[N][4];
        __m512d fourIm[N][4];
        #pragma GCC unroll 16
        for (int pair = 0; pair < 4; ++pair) {
            __m512d evenRe[N];
            __m512d evenIm[N];
            #pragma GCC unroll 16
            for (int n = 0; n < N; ++n) {
                evenRe[n] = _mm512_add_pd(p[n].reLo, p[n].reHi);
                evenIm[n] = _mm512_add_pd(p[n].imLo, p[n].imHi);
                turnPhasors(p[n], taps[n]);
            }
            #pragma GCC unroll 16
            for (int n = 0; n < N; ++n) {
                fourRe[n][pair] = fourOfPair(evenRe[n], _mm512_add_pd(p[n].reLo, p[n].reHi));
                fourIm[n][pair] = fourOfPair(evenIm[n], _mm512_add_pd(p[n].imLo, p[n].imHi));
                turnPhasors(p[n], taps[n]);
            }
        }
        #pragma GCC unroll 16
        for (int n = 0; n < N; ++n) {
            const __m512d scale = _mm512_set1_pd(taps[n].scale);
            const __m512d re = _mm512_mul_pd(scale, treeSums(fourRe[n]));
            const __m512d im = _mm512_mul_pd(scale, treeSums(fourIm[n]));
            _mm512_storeu_pd(taps[n].rowRe + t, re);
            _mm512_storeu_pd(taps[n].rowIm + t, im);
            zeros[n] = static_cast<__mmask8>(zeros[n] | _mm512_cmp_pd_mask(re, _mm512_setzero_pd(), _CMP_EQ_OQ) |
                                             _mm512_cmp_pd_mask(im, _mm512_setzero_pd(), _CMP_EQ_OQ));
        }
    }
    #pragma GCC unroll 16
    for (int n = 0; n < N; ++n) {
        taps[n].zero = taps[n].zero || zeros[n] != 0;
    }
    #pragma GCC unroll 16
    for (int n = 0; n < N; ++n) {
        _mm512_storeu_pd(taps[n].pRe, p[n].reLo);
        _mm512_storeu_pd(taps[n].pRe + 8, p[n].reHi);
        _mm512_storeu_pd(taps[n].pIm, p[n].imLo);
        _mm512_storeu_pd(taps[n].pIm + 8, p[n].imHi);
    }
    return t;
}

} // namespace

constexpr int PAIR = 3;

int32_t sinusoidSumsAvx512(TapSinusoids *taps, int32_t count, int32_t samples)
{
    static_assert(FADING_SINUSOIDS == 16, "two vectors of eight per part");
    int32_t done = 0;
    int32_t i = 0;
    for (; i + PAIR <= count; i += PAIR) {
        done = eightsOfTaps<PAIR>(taps + i, samples);
    }
    if (i + 2 <= count) {
        done = eightsOfTaps<2>(taps + i, samples);
        i += 2;
    }
    if (i < count) {
        done = eightsOfTaps<1>(taps + i, samples);
    }
    return done;
}

} // namespace qarsim

#endif
