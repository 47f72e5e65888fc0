// The AVX-512 form of the reference outputs of a channel given per sample
// (formReferencesAvx512), eight states per instruction (16 states: eight
// samples at a time; 4 states by the AVX2 form), the same operations in the same order as
// fillReferenceBlock. This file alone is compiled with -mavx512f -mavx512dq
// -mavx512bw -mavx512vl (never -mfma): it holds nothing but the function
// and helpers of internal linkage.
#include "channel/reference_outputs.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

namespace qarsim {

namespace {

// formReferencesAvx512 for 16 states (5 taps), eight samples at a time:
// the products of both symbols with every tap are formed for the eight
// samples in one vector each and kept in a small table, from which every
// sample broadcasts its own (loads, not shuffles). The sums are those of
// the general form, in the same order: lane j of the older-tap sums is
// 0.0 + a[bit 0 of j] * tap 1 + a[bit 1] * tap 2 + a[bit 2] * tap 3, then
// + a[0] * tap 4 (states 0 .. 7) or + a[1] * tap 4 (states 8 .. 15), then
// the newest tap's term in front.
void formReferences16(const double *tapRe, const double *tapIm, int32_t count, double a0, double a1, double *block)
{
    constexpr size_t perSample = 4 * 16;
    const __m512d symbol0 = _mm512_set1_pd(a0);
    const __m512d symbol1 = _mm512_set1_pd(a1);
    // The lanes of the term of tap k (1 .. 3) that take the product with
    // a[1]: those whose bit k - 1 is set.
    constexpr __mmask8 PICK[4] = {0x00, 0xAA, 0xCC, 0xF0};
    // products[part][k][lane]: part 0 a[0] * Re, 1 a[1] * Re, 2 a[0] * Im,
    // 3 a[1] * Im of tap k at the lane's sample of the group.
    alignas(64) double products[4][5][8];
    for (int32_t g = 0; g < count; g += 8) {
        const int32_t left = count - g < 8 ? count - g : 8;
        const auto lanes = static_cast<__mmask8>((1u << left) - 1u);
        for (int32_t k = 0; k < 5; ++k) {
            const size_t at = static_cast<size_t>(k) * static_cast<size_t>(count) + static_cast<size_t>(g);
            const __m512d tRe = _mm512_maskz_loadu_pd(lanes, tapRe + at);
            const __m512d tIm = _mm512_maskz_loadu_pd(lanes, tapIm + at);
            _mm512_store_pd(products[0][k], _mm512_mul_pd(symbol0, tRe));
            _mm512_store_pd(products[1][k], _mm512_mul_pd(symbol1, tRe));
            _mm512_store_pd(products[2][k], _mm512_mul_pd(symbol0, tIm));
            _mm512_store_pd(products[3][k], _mm512_mul_pd(symbol1, tIm));
        }
        for (int32_t j = 0; j < left; ++j) {
            double *out = block + static_cast<size_t>(g + j) * perSample;
            __m512d sumsRe = _mm512_setzero_pd();
            __m512d sumsIm = _mm512_setzero_pd();
            for (int32_t k = 1; k <= 3; ++k) {
                const __m512d termRe = _mm512_mask_broadcastsd_pd(_mm512_set1_pd(products[0][k][j]), PICK[k],
                                                                  _mm_load_sd(&products[1][k][j]));
                const __m512d termIm = _mm512_mask_broadcastsd_pd(_mm512_set1_pd(products[2][k][j]), PICK[k],
                                                                  _mm_load_sd(&products[3][k][j]));
                sumsRe = _mm512_add_pd(sumsRe, termRe);
                sumsIm = _mm512_add_pd(sumsIm, termIm);
            }
            const __m512d lowRe = _mm512_add_pd(sumsRe, _mm512_set1_pd(products[0][4][j]));
            const __m512d highRe = _mm512_add_pd(sumsRe, _mm512_set1_pd(products[1][4][j]));
            const __m512d lowIm = _mm512_add_pd(sumsIm, _mm512_set1_pd(products[2][4][j]));
            const __m512d highIm = _mm512_add_pd(sumsIm, _mm512_set1_pd(products[3][4][j]));
            const __m512d newestRe0 = _mm512_set1_pd(products[0][0][j]);
            const __m512d newestRe1 = _mm512_set1_pd(products[1][0][j]);
            const __m512d newestIm0 = _mm512_set1_pd(products[2][0][j]);
            const __m512d newestIm1 = _mm512_set1_pd(products[3][0][j]);
            _mm512_storeu_pd(out, _mm512_add_pd(newestRe0, lowRe));
            _mm512_storeu_pd(out + 8, _mm512_add_pd(newestRe0, highRe));
            _mm512_storeu_pd(out + 16, _mm512_add_pd(newestIm0, lowIm));
            _mm512_storeu_pd(out + 24, _mm512_add_pd(newestIm0, highIm));
            _mm512_storeu_pd(out + 32, _mm512_add_pd(newestRe1, lowRe));
            _mm512_storeu_pd(out + 40, _mm512_add_pd(newestRe1, highRe));
            _mm512_storeu_pd(out + 48, _mm512_add_pd(newestIm1, lowIm));
            _mm512_storeu_pd(out + 56, _mm512_add_pd(newestIm1, highIm));
        }
    }
}

} // namespace

bool formReferencesAvx512(const double *tapRe, const double *tapIm, int32_t taps, int32_t count,
                          const double *alphabet, int32_t states, double *block)
{
    if (states == 16) {
        formReferences16(tapRe, tapIm, count, alphabet[0], alphabet[1], block);
        return true;
    }
    // 4 states (one AVX2 vector) by the AVX2 form.
    if (states == 4) {
        return formReferencesAvx2(tapRe, tapIm, taps, count, alphabet, states, block);
    }
    if (states < 8) {
        return false;
    }
    const double a0 = alphabet[0];
    const double a1 = alphabet[1];
    const size_t perSample = 4 * static_cast<size_t>(states);
    for (int32_t q = 0; q < count; ++q) {
        double *re0 = block + static_cast<size_t>(q) * perSample;
        double *im0 = re0 + states;
        double *re1 = re0 + 2 * static_cast<size_t>(states);
        double *im1 = re0 + 3 * static_cast<size_t>(states);
        // The prefix tree of the older-tap sums, built in re0 / im0: each
        // sum 0.0 + a[bit 0] * tap 1 + a[bit 1] * tap 2 + ... in this order.
        // The first 3 levels lane by lane in one vector: lane j takes
        // the term of bit k-1 of j at level k, after the same sums as in
        // the tree.
        __m512d sumsRe = _mm512_setzero_pd();
        __m512d sumsIm = _mm512_setzero_pd();
        for (int32_t k = 1; k <= 3; ++k) {
            const double tRe = tapRe[static_cast<size_t>(k) * static_cast<size_t>(count) + static_cast<size_t>(q)];
            const double tIm = tapIm[static_cast<size_t>(k) * static_cast<size_t>(count) + static_cast<size_t>(q)];
            const __mmask8 bit = k == 1 ? 0xAA : (k == 2 ? 0xCC : 0xF0);
            const __m512d reTerm = _mm512_mask_blend_pd(bit, _mm512_set1_pd(a0 * tRe), _mm512_set1_pd(a1 * tRe));
            const __m512d imTerm = _mm512_mask_blend_pd(bit, _mm512_set1_pd(a0 * tIm), _mm512_set1_pd(a1 * tIm));
            sumsRe = _mm512_add_pd(sumsRe, reTerm);
            sumsIm = _mm512_add_pd(sumsIm, imTerm);
        }
        if (states == 16) {
            // The last level and the newest tap's term in registers too.
            const double tRe = tapRe[4 * static_cast<size_t>(count) + static_cast<size_t>(q)];
            const double tIm = tapIm[4 * static_cast<size_t>(count) + static_cast<size_t>(q)];
            const __m512d lowRe = _mm512_add_pd(sumsRe, _mm512_set1_pd(a0 * tRe));
            const __m512d highRe = _mm512_add_pd(sumsRe, _mm512_set1_pd(a1 * tRe));
            const __m512d lowIm = _mm512_add_pd(sumsIm, _mm512_set1_pd(a0 * tIm));
            const __m512d highIm = _mm512_add_pd(sumsIm, _mm512_set1_pd(a1 * tIm));
            const __m512d newestRe0 = _mm512_set1_pd(a0 * tapRe[q]);
            const __m512d newestIm0 = _mm512_set1_pd(a0 * tapIm[q]);
            const __m512d newestRe1 = _mm512_set1_pd(a1 * tapRe[q]);
            const __m512d newestIm1 = _mm512_set1_pd(a1 * tapIm[q]);
            _mm512_storeu_pd(re0, _mm512_add_pd(newestRe0, lowRe));
            _mm512_storeu_pd(re0 + 8, _mm512_add_pd(newestRe0, highRe));
            _mm512_storeu_pd(im0, _mm512_add_pd(newestIm0, lowIm));
            _mm512_storeu_pd(im0 + 8, _mm512_add_pd(newestIm0, highIm));
            _mm512_storeu_pd(re1, _mm512_add_pd(newestRe1, lowRe));
            _mm512_storeu_pd(re1 + 8, _mm512_add_pd(newestRe1, highRe));
            _mm512_storeu_pd(im1, _mm512_add_pd(newestIm1, lowIm));
            _mm512_storeu_pd(im1 + 8, _mm512_add_pd(newestIm1, highIm));
            continue;
        }
        _mm512_storeu_pd(re0, sumsRe);
        _mm512_storeu_pd(im0, sumsIm);
        int32_t width = 8;
        for (int32_t k = 4; k < taps; ++k) {
            const double tRe = tapRe[static_cast<size_t>(k) * static_cast<size_t>(count) + static_cast<size_t>(q)];
            const double tIm = tapIm[static_cast<size_t>(k) * static_cast<size_t>(count) + static_cast<size_t>(q)];
            const __m512d vRe0 = _mm512_set1_pd(a0 * tRe);
            const __m512d vRe1 = _mm512_set1_pd(a1 * tRe);
            const __m512d vIm0 = _mm512_set1_pd(a0 * tIm);
            const __m512d vIm1 = _mm512_set1_pd(a1 * tIm);
            for (int32_t j = 0; j < width; j += 8) {
                const __m512d sumRe = _mm512_loadu_pd(re0 + j);
                const __m512d sumIm = _mm512_loadu_pd(im0 + j);
                _mm512_storeu_pd(re0 + j + width, _mm512_add_pd(sumRe, vRe1));
                _mm512_storeu_pd(im0 + j + width, _mm512_add_pd(sumIm, vIm1));
                _mm512_storeu_pd(re0 + j, _mm512_add_pd(sumRe, vRe0));
                _mm512_storeu_pd(im0 + j, _mm512_add_pd(sumIm, vIm0));
            }
            width *= 2;
        }
        // The newest tap's term is added after the older taps' sum.
        const __m512d newestRe0 = _mm512_set1_pd(a0 * tapRe[q]);
        const __m512d newestIm0 = _mm512_set1_pd(a0 * tapIm[q]);
        const __m512d newestRe1 = _mm512_set1_pd(a1 * tapRe[q]);
        const __m512d newestIm1 = _mm512_set1_pd(a1 * tapIm[q]);
        for (int32_t j = 0; j < states; j += 8) {
            const __m512d sumRe = _mm512_loadu_pd(re0 + j);
            const __m512d sumIm = _mm512_loadu_pd(im0 + j);
            _mm512_storeu_pd(re1 + j, _mm512_add_pd(newestRe1, sumRe));
            _mm512_storeu_pd(im1 + j, _mm512_add_pd(newestIm1, sumIm));
            _mm512_storeu_pd(re0 + j, _mm512_add_pd(newestRe0, sumRe));
            _mm512_storeu_pd(im0 + j, _mm512_add_pd(newestIm0, sumIm));
        }
    }
    return true;
}

} // namespace qarsim

#endif
