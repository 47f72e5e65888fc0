// The AVX2 reliability walks of the soft-output detector at 16 states from
// the pointer bits (walkPointers16Avx2) and from recorded differences
// (walkSegment16Avx2) with the walks of all states held in four vector
// registers from sample to sample, while every value is a number: four or
// two samples at a time in the two layouts of walk_steps_avx2.h, one at a
// time at the end of the walk from the pointers. This file alone is compiled
// with -mavx2 (never -mfma): it holds nothing but the walk and helpers of
// internal linkage, so that no AVX2 code can stand in for a generic inline
// function elsewhere.
#include "detectors/kernels/acs_kernels.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

#include "detectors/kernels/walk_steps_avx2.h"

namespace qarsim {

namespace {

// (x0 x1 x2 x3), (x4 x5 x6 x7) -> (x0 x2 x4 x6) and (x1 x3 x5 x7).
inline __attribute__((always_inline)) void deinterleave(__m256d w0, __m256d w1, __m256d &even, __m256d &odd)
{
    even = _mm256_permute4x64_pd(_mm256_unpacklo_pd(w0, w1), 0xD8);
    odd = _mm256_permute4x64_pd(_mm256_unpackhi_pd(w0, w1), 0xD8);
}

// The pointers of four states as lanes of all bits set: bit l of bits is
// the pointer of lane l.
inline __attribute__((always_inline)) __m256d upMask(uint32_t bits)
{
    const __m256i lane = _mm256_set_epi64x(8, 4, 2, 1);
    const __m256i spread = _mm256_set1_epi64x(static_cast<long long>(bits & 15u));
    return _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(spread, lane), lane));
}

// The competitor's value in the lanes of the survivor's state among the
// walks a step sets out from (the vectors a and b of pairStep, per half:
// a, then b), for either layout of those walks: offers.fromOrder[s]
// (offers.fromSwapped[s]) holds 16 bounds, -inf in the lane of state s
// when the walks set out from the state order (the swapped one) and +inf
// in every other, so that the larger of the value and a bound is the value
// there and +inf (no walk) elsewhere, whatever value that is a number; row
// 16 for a competitor that does not join. The competitor sets out from the
// survivor's state at the sample towards the predecessor that the
// survivor's pointer does not name, so that the blend which sends each
// walk along its pointer sends the value in its place the other way.
struct CompetitorOffers {
    alignas(32) double fromOrder[17][16];
    alignas(32) double fromSwapped[17][16];
};

constexpr CompetitorOffers competitorOffers()
{
    CompetitorOffers offers{};
    for (int32_t s = 0; s < 17; ++s) {
        for (int32_t at = 0; at < 16; ++at) {
            offers.fromOrder[s][at] = __builtin_inf();
            offers.fromSwapped[s][at] = __builtin_inf();
        }
        if (s < 16) {
            // State 8h + 2i (+1 when odd) lies in lane i of a (b) of half h
            // from the swapped layout, with the middle lanes swapped from
            // the state order.
            const int32_t pair = (s & 7) >> 1;
            const int32_t base = 8 * (s >> 3) + 4 * (s & 1);
            offers.fromOrder[s][base + (((pair & 1) << 1) | (pair >> 1))] = -__builtin_inf();
            offers.fromSwapped[s][base + pair] = -__builtin_inf();
        }
    }
    return offers;
}

constexpr CompetitorOffers COMPETITOR_OFFERS = competitorOffers();

// Bounds that keep the lanes of the states whose bit is the other one:
// PICK_BOUNDS.lanes[x] is -inf in the lanes l whose bit l of x is set, +inf
// in the others (so that the larger of a number and the bound is the
// number there and +inf, no walk, elsewhere).
struct PickBounds {
    alignas(32) double lanes[16][4];
};

constexpr PickBounds pickBounds()
{
    PickBounds bounds{};
    for (uint32_t x = 0; x < 16; ++x) {
        for (int32_t l = 0; l < 4; ++l) {
            bounds.lanes[x][l] = ((x >> l) & 1u) != 0 ? -__builtin_inf() : __builtin_inf();
        }
    }
    return bounds;
}

constexpr PickBounds PICK_BOUNDS = pickBounds();

// Lane masks from four pointer bits, for the lanes of a and b of pairStep:
// plain[x] has lane l set where bit l of x is, swapped[x] where bit 0 2 1 3
// (by lane) is, the order of a and b from the state order.
struct PointerLaneMasks {
    alignas(32) uint64_t plain[16][4];
    alignas(32) uint64_t swapped[16][4];
};

