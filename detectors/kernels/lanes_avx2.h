// Lane moves that several AVX2 kernel files share (the per-sample run, the
// whole-block runs, the Max-Log-MAP blocks). Included only by files
// compiled with -mavx2; internal linkage and always inlined, so that no
// AVX2 code can stand in for a function of another file.
#pragma once

#include <immintrin.h>

namespace qarsim {

namespace {

// (e0 e1 e2 e3), (o0 o1 o2 o3) -> (e0 o0 e1 o1), (e2 o2 e3 o3): the states
// 2p, 2p + 1, ... in order, from the results of the even and the odd
// successors.
inline __attribute__((always_inline)) void interleave(__m256d even, __m256d odd, __m256d &low, __m256d &high)
{
    const __m256d a = _mm256_unpacklo_pd(even, odd); // e0 o0 e2 o2
    const __m256d b = _mm256_unpackhi_pd(even, odd); // e1 o1 e3 o3
    low = _mm256_permute2f128_pd(a, b, 0x20);
    high = _mm256_permute2f128_pd(a, b, 0x31);
}

inline __attribute__((always_inline)) void interleave(__m256i even, __m256i odd, __m256i &low, __m256i &high)
{
    const __m256i a = _mm256_unpacklo_epi64(even, odd);
    const __m256i b = _mm256_unpackhi_epi64(even, odd);
    low = _mm256_permute2x128_si256(a, b, 0x20);
    high = _mm256_permute2x128_si256(a, b, 0x31);
}

} // namespace

} // namespace qarsim
