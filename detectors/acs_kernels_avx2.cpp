// The AVX2 add-compare-select kernel: four predecessors per instruction.
// This file alone is compiled with -mavx2 (never -mfma): it holds nothing
// but the kernel and helpers of internal linkage, so that no AVX2 code can
// stand in for a generic inline function elsewhere.
#include "detectors/acs_kernels.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

namespace qarsim {

namespace {

struct Candidates {
    __m256d metric;    // the survivor's metric per lane
    __m256i registers; // the survivor's register per lane, newest bit set
    __m256d reached;   // all ones where the state is reached
    __m256d recorded;  // the recorded difference (0.0 where unreached)
    __m256d d1;        // branch metric of the first predecessor
    __m256d d2;        // branch metric of the second predecessor
};

template <bool RECORD>
inline __attribute__((always_inline)) Candidates decide(__m256d m1, __m256d m2, __m256i r1, __m256i r2,
                                                        const double *refRe, const double *refIm, int32_t p,
                                                        int32_t p2, __m256d rRe, __m256d rIm, __m256i orMask)
{
    const __m256d infinity = _mm256_set1_pd(METRIC_INFINITY);
    const __m256d zero = _mm256_setzero_pd();
    Candidates out;
    const __m256d dRe1 = _mm256_sub_pd(_mm256_loadu_pd(refRe + p), rRe);
    const __m256d dIm1 = _mm256_sub_pd(_mm256_loadu_pd(refIm + p), rIm);
    out.d1 = _mm256_add_pd(_mm256_mul_pd(dRe1, dRe1), _mm256_mul_pd(dIm1, dIm1));
    const __m256d dRe2 = _mm256_sub_pd(_mm256_loadu_pd(refRe + p2), rRe);
    const __m256d dIm2 = _mm256_sub_pd(_mm256_loadu_pd(refIm + p2), rIm);
    out.d2 = _mm256_add_pd(_mm256_mul_pd(dRe2, dRe2), _mm256_mul_pd(dIm2, dIm2));
    const __m256d c1 = _mm256_add_pd(m1, out.d1);
    const __m256d c2 = _mm256_add_pd(m2, out.d2);
    const __m256d difference = _mm256_sub_pd(c1, c2);
    const __m256d fromSecond = _mm256_cmp_pd(difference, zero, _CMP_GT_OQ);
    out.metric = _mm256_blendv_pd(c1, c2, fromSecond);
    out.registers = _mm256_or_si256(
        _mm256_castpd_si256(_mm256_blendv_pd(_mm256_castsi256_pd(r1), _mm256_castsi256_pd(r2), fromSecond)), orMask);
    out.reached = _mm256_or_pd(_mm256_cmp_pd(c1, infinity, _CMP_LT_OQ), _mm256_cmp_pd(c2, infinity, _CMP_LT_OQ));
    if (RECORD) {
        const __m256d positive = _mm256_and_pd(fromSecond, _mm256_cmp_pd(c1, infinity, _CMP_EQ_OQ));
        const __m256d negative = _mm256_and_pd(_mm256_cmp_pd(difference, zero, _CMP_LE_OQ),
                                               _mm256_cmp_pd(c2, infinity, _CMP_EQ_OQ));
        __m256d recorded = _mm256_blendv_pd(difference, _mm256_set1_pd(DIFFERENCE_INFINITY), positive);
        recorded = _mm256_blendv_pd(recorded, _mm256_set1_pd(-DIFFERENCE_INFINITY), negative);
        out.recorded = _mm256_and_pd(recorded, out.reached);
    } else {
        out.recorded = zero;
    }
    return out;
}

// (e0 e1 e2 e3), (o0 o1 o2 o3) -> (e0 o0 e1 o1), (e2 o2 e3 o3): the states
// 2p, 2p + 1, ... in order.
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

template <bool DIFFERENCES, bool BRANCH, bool REGISTERS>
int32_t runSamples(const AcsRun &run, bool &reachedAll)
{
    const int32_t states = run.states;
    const int32_t half = states / 2;
    int32_t cur = run.current;
    const double *refs = run.references;
    uint32_t newestMask = run.newestMask;
    for (int32_t s = 0; s < run.count; ++s) {
        const double *metric = run.metric[cur];
        const PathRegister *registers = run.registers[cur];
        double *newMetric = run.metric[cur ^ 1];
        PathRegister *newRegisters = run.registers[cur ^ 1];
        double *differences = nullptr;
        if (DIFFERENCES) {
            differences = run.differences + static_cast<size_t>(s) * static_cast<size_t>(states);
        }
        double *branch = nullptr;
        if (BRANCH) {
            branch = run.branch + static_cast<size_t>(s) * 2 * static_cast<size_t>(states);
        }
        const __m256d rRe = _mm256_set1_pd(run.receivedRe[s]);
        const __m256d rIm = _mm256_set1_pd(run.receivedIm[s]);
        const __m256i noBit = _mm256_setzero_si256();
        const __m256i newestBit = _mm256_set1_epi64x(static_cast<long long>(static_cast<uint64_t>(newestMask) << 32));
        const double *re0 = refs;
        const double *im0 = refs + states;
        const double *re1 = refs + 2 * static_cast<size_t>(states);
        const double *im1 = refs + 3 * static_cast<size_t>(states);
        int all = 0xF;
        for (int32_t p = 0; p < half; p += 4) {
            const int32_t p2 = p + half;
            const __m256d m1 = _mm256_loadu_pd(metric + p);
            const __m256d m2 = _mm256_loadu_pd(metric + p2);
            // Without registers (a replay that wants the differences only)
            // nothing of them is read or written.
            const __m256i r1 = REGISTERS ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(registers + p))
                                         : _mm256_setzero_si256();
            const __m256i r2 = REGISTERS ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(registers + p2))
                                         : _mm256_setzero_si256();
            const Candidates even = decide<DIFFERENCES>(m1, m2, r1, r2, re0, im0, p, p2, rRe, rIm, noBit);
            const Candidates odd = decide<DIFFERENCES>(m1, m2, r1, r2, re1, im1, p, p2, rRe, rIm, newestBit);
            if (BRANCH) {
                _mm256_storeu_pd(branch + p, even.d1);
                _mm256_storeu_pd(branch + p2, even.d2);
                _mm256_storeu_pd(branch + states + p, odd.d1);
                _mm256_storeu_pd(branch + states + p2, odd.d2);
            }
            const int reachedEven = _mm256_movemask_pd(even.reached);
            const int reachedOdd = _mm256_movemask_pd(odd.reached);
            __m256d metricLow, metricHigh;
            interleave(even.metric, odd.metric, metricLow, metricHigh);
            __m256i registerLow, registerHigh;
            interleave(even.registers, odd.registers, registerLow, registerHigh);
            double *toMetric = newMetric + 2 * p;
            __m256i *toRegisters = REGISTERS ? reinterpret_cast<__m256i *>(newRegisters + 2 * p) : nullptr;
            if ((reachedEven & reachedOdd) == 0xF) {
                _mm256_storeu_pd(toMetric, metricLow);
                _mm256_storeu_pd(toMetric + 4, metricHigh);
                if (REGISTERS) {
                    _mm256_storeu_si256(toRegisters, registerLow);
                    _mm256_storeu_si256(toRegisters + 1, registerHigh);
                }
            } else {
                // An unreached state keeps what the receiving side held.
                all = 0;
                __m256d reachedLow, reachedHigh;
                interleave(even.reached, odd.reached, reachedLow, reachedHigh);
                _mm256_storeu_pd(toMetric, _mm256_blendv_pd(_mm256_loadu_pd(toMetric), metricLow, reachedLow));
                _mm256_storeu_pd(toMetric + 4,
                                 _mm256_blendv_pd(_mm256_loadu_pd(toMetric + 4), metricHigh, reachedHigh));
                if (REGISTERS) {
                    const __m256d oldLow = _mm256_castsi256_pd(_mm256_loadu_si256(toRegisters));
                    const __m256d oldHigh = _mm256_castsi256_pd(_mm256_loadu_si256(toRegisters + 1));
                    _mm256_storeu_si256(toRegisters, _mm256_castpd_si256(_mm256_blendv_pd(
                                                         oldLow, _mm256_castsi256_pd(registerLow), reachedLow)));
                    _mm256_storeu_si256(toRegisters + 1,
                                        _mm256_castpd_si256(_mm256_blendv_pd(
                                            oldHigh, _mm256_castsi256_pd(registerHigh), reachedHigh)));
                }
            }
            if (DIFFERENCES) {
                __m256d low, high;
                interleave(even.recorded, odd.recorded, low, high);
                _mm256_storeu_pd(differences + 2 * p, low);
                _mm256_storeu_pd(differences + 2 * p + 4, high);
            }
        }
        cur ^= 1;
        refs += run.referenceStride;
        newestMask <<= 1;
        if (all != 0xF) {
            reachedAll = false;
            return s + 1;
        }
    }
    reachedAll = true;
    return run.count;
}

} // namespace

