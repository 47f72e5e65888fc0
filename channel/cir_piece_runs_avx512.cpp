// The values of a trajectory's straight piece, eight samples per
// instruction. This file alone is compiled with -mavx512f -mavx512dq
// -mavx512bw -mavx512vl (never -mfma).
#include "channel/cir_piece_runs.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

namespace qarsim {

void pieceRunAvx512(const double *base, const double *slope, int32_t taps, int32_t offset, int32_t run,
                    size_t stride, double *out)
{
    const __m256i lanes = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    for (int32_t q = 0; q < run; q += 8) {
        // t of eight samples, shared by every tap. (The zero-masked form:
        // all lanes kept, no undefined source.)
        const __m256i positions = _mm256_add_epi32(_mm256_set1_epi32(offset + q), lanes);
        const __m512d t = _mm512_maskz_cvtepi32_pd(static_cast<__mmask8>(0xFF), positions);
        const int32_t left = run - q;
        double *column = out + q;
        if (left >= 8) {
            for (int32_t k = 0; k < taps; ++k) {
                const __m512d value =
                    _mm512_add_pd(_mm512_set1_pd(base[k]), _mm512_mul_pd(_mm512_set1_pd(slope[k]), t));
                _mm512_storeu_pd(column + static_cast<size_t>(k) * stride, value);
            }
        } else {
            // (A masked store only for the last few samples: it costs more.)
            const auto kept = static_cast<__mmask8>((1u << left) - 1u);
            for (int32_t k = 0; k < taps; ++k) {
                const __m512d value =
                    _mm512_add_pd(_mm512_set1_pd(base[k]), _mm512_mul_pd(_mm512_set1_pd(slope[k]), t));
                _mm512_mask_storeu_pd(column + static_cast<size_t>(k) * stride, kept, value);
            }
        }
    }
}

} // namespace qarsim

#endif
