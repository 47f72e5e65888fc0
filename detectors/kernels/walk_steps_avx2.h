// The lane masks and the last fold that the AVX2 reliability walks share
// (detectors/kernels/walk16_avx2.cpp, walks_avx2.cpp). Included only by
// files compiled with -mavx2; internal linkage and always inlined, so that
// no AVX2 code can stand in for a function of another file.
//
// Those walks take two samples at a time with the walks in two layouts, one
// per sample: in the state order (four states 4v .. 4v + 3 per vector) and
// with the middle lanes of each vector swapped (4v, 4v + 2, 4v + 1, 4v +
// 3). From the state order, the walks of the even states 8i, 8i + 4, 8i +
// 2, 8i + 6 and of the odd ones after them come out of one in-lane step
// each, in the swapped order of the states they lead to; from the swapped
// order, those of 8i, 8i + 2, 8i + 4, 8i + 6 and their odd neighbours come
// out of one step across the halves, in the state order of theirs.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "detectors/kernels/acs_kernels.h"

namespace qarsim {

namespace {

// Lane masks from four bits: plain[x] has lane l set where bit l of x is,
// swapped[x] lane l where bit (0 2 1 3)[l] of x is.
struct WalkLaneMasks {
    alignas(32) uint64_t plain[16][4];
    alignas(32) uint64_t swapped[16][4];
};

constexpr WalkLaneMasks walkLaneMasks()
{
    WalkLaneMasks masks{};
    constexpr int32_t order[4] = {0, 2, 1, 3};
    for (uint32_t x = 0; x < 16; ++x) {
        for (int32_t l = 0; l < 4; ++l) {
            masks.plain[x][l] = ((x >> l) & 1u) != 0 ? ~uint64_t{0} : 0;
            masks.swapped[x][l] = ((x >> order[l]) & 1u) != 0 ? ~uint64_t{0} : 0;
        }
    }
    return masks;
}

constexpr WalkLaneMasks WALK_LANE_MASKS = walkLaneMasks();

// The lanes of the low four bits of x.
inline __attribute__((always_inline)) __m256d plainMask(uint32_t x)
{
    return _mm256_load_pd(reinterpret_cast<const double *>(WALK_LANE_MASKS.plain[x & 15u]));
}

// The same with the middle lanes swapped.
inline __attribute__((always_inline)) __m256d swappedMask(uint32_t x)
{
    return _mm256_load_pd(reinterpret_cast<const double *>(WALK_LANE_MASKS.swapped[x & 15u]));
}

// The lane of state n within its vector of four: n % 4 in the state
// order, with the middle lanes swapped otherwise.
inline int32_t laneOfState(int32_t n, bool stateOrder)
{
    return stateOrder ? (n & 3) : ((n & 1) << 1) | ((n >> 1) & 1);
}

// The lanes of the states of bit other (0 or 1) in either layout.
inline __attribute__((always_inline)) __m256d parityLanes(int32_t other, bool stateOrder)
{
    return stateOrder ? plainMask(other != 0 ? 10u : 5u) : plainMask(other != 0 ? 12u : 3u);
}

// The reliability of a sample from the smallest walk values of its lanes
// while they are all numbers: their minimum, and INITIAL_RELIABILITY at
// the most.
inline __attribute__((always_inline)) double reliabilityOfNumbers(__m256d smallest)
{
    __m256d folded = _mm256_min_pd(smallest, _mm256_permute2f128_pd(smallest, smallest, 1));
    folded = _mm256_min_pd(folded, _mm256_permute_pd(folded, 5));
    return _mm_cvtsd_f64(_mm_min_sd(_mm256_castpd256_pd128(folded), _mm_set_sd(INITIAL_RELIABILITY)));
}

} // namespace

} // namespace qarsim
