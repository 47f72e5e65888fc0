// The AVX-512 form of the soft-output detector's pointer bits from recorded
// differences (pointerBitsAvx512). This file alone is compiled with -mavx512f
// -mavx512dq -mavx512bw -mavx512vl (never -mfma): it holds one kernel.
#include "detectors/kernels/acs_kernels.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

#include <cstring>


namespace qarsim {

bool pointerBitsAvx512(const double *differences, int32_t states, int32_t count, uint16_t *bits)
{
    if (states < 16) {
        return false;
    }
    const size_t chunks = pointerChunksPerSample(states);
    const __m512d zero = _mm512_setzero_pd();
    const __m512i evenIndex = _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i oddIndex = _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1);
    for (int32_t k = 0; k < count; ++k) {
        const double *entry = differences + static_cast<size_t>(k) * static_cast<size_t>(states);
        uint16_t *to = bits + static_cast<size_t>(k) * chunks;
        for (int32_t n = 0; n < states; n += 16) {
            const __m512d e0 = _mm512_loadu_pd(entry + n);
            const __m512d e1 = _mm512_loadu_pd(entry + n + 8);
            const uint32_t even = _mm512_cmp_pd_mask(_mm512_permutex2var_pd(e0, evenIndex, e1), zero, _CMP_GT_OQ);
            const uint32_t odd = _mm512_cmp_pd_mask(_mm512_permutex2var_pd(e0, oddIndex, e1), zero, _CMP_GT_OQ);
            to[n / 16] = static_cast<uint16_t>(even | odd << 8);
        }
    }
    return true;
}

} // namespace qarsim

#endif
