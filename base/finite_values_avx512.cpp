// The AVX-512 form of allFinite. This file alone in base/ is
// compiled with -mavx512f -mavx512dq -mavx512bw -mavx512vl: it holds one
// function and no inline function of a shared header.
#include "base/finite_values.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

namespace qarsim {

// The magnitudes' bits (the sign cleared) folded into an unsigned maximum,
// sixteen values a step; a value is not finite exactly when its magnitude's
// bits reach those of the exponent with all ones. The last values come
// through masked loads, which read nothing beyond count.
bool allFiniteAvx512(const double *values, size_t count)
{
    const __m512i magnitude = _mm512_set1_epi64(0x7fffffffffffffffLL);
    __m512i largest[2] = {_mm512_setzero_si512(), _mm512_setzero_si512()};
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        for (int k = 0; k < 2; ++k) {
            const __m512i bits = _mm512_and_si512(_mm512_loadu_si512(values + i + 8 * k), magnitude);
            largest[k] = _mm512_mask_max_epu64(largest[k], 0xFF, largest[k], bits);
        }
    }
    for (int k = 0; k < 2 && i < count; ++k, i += 8) {
        const size_t left = count - i < 8 ? count - i : 8;
        const auto lanes = static_cast<__mmask8>((1u << left) - 1u);
        const __m512i bits = _mm512_and_si512(_mm512_maskz_loadu_epi64(lanes, values + i), magnitude);
        largest[k] = _mm512_mask_max_epu64(largest[k], 0xFF, largest[k], bits);
    }
    const __m512i both = _mm512_mask_max_epu64(largest[0], 0xFF, largest[0], largest[1]);
    return _mm512_cmpge_epu64_mask(both, _mm512_set1_epi64(0x7ff0000000000000LL)) == 0;
}

} // namespace qarsim

#endif
