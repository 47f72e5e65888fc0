// The AVX2 reliability walks of the soft-output Viterbi detector, over
// recorded differences (walkSegmentAvx2) and from the pointer bits and the
// survivor's differences (walkPointersAvx2), the pointer bits from
// recorded differences (pointerBitsAvx2) and the tentative path read off
// its bits (pathFromBitsAvx2). This file alone is compiled with
// -mavx2 (never -mfma): it holds nothing but the kernels and helpers of
// internal linkage.
#include "detectors/kernels/acs_kernels.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

#include "detectors/kernels/walk_steps_avx2.h"

namespace qarsim {

namespace {

// The join of the reliability walk, lane by lane: the new value wins when it
// is smaller or not a number.
inline __attribute__((always_inline)) __m256d joinLanes(__m256d target, __m256d value)
{
    const __m256d take =
        _mm256_or_pd(_mm256_cmp_pd(value, target, _CMP_LT_OQ), _mm256_cmp_pd(value, value, _CMP_UNORD_Q));
    return _mm256_blendv_pd(target, value, take);
}

inline void joinScalar(double &target, double value)
{
    const bool take = (value < target) | (value != value);
    target = take ? value : target;
}

// (x0 x1 x2 x3), (x4 x5 x6 x7) -> (x0 x2 x4 x6) and (x1 x3 x5 x7).
inline __attribute__((always_inline)) void deinterleave(__m256d w0, __m256d w1, __m256d &even, __m256d &odd)
{
    even = _mm256_permute4x64_pd(_mm256_unpacklo_pd(w0, w1), 0xD8);
    odd = _mm256_permute4x64_pd(_mm256_unpackhi_pd(w0, w1), 0xD8);
}

// Where the walk reads the survivor pointers and the survivor's difference
// of each sample k (atSample(k) first): from the recorded differences of
// samples first .., or from the pointer bits and the differences along the
// survivor path.
struct FromDifferences {
    const double *differences;
    size_t states;
    int32_t first;
    const double *entry;

    inline __attribute__((always_inline)) void atSample(int32_t k)
    {
        entry = differences + static_cast<size_t>(k - first) * states;
    }
    // The pointers of the states 2j, 2j + 2, .. 2j + 6 in aUp and of the odd
    // states after each in bUp, as lanes of all bits set.
    inline __attribute__((always_inline)) void upMasks(int32_t j, __m256d &aUp, __m256d &bUp) const
    {
        const __m256d zero = _mm256_setzero_pd();
        __m256d ea, eb;
        deinterleave(_mm256_loadu_pd(entry + 2 * j), _mm256_loadu_pd(entry + 2 * j + 4), ea, eb);
        aUp = _mm256_cmp_pd(ea, zero, _CMP_GT_OQ);
        bUp = _mm256_cmp_pd(eb, zero, _CMP_GT_OQ);
    }
    inline __attribute__((always_inline)) double survivorDifference(int32_t survivor) const
    {
        return entry[survivor];
    }
};

struct FromPointers {
    const uint16_t *pointers;
    const double *values;
    size_t chunks;
    int32_t first;
    const uint16_t *sample;
    double value;

    inline __attribute__((always_inline)) void atSample(int32_t k)
    {
        sample = pointers + static_cast<size_t>(k - first) * chunks;
        value = values[k - first];
    }
    inline __attribute__((always_inline)) void upMasks(int32_t j, __m256d &aUp, __m256d &bUp) const
    {
        // j lies in the chunk of 16 states j / 8, at lane j % 8 (0 or 4).
        const uint32_t bits = static_cast<uint32_t>(sample[j / 8]) >> (j % 8);
        const __m256i lane = _mm256_set_epi64x(8, 4, 2, 1);
        const __m256i even = _mm256_set1_epi64x(static_cast<long long>(bits & 15u));
        const __m256i odd = _mm256_set1_epi64x(static_cast<long long>((bits >> 8) & 15u));
        aUp = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(even, lane), lane));
        bUp = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(odd, lane), lane));
    }
    inline __attribute__((always_inline)) double survivorDifference(int32_t) const
    {
        return value;
    }
};

