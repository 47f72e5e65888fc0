// The AVX-512 reliability walks of the soft-output Viterbi detector: over
// recorded differences (walkSegmentAvx512), from the pointer bits and the
// survivor's differences (walkPointersAvx512), along a survivor path whose
// states are known (walkPathAvx512), and the tentative path read off its bits
// (pathFromBitsAvx512); 16 and 32 states with the walks in vector registers,
// 64 states and more through memory, 8 states over recorded differences by
// the AVX2 walk. This file alone is compiled with
// -mavx512f -mavx512dq -mavx512bw -mavx512vl (never -mfma): it holds nothing
// but the kernels and helpers of internal linkage.
#include "detectors/kernels/acs_kernels.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

#include <cstring>
#include <type_traits>


namespace qarsim {

namespace {

// The join of the reliability walk, lane by lane: the new value wins when it
// is smaller or not a number.
inline __attribute__((always_inline)) __m512d joinLanes(__m512d target, __m512d value)
{
    const __mmask8 take = static_cast<__mmask8>(_mm512_cmp_pd_mask(value, target, _CMP_LT_OQ) |
                                                _mm512_cmp_pd_mask(value, value, _CMP_UNORD_Q));
    return _mm512_mask_mov_pd(target, take, value);
}

// The same in the lanes of pick only.
inline __attribute__((always_inline)) __m512d joinPicked(__m512d target, __mmask8 pick, __m512d value)
{
    const __mmask8 take = static_cast<__mmask8>(_mm512_mask_cmp_pd_mask(pick, value, target, _CMP_LT_OQ) |
                                                _mm512_mask_cmp_pd_mask(pick, value, value, _CMP_UNORD_Q));
    return _mm512_mask_mov_pd(target, take, value);
}

// The smaller of a and b lane by lane, b where they are equal or either is
// not a number (written with a mask: the plain form leaves GCC 12 warning of
// its undefined pass-through operand).
inline __attribute__((always_inline)) __m512d minimumLanes(__m512d a, __m512d b)
{
    return _mm512_mask_min_pd(a, 0xFF, a, b);
}

// Lane i: the smallest value of smallest[7 - i] (the samples of one fold
// come in the reverse of their order in memory), for values that are all
// numbers: neighbours, then quarters, then halves joined pairwise, in
// masked forms.
inline __attribute__((always_inline)) __m512d smallestOfEach(const __m512d *smallest)
{
    __m512d pairs[4];
#pragma GCC unroll 4
    for (int32_t p = 0; p < 4; ++p) {
        const __m512d a = smallest[7 - 2 * p];
        const __m512d b = smallest[6 - 2 * p];
        // [a01 b01 a23 b23 a45 b45 a67 b67]
        pairs[p] = minimumLanes(_mm512_mask_unpacklo_pd(a, 0xFF, a, b), _mm512_mask_unpackhi_pd(a, 0xFF, a, b));
    }
    __m512d quads[2];
#pragma GCC unroll 2
    for (int32_t q = 0; q < 2; ++q) {
        const __m512d a = pairs[2 * q];
        const __m512d b = pairs[2 * q + 1];
        // [ab(0123) ab(4567) cd(0123) cd(4567)]
        quads[q] = minimumLanes(_mm512_mask_shuffle_f64x2(a, 0xFF, a, b, 0x88),
                                _mm512_mask_shuffle_f64x2(a, 0xFF, a, b, 0xDD));
    }
    return minimumLanes(_mm512_mask_shuffle_f64x2(quads[0], 0xFF, quads[0], quads[1], 0x88),
                        _mm512_mask_shuffle_f64x2(quads[0], 0xFF, quads[0], quads[1], 0xDD));
}

inline void joinScalar(double &target, double value)
{
    const bool take = (value < target) | (value != value);
    target = take ? value : target;
}

// The reliability of a sample from the smallest walk value in lane 0 while
// no value is a number-less one: joinScalar from INITIAL_RELIABILITY, in a
// vector register, so that no branch waits for the value.
inline __attribute__((always_inline)) double reliabilityOfNumbers(__m512d folded)
{
    return _mm512_cvtsd_f64(minimumLanes(folded, _mm512_set1_pd(INITIAL_RELIABILITY)));
}

} // namespace

namespace {

// Where a walk reads the survivor pointers and the survivor's difference of
// each sample k (atSample(k) first): from the recorded differences of
// samples first .. (the sign of each, and the survivor's whole), or from the
// pointer bits and the differences along the survivor path.
struct FromDifferences {
    const double *differences; // sample-major from sample first
    size_t states;
    int32_t first;
    const double *entry;

    inline __attribute__((always_inline)) void atSample(int32_t k)
    {
        entry = differences + static_cast<size_t>(k - first) * states;
    }
    // The pointers of the states 16 chunk .. 16 chunk + 15, even states in
    // aUp, odd ones in bUp (lane l: state 16 chunk + 2l, + 2l + 1).
    inline __attribute__((always_inline)) void upMasks(int32_t chunk, __mmask8 &aUp, __mmask8 &bUp) const
    {
        const __m512i evenIndex = _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0);
        const __m512i oddIndex = _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1);
        const __m512d zero = _mm512_setzero_pd();
        const __m512d e0 = _mm512_loadu_pd(entry + 16 * chunk);
        const __m512d e1 = _mm512_loadu_pd(entry + 16 * chunk + 8);
        aUp = _mm512_cmp_pd_mask(_mm512_permutex2var_pd(e0, evenIndex, e1), zero, _CMP_GT_OQ);
        bUp = _mm512_cmp_pd_mask(_mm512_permutex2var_pd(e0, oddIndex, e1), zero, _CMP_GT_OQ);
    }
    inline __attribute__((always_inline)) double survivorDifference(int32_t survivor) const
    {
        return entry[survivor];
    }
    // Whether the competitors of samples k-7 .. k are known to have values
    // that are numbers: not without the path, which the walk follows.
    inline __attribute__((always_inline)) bool numbersAhead(int32_t, double) const
    {
        return false;
    }
};

struct FromPointers {
    const uint16_t *pointers; // pointerChunksPerSample(S) chunks per sample from sample first
    const double *values;     // the survivor's difference per sample from sample first
    size_t chunks;
    int32_t first;
    const uint16_t *sample;
    double value;