constexpr PointerLaneMasks pointerLaneMasks()
{
    PointerLaneMasks masks{};
    constexpr int32_t order[4] = {0, 2, 1, 3};
    for (uint32_t x = 0; x < 16; ++x) {
        for (int32_t l = 0; l < 4; ++l) {
            masks.plain[x][l] = ((x >> l) & 1u) != 0 ? ~uint64_t{0} : 0;
            masks.swapped[x][l] = ((x >> order[l]) & 1u) != 0 ? ~uint64_t{0} : 0;
        }
    }
    return masks;
}

constexpr PointerLaneMasks POINTER_LANE_MASKS = pointerLaneMasks();

// The pointers of one sample as the sign bits of the lanes of a and b of
// pairStep (aUp(h), bUp(h)): from its pointer chunk (the masks of its
// nibbles loaded, which costs the vector units nothing), or from its
// recorded differences (16 doubles in the state order; a pointer is set
// where the difference is above 0).
template <bool FROM_ORDER>
struct ChunkPointers {
    // The chunk's bits times the 32 bytes of a row of masks, so that each
    // nibble's row lies at one shift and mask from it.
    uint32_t offsets;

    explicit ChunkPointers(uint32_t chunk) : offsets(chunk << 5) {}
    inline __attribute__((always_inline)) __m256d nibble(int32_t shift) const
    {
        const uint64_t(&masks)[16][4] = FROM_ORDER ? POINTER_LANE_MASKS.swapped : POINTER_LANE_MASKS.plain;
        const auto *rows = reinterpret_cast<const unsigned char *>(masks);
        return _mm256_load_pd(reinterpret_cast<const double *>(rows + ((offsets >> shift) & (15u << 5))));
    }
    inline __attribute__((always_inline)) __m256d aUp(int32_t h) const
    {
        return nibble(4 * h);
    }
    inline __attribute__((always_inline)) __m256d bUp(int32_t h) const
    {
        return nibble(8 + 4 * h);
    }
};

template <bool FROM_ORDER>
struct DifferencePointers {
    const double *entry;

    // The differences of the states in the lanes of a (odd: of b).
    inline __attribute__((always_inline)) __m256d lanesOf(int32_t h, bool odd) const
    {
        const __m256d d0 = _mm256_loadu_pd(entry + 8 * h);
        const __m256d d1 = _mm256_loadu_pd(entry + 8 * h + 4);
        const __m256d in = odd ? _mm256_unpackhi_pd(d0, d1) : _mm256_unpacklo_pd(d0, d1); // 8h + 0, 4, 2, 6
        return FROM_ORDER ? in : _mm256_permute4x64_pd(in, 0xD8);                          // 8h + 0, 2, 4, 6
    }
    inline __attribute__((always_inline)) __m256d aUp(int32_t h) const
    {
        return _mm256_cmp_pd(lanesOf(h, false), _mm256_setzero_pd(), _CMP_GT_OQ);
    }
    inline __attribute__((always_inline)) __m256d bUp(int32_t h) const
    {
        return _mm256_cmp_pd(lanesOf(h, true), _mm256_setzero_pd(), _CMP_GT_OQ);
    }
};

