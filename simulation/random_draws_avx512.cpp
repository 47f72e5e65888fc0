// The AVX-512 form of the campaign's Gaussian draws: eight samples per
// step, the same operations in the same order as gaussianFromWords. This
// file alone is compiled for AVX-512 (never FMA); it holds nothing but the
// form and helpers of internal linkage.
#include "simulation/random_draws.h"
#include "simulation/random_words_simd.h"

#if defined(QARSIM_X86_KERNELS)

#include "simulation/avx512_intrinsics.h"

namespace qarsim {

namespace {

using simd_words::words8;

// Horner's scheme in eight lanes, with the same separate product and sum as the scalar horner, so
// each lane goes through the same roundings.
inline __attribute__((always_inline)) __m512d polynomial(__m512d z, const double *c, int n)
{
    __m512d p = _mm512_set1_pd(c[0]);
    for (int k = 1; k < n; ++k) {
        p = _mm512_add_pd(_mm512_mul_pd(p, z), _mm512_set1_pd(c[k]));
    }
    return p;
}

// Eight lanes of logUniformWord. AVX-512 converts unsigned words directly, so the sign flip of the
// AVX2 form is not needed; both conversions are exact and give the same v.
inline __attribute__((always_inline)) __m512d logWords(__m256i w)
{
    using namespace draws;
    const __m512d v = _mm512_add_pd(_mm512_cvtepu32_pd(w), _mm512_set1_pd(0.5));
    const __m512i bits = _mm512_castpd_si512(v);
    const __m512i raw = _mm512_srli_epi64(bits, 52);
    // The 64-bit integer conversion replaces the AVX2 form's 2^52 step. raw is at most 1054, so
    // the result is exact: v = 4294967295.5 gives 1054 and e = 31.
    __m512d e = _mm512_sub_pd(_mm512_cvtepi64_pd(raw), _mm512_set1_pd(1023.0));
    __m512d m = _mm512_castsi512_pd(_mm512_or_si512(_mm512_and_si512(bits, _mm512_set1_epi64(0x000fffffffffffffll)),
                                                    _mm512_set1_epi64(0x3ff0000000000000ll)));
    // One mask bit per lane takes the place of the scalar branch. The masked operations below
    // compute where the bit is set and pass their first argument through elsewhere, so unmarked
    // lanes keep m and e.
    const __mmask8 above = _mm512_cmp_pd_mask(m, _mm512_set1_pd(SQRT2), _CMP_GT_OQ);
    m = _mm512_mask_mul_pd(m, above, m, _mm512_set1_pd(0.5));
    e = _mm512_mask_add_pd(e, above, e, _mm512_set1_pd(1.0));
    const __m512d f = _mm512_sub_pd(m, _mm512_set1_pd(1.0));
    const __m512d s = _mm512_div_pd(f, _mm512_add_pd(_mm512_set1_pd(2.0), f));
    const __m512d z = _mm512_mul_pd(s, s);
    const __m512d p = _mm512_mul_pd(polynomial(z, LOG_COEFFICIENTS, LOG_TERMS), z);
    const __m512d logM = _mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(2.0), s), _mm512_mul_pd(s, p));
    const __m512d n = _mm512_sub_pd(e, _mm512_set1_pd(32.0));
    // Same grouping as the scalar return, small terms first, so that the sums round alike.
    return _mm512_add_pd(_mm512_mul_pd(n, _mm512_set1_pd(LN2_HI)),
                         _mm512_add_pd(_mm512_mul_pd(n, _mm512_set1_pd(LN2_LO)), logM));
}

