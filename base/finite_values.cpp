#include "base/finite_values.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qarsim {

// Read as integers: a double is not finite exactly when its exponent bits
// are all ones, and adding one to the exponent then carries into the sign
// bit. The bits of all values are or-ed together without a branch, two
// values per instruction where SSE2 is there.
bool allFinite(const double *values, size_t count)
{
    constexpr uint64_t EXPONENT = 0x7ff0000000000000u;
    constexpr uint64_t EXPONENT_ONE = 0x0010000000000000u;
    uint64_t carried = 0;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i exponent = _mm_set1_epi64x(static_cast<long long>(EXPONENT));
    const __m128i one = _mm_set1_epi64x(static_cast<long long>(EXPONENT_ONE));
    __m128i wide[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
    for (; i + 4 <= count; i += 4) {
        for (int k = 0; k < 2; ++k) {
            const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i *>(values + i + 2 * k));
            wide[k] = _mm_or_si128(wide[k], _mm_add_epi64(_mm_and_si128(bits, exponent), one));
        }
    }
    uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes), _mm_or_si128(wide[0], wide[1]));
    carried = lanes[0] | lanes[1];
#endif
    for (; i < count; ++i) {
        uint64_t bits;
        std::memcpy(&bits, values + i, sizeof bits);
        carried |= (bits & EXPONENT) + EXPONENT_ONE;
    }
    return (carried >> 63) == 0;
}

bool valuesFinite(const double *values, size_t count, KernelVariant kernel)
{
#if defined(QARSIM_X86_KERNELS)
    if (kernel == KERNEL_AVX512) {
        return allFiniteAvx512(values, count);
    }
    if (kernel == KERNEL_AVX2) {
        return allFiniteAvx2(values, count);
    }
#else
    (void)kernel;
#endif
    return allFinite(values, count);
}

} // namespace qarsim