// One sample of the walk in registers whose competitor's value is a number
// and whose walks are all numbers, in the two layouts of walk_steps_avx2.h:
// FROM_ORDER, at in the state order and the new walks in the swapped one;
// otherwise the other way round. up: the sample's pointers (ChunkPointers,
// DifferencePointers). The walks that arrive at a state join the
// competitor's value there (where joins: from the survivor's state at the
// sample, survivor; every join of numbers is their minimum, in any order).
// Returns in the lanes of the states whose bit is the other one (other: 0
// or 1) the smallest of their walks over the four vectors, +inf in the
// others.
template <bool FROM_ORDER, typename Pointers>
inline __attribute__((always_inline)) __m256d pairStep(__m256d (&at)[4], const Pointers &up, int32_t survivor,
                                                       bool joins, double value, int32_t other)
{
    const double *bounds = FROM_ORDER ? COMPETITOR_OFFERS.fromOrder[joins ? survivor : 16]
                                      : COMPETITOR_OFFERS.fromSwapped[joins ? survivor : 16];
    const __m256d offer = _mm256_set1_pd(value);
    __m256d next[4];
#pragma GCC unroll 2
    for (int32_t h = 0; h < 2; ++h) {
        // a: the walks of the even states 8h + 2l, b those of the odd ones
        // after them, both in the lanes of their destinations' order.
        __m256d a, b;
        if (FROM_ORDER) {
            a = _mm256_unpacklo_pd(at[2 * h], at[2 * h + 1]); // 8h + 0, 4, 2, 6
            b = _mm256_unpackhi_pd(at[2 * h], at[2 * h + 1]);
        } else {
            a = _mm256_permute2f128_pd(at[2 * h], at[2 * h + 1], 0x20); // 8h + 0, 2, 4, 6
            b = _mm256_permute2f128_pd(at[2 * h], at[2 * h + 1], 0x31);
        }
        const __m256d aUp = up.aUp(h);
        const __m256d bUp = up.bUp(h);
        // What goes the other way from each state: no walk, but the
        // competitor's value from the survivor's state.
        const __m256d aOther = _mm256_max_pd(offer, _mm256_load_pd(bounds + 8 * h));
        const __m256d bOther = _mm256_max_pd(offer, _mm256_load_pd(bounds + 8 * h + 4));
        next[h] = _mm256_min_pd(signBlend(a, aOther, aUp), signBlend(b, bOther, bUp));
        next[2 + h] = _mm256_min_pd(signBlend(aOther, a, aUp), signBlend(bOther, b, bUp));
    }
    const __m256d smallest = _mm256_min_pd(_mm256_min_pd(next[0], next[1]), _mm256_min_pd(next[2], next[3]));
    // The lanes of the states whose bit is the other one.
    const uint32_t pick = FROM_ORDER ? (other != 0 ? 12u : 3u) : (other != 0 ? 10u : 5u);
    for (int32_t v = 0; v < 4; ++v) {
        at[v] = next[v];
    }
    return _mm256_max_pd(smallest, _mm256_load_pd(PICK_BOUNDS.lanes[pick]));
}

} // namespace