template <typename Source>
void walkThroughMemory(Source source, int32_t states, int32_t first, int32_t last, const int32_t *decided,
                       double scale, WalkState &walk, double *soft)
{
    const int32_t half = states / 2;
    const __m256d none = _mm256_set1_pd(__builtin_inf());
    const __m256d oddLanes = _mm256_castsi256_pd(_mm256_set_epi64x(-1, 0, -1, 0));
    const __m256d evenLanes = _mm256_castsi256_pd(_mm256_set_epi64x(0, -1, 0, -1));
    double *atSample = walk.atSample;
    double *below = walk.below;
    int32_t survivor = walk.survivor;
    const int32_t stop = first > 1 ? first : 1;
    int32_t k = last - 1;
    // While no walk holds a value that is not a number, every join is the
    // smaller of two values (equal values have equal bits), which the
    // vector minimum gives; the first such value sends the rest of the
    // segment to the joins below, which keep the order of the states.
    bool numbersOnly = true;
    for (int32_t n = 0; n < states; n += 4) {
        const __m256d w = _mm256_loadu_pd(atSample + n);
        numbersOnly = numbersOnly && _mm256_movemask_pd(_mm256_cmp_pd(w, w, _CMP_UNORD_Q)) == 0;
    }
    for (; numbersOnly && k >= stop; --k) {
        source.atSample(k);
        const double m = source.survivorDifference(survivor);
        const double magnitude = __builtin_fabs(m);
        const bool joins = magnitude != DIFFERENCE_INFINITY;
        const double value = scale * magnitude;
        if (joins && value != value) {
            break;
        }
        const int32_t other = decided[k - 1] == 0 ? 1 : 0;
        const __m256d pick = other == 1 ? oddLanes : evenLanes;
        __m256d smallest = none;
        for (int32_t j = 0; j < half; j += 4) {
            __m256d a, b, aUp, bUp;
            deinterleave(_mm256_loadu_pd(atSample + 2 * j), _mm256_loadu_pd(atSample + 2 * j + 4), a, b);
            source.upMasks(j, aUp, bUp);
            const __m256d low = _mm256_min_pd(_mm256_blendv_pd(a, none, aUp), _mm256_blendv_pd(b, none, bUp));
            const __m256d high = _mm256_min_pd(_mm256_blendv_pd(none, a, aUp), _mm256_blendv_pd(none, b, bUp));
            _mm256_storeu_pd(below + j, low);
            _mm256_storeu_pd(below + j + half, high);
            smallest = _mm256_min_pd(smallest, _mm256_blendv_pd(none, low, pick));
            smallest = _mm256_min_pd(smallest, _mm256_blendv_pd(none, high, pick));
        }
        const int32_t firstPredecessor = survivor >> 1;
        bool competes = false;
        if (joins) {
            // Joined as a whole vector, so that the next sample's loads of
            // it take it straight from the store.
            const int32_t competitor = m > 0 ? firstPredecessor : firstPredecessor + half;
            double *const chunk = below + (competitor & ~3);
            const __m256d lane = _mm256_castsi256_pd(
                _mm256_cmpeq_epi64(_mm256_set_epi64x(3, 2, 1, 0), _mm256_set1_epi64x(competitor & 3)));
            _mm256_storeu_pd(chunk,
                             _mm256_min_pd(_mm256_loadu_pd(chunk), _mm256_blendv_pd(none, _mm256_set1_pd(value), lane)));
            competes = (competitor & 1) == other;
        }
        survivor = m > 0 ? firstPredecessor + half : firstPredecessor;
        // No value here lacks a number: the smallest in any order, folded
        // in vector registers with the competitor's value where it decides
        // the bit the other way, so that no branch waits for the values.
        const __m256d offered = _mm256_castsi256_pd(_mm256_set1_epi64x(-static_cast<long long>(competes)));
        smallest = _mm256_min_pd(smallest, _mm256_blendv_pd(none, _mm256_set1_pd(value), offered));
        __m256d folded = _mm256_min_pd(smallest, _mm256_permute2f128_pd(smallest, smallest, 1));
        folded = _mm256_min_pd(folded, _mm256_permute_pd(folded, 5));
        soft[k - 1] =
            _mm_cvtsd_f64(_mm_min_sd(_mm256_castpd256_pd128(folded), _mm_set_sd(INITIAL_RELIABILITY)));
        double *const swap = atSample;
        atSample = below;
        below = swap;
    }
    for (; k >= stop; --k) {
        source.atSample(k);
        // Bit 0 of a state is its bit at k-1: the walks that decide it the
        // other way are the states of parity `other`; j and j + half have
        // the same parity (half is even), lane l of a vector that of l.
        const int32_t other = decided[k - 1] == 0 ? 1 : 0;
        const __m256d pick = other == 1 ? oddLanes : evenLanes;
        __m256d smallest = none;
        // The walks at 2j and 2j + 1 move to j (pointer not above 0) or to
        // j + half, joined in this order.
        for (int32_t j = 0; j < half; j += 4) {
            __m256d a, b, aUp, bUp;
            deinterleave(_mm256_loadu_pd(atSample + 2 * j), _mm256_loadu_pd(atSample + 2 * j + 4), a, b);
            source.upMasks(j, aUp, bUp);
            const __m256d low = joinLanes(_mm256_blendv_pd(a, none, aUp), _mm256_blendv_pd(b, none, bUp));
            const __m256d high = joinLanes(_mm256_blendv_pd(none, a, aUp), _mm256_blendv_pd(none, b, bUp));
            _mm256_storeu_pd(below + j, low);
            _mm256_storeu_pd(below + j + half, high);
            // A value that is not a number wins its lane's joins, so that
            // it shows in the smallest values at the end.
            smallest = joinLanes(smallest, _mm256_blendv_pd(none, low, pick));
            smallest = joinLanes(smallest, _mm256_blendv_pd(none, high, pick));
        }
        // The competitor of the survivor path at k, unless it came from an
        // unreached state.
        const double m = source.survivorDifference(survivor);
        const int32_t firstPredecessor = survivor >> 1;
        const double magnitude = __builtin_fabs(m);
        bool competes = false;
        double value = 0.0;
        if (magnitude != DIFFERENCE_INFINITY) {
            const int32_t competitor = m > 0 ? firstPredecessor : firstPredecessor + half;
            value = scale * magnitude;
            joinScalar(below[competitor], value);
            competes = (competitor & 1) == other;
        }
        survivor = m > 0 ? firstPredecessor + half : firstPredecessor;

        // Without a value that is not a number the smallest value is the
        // same in any order (equal values have equal bits); with one, the
        // values are joined one by one in the order of the states.
        double reliability = INITIAL_RELIABILITY;
        const int notANumber = _mm256_movemask_pd(_mm256_cmp_pd(smallest, smallest, _CMP_UNORD_Q));
        if (notANumber == 0 && !(competes && value != value)) {
            double lanes[4];
            _mm256_storeu_pd(lanes, smallest);
            for (double lane : lanes) {
                joinScalar(reliability, lane);
            }
            if (competes) {
                joinScalar(reliability, value);
            }
        } else {
            for (int32_t p = 0; p < half; ++p) {
                joinScalar(reliability, below[2 * p + other]);
            }
        }
        soft[k - 1] = reliability;

        double *const swap = atSample;
        atSample = below;
        below = swap;
    }
    walk.atSample = atSample;
    walk.below = below;
    walk.survivor = survivor;
}