    inline __attribute__((always_inline)) void atSample(int32_t k)
    {
        sample = pointers + static_cast<size_t>(k - first) * chunks;
        value = values[k - first];
    }
    inline __attribute__((always_inline)) void upMasks(int32_t chunk, __mmask8 &aUp, __mmask8 &bUp) const
    {
        const uint32_t bits = sample[chunk];
        aUp = static_cast<__mmask8>(bits);
        bUp = static_cast<__mmask8>(bits >> 8);
    }
    inline __attribute__((always_inline)) double survivorDifference(int32_t) const
    {
        return value;
    }
    // Whether the competitors of samples k-7 .. k (all at or after first)
    // have values that are numbers: scale * |m| for every m of the path
    // there but +-DIFFERENCE_INFINITY (no competitor).
    inline __attribute__((always_inline)) bool numbersAhead(int32_t k, double scale) const
    {
        const __m512d m = _mm512_loadu_pd(values + (k - 7 - first));
        const __m512d magnitude = _mm512_castsi512_pd(_mm512_and_epi64(
            _mm512_castpd_si512(m), _mm512_set1_epi64(static_cast<long long>(0x7FFFFFFFFFFFFFFFu))));
        const __mmask8 joins = _mm512_cmp_pd_mask(magnitude, _mm512_set1_pd(DIFFERENCE_INFINITY), _CMP_NEQ_UQ);
        const __m512d scaled = _mm512_mul_pd(_mm512_set1_pd(scale), magnitude);
        return _mm512_mask_cmp_pd_mask(joins, scaled, scaled, _CMP_UNORD_Q) == 0;
    }
};

} // namespace

namespace {

// The walk for S = 8 V states (16 and 32; from 64 on it gains nothing) with the walks of the current
// sample in V vector registers (vector v: states 8v .. 8v + 7) across the
// segment; the same joins, in the same order for each state, as the walk
// through memory below. The competitor joins its state's lane before the
// smallest value is taken, which is where the state-by-state order puts it
// too.
template <int V, typename Source>
void walkInRegisters(Source source, int32_t first, int32_t last, const int32_t *decided, double scale,
                     WalkState &walk, double *soft)
{
    constexpr int32_t states = 8 * V;
    constexpr int32_t half = states / 2;
    const __m512d none = _mm512_set1_pd(__builtin_inf());
    const __m512i evenIndex = _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i oddIndex = _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1);
    const __m512i halves = _mm512_set_epi64(3, 2, 1, 0, 7, 6, 5, 4);
    const __m512i quarters = _mm512_set_epi64(5, 4, 7, 6, 1, 0, 3, 2);
    const __m512i neighbours = _mm512_set_epi64(6, 7, 4, 5, 2, 3, 0, 1);
    __m512d at[V];
    for (int32_t v = 0; v < V; ++v) {
        at[v] = _mm512_loadu_pd(walk.atSample + 8 * v);
    }
    int32_t survivor = walk.survivor;
    const int32_t stop = first > 1 ? first : 1;
    int32_t k = last - 1;
    // While no walk holds a value that is not a number, every join is the
    // smaller of two values (equal values have equal bits), which the
    // vector minimum gives in any order; the first competitor whose value is
    // not a number sends the rest of the segment, from its sample on, to
    // the joins below, which keep the order of the states.
    __mmask8 unordered = 0;
    for (int32_t v = 0; v < V; ++v) {
        unordered = static_cast<__mmask8>(unordered | _mm512_cmp_pd_mask(at[v], at[v], _CMP_UNORD_Q));
    }
    // One sample of that walk: false, with nothing done, when its
    // competitor's value is not a number; otherwise smallest (out) holds in
    // its lanes the values whose smallest is that of the walks that decide
    // the bit of the sample before the other way.
    const auto step = [&](int32_t sample, __m512d &smallest, auto checked) __attribute__((always_inline)) {
        source.atSample(sample);
        const double m = source.survivorDifference(survivor);
        const double magnitude = __builtin_fabs(m);
        const bool joins = magnitude != DIFFERENCE_INFINITY;
        const double scaled = scale * magnitude;
        if (decltype(checked)::value && joins && scaled != scaled) {
            return false;
        }
        const auto pick = static_cast<__mmask8>(0x55u << static_cast<uint32_t>(decided[sample - 1] == 0));
        const int32_t firstPredecessor = survivor >> 1;
        // half where the survivor came from its second predecessor, as a
        // mask: the signs of the differences are random, so that nothing
        // here may become a branch.
        const int32_t second = -static_cast<int32_t>(m > 0) & half;
        // The competitor's lane, none when it does not join.
        const int32_t competitor = firstPredecessor + (second ^ half);
        const uint32_t lanes = static_cast<uint32_t>(joins) << competitor;
        const __m512d value = _mm512_set1_pd(scaled);
        __m512d below[V];
        for (int32_t c = 0; c < V / 2; ++c) {
            const __m512d a = _mm512_permutex2var_pd(at[2 * c], evenIndex, at[2 * c + 1]);
            const __m512d b = _mm512_permutex2var_pd(at[2 * c], oddIndex, at[2 * c + 1]);
            __mmask8 aUp, bUp;
            source.upMasks(c, aUp, bUp);
            // The competitor's value (or none) first, then the walks that
            // arrive: a walk's value joins in the lanes its pointer leads
            // to, so that no blend waits for the walks.
            const __m512d low = _mm512_mask_mov_pd(none, static_cast<__mmask8>(lanes >> (8 * c)), value);
            const __m512d high =
                _mm512_mask_mov_pd(none, static_cast<__mmask8>(lanes >> (8 * (c + V / 2))), value);
            const __m512d lowA = _mm512_mask_min_pd(low, static_cast<__mmask8>(~aUp), a, low);
            const __m512d highA = _mm512_mask_min_pd(high, aUp, a, high);
            below[c] = _mm512_mask_min_pd(lowA, static_cast<__mmask8>(~bUp), b, lowA);
            below[c + V / 2] = _mm512_mask_min_pd(highA, bUp, b, highA);
        }
        survivor = firstPredecessor + second;
        smallest = _mm512_mask_min_pd(none, pick, none, below[0]);
        for (int32_t v = 1; v < V; ++v) {
            smallest = _mm512_mask_min_pd(smallest, pick, smallest, below[v]);
        }
        for (int32_t v = 0; v < V; ++v) {
            at[v] = below[v];
        }
        return true;
    };
    const auto reliabilityOf = [&](__m512d smallest) __attribute__((always_inline)) {
        __m512d folded = minimumLanes(smallest, _mm512_permutex2var_pd(smallest, halves, smallest));
        folded = minimumLanes(folded, _mm512_permutex2var_pd(folded, quarters, folded));
        folded = minimumLanes(folded, _mm512_permutex2var_pd(folded, neighbours, folded));
        return reliabilityOfNumbers(folded);
    };
    bool numbers = unordered == 0;
    // Eight samples at a time where the source tells that none of their
    // competitors' values lacks a number: their reliabilities folded
    // together and stored as one vector.
    while (numbers && k - 7 >= stop && source.numbersAhead(k, scale)) {
        __m512d smallest[8];
#pragma GCC unroll 8
        for (int32_t j = 0; j < 8; ++j) {
            step(k - j, smallest[j], std::false_type{});
        }
        const __m512d folded = minimumLanes(smallestOfEach(smallest), _mm512_set1_pd(INITIAL_RELIABILITY));
        _mm512_storeu_pd(soft + (k - 8), folded);
        k -= 8;
    }
    for (; numbers && k >= stop; --k) {
        __m512d smallest;
        if (!step(k, smallest, std::true_type{})) {
            break;
        }
        soft[k - 1] = reliabilityOf(smallest);
    }
    for (; k >= stop; --k) {
        source.atSample(k);
        const int32_t other = decided[k - 1] == 0 ? 1 : 0;
        const __mmask8 pick = other == 1 ? 0xAA : 0x55;
        // The walks at 2j and 2j + 1 move to j (pointer not above 0) or to
        // j + half, joined in this order.
        __m512d below[V];
        for (int32_t c = 0; c < V / 2; ++c) {
            const __m512d a = _mm512_permutex2var_pd(at[2 * c], evenIndex, at[2 * c + 1]);
            const __m512d b = _mm512_permutex2var_pd(at[2 * c], oddIndex, at[2 * c + 1]);
            __mmask8 aUp, bUp;
            source.upMasks(c, aUp, bUp);
            below[c] = joinLanes(_mm512_mask_mov_pd(a, aUp, none), _mm512_mask_mov_pd(b, bUp, none));
            below[c + V / 2] = joinLanes(_mm512_mask_mov_pd(none, aUp, a), _mm512_mask_mov_pd(none, bUp, b));
        }
        const double m = source.survivorDifference(survivor);
        const int32_t firstPredecessor = survivor >> 1;
        const double magnitude = __builtin_fabs(m);
        {
            const int32_t competitor = m > 0 ? firstPredecessor : firstPredecessor + half;
            const __m512d value = _mm512_set1_pd(scale * magnitude);
            const uint32_t bit = static_cast<uint32_t>(magnitude != DIFFERENCE_INFINITY) << (competitor & 7);
            for (int32_t v = 0; v < V; ++v) {
                const auto lane = static_cast<__mmask8>(bit & (0u - static_cast<uint32_t>(v == competitor / 8)));
                below[v] = joinPicked(below[v], lane, value);
            }
        }
        survivor = m > 0 ? firstPredecessor + half : firstPredecessor;

        __m512d smallest = none;
        for (int32_t v = 0; v < V; ++v) {
            smallest = joinPicked(smallest, pick, below[v]);
        }
        double reliability = INITIAL_RELIABILITY;
        if (_mm512_cmp_pd_mask(smallest, smallest, _CMP_UNORD_Q) == 0) {
            __m512d folded = joinLanes(smallest, _mm512_permutex2var_pd(smallest, halves, smallest));
            folded = joinLanes(folded, _mm512_permutex2var_pd(folded, quarters, folded));
            folded = joinLanes(folded, _mm512_permutex2var_pd(folded, neighbours, folded));
            joinScalar(reliability, _mm512_cvtsd_f64(folded));
        } else {
            double stored[states];
            for (int32_t v = 0; v < V; ++v) {
                _mm512_storeu_pd(stored + 8 * v, below[v]);
            }
            for (int32_t p = 0; p < half; ++p) {
                joinScalar(reliability, stored[2 * p + other]);
            }
        }
        soft[k - 1] = reliability;
        for (int32_t v = 0; v < V; ++v) {
            at[v] = below[v];
        }
    }
    for (int32_t v = 0; v < V; ++v) {
        _mm512_storeu_pd(walk.atSample + 8 * v, at[v]);
    }
    walk.survivor = survivor;
}

} // namespace

