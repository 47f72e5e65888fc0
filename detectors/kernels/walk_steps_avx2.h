// The lane masks, the pointer masks, the blend and the folds of the
// reliabilities that the AVX2 reliability walks share
// (detectors/kernels/walk16_avx2.cpp, walks_avx2.cpp). Included only by
// files compiled with -mavx2; internal linkage and always inlined, so that
// no AVX2 code can stand in for a function of another file.
//
// Those walks take two or four samples at a time with the walks in two
// layouts, one per sample by turns: in the state order (four states 4v .. 4v + 3 per vector) and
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

// Lane masks from four bits: plain[x] has lane l set where bit l of x is.
struct WalkLaneMasks {
    alignas(32) uint64_t plain[16][4];
};

constexpr WalkLaneMasks walkLaneMasks()
{
    WalkLaneMasks masks{};
    for (uint32_t x = 0; x < 16; ++x) {
        for (int32_t l = 0; l < 4; ++l) {
            masks.plain[x][l] = ((x >> l) & 1u) != 0 ? ~uint64_t{0} : 0;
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

// Shift counts that bring the pointer bits of a chunk of 16 states to the
// sign bits of the lanes of a, the walks of the even states 8h + 2i (bits
// 4h + i), and of b, those of the odd ones after them (bits 8 + 4h + i),
// in either order of the lanes: row 2h + (odd) of plain with a and b in
// the order i = 0 1 2 3, of swapped in the order 0 2 1 3.
struct PointerShifts {
    alignas(32) uint64_t plain[4][4];
    alignas(32) uint64_t swapped[4][4];
};

constexpr PointerShifts pointerShifts()
{
    PointerShifts shifts{};
    constexpr int32_t order[4] = {0, 2, 1, 3};
    for (int32_t row = 0; row < 4; ++row) {
        const int32_t base = 8 * (row & 1) + 4 * (row >> 1);
        for (int32_t l = 0; l < 4; ++l) {
            shifts.plain[row][l] = static_cast<uint64_t>(63 - (base + l));
            shifts.swapped[row][l] = static_cast<uint64_t>(63 - (base + order[l]));
        }
    }
    return shifts;
}

constexpr PointerShifts POINTER_SHIFTS = pointerShifts();

// The pointers of row `row` of POINTER_SHIFTS (SWAPPED: in the swapped
// order) as the sign bits of the lanes, which are all that a blend reads
// of its mask: chunk holds the chunk's bits in every lane.
template <bool SWAPPED>
inline __attribute__((always_inline)) __m256d pointerSigns(__m256i chunk, int32_t row)
{
    const uint64_t *shifts = SWAPPED ? POINTER_SHIFTS.swapped[row] : POINTER_SHIFTS.plain[row];
    return _mm256_castsi256_pd(
        _mm256_sllv_epi64(chunk, _mm256_load_si256(reinterpret_cast<const __m256i *>(shifts))));
}

// a where the sign bit of mask's lane is clear, b where it is set: the
// blend in one instruction, written out so that the compiler does not
// first turn a mask it cannot see to be all ones or zeros per lane into
// one by a comparison.
inline __attribute__((always_inline)) __m256d signBlend(__m256d a, __m256d b, __m256d mask)
{
    __m256d out;
    asm("vblendvpd %3, %2, %1, %0" : "=x"(out) : "x"(a), "x"(b), "x"(mask));
    return out;
}

// The lane of state n within its vector of four: n % 4 in the state
// order, with the middle lanes swapped otherwise.
constexpr int32_t laneOfState(int32_t n, bool stateOrder)
{
    return stateOrder ? (n & 3) : ((n & 1) << 1) | ((n >> 1) & 1);
}

// The lanes of the states of bit other (0 or 1) in either layout.
inline __attribute__((always_inline)) __m256d parityLanes(int32_t other, bool stateOrder)
{
    return stateOrder ? plainMask(other != 0 ? 10u : 5u) : plainMask(other != 0 ? 12u : 3u);
}

// The reliabilities of two samples, the second one the sample before the
// first, from the walk values whose smallest is each one's (all numbers):
// that smallest value, INITIAL_RELIABILITY at the most, stored to soft[0]
// (the second) and soft[1] (the first).
inline __attribute__((always_inline)) void storeReliabilitiesOfNumbers(__m256d first, __m256d second, double *soft)
{
    const __m256d pairs = _mm256_min_pd(_mm256_unpacklo_pd(second, first), _mm256_unpackhi_pd(second, first));
    const __m128d both = _mm_min_pd(_mm256_castpd256_pd128(pairs), _mm256_extractf128_pd(pairs, 1));
    _mm_storeu_pd(soft, _mm_min_pd(both, _mm_set1_pd(INITIAL_RELIABILITY)));
}

// The same for four samples, each one the sample before the one before
// it, stored to soft[0] (the fourth) .. soft[3] (the first).
inline __attribute__((always_inline)) void storeReliabilitiesOfNumbers(__m256d first, __m256d second, __m256d third,
                                                                       __m256d fourth, double *soft)
{
    const __m256d early = _mm256_min_pd(_mm256_unpacklo_pd(second, first), _mm256_unpackhi_pd(second, first));
    const __m256d late = _mm256_min_pd(_mm256_unpacklo_pd(fourth, third), _mm256_unpackhi_pd(fourth, third));
    const __m256d all =
        _mm256_min_pd(_mm256_permute2f128_pd(late, early, 0x20), _mm256_permute2f128_pd(late, early, 0x31));
    _mm256_storeu_pd(soft, _mm256_min_pd(all, _mm256_set1_pd(INITIAL_RELIABILITY)));
}

} // namespace

} // namespace qarsim
