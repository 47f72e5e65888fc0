// The values of a trajectory's straight piece, four samples per
// instruction. This file alone is compiled with -mavx2 (never -mfma).
#include "channel/cir_piece_runs.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

namespace qarsim {

void pieceRunAvx2(const double *base, const double *slope, int32_t taps, int32_t offset, int32_t run,
                  size_t stride, double *out)
{
    const __m128i lanes = _mm_set_epi32(3, 2, 1, 0);
    int32_t q = 0;
    for (; q + 4 <= run; q += 4) {
        // t of four samples, shared by every tap.
        const __m256d t = _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(offset + q), lanes));
        double *column = out + q;
        for (int32_t k = 0; k < taps; ++k) {
            const __m256d value = _mm256_add_pd(_mm256_set1_pd(base[k]), _mm256_mul_pd(_mm256_set1_pd(slope[k]), t));
            _mm256_storeu_pd(column + static_cast<size_t>(k) * stride, value);
        }
    }
    for (; q < run; ++q) {
        for (int32_t k = 0; k < taps; ++k) {
            out[static_cast<size_t>(k) * stride + static_cast<size_t>(q)] =
                base[k] + slope[k] * static_cast<double>(offset + q);
        }
    }
}

} // namespace qarsim

#endif