namespace {

// What the steps of eight samples k - 7 .. k of a walk along a known
// survivor path (walkPathInRegisters) take from outside their walks, entry
// i for sample k - 7 + i: the competitor's value (its survivor difference
// scaled) and, for each vector v of the walks, the lanes of the
// competitor's state (none where it does not join) and the lanes whose
// pointer is not set; per pair of samples, the mask that picks the lanes
// whose bit is not the decided one in smallestPicked.
template <int V>
struct PathGroup {
    alignas(64) double value[8];
    alignas(64) __mmask8 lanes[8][V];
    alignas(64) __mmask8 down[8][V];
    __mmask8 pick[4];
};

// The PathGroup of samples k - 7 .. k from values (the survivor's
// differences from sample k - 7 on), states (the survivor's states from
// sample k - 8 on; the competitor at k is the state at k - 1 with its
// oldest bit turned), samplePointers (the pointer chunks from sample k - 7
// on) and decided (the decided bits from sample k - 8 on), all read only.
// Returns whether every competitor that joins has a value that is a
// number.
template <int V>
inline __attribute__((always_inline)) bool preparePathGroup(const double *values, const uint16_t *states,
                                                            const uint16_t *samplePointers, const int32_t *decided,
                                                            double scale, PathGroup<V> &group)
{
    constexpr int32_t half = 4 * V;
    const __m512d m = _mm512_loadu_pd(values);
    const __m512d magnitude = _mm512_castsi512_pd(
        _mm512_and_epi64(_mm512_castpd_si512(m), _mm512_set1_epi64(static_cast<long long>(0x7FFFFFFFFFFFFFFFu))));
    const __mmask8 joins = _mm512_cmp_pd_mask(magnitude, _mm512_set1_pd(DIFFERENCE_INFINITY), _CMP_NEQ_UQ);
    const __m512d scaled = _mm512_mul_pd(_mm512_set1_pd(scale), magnitude);
    const __mmask8 unordered = _mm512_mask_cmp_pd_mask(joins, scaled, scaled, _CMP_UNORD_Q);
    _mm512_store_pd(group.value, scaled);
    const __m256i competitor = _mm256_xor_si256(
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(states))), _mm256_set1_epi32(half));
    const __m256i lanes = _mm256_maskz_sllv_epi32(joins, _mm256_set1_epi32(1), competitor);
    if constexpr (V == 2) {
        // Two bytes per sample: the low and the high half of its lanes.
        _mm_store_si128(reinterpret_cast<__m128i *>(group.lanes), _mm256_maskz_cvtepi32_epi16(0xFF, lanes));
    } else {
        _mm256_store_si256(reinterpret_cast<__m256i *>(group.lanes), lanes);
    }
    // The pointer chunks turned around: V bytes per sample.
    constexpr size_t bytes = 8 * V;
    if constexpr (V == 2) {
        _mm_store_si128(reinterpret_cast<__m128i *>(group.down),
                        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(samplePointers)),
                                      _mm_set1_epi32(-1)));
    } else {
        static_assert(bytes == 32, "16 or 32 states");
        _mm256_store_si256(reinterpret_cast<__m256i *>(group.down),
                           _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(samplePointers)),
                                            _mm256_set1_epi32(-1)));
    }
    // Sample k - 8 + i has the decided bit of lane i; the pair p of
    // smallestPicked holds the samples of lanes 2p and 2p + 1, and takes
    // their odd lanes where the decided bit is 0.
    const auto zero = static_cast<uint32_t>(_mm256_cmpeq_epi32_mask(
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(decided)), _mm256_setzero_si256()));
    for (int32_t p = 0; p < 4; ++p) {
        const uint32_t pair = zero >> (2 * p);
        group.pick[p] = static_cast<__mmask8>((0u - (pair & 1u)) & 0x55u) | ((0u - ((pair >> 1) & 1u)) & 0xAAu);
    }
    return unordered == 0;
}

