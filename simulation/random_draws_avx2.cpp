// The AVX2 form of the campaign's Gaussian draws: eight samples per step
// (the words of eight, the values four at a time), the same operations in
// the same order as gaussianFromWords. This file alone is compiled for
// AVX2 (never FMA); it holds nothing but the form and helpers of internal
// linkage.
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
    // The conversion below reads signed integers, so flipping the top bit shifts each word down by
    // 2^31 and the addition puts it back. Word 0 becomes -2147483648 and then 0.0; both steps are
    // exact in a double.
    const __m128i flipped = _mm_xor_si128(w, _mm_set1_epi32(static_cast<int32_t>(0x80000000u)));
    return _mm256_add_pd(_mm256_cvtepi32_pd(flipped), _mm256_set1_pd(2147483648.0));
}

// Horner's scheme in four lanes, in the order of the scalar horner. Product and sum stay separate
// instructions, because a fused one would round once instead of twice and could change the last
// bit.
inline __attribute__((always_inline)) __m256d polynomial(__m256d z, const double *c, int n)
{
    __m256d p = _mm256_set1_pd(c[0]);
    for (int k = 1; k < n; ++k) {
        p = _mm256_add_pd(_mm256_mul_pd(p, z), _mm256_set1_pd(c[k]));
    }
    return p;
}

// Four lanes of logUniformWord, step for step. A change to the order or grouping of operations in
// either one must be made in both, and in the AVX-512 form, or the variants stop agreeing.
inline __attribute__((always_inline)) __m256d logWords(__m128i w)
{
    using namespace draws;
    const __m256d v = _mm256_add_pd(unsignedToDouble(w), _mm256_set1_pd(0.5));
    const __m256i bits = _mm256_castpd_si256(v);
    // The exponent field as a double: placed in the mantissa of 2^52.
    const __m256i raw = _mm256_srli_epi64(bits, 52);
    // AVX2 has no conversion from 64-bit integers to double. OR-ing raw, which is below 2048, into
    // the pattern of 2^52 makes the double 2^52 + raw, and the subtraction leaves raw exactly. For
    // v = 0.5 raw is 1022, so e becomes -1.
    const __m256d rawDouble = _mm256_sub_pd(
        _mm256_castsi256_pd(_mm256_or_si256(raw, _mm256_set1_epi64x(0x4330000000000000ll))),
        _mm256_set1_pd(4503599627370496.0));
    __m256d e = _mm256_sub_pd(rawDouble, _mm256_set1_pd(1023.0));
    __m256d m = _mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi64x(0x000fffffffffffffll)),
                                                    _mm256_set1_epi64x(0x3ff0000000000000ll)));
    // Each lane of the mask is all ones or all zeros, and the two blends stand in for the scalar
    // branch. The comparison is strict as there, so m equal to SQRT2 is not halved.
    const __m256d above = _mm256_cmp_pd(m, _mm256_set1_pd(SQRT2), _CMP_GT_OQ);
    m = _mm256_blendv_pd(m, _mm256_mul_pd(m, _mm256_set1_pd(0.5)), above);
    e = _mm256_blendv_pd(e, _mm256_add_pd(e, _mm256_set1_pd(1.0)), above);
    const __m256d f = _mm256_sub_pd(m, _mm256_set1_pd(1.0));
    const __m256d s = _mm256_div_pd(f, _mm256_add_pd(_mm256_set1_pd(2.0), f));
    const __m256d z = _mm256_mul_pd(s, s);
    const __m256d p = _mm256_mul_pd(polynomial(z, LOG_COEFFICIENTS, LOG_TERMS), z);
    const __m256d logM = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), s), _mm256_mul_pd(s, p));
    const __m256d n = _mm256_sub_pd(e, _mm256_set1_pd(32.0));
    // The low part and logM are added first, as in the scalar return; another grouping would round
    // differently.
    return _mm256_add_pd(_mm256_mul_pd(n, _mm256_set1_pd(LN2_HI)),
                         _mm256_add_pd(_mm256_mul_pd(n, _mm256_set1_pd(LN2_LO)), logM));
}