int32_t walkPointers16Avx2(const uint16_t *pointers, const double *values, int32_t first, int32_t last,
                           const int32_t *decided, double scale, WalkState &walk, double *soft)
{
    constexpr int32_t half = 8;
    const __m256d none = _mm256_set1_pd(__builtin_inf());
    const __m256d oddLanes = _mm256_castsi256_pd(_mm256_set_epi64x(-1, 0, -1, 0));
    const __m256d evenLanes = _mm256_castsi256_pd(_mm256_set_epi64x(0, -1, 0, -1));
    const __m256i laneIndex[4] = {_mm256_set_epi64x(3, 2, 1, 0), _mm256_set_epi64x(7, 6, 5, 4),
                                  _mm256_set_epi64x(11, 10, 9, 8), _mm256_set_epi64x(15, 14, 13, 12)};
    __m256d at[4];
    bool numbersOnly = true;
    for (int32_t v = 0; v < 4; ++v) {
        at[v] = _mm256_loadu_pd(walk.atSample + 4 * v);
        numbersOnly = numbersOnly && _mm256_movemask_pd(_mm256_cmp_pd(at[v], at[v], _CMP_UNORD_Q)) == 0;
    }
    if (!numbersOnly) {
        return last;
    }
    int32_t survivor = walk.survivor;
    const int32_t stop = first > 1 ? first : 1;
    int32_t k = last - 1;
    // Four samples at a time while their competitors' values are numbers,
    // what the steps take from outside the walks formed for all four at
    // once (lane i for sample k - 3 + i); each sample's step from the
    // state order to the swapped one or back, by turns.
    const __m256d scales = _mm256_set1_pd(scale);
    const __m256d magnitudeBits = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    for (; k - 3 >= stop; k -= 4) {
        const __m256d m = _mm256_loadu_pd(values + (k - 3 - first));
        const __m256d magnitude = _mm256_and_pd(m, magnitudeBits);
        const __m256d joinsLanes = _mm256_cmp_pd(magnitude, _mm256_set1_pd(DIFFERENCE_INFINITY), _CMP_NEQ_UQ);
        const __m256d scaled = _mm256_mul_pd(scales, magnitude);
        if (_mm256_movemask_pd(_mm256_and_pd(joinsLanes, _mm256_cmp_pd(scaled, scaled, _CMP_UNORD_Q))) != 0) {
            break;
        }
        const auto joins = static_cast<uint32_t>(_mm256_movemask_pd(joinsLanes));
        const auto fromSecond =
            static_cast<uint32_t>(_mm256_movemask_pd(_mm256_cmp_pd(m, _mm256_setzero_pd(), _CMP_GT_OQ)));
        alignas(32) double offers[4];
        _mm256_store_pd(offers, scaled);
        __m256d smallest[4];
#pragma GCC unroll 4
        for (int32_t j = 0; j < 4; ++j) {
            const uint32_t lane = static_cast<uint32_t>(3 - j);
            const int32_t second = -static_cast<int32_t>((fromSecond >> lane) & 1u) & half;
            const int32_t from = survivor;
            survivor = (survivor >> 1) + second;
            const int32_t other = decided[k - j - 1] == 0 ? 1 : 0;
            const uint32_t bits = pointers[k - j - first];
            const double value = offers[lane];
            const bool joined = ((joins >> lane) & 1u) != 0;
            smallest[j] = j % 2 == 0 ? pairStep<true>(at, ChunkPointers<true>(bits), from, joined, value, other)
                                     : pairStep<false>(at, ChunkPointers<false>(bits), from, joined, value, other);
        }
        storeReliabilitiesOfNumbers(smallest[0], smallest[1], smallest[2], smallest[3], soft + (k - 4));
    }
    // Two samples at a time while their competitors' values are numbers:
    // the first from the state order to the swapped one, the second back.
    for (; k - 1 >= stop; k -= 2) {
        const double m0 = values[k - first];
        const double m1 = values[k - 1 - first];
        const double magnitude0 = __builtin_fabs(m0);
        const double magnitude1 = __builtin_fabs(m1);
        const bool joins0 = magnitude0 != DIFFERENCE_INFINITY;
        const bool joins1 = magnitude1 != DIFFERENCE_INFINITY;
        const double value0 = scale * magnitude0;
        const double value1 = scale * magnitude1;
        if ((joins0 && value0 != value0) || (joins1 && value1 != value1)) {
            break;
        }
        // half where the survivor came from its second predecessor, as a
        // mask: the signs of the differences are random, so that nothing
        // here may become a branch.
        const int32_t second0 = -static_cast<int32_t>(m0 > 0) & half;
        const int32_t second1 = -static_cast<int32_t>(m1 > 0) & half;
        const int32_t from0 = survivor;
        const int32_t from1 = (from0 >> 1) + second0;
        survivor = (from1 >> 1) + second1;
        const __m256d smallest0 = pairStep<true>(at, ChunkPointers<true>(pointers[k - first]), from0, joins0, value0,
                                                 decided[k - 1] == 0 ? 1 : 0);
        const __m256d smallest1 = pairStep<false>(at, ChunkPointers<false>(pointers[k - 1 - first]), from1, joins1,
                                                  value1, decided[k - 2] == 0 ? 1 : 0);
        storeReliabilitiesOfNumbers(smallest0, smallest1, soft + (k - 2));
    }
    for (; k >= stop; --k) {
        const double m = values[k - first];
        const double magnitude = __builtin_fabs(m);
        const bool joins = magnitude != DIFFERENCE_INFINITY;
        const double value = scale * magnitude;
        if (joins && value != value) {
            break;
        }
        const int32_t other = decided[k - 1] == 0 ? 1 : 0;
        const __m256d pick = other == 1 ? oddLanes : evenLanes;
        const uint32_t bits = pointers[k - first];
        // The walks at 2j and 2j + 1 move to j (pointer not above 0) or to
        // j + half: from at[0], at[1] (j = 0 .. 3) and at[2], at[3] (j = 4
        // .. 7), the even states' pointers in bits 0 .. 7, the odd ones' in
        // bits 8 .. 15.
        __m256d next[4];
        __m256d smallest = none;
        for (int32_t h = 0; h < 2; ++h) {
            __m256d a, b;
            deinterleave(at[2 * h], at[2 * h + 1], a, b);
            const __m256d aUp = upMask(bits >> (4 * h));
            const __m256d bUp = upMask(bits >> (8 + 4 * h));
            const __m256d low = _mm256_min_pd(_mm256_blendv_pd(a, none, aUp), _mm256_blendv_pd(b, none, bUp));
            const __m256d high = _mm256_min_pd(_mm256_blendv_pd(none, a, aUp), _mm256_blendv_pd(none, b, bUp));
            next[h] = low;
            next[2 + h] = high;
            smallest = _mm256_min_pd(smallest, _mm256_blendv_pd(none, low, pick));
            smallest = _mm256_min_pd(smallest, _mm256_blendv_pd(none, high, pick));
        }
        const int32_t firstPredecessor = survivor >> 1;
        bool competes = false;
        if (joins) {
            // The competitor's lane joined in every vector (the others take
            // the minimum with no walk, which leaves them as they are).
            const int32_t competitor = m > 0 ? firstPredecessor : firstPredecessor + half;
            const __m256i which = _mm256_set1_epi64x(competitor);
            const __m256d offer = _mm256_set1_pd(value);
            for (int32_t v = 0; v < 4; ++v) {
                const __m256d lane = _mm256_castsi256_pd(_mm256_cmpeq_epi64(laneIndex[v], which));
                next[v] = _mm256_min_pd(next[v], _mm256_blendv_pd(none, offer, lane));
            }
            competes = (competitor & 1) == other;
        }
        survivor = m > 0 ? firstPredecessor + half : firstPredecessor;
        // No value here lacks a number: the smallest in any order.
        const __m256d offered = _mm256_castsi256_pd(_mm256_set1_epi64x(-static_cast<long long>(competes)));
        smallest = _mm256_min_pd(smallest, _mm256_blendv_pd(none, _mm256_set1_pd(value), offered));
        __m256d folded = _mm256_min_pd(smallest, _mm256_permute2f128_pd(smallest, smallest, 1));
        folded = _mm256_min_pd(folded, _mm256_permute_pd(folded, 5));
        soft[k - 1] = _mm_cvtsd_f64(_mm_min_sd(_mm256_castpd256_pd128(folded), _mm_set_sd(INITIAL_RELIABILITY)));
        for (int32_t v = 0; v < 4; ++v) {
            at[v] = next[v];
        }
    }
    for (int32_t v = 0; v < 4; ++v) {
        _mm256_storeu_pd(walk.atSample + 4 * v, at[v]);
    }
    walk.survivor = survivor;
    return k + 1;
}