// Lane i: the smallest value, among the lanes whose bit is not the decided
// one, of smallest[7 - i] (the values of one sample each, in every lane
// one whose bit is that lane's parity): as smallestOfEach, with its first
// joins of neighbours replaced by the pick of the lanes (pick[p] for
// smallest[7 - 2p] and smallest[6 - 2p]).
inline __attribute__((always_inline)) __m512d smallestPicked(const __m512d *smallest, const __mmask8 *pick)
{
    __m512d pairs[4];
#pragma GCC unroll 4
    for (int32_t p = 0; p < 4; ++p) {
        const __m512d a = smallest[7 - 2 * p];
        const __m512d b = smallest[6 - 2 * p];
        // [a0 b0 a2 b2 ...] or [a1 b1 a3 b3 ...] lane by lane.
        pairs[p] = _mm512_mask_blend_pd(pick[p], _mm512_mask_unpacklo_pd(a, 0xFF, a, b),
                                        _mm512_mask_unpackhi_pd(a, 0xFF, a, b));
    }
    __m512d quads[2];
#pragma GCC unroll 2
    for (int32_t q = 0; q < 2; ++q) {
        const __m512d a = pairs[2 * q];
        const __m512d b = pairs[2 * q + 1];
        quads[q] = minimumLanes(_mm512_mask_shuffle_f64x2(a, 0xFF, a, b, 0x88),
                                _mm512_mask_shuffle_f64x2(a, 0xFF, a, b, 0xDD));
    }
    return minimumLanes(_mm512_mask_shuffle_f64x2(quads[0], 0xFF, quads[0], quads[1], 0x88),
                        _mm512_mask_shuffle_f64x2(quads[0], 0xFF, quads[0], quads[1], 0xDD));
}

// A mask of eight lanes read from memory in one instruction (the compiler
// would take it through a general register).
inline __attribute__((always_inline)) __mmask8 loadMask(const void *from)
{
    __mmask8 mask;
    asm("kmovb %1, %0" : "=k"(mask) : "m"(*static_cast<const uint8_t *>(from)));
    return mask;
}

// One sample of a walk along a known survivor path, with the walks of its
// sample in at (vector v: states 8v .. 8v + 7), whose competitor has a
// value that is a number: samplePointers the pointer chunks of the
// sample, value / lanes / down its entries of a PathGroup. The same joins
// as the step of walkInRegisters; returns in lane l the smallest of the
// new walks of the states l, l + 8, ... (all of bit l & 1).
template <int V>
inline __attribute__((always_inline)) __m512d pathWalkStep(__m512d (&at)[V], const uint16_t *samplePointers,
                                                           const double &value, const __mmask8 *lanes,
                                                           const __mmask8 *down)
{
    const __m512d none = _mm512_set1_pd(__builtin_inf());
    const __m512i evenIndex = _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i oddIndex = _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1);
    const __m512d competitor = _mm512_set1_pd(value);
    const auto *up = reinterpret_cast<const uint8_t *>(samplePointers);
    __m512d below[V];
#pragma GCC unroll 2
    for (int32_t c = 0; c < V / 2; ++c) {
        const __m512d a = _mm512_permutex2var_pd(at[2 * c], evenIndex, at[2 * c + 1]);
        const __m512d b = _mm512_permutex2var_pd(at[2 * c], oddIndex, at[2 * c + 1]);
        const __mmask8 aUp = loadMask(up + 2 * c);
        const __mmask8 bUp = loadMask(up + 2 * c + 1);
        const __mmask8 aDown = loadMask(down + 2 * c);
        const __mmask8 bDown = loadMask(down + 2 * c + 1);
        const __m512d low = _mm512_mask_mov_pd(none, loadMask(lanes + c), competitor);
        const __m512d high = _mm512_mask_mov_pd(none, loadMask(lanes + c + V / 2), competitor);
        const __m512d lowA = _mm512_mask_min_pd(low, aDown, a, low);
        const __m512d highA = _mm512_mask_min_pd(high, aUp, a, high);
        below[c] = _mm512_mask_min_pd(lowA, bDown, b, lowA);
        below[c + V / 2] = _mm512_mask_min_pd(highA, bUp, b, highA);
    }
    __m512d smallest = below[0];
#pragma GCC unroll 4
    for (int32_t v = 0; v < V; ++v) {
        if (v > 0) {
            smallest = minimumLanes(smallest, below[v]);
        }
        at[v] = below[v];
    }
    return smallest;
}

// The walks of at moved on along the pointers of one sample (no competitor
// joins): the same joins as pathWalkStep without it; returns what that
// returns.
template <int V>
inline __attribute__((always_inline)) __m512d carryStep(__m512d (&at)[V], const uint16_t *samplePointers,
                                                        int32_t decidedBefore)
{
    const __m512d none = _mm512_set1_pd(__builtin_inf());
    const __m512i evenIndex = _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i oddIndex = _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1);
    const auto pick = static_cast<__mmask8>(0x55u << static_cast<uint32_t>(decidedBefore == 0));
    __m512d below[V];
#pragma GCC unroll 2
    for (int32_t c = 0; c < V / 2; ++c) {
        const __m512d a = _mm512_permutex2var_pd(at[2 * c], evenIndex, at[2 * c + 1]);
        const __m512d b = _mm512_permutex2var_pd(at[2 * c], oddIndex, at[2 * c + 1]);
        const uint32_t bits = samplePointers[c];
        const auto aUp = static_cast<__mmask8>(bits);
        const auto bUp = static_cast<__mmask8>(bits >> 8);
        const __m512d lowA = _mm512_mask_mov_pd(none, static_cast<__mmask8>(~aUp), a);
        const __m512d highA = _mm512_mask_mov_pd(none, aUp, a);
        below[c] = _mm512_mask_min_pd(lowA, static_cast<__mmask8>(~bUp), b, lowA);
        below[c + V / 2] = _mm512_mask_min_pd(highA, bUp, b, highA);
    }
    __m512d smallest = _mm512_mask_min_pd(none, pick, none, below[0]);