int32_t acsRunAvx2(const AcsRun &run, bool &reachedAll)
{
    if (run.states < 8) {
        return acsRunGeneric(run, reachedAll);
    }
    const bool registers = run.registers[0] != nullptr;
    if (run.differences != nullptr) {
        if (run.branch != nullptr) {
            return registers ? runSamples<true, true, true>(run, reachedAll)
                             : runSamples<true, true, false>(run, reachedAll);
        }
        return registers ? runSamples<true, false, true>(run, reachedAll)
                         : runSamples<true, false, false>(run, reachedAll);
    }
    if (run.branch != nullptr) {
        return registers ? runSamples<false, true, true>(run, reachedAll)
                         : runSamples<false, true, false>(run, reachedAll);
    }
    return registers ? runSamples<false, false, true>(run, reachedAll)
                     : runSamples<false, false, false>(run, reachedAll);
}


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

} // namespace

bool walkSegmentAvx2(const double *differences, int32_t states, int32_t first, int32_t last, const int32_t *decided,
                     double scale, WalkState &walk, double *soft)
{
    if (states < 8) {
        return false;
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

bool formReferencesAvx2(const double *tapRe, const double *tapIm, int32_t taps, int32_t count,
                        const double *alphabet, int32_t states, double *block)
{
    if (states < 4) {
        return false;
    }
    const double a0 = alphabet[0];
    const double a1 = alphabet[1];
    const size_t perSample = 4 * static_cast<size_t>(states);
    for (int32_t q = 0; q < count; ++q) {
        double *re0 = block + static_cast<size_t>(q) * perSample;
        double *im0 = re0 + states;
        double *re1 = re0 + 2 * static_cast<size_t>(states);
        double *im1 = re0 + 3 * static_cast<size_t>(states);
        // The prefix tree of the older-tap sums, built in re0 / im0: each
        // sum 0.0 + a[bit 0] * tap 1 + a[bit 1] * tap 2 + ... in this order.
        // The first 2 levels lane by lane in one vector: lane j takes
        // the term of bit k-1 of j at level k, after the same sums as in
        // the tree.
        __m256d sumsRe = _mm256_setzero_pd();
        __m256d sumsIm = _mm256_setzero_pd();
        for (int32_t k = 1; k <= 2; ++k) {
            const double tRe = tapRe[static_cast<size_t>(k) * static_cast<size_t>(count) + static_cast<size_t>(q)];
            const double tIm = tapIm[static_cast<size_t>(k) * static_cast<size_t>(count) + static_cast<size_t>(q)];
            const __m256d re0Term = _mm256_set1_pd(a0 * tRe);
            const __m256d re1Term = _mm256_set1_pd(a1 * tRe);
            const __m256d im0Term = _mm256_set1_pd(a0 * tIm);
            const __m256d im1Term = _mm256_set1_pd(a1 * tIm);
            sumsRe = _mm256_add_pd(sumsRe, k == 1 ? _mm256_blend_pd(re0Term, re1Term, 0xA)
                                                  : _mm256_blend_pd(re0Term, re1Term, 0xC));
            sumsIm = _mm256_add_pd(sumsIm, k == 1 ? _mm256_blend_pd(im0Term, im1Term, 0xA)
                                                  : _mm256_blend_pd(im0Term, im1Term, 0xC));
        }
        _mm256_storeu_pd(re0, sumsRe);
        _mm256_storeu_pd(im0, sumsIm);
        int32_t width = 4;
        for (int32_t k = 3; k < taps; ++k) {
            const double tRe = tapRe[static_cast<size_t>(k) * static_cast<size_t>(count) + static_cast<size_t>(q)];
            const double tIm = tapIm[static_cast<size_t>(k) * static_cast<size_t>(count) + static_cast<size_t>(q)];
            const __m256d vRe0 = _mm256_set1_pd(a0 * tRe);
            const __m256d vRe1 = _mm256_set1_pd(a1 * tRe);
            const __m256d vIm0 = _mm256_set1_pd(a0 * tIm);
            const __m256d vIm1 = _mm256_set1_pd(a1 * tIm);
            for (int32_t j = 0; j < width; j += 4) {
                const __m256d sumRe = _mm256_loadu_pd(re0 + j);
                const __m256d sumIm = _mm256_loadu_pd(im0 + j);
                _mm256_storeu_pd(re0 + j + width, _mm256_add_pd(sumRe, vRe1));
                _mm256_storeu_pd(im0 + j + width, _mm256_add_pd(sumIm, vIm1));
                _mm256_storeu_pd(re0 + j, _mm256_add_pd(sumRe, vRe0));
                _mm256_storeu_pd(im0 + j, _mm256_add_pd(sumIm, vIm0));
            }
            width *= 2;
        }
        // The newest tap's term is added after the older taps' sum.
        const __m256d newestRe0 = _mm256_set1_pd(a0 * tapRe[q]);
        const __m256d newestIm0 = _mm256_set1_pd(a0 * tapIm[q]);
        const __m256d newestRe1 = _mm256_set1_pd(a1 * tapRe[q]);
        const __m256d newestIm1 = _mm256_set1_pd(a1 * tapIm[q]);
        for (int32_t j = 0; j < states; j += 4) {
            const __m256d sumRe = _mm256_loadu_pd(re0 + j);
            const __m256d sumIm = _mm256_loadu_pd(im0 + j);
            _mm256_storeu_pd(re1 + j, _mm256_add_pd(newestRe1, sumRe));
            _mm256_storeu_pd(im1 + j, _mm256_add_pd(newestIm1, sumIm));
            _mm256_storeu_pd(re0 + j, _mm256_add_pd(newestRe0, sumRe));
            _mm256_storeu_pd(im0 + j, _mm256_add_pd(newestIm0, sumIm));
        }
    }
    return true;
}

} // namespace qarsim

#endif