// The pointers of the states 2j .. 2j + 15 of one sample (j a multiple of
// 8) as the sign bits of the lanes of a and b of memoryPairStep, for either
// layout (FROM_ORDER: a and b in the swapped order): from the sample's
// pointer chunks, or from its recorded differences (S doubles in the state
// order; a pointer is set where the difference is above 0).
template <bool FROM_ORDER>
struct ChunkMasks {
    const uint16_t *sample;

    struct Group {
        __m256i chunk;
    };
    inline __attribute__((always_inline)) Group group(int32_t j) const
    {
        return Group{_mm256_set1_epi64x(static_cast<long long>(sample[j / 8]))};
    }
    // Those of the states 2j + 8h .. 2j + 8h + 7.
    inline __attribute__((always_inline)) void masks(const Group &g, int32_t h, __m256d &aUp, __m256d &bUp) const
    {
        aUp = pointerSigns<FROM_ORDER>(g.chunk, 2 * h);
        bUp = pointerSigns<FROM_ORDER>(g.chunk, 2 * h + 1);
    }
};

template <bool FROM_ORDER>
struct DifferenceMasks {
    const double *entry;

    struct Group {
        const double *entry;
    };
    inline __attribute__((always_inline)) Group group(int32_t j) const
    {
        return Group{entry + 2 * j};
    }
    inline __attribute__((always_inline)) void masks(const Group &g, int32_t h, __m256d &aUp, __m256d &bUp) const
    {
        const __m256d d0 = _mm256_loadu_pd(g.entry + 8 * h);
        const __m256d d1 = _mm256_loadu_pd(g.entry + 8 * h + 4);
        __m256d even = _mm256_unpacklo_pd(d0, d1); // 0, 4, 2, 6
        __m256d odd = _mm256_unpackhi_pd(d0, d1);
        if (!FROM_ORDER) {
            even = _mm256_permute4x64_pd(even, 0xD8); // 0, 2, 4, 6
            odd = _mm256_permute4x64_pd(odd, 0xD8);
        }
        aUp = _mm256_cmp_pd(even, _mm256_setzero_pd(), _CMP_GT_OQ);
        bUp = _mm256_cmp_pd(odd, _mm256_setzero_pd(), _CMP_GT_OQ);
    }
};