#pragma GCC unroll 4
    for (int32_t v = 0; v < V; ++v) {
        if (v > 0) {
            smallest = _mm512_mask_min_pd(smallest, pick, smallest, below[v]);
        }
        at[v] = below[v];
    }
    return smallest;
}

// Samples each of the two walks of walkPathInRegisters takes at the least.
constexpr int32_t PATH_WALK_MINIMUM = 64;

// walkInRegisters over a survivor path whose states are known (pathStates,
// from sample first): the walk's single chain of dependent steps taken as
// two walks at once. The upper one starts from the walk state and takes
// the samples from last - 1 down; the lower one starts, as many samples
// further down, with no walk anywhere. Every join of numbers gives the
// smallest value whatever the order, so that the lower samples'
// reliabilities are those of the lower walk joined with what the walks
// left by the upper one bring: these are carried on along the pointers
// until they are all on the survivor path. There they stay, together, and
// lower the reliabilities of the samples at which the survivor path
// decides the other way only. Where the walk state or a competitor holds a
// value that is not a number, or the segment is short, walkInRegisters
// takes it all.
template <int V>
void walkPathInRegisters(const uint16_t *pointers, const double *values, const uint16_t *pathStates, int32_t first,
                         int32_t last, const int32_t *decided, double scale, WalkState &walk, double *soft)
{
    constexpr int32_t states = 8 * V;
    constexpr size_t chunks = static_cast<size_t>(V) / 2;
    const int32_t stop = first > 1 ? first : 1;
    const FromPointers source{pointers, values, chunks, first, nullptr, 0.0};
    // Groups of eight samples each walk takes; at least one sample is
    // left below them, so that the survivor's state below the lower walk
    // is one of the path's.
    const int32_t groups = last - stop > 1 ? (last - stop - 1) / 16 : 0;
    bool numbers = 8 * groups >= PATH_WALK_MINIMUM;
    __m512d start[V];
    for (int32_t v = 0; v < V && numbers; ++v) {
        start[v] = _mm512_loadu_pd(walk.atSample + 8 * v);
        numbers = _mm512_cmp_pd_mask(start[v], start[v], _CMP_UNORD_Q) == 0;
    }
    if (!numbers) {
        walkInRegisters<V>(source, first, last, decided, scale, walk, soft);
        return;
    }
    const int32_t split = last - 8 * groups;   // the upper walk's last sample
    const int32_t bottom = split - 8 * groups; // the lower walk's last sample
    const __m512d none = _mm512_set1_pd(__builtin_inf());
    const __m512d initial = _mm512_set1_pd(INITIAL_RELIABILITY);
    __m512d upper[V];
    __m512d lower[V];
    for (int32_t v = 0; v < V; ++v) {
        upper[v] = start[v];
        lower[v] = none;
    }
    const auto pointersAt = [&](int32_t k) { return pointers + static_cast<size_t>(k - first) * chunks; };
    int32_t g = 0;
    for (; g < groups; ++g) {
        const int32_t ku = last - 1 - 8 * g;
        const int32_t kl = split - 1 - 8 * g;
        PathGroup<V> groupUpper;
        PathGroup<V> groupLower;
        const bool upperNumbers = preparePathGroup(values + (ku - 7 - first), pathStates + (ku - 8 - first),
                                                   pointersAt(ku - 7), decided + (ku - 8), scale, groupUpper);
        const bool lowerNumbers = preparePathGroup(values + (kl - 7 - first), pathStates + (kl - 8 - first),
                                                   pointersAt(kl - 7), decided + (kl - 8), scale, groupLower);
        if (!(upperNumbers && lowerNumbers)) {
            break;
        }
        // The steps read their masks from the groups in memory, each in
        // one instruction, rather than extracted from the vectors that
        // wrote them.
        asm volatile("" : : "m"(groupUpper), "m"(groupLower) : "memory");
        __m512d smallestUpper[8];
        __m512d smallestLower[8];
#pragma GCC unroll 8
        for (int32_t j = 0; j < 8; ++j) {
            smallestUpper[j] = pathWalkStep(upper, pointersAt(ku - j), groupUpper.value[7 - j],
                                            groupUpper.lanes[7 - j], groupUpper.down[7 - j]);
            smallestLower[j] = pathWalkStep(lower, pointersAt(kl - j), groupLower.value[7 - j],
                                            groupLower.lanes[7 - j], groupLower.down[7 - j]);
        }
        _mm512_storeu_pd(soft + (ku - 8), minimumLanes(smallestPicked(smallestUpper, groupUpper.pick), initial));
        _mm512_storeu_pd(soft + (kl - 8), minimumLanes(smallestPicked(smallestLower, groupLower.pick), initial));
    }
    if (g < groups) {
        // A competitor's value is not a number: the upper walk goes on
        // alone from where it stands, through the lower one's samples too.
        for (int32_t v = 0; v < V; ++v) {
            _mm512_storeu_pd(walk.atSample + 8 * v, upper[v]);
        }
        walk.survivor = pathStates[last - 8 * g - 1 - first];
        walkInRegisters<V>(source, first, last - 8 * g, decided, scale, walk, soft);
        return;
    }
    // The walks the upper one left at sample split - 1, carried on over
    // the lower one's samples, group by group, while they are not all on
    // the survivor path's state.
    int32_t k = split - 1;
    double onPath = __builtin_inf();
    bool joined = false;
    while (k >= bottom) {
        __m512d smallest[8];
#pragma GCC unroll 8
        for (int32_t j = 0; j < 8; ++j) {
            smallest[j] = carryStep(upper, pointersAt(k - j), decided[k - j - 1]);
        }
        _mm512_storeu_pd(soft + (k - 8), minimumLanes(smallestOfEach(smallest), _mm512_loadu_pd(soft + (k - 8))));
        k -= 8;
        // The survivor path's state at sample k.
        const int32_t survivor = pathStates[k - first];
        uint32_t held = 0;
        for (int32_t v = 0; v < V; ++v) {
            held |= static_cast<uint32_t>(_mm512_cmp_pd_mask(upper[v], none, _CMP_NEQ_UQ)) << (8 * v);
        }
        if ((held & ~(1u << survivor)) == 0) {
            alignas(64) double lanes[states];
            for (int32_t v = 0; v < V; ++v) {
                _mm512_store_pd(lanes + 8 * v, upper[v]);
            }
            onPath = lanes[survivor];
            joined = true;
            break;
        }
    }
    if (joined && onPath != __builtin_inf()) {
        // Samples k - 1 down to bottom - 1 (whole groups of eight): the
        // value on the survivor path lowers the reliability where the
        // path's bit (bit 0 of its state) is not the decided one.
        const __m256i one = _mm256_set1_epi32(1);
        const __m512d value = _mm512_set1_pd(onPath);
        for (int32_t j = bottom - 1; j < k; j += 8) {
            const __m256i bit = _mm256_and_si256(
                _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(pathStates + (j - first)))),
                one);
            const __mmask8 other = _mm256_cmpneq_epi32_mask(
                bit, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(decided + j)));
            if (other != 0) {
                const __m512d was = _mm512_loadu_pd(soft + j);
                _mm512_storeu_pd(soft + j, _mm512_mask_min_pd(was, other, value, was));
            }
        }
    }
    // The walk state at sample bottom - 1: the lower walk's joined with
    // what the upper one brings there.
    const int32_t survivor = pathStates[bottom - 1 - first];
    for (int32_t v = 0; v < V; ++v) {
        __m512d brought = upper[v];
        if (joined) {
            const auto lane = static_cast<__mmask8>((1u << survivor) >> (8 * v));
            brought = _mm512_mask_mov_pd(none, lane, _mm512_set1_pd(onPath));
        }
        _mm512_storeu_pd(walk.atSample + 8 * v, minimumLanes(lower[v], brought));
    }
    walk.survivor = survivor;
    walkInRegisters<V>(source, first, bottom, decided, scale, walk, soft);
}

} // namespace

