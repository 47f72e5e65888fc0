// The AVX2 form of the reference outputs of a channel given per sample
// (formReferencesAvx2), four states per instruction, the same operations in
// the same order as fillReferenceBlock. This file alone is compiled with
// -mavx2 (never -mfma): it holds one function.
#include "channel/reference_outputs.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

namespace qarsim {

bool formReferencesAvx2(const double *tapRe, const double *tapIm, int32_t taps, int32_t count,
                        const double *alphabet, int32_t states, double *block)
{
    if (states < 4) {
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
        // The first 2 levels lane by lane in one vector: lane j takes
        // the term of bit k-1 of j at level k, after the same sums as in
        // the tree.
        __m256d sumsRe = _mm256_setzero_pd();
        __m256d sumsIm = _mm256_setzero_pd();
        for (int32_t k = 1; k <= 2; ++k) {
            const double tRe = tapRe[static_cast<size_t>(k) * static_cast<size_t>(count) + static_cast<size_t>(q)];
            const double tIm = tapIm[static_cast<size_t>(k) * static_cast<size_t>(count) + static_cast<size_t>(q)];
            const __m256d re0Term = _mm256_set1_pd(a0 * tRe);
            const __m256d re1Term = _mm256_set1_pd(a1 * tRe);
            const __m256d im0Term = _mm256_set1_pd(a0 * tIm);
            const __m256d im1Term = _mm256_set1_pd(a1 * tIm);
            sumsRe = _mm256_add_pd(sumsRe, k == 1 ? _mm256_blend_pd(re0Term, re1Term, 0xA)
                                                  : _mm256_blend_pd(re0Term, re1Term, 0xC));
            sumsIm = _mm256_add_pd(sumsIm, k == 1 ? _mm256_blend_pd(im0Term, im1Term, 0xA)
                                                  : _mm256_blend_pd(im0Term, im1Term, 0xC));
        }
        _mm256_storeu_pd(re0, sumsRe);
        _mm256_storeu_pd(im0, sumsIm);
        int32_t width = 4;
        for (int32_t k = 3; k < taps; ++k) {
            const double tRe = tapRe[static_cast<size_t>(k) * static_cast<size_t>(count) + static_cast<size_t>(q)];
            const double tIm = tapIm[static_cast<size_t>(k) * static_cast<size_t>(count) + static_cast<size_t>(q)];
            const __m256d vRe0 = _mm256_set1_pd(a0 * tRe);
            const __m256d vRe1 = _mm256_set1_pd(a1 * tRe);
            const __m256d vIm0 = _mm256_set1_pd(a0 * tIm);
            const __m256d vIm1 = _mm256_set1_pd(a1 * tIm);
            for (int32_t j = 0; j < width; j += 4) {
                const __m256d sumRe = _mm256_loadu_pd(re0 + j);
                const __m256d sumIm = _mm256_loadu_pd(im0 + j);
                _mm256_storeu_pd(re0 + j + width, _mm256_add_pd(sumRe, vRe1));
                _mm256_storeu_pd(im0 + j + width, _mm256_add_pd(sumIm, vIm1));
                _mm256_storeu_pd(re0 + j, _mm256_add_pd(sumRe, vRe0));
                _mm256_storeu_pd(im0 + j, _mm256_add_pd(sumIm, vIm0));
            }
            width *= 2;
        }
        // The newest tap's term is added after the older taps' sum.
        const __m256d newestRe0 = _mm256_set1_pd(a0 * tapRe[q]);
        const __m256d newestIm0 = _mm256_set1_pd(a0 * tapIm[q]);
        const __m256d newestRe1 = _mm256_set1_pd(a1 * tapRe[q]);
        const __m256d newestIm1 = _mm256_set1_pd(a1 * tapIm[q]);
        for (int32_t j = 0; j < states; j += 4) {
            const __m256d sumRe = _mm256_loadu_pd(re0 + j);
            const __m256d sumIm = _mm256_loadu_pd(im0 + j);
            _mm256_storeu_pd(re1 + j, _mm256_add_pd(newestRe1, sumRe));
            _mm256_storeu_pd(im1 + j, _mm256_add_pd(newestIm1, sumIm));
            _mm256_storeu_pd(re0 + j, _mm256_add_pd(newestRe0, sumRe));
            _mm256_storeu_pd(im0 + j, _mm256_add_pd(newestIm0, sumIm));
        }
    }
    return true;
}


} // namespace qarsim

#endif