int32_t walkSegment16Avx2(const double *differences, int32_t first, int32_t last, const int32_t *decided,
                          double scale, WalkState &walk, double *soft)
{
    constexpr int32_t half = 8;
    __m256d at[4];
    for (int32_t v = 0; v < 4; ++v) {
        at[v] = _mm256_loadu_pd(walk.atSample + 4 * v);
        if (_mm256_movemask_pd(_mm256_cmp_pd(at[v], at[v], _CMP_UNORD_Q)) != 0) {
            return last;
        }
    }
    int32_t survivor = walk.survivor;
    const int32_t stop = first > 1 ? first : 1;
    int32_t k = last - 1;
    // Two samples at a time while their competitors' values are numbers:
    // the first from the state order to the swapped one, the second back.
    // Each survivor's difference is read at the state the one before leads
    // to.
    for (; k - 1 >= stop; k -= 2) {
        const double *entry0 = differences + static_cast<size_t>(k - first) * 16;
        const double *entry1 = entry0 - 16;
        const double m0 = entry0[survivor];
        const int32_t second0 = -static_cast<int32_t>(m0 > 0) & half;
        const int32_t next = (survivor >> 1) + second0;
        const double m1 = entry1[next];
        const int32_t second1 = -static_cast<int32_t>(m1 > 0) & half;
        const double magnitude0 = __builtin_fabs(m0);
        const double magnitude1 = __builtin_fabs(m1);
        const bool joins0 = magnitude0 != DIFFERENCE_INFINITY;
        const bool joins1 = magnitude1 != DIFFERENCE_INFINITY;
        const double value0 = scale * magnitude0;
        const double value1 = scale * magnitude1;
        if ((joins0 && value0 != value0) || (joins1 && value1 != value1)) {
            break;
        }
        const __m256d smallest0 = pairStep<true>(at, DifferencePointers<true>{entry0}, survivor, joins0, value0,
                                                 decided[k - 1] == 0 ? 1 : 0);
        const __m256d smallest1 = pairStep<false>(at, DifferencePointers<false>{entry1}, next, joins1, value1,
                                                  decided[k - 2] == 0 ? 1 : 0);
        survivor = (next >> 1) + second1;
        storeReliabilitiesOfNumbers(smallest0, smallest1, soft + (k - 2));
    }
    for (int32_t v = 0; v < 4; ++v) {
        _mm256_storeu_pd(walk.atSample + 4 * v, at[v]);
    }
    walk.survivor = survivor;
    return k + 1;
}

} // namespace qarsim

#endif