// One sample of a walk through memory (32 states and more) while its
// competitor's value and every walk are numbers, in the two layouts of
// walk_steps_avx2.h: FROM_ORDER, atSample in the state order and below
// written in the swapped one; otherwise the other way round. up: the
// sample's pointers (ChunkMasks, DifferenceMasks); other: the bit (0 or 1)
// of the states whose walks lower the reliability. Returns in its lanes
// the values whose smallest is the sample's reliability (none in some).
template <bool FROM_ORDER, typename Masks>
inline __attribute__((always_inline)) __m256d memoryPairStep(const double *atSample, double *below,
                                                             const Masks &up, int32_t half, int32_t competitor,
                                                             bool joins, double value, int32_t other)
{
    const __m256d none = _mm256_set1_pd(__builtin_inf());
    __m256d smallest = none;
    // The states 2j .. 2j + 15 of the walks at this sample, those that lead
    // to j .. j + 7 and j + half .. j + half + 7.
    for (int32_t j = 0; j < half; j += 8) {
        const typename Masks::Group group = up.group(j);
#pragma GCC unroll 2
        for (int32_t h = 0; h < 2; ++h) {
            const int32_t at = j + 4 * h;
            const __m256d w0 = _mm256_loadu_pd(atSample + 2 * at);
            const __m256d w1 = _mm256_loadu_pd(atSample + 2 * at + 4);
            __m256d a, b;
            if (FROM_ORDER) {
                a = _mm256_unpacklo_pd(w0, w1); // 2 at + 0, 4, 2, 6
                b = _mm256_unpackhi_pd(w0, w1);
            } else {
                a = _mm256_permute2f128_pd(w0, w1, 0x20); // 2 at + 0, 2, 4, 6
                b = _mm256_permute2f128_pd(w0, w1, 0x31);
            }
            __m256d aUp, bUp;
            up.masks(group, h, aUp, bUp);
            const __m256d low = _mm256_min_pd(signBlend(a, none, aUp), signBlend(b, none, bUp));
            const __m256d high = _mm256_min_pd(signBlend(none, a, aUp), signBlend(none, b, bUp));
            _mm256_storeu_pd(below + at, low);
            _mm256_storeu_pd(below + at + half, high);
            smallest = _mm256_min_pd(smallest, _mm256_min_pd(low, high));
        }
    }
    smallest = _mm256_blendv_pd(none, smallest, parityLanes(other, !FROM_ORDER));
    if (joins) {
        // Joined as a whole vector, so that the next sample's loads of it
        // take it straight from the store.
        double *const chunk = below + (competitor & ~3);
        const __m256d offer = _mm256_blendv_pd(none, _mm256_set1_pd(value),
                                               plainMask(1u << laneOfState(competitor, !FROM_ORDER)));
        _mm256_storeu_pd(chunk, _mm256_min_pd(_mm256_loadu_pd(chunk), offer));
        // Where it decides the bit the other way, with a mask rather than
        // a branch on the random parity.
        const __m256d competes =
            _mm256_castsi256_pd(_mm256_set1_epi64x(-static_cast<long long>((competitor & 1) == other)));
        smallest = _mm256_min_pd(smallest, _mm256_blendv_pd(none, offer, competes));
    }
    return smallest;
}

