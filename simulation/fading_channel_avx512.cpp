// The AVX-512 form of a fading tap's sums of sinusoids: the sixteen
// phasors in two vectors per part, turned together, and summed in the tree
// of the generic form (halves added lane by lane). This file alone is
// compiled for AVX-512 (never FMA); it holds nothing but the form.
#include "simulation/campaign_core.h"

#if defined(QARSIM_X86_KERNELS)

#include "simulation/avx512_intrinsics.h"

namespace qarsim {

namespace {

// v[0] + ... + v[15] of lo (v[0..7]) and hi (v[8..15]) in the generic tree.
inline __attribute__((always_inline)) double treeSum(__m512d lo, __m512d hi)
{
    const __m512d eight = _mm512_add_pd(lo, hi);
    const __m256d four = _mm256_add_pd(_mm512_castpd512_pd256(eight), _mm512_extractf64x4_pd(eight, 1));
    const __m128d two = _mm_add_pd(_mm256_castpd256_pd128(four), _mm256_extractf128_pd(four, 1));
    return _mm_cvtsd_f64(_mm_add_sd(two, _mm_unpackhi_pd(two, two)));
}

} // namespace

int32_t sinusoidSumsAvx512(double *pRe, double *pIm, const double *stepRe, const double *stepIm, int32_t samples,
                           double *sumRe, double *sumIm)
{
    static_assert(FADING_SINUSOIDS == 16, "two vectors of eight per part");
    __m512d reLo = _mm512_loadu_pd(pRe);
    __m512d reHi = _mm512_loadu_pd(pRe + 8);
    __m512d imLo = _mm512_loadu_pd(pIm);
    __m512d imHi = _mm512_loadu_pd(pIm + 8);
    const __m512d sReLo = _mm512_loadu_pd(stepRe);
    const __m512d sReHi = _mm512_loadu_pd(stepRe + 8);
    const __m512d sImLo = _mm512_loadu_pd(stepIm);
    const __m512d sImHi = _mm512_loadu_pd(stepIm + 8);
    for (int32_t t = 0; t < samples; ++t) {
        sumRe[t] = treeSum(reLo, reHi);
        sumIm[t] = treeSum(imLo, imHi);
        const __m512d nReLo = _mm512_sub_pd(_mm512_mul_pd(reLo, sReLo), _mm512_mul_pd(imLo, sImLo));
        const __m512d nReHi = _mm512_sub_pd(_mm512_mul_pd(reHi, sReHi), _mm512_mul_pd(imHi, sImHi));
        const __m512d nImLo = _mm512_add_pd(_mm512_mul_pd(reLo, sImLo), _mm512_mul_pd(imLo, sReLo));
        const __m512d nImHi = _mm512_add_pd(_mm512_mul_pd(reHi, sImHi), _mm512_mul_pd(imHi, sReHi));
        reLo = nReLo;
        reHi = nReHi;
        imLo = nImLo;
        imHi = nImHi;
    }
    _mm512_storeu_pd(pRe, reLo);
    _mm512_storeu_pd(pRe + 8, reHi);
    _mm512_storeu_pd(pIm, imLo);
    _mm512_storeu_pd(pIm + 8, imHi);
    return samples;
}

} // namespace qarsim

#endif