// Does the work of sinCosTurns for the angle that gaussianFromWords builds from its second word,
// with blends and sign flips in place of the switch.
inline __attribute__((always_inline)) void sinCosWords(__m128i w, __m256d &sOut, __m256d &cOut)
{
    using namespace draws;
    const __m256d t = _mm256_mul_pd(_mm256_add_pd(unsignedToDouble(w), _mm256_set1_pd(0.5)),
                                    _mm256_set1_pd(TWO_POW_32_INV));
    // t lies strictly between 0 and 1, so q runs from 0 to 4; 4 means just short of a full turn
    // and is masked to 0 below.
    const __m256d q = _mm256_floor_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(4.0), t), _mm256_set1_pd(0.5)));
    const __m256d a = _mm256_mul_pd(_mm256_sub_pd(t, _mm256_mul_pd(q, _mm256_set1_pd(0.25))), _mm256_set1_pd(TWO_PI));
    const __m256d z = _mm256_mul_pd(a, a);
    const __m256d sn = _mm256_add_pd(a, _mm256_mul_pd(_mm256_mul_pd(a, z), polynomial(z, SIN_COEFFICIENTS, SIN_TERMS)));
    const __m256d cs = _mm256_add_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(z, polynomial(z, COS_COEFFICIENTS, COS_TERMS)));
    // q is already whole, so the rounding mode of this conversion has no effect.
    const __m128i k = _mm_and_si128(_mm256_cvtpd_epi32(q), _mm_set1_epi32(3));
    const __m256i k64 = _mm256_cvtepi32_epi64(k);
    // The quarter number is widened to 64 bits so that each comparison yields a mask covering a
    // whole double lane, as the blends and sign masks need.
    const __m256d odd = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(k64, _mm256_set1_epi64x(1)),
                                                               _mm256_set1_epi64x(1)));
    const __m256d high = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(k64, _mm256_set1_epi64x(2)),
                                                                _mm256_set1_epi64x(2)));
    // Quarter turns 1 and 3 swap sine and cosine; the sine is negated in
    // quarter turns 2 and 3, the cosine in 1 and 2.
    const __m256d sBase = _mm256_blendv_pd(sn, cs, odd);
    const __m256d cBase = _mm256_blendv_pd(cs, sn, odd);
    const __m256d sign = _mm256_set1_pd(-0.0);
    // XOR with -0.0 flips just the sign bit, which equals the scalar negation. In quarter 3 odd
    // and high are both set, so the sine is negated while their XOR leaves the cosine alone: s =
    // -cs, c = sn.
    sOut = _mm256_xor_pd(sBase, _mm256_and_pd(high, sign));
    cOut = _mm256_xor_pd(cBase, _mm256_and_pd(_mm256_xor_pd(odd, high), sign));
}

// Turns four word pairs into four samples at re and im, which need room for four doubles each but
// no alignment.
inline __attribute__((always_inline)) void four(__m128i w1, __m128i w2, __m256d scale, double *re, double *im,
                                                bool add)
{
    // The root is taken before scale is applied, as in gaussianFromWords; moving scale under the
    // root would change the rounding.
    const __m256d r = _mm256_sqrt_pd(_mm256_mul_pd(_mm256_set1_pd(-2.0), logWords(w1)));
    const __m256d amplitude = _mm256_mul_pd(scale, r);
    __m256d s;
    __m256d c;
    sinCosWords(w2, s, c);
    __m256d gRe = _mm256_mul_pd(amplitude, c);
    __m256d gIm = _mm256_mul_pd(amplitude, s);
    // With add set, the old contents of re and im are read, so they must already hold values.
    if (add) {
        gRe = _mm256_add_pd(_mm256_loadu_pd(re), gRe);
        gIm = _mm256_add_pd(_mm256_loadu_pd(im), gIm);
    }
    _mm256_storeu_pd(re, gRe);
    _mm256_storeu_pd(im, gIm);
}

} // namespace

int32_t gaussianAvx2(StreamKey key, uint32_t first, int32_t count, double scale, double *re, double *im, bool add)
{
    // Offsets go up by two because each sample uses two words. With first = 5 the first group has
    // indices 10, 12, ..., 24 for w1 and 11, 13, ..., 25 for w2.
    const __m256i step = _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14);
    const __m256d scaleV = _mm256_set1_pd(scale);
    int32_t i = 0;
    // Runs full groups only: count 21 handles 16 samples and returns 16, and a count below 8
    // touches nothing and returns 0. The caller draws the remainder.
    for (; i + 8 <= count; i += 8) {
        const __m256i index = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(2u * (first + static_cast<uint32_t>(i)))), step);
        const __m256i w1 = words8(key, index);
        const __m256i w2 = words8(key, _mm256_add_epi32(index, _mm256_set1_epi32(1)));
        // Lane j of the words belongs to sample i + j, so the low half goes to offsets 0..3 and
        // the high half to 4..7.
        four(_mm256_castsi256_si128(w1), _mm256_castsi256_si128(w2), scaleV, re + i, im + i, add);
        four(_mm256_extracti128_si256(w1, 1), _mm256_extracti128_si256(w2, 1), scaleV, re + i + 4, im + i + 4, add);
    }
    return i;
}

} // namespace qarsim

#endif
