// The words of eight indices of a stream at once, in AVX2 integer
// instructions: included only by the SIMD forms of the draws
// (random_draws_avx2.cpp, random_draws_avx512.cpp, compiled for AVX2 and
// more), never by generic code. Internal linkage, always inlined: no copy
// of these functions can stand in for another file's.
#pragma once

#include "simulation/random_draws.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

namespace qarsim {
namespace simd_words {

// mixWord of every lane.
static inline __attribute__((always_inline)) __m256i mix8(__m256i x)
{
    x = _mm256_xor_si256(x, _mm256_srli_epi32(x, 16));
    x = _mm256_mullo_epi32(x, _mm256_set1_epi32(static_cast<int32_t>(0x85ebca6bu)));
    x = _mm256_xor_si256(x, _mm256_srli_epi32(x, 13));
    x = _mm256_mullo_epi32(x, _mm256_set1_epi32(static_cast<int32_t>(0xc2b2ae35u)));
    return _mm256_xor_si256(x, _mm256_srli_epi32(x, 16));
}

// streamWord of every lane's index.
static inline __attribute__((always_inline)) __m256i words8(StreamKey key, __m256i index)
{
    const __m256i a = _mm256_set1_epi32(static_cast<int32_t>(key.a));
    const __m256i b = _mm256_set1_epi32(static_cast<int32_t>(key.b));
    return mix8(_mm256_xor_si256(mix8(_mm256_xor_si256(index, a)), b));
}

} // namespace simd_words
} // namespace qarsim

#endif