// Where walkPairs reads each sample k's survivor difference and pointers:
// from the pointer chunks and the survivor path's differences, or from
// the recorded differences (the survivor's at its state).
struct PairsFromPointers {
    const uint16_t *pointers;
    const double *values;
    size_t chunks;
    int32_t first;

    inline __attribute__((always_inline)) double survivorDifference(int32_t k, int32_t) const
    {
        return values[k - first];
    }
    template <bool FROM_ORDER>
    inline __attribute__((always_inline)) ChunkMasks<FROM_ORDER> masks(int32_t k) const
    {
        return ChunkMasks<FROM_ORDER>{pointers + static_cast<size_t>(k - first) * chunks};
    }
};

struct PairsFromDifferences {
    const double *differences;
    size_t states;
    int32_t first;

    inline __attribute__((always_inline)) const double *entry(int32_t k) const
    {
        return differences + static_cast<size_t>(k - first) * states;
    }
    inline __attribute__((always_inline)) double survivorDifference(int32_t k, int32_t survivor) const
    {
        return entry(k)[survivor];
    }
    template <bool FROM_ORDER>
    inline __attribute__((always_inline)) DifferenceMasks<FROM_ORDER> masks(int32_t k) const
    {
        return DifferenceMasks<FROM_ORDER>{entry(k)};
    }
};

// The walks from 32 states on, two samples at a time while their
// competitors' values and every walk are numbers: returns the sample from
// which it walked (last when it walked none); the walk state is left in
// the state order for the samples below.
template <typename Source>
int32_t walkPairs(const Source &source, int32_t states, int32_t first, int32_t last, const int32_t *decided,
                  double scale, WalkState &walk, double *soft)
{
    const int32_t half = states / 2;
    for (int32_t n = 0; n < states; n += 4) {
        const __m256d w = _mm256_loadu_pd(walk.atSample + n);
        if (_mm256_movemask_pd(_mm256_cmp_pd(w, w, _CMP_UNORD_Q)) != 0) {
            return last;
        }
    }
    int32_t survivor = walk.survivor;
    const int32_t stop = first > 1 ? first : 1;
    int32_t k = last - 1;
    for (; k - 1 >= stop; k -= 2) {
        // half where the survivor came from its second predecessor, as a
        // mask: the signs of the differences are random, so that nothing
        // here may become a branch.
        const double m0 = source.survivorDifference(k, survivor);
        const int32_t second0 = -static_cast<int32_t>(m0 > 0) & half;
        const int32_t competitor0 = (survivor >> 1) + (second0 ^ half);
        const int32_t next = (survivor >> 1) + second0;
        const double m1 = source.survivorDifference(k - 1, next);
        const int32_t second1 = -static_cast<int32_t>(m1 > 0) & half;
        const int32_t competitor1 = (next >> 1) + (second1 ^ half);
        const double magnitude0 = __builtin_fabs(m0);
        const double magnitude1 = __builtin_fabs(m1);
        const bool joins0 = magnitude0 != DIFFERENCE_INFINITY;
        const bool joins1 = magnitude1 != DIFFERENCE_INFINITY;
        const double value0 = scale * magnitude0;
        const double value1 = scale * magnitude1;
        if ((joins0 && value0 != value0) || (joins1 && value1 != value1)) {
            break;
        }
        survivor = (next >> 1) + second1;
        const __m256d smallest0 = memoryPairStep<true>(walk.atSample, walk.below, source.template masks<true>(k),
                                                       half, competitor0, joins0, value0, decided[k - 1] == 0 ? 1 : 0);
        const __m256d smallest1 =
            memoryPairStep<false>(walk.below, walk.atSample, source.template masks<false>(k - 1), half, competitor1,
                                  joins1, value1, decided[k - 2] == 0 ? 1 : 0);
        storeReliabilitiesOfNumbers(smallest0, smallest1, soft + (k - 2));
    }
    walk.survivor = survivor;
    return k + 1;
}

} // namespace