namespace {

// The walk through memory, from 64 states on.
template <typename Source>
void walkThroughMemory(Source source, int32_t states, int32_t first, int32_t last, const int32_t *decided,
                       double scale, WalkState &walk, double *soft)
{
    const int32_t half = states / 2;
    const __m512d none = _mm512_set1_pd(__builtin_inf());
    const __m512i evenIndex = _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i oddIndex = _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1);
    const __m512i halves = _mm512_set_epi64(3, 2, 1, 0, 7, 6, 5, 4);
    const __m512i quarters = _mm512_set_epi64(5, 4, 7, 6, 1, 0, 3, 2);
    const __m512i neighbours = _mm512_set_epi64(6, 7, 4, 5, 2, 3, 0, 1);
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
    for (int32_t n = 0; n < states; n += 8) {
        const __m512d w = _mm512_loadu_pd(atSample + n);
        numbersOnly = numbersOnly && _mm512_cmp_pd_mask(w, w, _CMP_UNORD_Q) == 0;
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
        const __mmask8 pick = other == 1 ? 0xAA : 0x55;
        __m512d smallest = none;
        for (int32_t j = 0; j < half; j += 8) {
            const __m512d w0 = _mm512_loadu_pd(atSample + 2 * j);
            const __m512d w1 = _mm512_loadu_pd(atSample + 2 * j + 8);
            const __m512d a = _mm512_permutex2var_pd(w0, evenIndex, w1);
            const __m512d b = _mm512_permutex2var_pd(w0, oddIndex, w1);
            __mmask8 aUp, bUp;
            source.upMasks(j / 8, aUp, bUp);
            const __m512d low = minimumLanes(_mm512_mask_mov_pd(a, aUp, none), _mm512_mask_mov_pd(b, bUp, none));
            const __m512d high = minimumLanes(_mm512_mask_mov_pd(none, aUp, a), _mm512_mask_mov_pd(none, bUp, b));
            _mm512_storeu_pd(below + j, low);
            _mm512_storeu_pd(below + j + half, high);
            smallest = _mm512_mask_min_pd(smallest, pick, smallest, low);
            smallest = _mm512_mask_min_pd(smallest, pick, smallest, high);
        }
        const int32_t firstPredecessor = survivor >> 1;
        bool competes = false;
        if (joins) {
            // Joined as a whole vector, so that the next sample's loads of
            // it take it straight from the store.
            const int32_t competitor = m > 0 ? firstPredecessor : firstPredecessor + half;
            double *const chunk = below + (competitor & ~7);
            const auto lane = static_cast<__mmask8>(1u << (competitor & 7));
            const __m512d held = _mm512_loadu_pd(chunk);
            _mm512_storeu_pd(chunk, _mm512_mask_min_pd(held, lane, held, _mm512_set1_pd(value)));
            competes = (competitor & 1) == other;
        }
        survivor = m > 0 ? firstPredecessor + half : firstPredecessor;
        // The competitor's value, where it decides the bit the other way,
        // joins in lane 0 (a minimum in any order, as no value here lacks
        // a number).
        smallest = _mm512_mask_min_pd(smallest, static_cast<__mmask8>(competes), smallest, _mm512_set1_pd(value));
        __m512d folded = minimumLanes(smallest, _mm512_permutex2var_pd(smallest, halves, smallest));
        folded = minimumLanes(folded, _mm512_permutex2var_pd(folded, quarters, folded));
        folded = minimumLanes(folded, _mm512_permutex2var_pd(folded, neighbours, folded));
        soft[k - 1] = reliabilityOfNumbers(folded);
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
        const __mmask8 pick = other == 1 ? 0xAA : 0x55;
        __m512d smallest = none;
        // The walks at 2j and 2j + 1 move to j (pointer not above 0) or to
        // j + half, joined in this order.
        for (int32_t j = 0; j < half; j += 8) {
            const __m512d w0 = _mm512_loadu_pd(atSample + 2 * j);
            const __m512d w1 = _mm512_loadu_pd(atSample + 2 * j + 8);
            const __m512d a = _mm512_permutex2var_pd(w0, evenIndex, w1);
            const __m512d b = _mm512_permutex2var_pd(w0, oddIndex, w1);
            __mmask8 aUp, bUp;
            source.upMasks(j / 8, aUp, bUp);
            const __m512d low = joinLanes(_mm512_mask_mov_pd(a, aUp, none), _mm512_mask_mov_pd(b, bUp, none));
            const __m512d high = joinLanes(_mm512_mask_mov_pd(none, aUp, a), _mm512_mask_mov_pd(none, bUp, b));
            _mm512_storeu_pd(below + j, low);
            _mm512_storeu_pd(below + j + half, high);
            // A value that is not a number wins its lane's joins, so that
            // it shows in the smallest values at the end.
            smallest = joinPicked(smallest, pick, low);
            smallest = joinPicked(smallest, pick, high);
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
        const __mmask8 notANumber = _mm512_cmp_pd_mask(smallest, smallest, _CMP_UNORD_Q);
        if (notANumber == 0 && !(competes && value != value)) {
            // The lanes joined pairwise: halves, quarters, neighbours.
            __m512d folded = joinLanes(smallest, _mm512_permutex2var_pd(smallest, halves, smallest));
            folded = joinLanes(folded, _mm512_permutex2var_pd(folded, quarters, folded));
            folded = joinLanes(folded, _mm512_permutex2var_pd(folded, neighbours, folded));
            joinScalar(reliability, _mm512_cvtsd_f64(folded));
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

// One sample k of the walk for 64 states while no walk value lacks a
// number, the walks of sample k in at (vector v: states 8v .. 8v + 7) and
// those of sample k-1 written there: each state's walk moves along its
// pointer (chunks: the sample's pointer bits; the joins of two numbers are
// their minimum, in any order, equal values having equal bits), the
// competitor's value (value in every lane) joins the lanes of lanes (one
// mask per vector), and smallest (out) receives in the lanes of pick (the
// walks that decide the bit of sample k-1 the other way) the smallest of
// their values over the eight vectors.
inline __attribute__((always_inline)) void walk64Step(const uint16_t *chunks, const __mmask8 *lanes, __m512d value,
                                                      __mmask8 pick, __m512d *at, __m512d &smallest)
{
    const __m512d none = _mm512_set1_pd(__builtin_inf());
    const __m512i evenIndex = _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i oddIndex = _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1);
    __m512d below[8];
#pragma GCC unroll 4
    for (int32_t c = 0; c < 4; ++c) {
        const __m512d a = _mm512_permutex2var_pd(at[2 * c], evenIndex, at[2 * c + 1]);
        const __m512d b = _mm512_permutex2var_pd(at[2 * c], oddIndex, at[2 * c + 1]);
        const auto *chunk = reinterpret_cast<const __mmask8 *>(chunks + c);
        const __mmask8 aUp = chunk[0];
        const __mmask8 bUp = chunk[1];
        // Low: a where its pointer is not up, joined by b where its is not;
        // high the other way round (none where neither moves there).
        const __m512d lowA = _mm512_mask_mov_pd(a, aUp, none);
        const __m512d highA = _mm512_mask_mov_pd(none, aUp, a);
        below[c] = _mm512_mask_min_pd(lowA, static_cast<__mmask8>(~bUp), lowA, b);
        below[c + 4] = _mm512_mask_min_pd(highA, bUp, highA, b);
    }
#pragma GCC unroll 8
    for (int32_t v = 0; v < 8; ++v) {
        below[v] = _mm512_mask_min_pd(below[v], lanes[v], below[v], value);
    }
    const __m512d q0 = minimumLanes(below[0], below[1]);
    const __m512d q1 = minimumLanes(below[2], below[3]);
    const __m512d q2 = minimumLanes(below[4], below[5]);
    const __m512d q3 = minimumLanes(below[6], below[7]);
    const __m512d h0 = minimumLanes(q0, q1);
    const __m512d h1 = minimumLanes(q2, q3);
    smallest = _mm512_mask_min_pd(none, pick, h0, h1);
#pragma GCC unroll 8
    for (int32_t v = 0; v < 8; ++v) {
        at[v] = below[v];
    }
}

// The lane masks of a competitor joining state n of a 64-state walk, one
// byte per vector of eight states (row n: bit n % 8 of byte n / 8), and
// row 64 for none.
struct CompetitorLanes {
    alignas(8) uint8_t row[65][8];
};

constexpr CompetitorLanes competitorLanes()
{
    CompetitorLanes lanes{};
    for (int32_t n = 0; n < 64; ++n) {
        lanes.row[n][n / 8] = static_cast<uint8_t>(1u << (n % 8));
    }
    return lanes;
}

constexpr CompetitorLanes COMPETITOR_LANES = competitorLanes();

// The walk for 64 states from the pointers: the walks in vector registers
// across the samples, eight samples at a time where their competitors'
// values are numbers and no walk value lacks one (their reliabilities
// folded together into one store), what the eight samples' competitors
// need formed for all of them at once; the rest of the segment through
// memory.
void walk64FromPointers(FromPointers source, int32_t first, int32_t last, const int32_t *decided, double scale,
                        WalkState &walk, double *soft)
{
    constexpr int32_t half = 32;
    __m512d at[8];
    __mmask8 unordered = 0;
#pragma GCC unroll 8
    for (int32_t v = 0; v < 8; ++v) {
        at[v] = _mm512_loadu_pd(walk.atSample + 8 * v);
        unordered = static_cast<__mmask8>(unordered | _mm512_cmp_pd_mask(at[v], at[v], _CMP_UNORD_Q));
    }
    int32_t survivor = walk.survivor;
    const int32_t stop = first > 1 ? first : 1;
    int32_t k = last - 1;
    const __m512d scales = _mm512_set1_pd(scale);
    const __m512d differenceInfinity = _mm512_set1_pd(DIFFERENCE_INFINITY);
    const __m512i magnitudeBits = _mm512_set1_epi64(static_cast<long long>(0x7FFFFFFFFFFFFFFFu));
    while (unordered == 0 && k - 7 >= stop) {
        // Lane i: sample k - 7 + i, the survivor's difference m there, the
        // competitor's value scale * |m|, whether it joins (|m| is not
        // DIFFERENCE_INFINITY), whether the survivor came from its second
        // predecessor (m > 0), whether the bit of the sample before is 0.
        const __m512d m = _mm512_loadu_pd(source.values + (k - 7 - first));
        const __m512d magnitude = _mm512_castsi512_pd(_mm512_and_epi64(_mm512_castpd_si512(m), magnitudeBits));
        const __mmask8 joins = _mm512_cmp_pd_mask(magnitude, differenceInfinity, _CMP_NEQ_UQ);
        const __m512d scaled = _mm512_mul_pd(scales, magnitude);
        if (_mm512_mask_cmp_pd_mask(joins, scaled, scaled, _CMP_UNORD_Q) != 0) {
            break;
        }
        const auto fromSecond = static_cast<uint32_t>(_mm512_cmp_pd_mask(m, _mm512_setzero_pd(), _CMP_GT_OQ));
        const auto joining = static_cast<uint32_t>(joins);
        const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(decided + (k - 8)));
        const auto zeroBits = static_cast<uint32_t>(_mm256_cmpeq_epi32_mask(bits, _mm256_setzero_si256()));
        alignas(64) double values[8];
        _mm512_store_pd(values, scaled);
        __m512d smallest[8];
#pragma GCC unroll 8
        for (int32_t j = 0; j < 8; ++j) {
            const uint32_t lane = static_cast<uint32_t>(7 - j);
            const int32_t firstPredecessor = survivor >> 1;
            const int32_t second = -static_cast<int32_t>((fromSecond >> lane) & 1u) & half;
            const int32_t competitor = firstPredecessor + (second ^ half);
            survivor = firstPredecessor + second;
            const int32_t row = ((joining >> lane) & 1u) != 0 ? competitor : 64;
            const auto pick = static_cast<__mmask8>(0x55u << ((zeroBits >> lane) & 1u));
            const uint16_t *chunks = source.pointers + static_cast<size_t>(k - j - first) * source.chunks;
            walk64Step(chunks, reinterpret_cast<const __mmask8 *>(COMPETITOR_LANES.row[row]),
                       _mm512_set1_pd(values[lane]), pick, at, smallest[j]);
        }
        const __m512d folded = minimumLanes(smallestOfEach(smallest), _mm512_set1_pd(INITIAL_RELIABILITY));
        _mm512_storeu_pd(soft + (k - 8), folded);
        k -= 8;
    }
#pragma GCC unroll 8
    for (int32_t v = 0; v < 8; ++v) {
        _mm512_storeu_pd(walk.atSample + 8 * v, at[v]);
    }
    walk.survivor = survivor;
    if (k >= stop) {
        walkThroughMemory(source, 64, first, k + 1, decided, scale, walk, soft);
    }
}

// The walk for the trellis's size.
template <typename Source>
void walkWith(Source source, int32_t states, int32_t first, int32_t last, const int32_t *decided, double scale,
              WalkState &walk, double *soft)
{
    if (states == 16) {
        walkInRegisters<2>(source, first, last, decided, scale, walk, soft);
    } else if (states == 32) {
        walkInRegisters<4>(source, first, last, decided, scale, walk, soft);
    } else {
        walkThroughMemory(source, states, first, last, decided, scale, walk, soft);
    }
}

} // namespace

bool walkSegmentAvx512(const double *differences, int32_t states, int32_t first, int32_t last,
                       const int32_t *decided, double scale, WalkState &walk, double *soft)
{
    // 8 states (two AVX2 vectors) by the AVX2 walk.
    if (states == 8) {
        return walkSegmentAvx2(differences, states, first, last, decided, scale, walk, soft);
    }
    if (states < 16) {
        return false;
    }
    walkWith(FromDifferences{differences, static_cast<size_t>(states), first, nullptr}, states, first, last, decided,
             scale, walk, soft);
    return true;
}

bool walkPointersAvx512(const uint16_t *pointers, const double *values, int32_t states, int32_t first, int32_t last,
                        const int32_t *decided, double scale, WalkState &walk, double *soft)
{
    if (states < 16) {
        return false;
    }
    const FromPointers source{pointers, values, pointerChunksPerSample(states), first, nullptr, 0.0};
    if (states == 64) {
        walk64FromPointers(source, first, last, decided, scale, walk, soft);
    } else {
        walkWith(source, states, first, last, decided, scale, walk, soft);
    }
    return true;
}

bool walkPathAvx512(const uint16_t *pointers, const double *values, const uint16_t *pathStates, int32_t states,
                    int32_t first, int32_t last, const int32_t *decided, double scale, WalkState &walk, double *soft)
{
    if (states == 16) {
        walkPathInRegisters<2>(pointers, values, pathStates, first, last, decided, scale, walk, soft);
        return true;
    }
    if (states == 32) {
        walkPathInRegisters<4>(pointers, values, pathStates, first, last, decided, scale, walk, soft);
        return true;
    }
    return false;
}

bool pathFromBitsAvx512(uint32_t before, uint32_t word, const double *slot, const uint16_t *pointers, int32_t states,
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
    // The masked forms spare GCC's warning on an undefined source.
    const __m512i bitsReversed = _mm512_set1_epi64(static_cast<long long>(reversed));
    const __m512i bitsInOrder = _mm512_set1_epi64(static_cast<long long>(bits));
    const __m512i stateMask = _mm512_set1_epi64(states - 1);
    const __m512i one = _mm512_set1_epi64(1);
    const __m512i lanes = _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0);
    __mmask8 disagree = 0;
#pragma GCC unroll 4
    for (int32_t q0 = 0; q0 < 32; q0 += 8) {
        const __m512i q = _mm512_add_epi64(lanes, _mm512_set1_epi64(q0));
        const __m512i state = _mm512_and_si512(
            _mm512_mask_srlv_epi64(bitsReversed, 0xFF, bitsReversed, _mm512_sub_epi64(_mm512_set1_epi64(31), q)),
            stateMask);
        // pointerPosition of each state, and its pointer bit.
        const __m512i position = _mm512_or_si512(
            _mm512_or_si512(_mm512_mask_andnot_epi64(state, 0xFF, _mm512_set1_epi64(15), state),
                            _mm512_mask_slli_epi64(state, 0xFF, _mm512_and_si512(state, one), 3)),
            _mm512_and_si512(_mm512_mask_srli_epi64(state, 0xFF, state, 1), _mm512_set1_epi64(7)));
        const __m512i index = _mm512_add_epi64(_mm512_mask_slli_epi64(q, 0xFF, q, static_cast<unsigned>(depth)),
                                               pointerOrder ? position : state);
        _mm512_storeu_pd(pathValues + q0, _mm512_mask_i64gather_pd(_mm512_setzero_pd(), 0xFF, index, slot, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pathStates + q0),
                         _mm512_mask_cvtepi64_epi16(_mm_setzero_si128(), 0xFF, state));
        __m512i sample;
        if (states == 16) {
            sample = _mm512_maskz_cvtepu16_epi64(0xFF,
                                                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(pointers + q0)));
        } else if (states == 32) {
            sample = _mm512_maskz_cvtepu32_epi64(
                0xFF, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pointers + 2 * q0)));
        } else {
            sample = _mm512_loadu_si512(pointers + 4 * q0);
        }
        const __m512i pointer = _mm512_and_si512(_mm512_mask_srlv_epi64(sample, 0xFF, sample, position), one);
        // The bit of sample q - depth: bit 32 + q - depth.
        const __m512i named = _mm512_and_si512(
            _mm512_mask_srlv_epi64(bitsInOrder, 0xFF, bitsInOrder, _mm512_add_epi64(q, _mm512_set1_epi64(32 - depth))),
            one);
        disagree = static_cast<__mmask8>(disagree | _mm512_cmpneq_epi64_mask(pointer, named));
    }
    return disagree == 0;
}

} // namespace qarsim

#endif
