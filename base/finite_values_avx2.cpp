// The AVX2 form of allFinite. This file alone in base/ is
// compiled with -mavx2 (never -mfma): it holds one function and no inline
// function of a shared header.
#include "base/finite_values.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

#include <cstdint>

namespace qarsim {

// The upper halves of the magnitudes' bits (the sign cleared) folded into
// an unsigned maximum, eight values a step; a value is not finite exactly
// when its magnitude's upper half reaches that of the exponent with all
// ones (whose lower half is zero). The last values come through masked
// loads, which read nothing beyond count.
bool allFiniteAvx2(const double *values, size_t count)
{
    const __m256i magnitude = _mm256_set1_epi64x(0x7fffffffffffffffLL);
    __m256i largest[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        for (int k = 0; k < 2; ++k) {
            const __m256i bits = _mm256_and_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(values + i + 4 * k)), magnitude);
            largest[k] = _mm256_max_epu32(largest[k], bits);
        }
    }
    for (int k = 0; k < 2 && i < count; ++k, i += 4) {
        const auto left = static_cast<long long>(count - i < 4 ? count - i : 4);
        const __m256i lanes = _mm256_cmpgt_epi64(_mm256_set1_epi64x(left), _mm256_set_epi64x(3, 2, 1, 0));
        const __m256i bits = _mm256_and_si256(_mm256_castpd_si256(_mm256_maskload_pd(values + i, lanes)), magnitude);
        largest[k] = _mm256_max_epu32(largest[k], bits);
    }
    const __m256i both = _mm256_max_epu32(largest[0], largest[1]);
    alignas(32) uint32_t halves[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(halves), both);
    uint32_t high = 0;
    for (int lane = 1; lane < 8; lane += 2) {
        high = halves[lane] > high ? halves[lane] : high;
    }
    return high < 0x7ff00000u;
}

} // namespace qarsim

#endif