bool walkSegmentAvx2(const double *differences, int32_t states, int32_t first, int32_t last, const int32_t *decided,
                     double scale, WalkState &walk, double *soft)
{
    if (states < 8) {
        return false;
    }
    // At 16 states the walks in vector registers first, as long as every
    // value is a number (walk16_avx2.cpp), from 32 on two samples at a
    // time through memory; the rest one at a time.
    if (states == 16) {
        last = walkSegment16Avx2(differences, first, last, decided, scale, walk, soft);
    } else if (states >= 32) {
        last = walkPairs(PairsFromDifferences{differences, static_cast<size_t>(states), first}, states, first, last,
                         decided, scale, walk, soft);
    }
    walkThroughMemory(FromDifferences{differences, static_cast<size_t>(states), first, nullptr}, states, first, last,
                      decided, scale, walk, soft);
    return true;
}

bool walkPointersAvx2(const uint16_t *pointers, const double *values, int32_t states, int32_t first, int32_t last,
                      const int32_t *decided, double scale, WalkState &walk, double *soft)
{
    if (states < 16) {
        return false;
    }
    // At 16 states the walks in vector registers first, as long as every
    // value is a number (walk16_avx2.cpp), from 32 on two samples at a
    // time through memory; the rest one at a time.
    if (states == 16) {
        last = walkPointers16Avx2(pointers, values, first, last, decided, scale, walk, soft);
    } else {
        last = walkPairs(PairsFromPointers{pointers, values, pointerChunksPerSample(states), first}, states, first,
                         last, decided, scale, walk, soft);
    }
    walkThroughMemory(FromPointers{pointers, values, pointerChunksPerSample(states), first, nullptr, 0.0}, states,
                      first, last, decided, scale, walk, soft);
    return true;
}


bool pointerBitsAvx2(const double *differences, int32_t states, int32_t count, uint16_t *bits)
{
    if (states < 16) {
        return false;
    }
    const size_t chunks = pointerChunksPerSample(states);
    const __m256d zero = _mm256_setzero_pd();
    for (int32_t k = 0; k < count; ++k) {
        const double *entry = differences + static_cast<size_t>(k) * static_cast<size_t>(states);
        uint16_t *to = bits + static_cast<size_t>(k) * chunks;
        for (int32_t n = 0; n < states; n += 16) {
            // States n .. n + 7 to bits 0 .. 3 (even) and 8 .. 11 (odd), n + 8
            // .. n + 15 to bits 4 .. 7 and 12 .. 15.
            uint32_t chunk = 0;
            for (int32_t h = 0; h < 2; ++h) {
                __m256d even, odd;
                deinterleave(_mm256_loadu_pd(entry + n + 8 * h), _mm256_loadu_pd(entry + n + 8 * h + 4), even, odd);
                const auto evenBits = static_cast<uint32_t>(_mm256_movemask_pd(_mm256_cmp_pd(even, zero, _CMP_GT_OQ)));
                const auto oddBits = static_cast<uint32_t>(_mm256_movemask_pd(_mm256_cmp_pd(odd, zero, _CMP_GT_OQ)));
                chunk |= (evenBits | oddBits << 8) << (4 * h);
            }
            to[n / 16] = static_cast<uint16_t>(chunk);
        }
    }
    return true;
}