// The same steps as sinCosTurns on (w + 0.5) / 2^32, with lane masks choosing the quarter turn
// instead of a switch.
inline __attribute__((always_inline)) void sinCosWords(__m256i w, __m512d &sOut, __m512d &cOut)
{
    using namespace draws;
    const __m512d t = _mm512_mul_pd(_mm512_add_pd(_mm512_cvtepu32_pd(w), _mm512_set1_pd(0.5)),
                                    _mm512_set1_pd(TWO_POW_32_INV));
    // With no fraction bits asked for, roundscale toward minus infinity is floor, matching
    // std::floor in the scalar form. Adding 0.5 first makes q the nearest quarter turn: t = 0.9
    // gives floor(4.1) = 4.
    const __m512d q = _mm512_roundscale_pd(_mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(4.0), t), _mm512_set1_pd(0.5)),
                                           _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m512d a = _mm512_mul_pd(_mm512_sub_pd(t, _mm512_mul_pd(q, _mm512_set1_pd(0.25))), _mm512_set1_pd(TWO_PI));
    const __m512d z = _mm512_mul_pd(a, a);
    const __m512d sn = _mm512_add_pd(a, _mm512_mul_pd(_mm512_mul_pd(a, z), polynomial(z, SIN_COEFFICIENTS, SIN_TERMS)));
    const __m512d cs = _mm512_add_pd(_mm512_set1_pd(1.0), _mm512_mul_pd(z, polynomial(z, COS_COEFFICIENTS, COS_TERMS)));
    // q is whole and at most 4, so the conversion is exact and the mask turns 4 into 0, the same
    // direction as no turn.
    const __m256i k = _mm256_and_si256(_mm512_cvtpd_epi32(q), _mm256_set1_epi32(3));
    const __m512i k64 = _mm512_cvtepi32_epi64(k);
    // A lane's bit is set where the AND is not zero, so odd marks quarters 1 and 3, and high marks
    // 2 and 3.
    const __mmask8 odd = _mm512_test_epi64_mask(k64, _mm512_set1_epi64(1));
    const __mmask8 high = _mm512_test_epi64_mask(k64, _mm512_set1_epi64(2));
    // Quarter turns 1 and 3 swap sine and cosine; the sine is negated in
    // quarter turns 2 and 3, the cosine in 1 and 2.
    const __m512d sBase = _mm512_mask_blend_pd(odd, sn, cs);
    const __m512d cBase = _mm512_mask_blend_pd(odd, cs, sn);
    const __m512d sign = _mm512_set1_pd(-0.0);
    // The XOR is computed as int and cast back to eight bits. Quarter 1 gives 1 ^ 0 and quarter 2
    // gives 0 ^ 1, both negated; quarter 3 gives 1 ^ 1 = 0 and keeps its cosine.
    const __mmask8 negateC = static_cast<__mmask8>(odd ^ high);
    // Flips the sign bit in the lanes marked high and copies sBase in the others.
    sOut = _mm512_mask_xor_pd(sBase, high, sBase, sign);
    cOut = _mm512_mask_xor_pd(cBase, negateC, cBase, sign);
}

// Eight samples from indices (2 first, 2 first + 1, ...).
inline __attribute__((always_inline)) void eight(StreamKey key, uint32_t first, double scale, double *re, double *im,
                                                 bool add)
{
    const __m256i step = _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14);
    // The doubling is done on unsigned values and the lane additions wrap too, so indices wrap
    // modulo 2^32 exactly as in gaussianGeneric.
    const __m256i index = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(2u * first)), step);
    const __m256i w1 = words8(key, index);
    const __m256i w2 = words8(key, _mm256_add_epi32(index, _mm256_set1_epi32(1)));
    // The logarithm is negative in every lane, so the root never sees a negative number. scale
    // comes in after the root, in the scalar order.
    const __m512d r = _mm512_sqrt_pd(_mm512_mul_pd(_mm512_set1_pd(-2.0), logWords(w1)));
    const __m512d amplitude = _mm512_mul_pd(_mm512_set1_pd(scale), r);
    __m512d s;
    __m512d c;
    sinCosWords(w2, s, c);
    __m512d gRe = _mm512_mul_pd(amplitude, c);
    __m512d gIm = _mm512_mul_pd(amplitude, s);
    // Adding needs re and im to hold eight readable values each; without add they are only
    // written.
    if (add) {
        gRe = _mm512_add_pd(_mm512_loadu_pd(re), gRe);
        gIm = _mm512_add_pd(_mm512_loadu_pd(im), gIm);
    }
    _mm512_storeu_pd(re, gRe);
    _mm512_storeu_pd(im, gIm);
}

} // namespace

// Returns the number of leading samples done, a multiple of eight; gaussianByVariant hands the
// rest to the generic loop.
int32_t gaussianAvx512(StreamKey key, uint32_t first, int32_t count, double scale, double *re, double *im, bool add)
{
    int32_t i = 0;
    // Two groups of eight at a time, so that their chains overlap.
    for (; i + 16 <= count; i += 16) {
        const uint32_t at = first + static_cast<uint32_t>(i);
        eight(key, at, scale, re + i, im + i, add);
        // The second group starts eight samples on in both the index and the output, so pairing
        // the groups changes no value, only how the work overlaps.
        eight(key, at + 8u, scale, re + i + 8, im + i + 8, add);
    }
    // At most 15 samples are left here, so this loop runs once or not at all. Count 29 takes 16,
    // then 8, and returns 24.
    for (; i + 8 <= count; i += 8) {
        eight(key, first + static_cast<uint32_t>(i), scale, re + i, im + i, add);
    }
    return i;
}

} // namespace qarsim

#endif