bool pathFromBitsAvx2(uint32_t before, uint32_t word, const double *slot, const uint16_t *pointers, int32_t states,
                      bool pointerOrder, uint16_t *pathStates, double *pathValues)
{
    if (states != 16 && states != 32 && states != 64) {
        return false;
    }
    const int32_t depth = states == 16 ? 4 : (states == 32 ? 5 : 6);
    // The bits of the samples -32 .. 31 of the block in bits 0 .. 63, and
    // reversed, so that a right shift by 31 - q brings the bits of samples
    // q, q - 1, ... to bits 0, 1, ....
    const uint64_t bits = static_cast<uint64_t>(word) << 32 | before;
    uint64_t reversed = bits;
    reversed = ((reversed >> 1) & 0x5555555555555555u) | ((reversed & 0x5555555555555555u) << 1);
    reversed = ((reversed >> 2) & 0x3333333333333333u) | ((reversed & 0x3333333333333333u) << 2);
    reversed = ((reversed >> 4) & 0x0F0F0F0F0F0F0F0Fu) | ((reversed & 0x0F0F0F0F0F0F0F0Fu) << 4);
    reversed = ((reversed >> 8) & 0x00FF00FF00FF00FFu) | ((reversed & 0x00FF00FF00FF00FFu) << 8);
    reversed = ((reversed >> 16) & 0x0000FFFF0000FFFFu) | ((reversed & 0x0000FFFF0000FFFFu) << 16);
    reversed = (reversed >> 32) | (reversed << 32);
    const __m256i bitsReversed = _mm256_set1_epi64x(static_cast<long long>(reversed));
    const __m256i bitsInOrder = _mm256_set1_epi64x(static_cast<long long>(bits));
    const __m256i stateMask = _mm256_set1_epi64x(states - 1);
    const __m256i one = _mm256_set1_epi64x(1);
    const __m256i lanes = _mm256_set_epi64x(3, 2, 1, 0);
    // The low doublewords of the four lanes, in order, in the lower half.
    const __m256i lowWords = _mm256_set_epi32(7, 7, 7, 7, 6, 4, 2, 0);
    __m256i disagree = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int32_t q0 = 0; q0 < 32; q0 += 4) {
        const __m256i q = _mm256_add_epi64(lanes, _mm256_set1_epi64x(q0));
        const __m256i state =
            _mm256_and_si256(_mm256_srlv_epi64(bitsReversed, _mm256_sub_epi64(_mm256_set1_epi64x(31), q)), stateMask);
        // pointerPosition of each state, and its pointer bit.
        const __m256i position = _mm256_or_si256(
            _mm256_or_si256(_mm256_andnot_si256(_mm256_set1_epi64x(15), state),
                            _mm256_slli_epi64(_mm256_and_si256(state, one), 3)),
            _mm256_and_si256(_mm256_srli_epi64(state, 1), _mm256_set1_epi64x(7)));
        const __m256i index = _mm256_add_epi64(_mm256_sll_epi64(q, _mm_cvtsi32_si128(depth)),
                                               pointerOrder ? position : state);
        _mm256_storeu_pd(pathValues + q0, _mm256_i64gather_pd(slot, index, 8));
        const __m128i packed = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(state, lowWords));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(pathStates + q0), _mm_packus_epi32(packed, packed));
        __m256i sample;
        if (states == 16) {
            sample = _mm256_cvtepu16_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(pointers + q0)));
        } else if (states == 32) {
            sample = _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i *>(pointers + 2 * q0)));
        } else {
            sample = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pointers + 4 * q0));
        }
        const __m256i pointer = _mm256_and_si256(_mm256_srlv_epi64(sample, position), one);
        // The bit of sample q - depth: bit 32 + q - depth.
        const __m256i named = _mm256_and_si256(
            _mm256_srlv_epi64(bitsInOrder, _mm256_add_epi64(q, _mm256_set1_epi64x(32 - depth))), one);
        disagree = _mm256_or_si256(disagree, _mm256_xor_si256(pointer, named));
    }
    return _mm256_testz_si256(disagree, disagree) != 0;
}

} // namespace qarsim

#endif
