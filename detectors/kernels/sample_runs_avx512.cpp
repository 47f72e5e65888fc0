// The AVX-512 per-sample add-compare-select runs (acsRunAvx512): eight
// predecessors per instruction, decisions in mask registers; the runs in
// memory for any trellis of 16 states and more, the runs with the metrics and
// registers in vector registers for 16 and 32 states, and the choice among
// them and the 64-state runs (runs64_avx512.cpp); fewer states go to the AVX2
// run. This file alone is compiled with -mavx512f -mavx512dq -mavx512bw
// -mavx512vl (never -mfma): it holds nothing but the kernel and helpers of
// internal linkage, so that no AVX-512 code can stand in for a generic inline
// function elsewhere.
#include "detectors/kernels/acs_kernels.h"
#include "detectors/kernels/acs_steps_avx512.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

namespace qarsim {

namespace {

struct Candidates {
    __m512d metric;    // the survivor's metric per lane
    __m512i registers; // the survivor's register per lane, newest bit set
    __mmask8 reached;  // set where the state is reached
    __m512d recorded;  // the recorded difference (0.0 where unreached)
    __m512d d1;        // branch metric of the first predecessor
    __m512d d2;        // branch metric of the second predecessor
};

template <bool RECORD>
inline __attribute__((always_inline)) Candidates decide(__m512d m1, __m512d m2, __m512i r1, __m512i r2,
                                                        const double *refRe, const double *refIm, int32_t p,
                                                        int32_t p2, __m512d rRe, __m512d rIm, __m512i orMask)
{
    const __m512d infinity = _mm512_set1_pd(METRIC_INFINITY);
    const __m512d zero = _mm512_setzero_pd();
    Candidates out;
    const __m512d dRe1 = _mm512_sub_pd(_mm512_loadu_pd(refRe + p), rRe);
    const __m512d dIm1 = _mm512_sub_pd(_mm512_loadu_pd(refIm + p), rIm);
    out.d1 = _mm512_add_pd(_mm512_mul_pd(dRe1, dRe1), _mm512_mul_pd(dIm1, dIm1));
    const __m512d dRe2 = _mm512_sub_pd(_mm512_loadu_pd(refRe + p2), rRe);
    const __m512d dIm2 = _mm512_sub_pd(_mm512_loadu_pd(refIm + p2), rIm);
    out.d2 = _mm512_add_pd(_mm512_mul_pd(dRe2, dRe2), _mm512_mul_pd(dIm2, dIm2));
    const __m512d c1 = _mm512_add_pd(m1, out.d1);
    const __m512d c2 = _mm512_add_pd(m2, out.d2);
    const __m512d difference = _mm512_sub_pd(c1, c2);
    const __mmask8 fromSecond = _mm512_cmp_pd_mask(difference, zero, _CMP_GT_OQ);
    out.metric = _mm512_mask_blend_pd(fromSecond, c1, c2);
    out.registers = _mm512_or_si512(_mm512_mask_blend_epi64(fromSecond, r1, r2), orMask);
    const __mmask8 firstBelow = _mm512_cmp_pd_mask(c1, infinity, _CMP_LT_OQ);
    const __mmask8 secondBelow = _mm512_cmp_pd_mask(c2, infinity, _CMP_LT_OQ);
    out.reached = static_cast<__mmask8>(firstBelow | secondBelow);
    if (RECORD && static_cast<__mmask8>(firstBelow & secondBelow) == 0xFF) {
        // Both candidates below METRIC_INFINITY in every lane: every state
        // is reached and no difference is replaced.
        out.recorded = difference;
    } else if (RECORD) {
        const __mmask8 positive = static_cast<__mmask8>(fromSecond & _mm512_cmp_pd_mask(c1, infinity, _CMP_EQ_OQ));
        const __mmask8 negative = static_cast<__mmask8>(_mm512_cmp_pd_mask(difference, zero, _CMP_LE_OQ) &
                                                        _mm512_cmp_pd_mask(c2, infinity, _CMP_EQ_OQ));
        __m512d recorded = _mm512_mask_mov_pd(difference, positive, _mm512_set1_pd(DIFFERENCE_INFINITY));
        recorded = _mm512_mask_mov_pd(recorded, negative, _mm512_set1_pd(-DIFFERENCE_INFINITY));
        out.recorded = _mm512_maskz_mov_pd(out.reached, recorded);
    } else {
        out.recorded = zero;
    }
    return out;
}

// The masks of the states 2p, 2p + 1, ... of the low and the high half of
// an interleaved pair, from the masks of the even and the odd states.
inline void interleaveMasks(__mmask8 even, __mmask8 odd, __mmask8 &low, __mmask8 &high)
{
    unsigned lowBits = 0;
    unsigned highBits = 0;
    for (unsigned l = 0; l < 4; ++l) {
        lowBits |= ((static_cast<unsigned>(even) >> l) & 1u) << (2 * l);
        lowBits |= ((static_cast<unsigned>(odd) >> l) & 1u) << (2 * l + 1);
        highBits |= ((static_cast<unsigned>(even) >> (l + 4)) & 1u) << (2 * l);
        highBits |= ((static_cast<unsigned>(odd) >> (l + 4)) & 1u) << (2 * l + 1);
    }
    low = static_cast<__mmask8>(lowBits);
    high = static_cast<__mmask8>(highBits);
}

template <bool DIFFERENCES, bool BRANCH, bool REGISTERS>
int32_t runSamples(const AcsRun &run, bool &reachedAll)
{
    const int32_t states = run.states;
    const int32_t half = states / 2;
    int32_t cur = run.current;
    const double *refs = run.references;
    uint32_t newestMask = run.newestMask;
    // (e0 .. e7), (o0 .. o7) -> (e0 o0 e1 o1 e2 o2 e3 o3), (e4 o4 .. e7 o7).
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
        const __m512d rRe = _mm512_set1_pd(run.receivedRe[s]);
        const __m512d rIm = _mm512_set1_pd(run.receivedIm[s]);
        const __m512i noBit = _mm512_setzero_si512();
        const __m512i newestBit = _mm512_set1_epi64(static_cast<long long>(static_cast<uint64_t>(newestMask) << 32));
        const double *re0 = refs;
        const double *im0 = refs + states;
        const double *re1 = refs + 2 * static_cast<size_t>(states);
        const double *im1 = refs + 3 * static_cast<size_t>(states);
        bool all = true;
        for (int32_t p = 0; p < half; p += 8) {
            const int32_t p2 = p + half;
            const __m512d m1 = _mm512_loadu_pd(metric + p);
            const __m512d m2 = _mm512_loadu_pd(metric + p2);
            // Without registers (a replay that wants the differences only)
            // nothing of them is read or written.
            const __m512i r1 = REGISTERS ? _mm512_loadu_si512(registers + p) : _mm512_setzero_si512();
            const __m512i r2 = REGISTERS ? _mm512_loadu_si512(registers + p2) : _mm512_setzero_si512();
            const Candidates even = decide<DIFFERENCES>(m1, m2, r1, r2, re0, im0, p, p2, rRe, rIm, noBit);
            const Candidates odd = decide<DIFFERENCES>(m1, m2, r1, r2, re1, im1, p, p2, rRe, rIm, newestBit);
            if (BRANCH) {
                _mm512_storeu_pd(branch + p, even.d1);
                _mm512_storeu_pd(branch + p2, even.d2);
                _mm512_storeu_pd(branch + states + p, odd.d1);
                _mm512_storeu_pd(branch + states + p2, odd.d2);
            }
            const __m512d metricLow = interleaveLow(even.metric, odd.metric);
            const __m512d metricHigh = interleaveHigh(even.metric, odd.metric);
            const __m512i registerLow = interleaveLow(even.registers, odd.registers);
            const __m512i registerHigh = interleaveHigh(even.registers, odd.registers);
            double *toMetric = newMetric + 2 * p;
            PathRegister *toRegisters = REGISTERS ? newRegisters + 2 * p : nullptr;
            if ((even.reached & odd.reached) == 0xFF) {
                _mm512_storeu_pd(toMetric, metricLow);
                _mm512_storeu_pd(toMetric + 8, metricHigh);
                if (REGISTERS) {
                    _mm512_storeu_si512(toRegisters, registerLow);
                    _mm512_storeu_si512(toRegisters + 8, registerHigh);
                }
            } else {
                // An unreached state keeps what the receiving side held.
                all = false;
                __mmask8 low, high;
                interleaveMasks(even.reached, odd.reached, low, high);
                _mm512_mask_storeu_pd(toMetric, low, metricLow);
                _mm512_mask_storeu_pd(toMetric + 8, high, metricHigh);
                if (REGISTERS) {
                    _mm512_mask_storeu_epi64(toRegisters, low, registerLow);
                    _mm512_mask_storeu_epi64(toRegisters + 8, high, registerHigh);
                }
            }
            if (DIFFERENCES) {
                const __m512d low = interleaveLow(even.recorded, odd.recorded);
                const __m512d high = interleaveHigh(even.recorded, odd.recorded);
                _mm512_storeu_pd(differences + 2 * p, low);
                _mm512_storeu_pd(differences + 2 * p + 8, high);
            }
        }
        cur ^= 1;
        refs += run.referenceStride;
        newestMask <<= 1;
        if (!all) {
            reachedAll = false;
            return s + 1;
        }
    }
    reachedAll = true;
    return run.count;
}

// The hard-decision pass (registers kept, nothing recorded) for 64 states
// and more, the sides in memory: runSamples<false, false, true> with the
// survivor's metric taken as min(c2, c1), the same value as the selection
// by c1 - c2 > 0 (see runHard64InRegisters), and the reached states
// worked out lane by lane only where a new metric is not below
// METRIC_INFINITY (where it is, its state is reached).
int32_t runHardSamples(const AcsRun &run, bool &reachedAll)
{
    const int32_t states = run.states;
    const int32_t half = states / 2;
    int32_t cur = run.current;
    const double *refs = run.references;
    uint32_t newestMask = run.newestMask;
    const __m512d infinity = _mm512_set1_pd(METRIC_INFINITY);
    for (int32_t s = 0; s < run.count; ++s) {
        const double *metric = run.metric[cur];
        const PathRegister *registers = run.registers[cur];
        double *newMetric = run.metric[cur ^ 1];
        PathRegister *newRegisters = run.registers[cur ^ 1];
        const __m512d rRe = _mm512_set1_pd(run.receivedRe[s]);
        const __m512d rIm = _mm512_set1_pd(run.receivedIm[s]);
        const __m512i newestBit = _mm512_set1_epi64(static_cast<long long>(static_cast<uint64_t>(newestMask) << 32));
        bool all = true;
        for (int32_t p = 0; p < half; p += 8) {
            const int32_t p2 = p + half;
            const __m512d m1 = _mm512_loadu_pd(metric + p);
            const __m512d m2 = _mm512_loadu_pd(metric + p2);
            const __m512i r1 = _mm512_loadu_si512(registers + p);
            const __m512i r2 = _mm512_loadu_si512(registers + p2);
            __m512d c1[2], c2[2], chosen[2];
            __m512i survivor[2];
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 2
#endif
            for (int32_t b = 0; b < 2; ++b) {
                const double *refRe = refs + static_cast<size_t>(2 * b) * static_cast<size_t>(states);
                const double *refIm = refRe + states;
                const __m512d dRe1 = _mm512_sub_pd(_mm512_loadu_pd(refRe + p), rRe);
                const __m512d dIm1 = _mm512_sub_pd(_mm512_loadu_pd(refIm + p), rIm);
                const __m512d d1 = _mm512_add_pd(_mm512_mul_pd(dRe1, dRe1), _mm512_mul_pd(dIm1, dIm1));
                const __m512d dRe2 = _mm512_sub_pd(_mm512_loadu_pd(refRe + p2), rRe);
                const __m512d dIm2 = _mm512_sub_pd(_mm512_loadu_pd(refIm + p2), rIm);
                const __m512d d2 = _mm512_add_pd(_mm512_mul_pd(dRe2, dRe2), _mm512_mul_pd(dIm2, dIm2));
                c1[b] = _mm512_add_pd(m1, d1);
                c2[b] = _mm512_add_pd(m2, d2);
                const __mmask8 fromSecond = _mm512_cmp_pd_mask(c1[b], c2[b], _CMP_GT_OQ);
                chosen[b] = _mm512_mask_min_pd(c2[b], 0xFF, c2[b], c1[b]);
                const __m512i taken = _mm512_mask_blend_epi64(fromSecond, r1, r2);
                survivor[b] = b == 1 ? _mm512_or_si512(taken, newestBit) : taken;
            }
            const __m512d metricLow = interleaveLow(chosen[0], chosen[1]);
            const __m512d metricHigh = interleaveHigh(chosen[0], chosen[1]);
            const __m512i registerLow = interleaveLow(survivor[0], survivor[1]);
            const __m512i registerHigh = interleaveHigh(survivor[0], survivor[1]);
            double *toMetric = newMetric + 2 * p;
            PathRegister *toRegisters = newRegisters + 2 * p;
            const __mmask8 below = static_cast<__mmask8>(_mm512_cmp_pd_mask(chosen[0], infinity, _CMP_LT_OQ) &
                                                         _mm512_cmp_pd_mask(chosen[1], infinity, _CMP_LT_OQ));
            if (below == 0xFF) {
                _mm512_storeu_pd(toMetric, metricLow);
                _mm512_storeu_pd(toMetric + 8, metricHigh);
                _mm512_storeu_si512(toRegisters, registerLow);
                _mm512_storeu_si512(toRegisters + 8, registerHigh);
                continue;
            }
            __mmask8 reached[2];
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 2
#endif
            for (int32_t b = 0; b < 2; ++b) {
                reached[b] = static_cast<__mmask8>(_mm512_cmp_pd_mask(c1[b], infinity, _CMP_LT_OQ) |
                                                   _mm512_cmp_pd_mask(c2[b], infinity, _CMP_LT_OQ));
            }
            // An unreached state keeps what the receiving side held.
            __mmask8 low, high;
            interleaveMasks(reached[0], reached[1], low, high);
            all = all && (reached[0] & reached[1]) == 0xFF;
            _mm512_mask_storeu_pd(toMetric, low, metricLow);
            _mm512_mask_storeu_pd(toMetric + 8, high, metricHigh);
            _mm512_mask_storeu_epi64(toRegisters, low, registerLow);
            _mm512_mask_storeu_epi64(toRegisters + 8, high, registerHigh);
        }
        cur ^= 1;
        refs += run.referenceStride;
        newestMask <<= 1;
        if (!all) {
            reachedAll = false;
            return s + 1;
        }
    }
    reachedAll = true;
    return run.count;
}

// The pass for S = 16 C states with the metrics and survivor registers of
// both sides held in vector registers across the samples of the run, and
// written to the sides once at its end: vector v of a side holds the states
// 8v .. 8v + 7. The operations per state and the recordings are those of
// runSamples; an unreached state keeps what the receiving side held, here
// the values of two samples before.
template <int C, bool DIFFERENCES, bool BRANCH, bool REGISTERS>
int32_t runSamplesInRegisters(const AcsRun &run, bool &reachedAll)
{
    constexpr int32_t states = 16 * C;
    constexpr int32_t half = 8 * C;
    const int32_t start = run.current;
    __m512d metric[2 * C];
    __m512i registers[2 * C];
    __m512d olderMetric[2 * C];
    __m512i olderRegisters[2 * C];
    for (int32_t v = 0; v < 2 * C; ++v) {
        metric[v] = _mm512_loadu_pd(run.metric[start] + 8 * v);
        olderMetric[v] = _mm512_loadu_pd(run.metric[start ^ 1] + 8 * v);
        registers[v] = REGISTERS ? _mm512_loadu_si512(run.registers[start] + 8 * v) : _mm512_setzero_si512();
        olderRegisters[v] = REGISTERS ? _mm512_loadu_si512(run.registers[start ^ 1] + 8 * v) : _mm512_setzero_si512();
    }
    const double *refs = run.references;
    uint32_t newestMask = run.newestMask;
    const __m512i noBit = _mm512_setzero_si512();
    int32_t done = run.count;
    bool all = true;
    for (int32_t s = 0; s < run.count; ++s) {
        const __m512d rRe = _mm512_set1_pd(run.receivedRe[s]);
        const __m512d rIm = _mm512_set1_pd(run.receivedIm[s]);
        const __m512i newestBit = _mm512_set1_epi64(static_cast<long long>(static_cast<uint64_t>(newestMask) << 32));
        double *differences = nullptr;
        if (DIFFERENCES) {
            differences = run.differences + static_cast<size_t>(s) * static_cast<size_t>(states);
        }
        double *branch = nullptr;
        if (BRANCH) {
            branch = run.branch + static_cast<size_t>(s) * 2 * static_cast<size_t>(states);
        }
        __m512d nextMetric[2 * C];
        __m512i nextRegisters[2 * C];
        for (int32_t c = 0; c < C; ++c) {
            const int32_t p = 8 * c;
            const int32_t p2 = p + half;
            const __m512d m1 = metric[c];
            const __m512d m2 = metric[C + c];
            const __m512i r1 = registers[c];
            const __m512i r2 = registers[C + c];
            const Candidates even = decide<DIFFERENCES>(m1, m2, r1, r2, refs, refs + states, p, p2, rRe, rIm, noBit);
            const Candidates odd = decide<DIFFERENCES>(m1, m2, r1, r2, refs + 2 * states, refs + 3 * states, p, p2,
                                                       rRe, rIm, newestBit);
            if (BRANCH) {
                _mm512_storeu_pd(branch + p, even.d1);
                _mm512_storeu_pd(branch + p2, even.d2);
                _mm512_storeu_pd(branch + states + p, odd.d1);
                _mm512_storeu_pd(branch + states + p2, odd.d2);
            }
            if (DIFFERENCES) {
                _mm512_storeu_pd(differences + 2 * p, interleaveLow(even.recorded, odd.recorded));
                _mm512_storeu_pd(differences + 2 * p + 8,
                                 interleaveHigh(even.recorded, odd.recorded));
            }
            __m512d low = interleaveLow(even.metric, odd.metric);
            __m512d high = interleaveHigh(even.metric, odd.metric);
            __m512i registerLow = REGISTERS ? interleaveLow(even.registers, odd.registers)
                                            : _mm512_setzero_si512();
            __m512i registerHigh = REGISTERS ? interleaveHigh(even.registers, odd.registers)
                                             : _mm512_setzero_si512();
            if ((even.reached & odd.reached) != 0xFF) {
                all = false;
                __mmask8 lowMask, highMask;
                interleaveMasks(even.reached, odd.reached, lowMask, highMask);
                low = _mm512_mask_mov_pd(olderMetric[2 * c], lowMask, low);
                high = _mm512_mask_mov_pd(olderMetric[2 * c + 1], highMask, high);
                registerLow = _mm512_mask_mov_epi64(olderRegisters[2 * c], lowMask, registerLow);
                registerHigh = _mm512_mask_mov_epi64(olderRegisters[2 * c + 1], highMask, registerHigh);
            }
            nextMetric[2 * c] = low;
            nextMetric[2 * c + 1] = high;
            nextRegisters[2 * c] = registerLow;
            nextRegisters[2 * c + 1] = registerHigh;
        }
        for (int32_t v = 0; v < 2 * C; ++v) {
            olderMetric[v] = metric[v];
            olderRegisters[v] = registers[v];
            metric[v] = nextMetric[v];
            registers[v] = nextRegisters[v];
        }
        refs += run.referenceStride;
        newestMask <<= 1;
        if (!all) {
            done = s + 1;
            break;
        }
    }
    // The side in force after the run, and the other one as it would stand.
    const int32_t last = start ^ (done & 1);
    for (int32_t v = 0; v < 2 * C; ++v) {
        _mm512_storeu_pd(run.metric[last] + 8 * v, metric[v]);
        _mm512_storeu_pd(run.metric[last ^ 1] + 8 * v, olderMetric[v]);
        if (REGISTERS) {
            _mm512_storeu_si512(run.registers[last] + 8 * v, registers[v]);
            _mm512_storeu_si512(run.registers[last ^ 1] + 8 * v, olderRegisters[v]);
        }
    }
    reachedAll = all;
    return done;
}

// The hard-decision run of runSamplesInRegisters (registers kept, nothing
// recorded) with a shorter chain per sample, for runs at which every state
// stays reached. The survivor's metric, c2 when c1 - c2 > 0 and c1
// otherwise, is the vector minimum min(c2, c1) for every pair of doubles:
// it gives its second operand unless the first is strictly smaller, and
// c2 < c1 holds exactly when c1 - c2 > 0 (differences of unequal doubles
// are never 0 without flush-to-zero; a value that is not a number fails
// both). The survivor's register follows c1 > c2, the same test. Whether
// each state is reached is not asked per sample: every new metric's bits
// are folded into an unsigned maximum, which stays below the bits of
// METRIC_INFINITY exactly when every new metric is at least +0.0 and below
// METRIC_INFINITY, so that every state was reached at every sample. Returns
// false otherwise, with nothing written: the run is then taken again by
// runSamplesInRegisters, which applies the per-state rules.
template <int C>
bool runHardInRegisters(const AcsRun &run)
{
    HardSides<C> h;
    loadHardSides(run, h);
    const double *refs = run.references;
    // The newest bit of the current word (the upper half of a register),
    // doubled after every sample.
    __m512i newestBit = _mm512_set1_epi64(static_cast<long long>(static_cast<uint64_t>(run.newestMask) << 32));
    __m512i largest = _mm512_setzero_si512();
    for (int32_t s = 0; s + 1 < run.count; ++s) {
        hardSample<C, false>(h, refs, run.receivedRe[s], run.receivedIm[s], newestBit, largest);
        refs += run.referenceStride;
        newestBit = _mm512_add_epi64(newestBit, newestBit);
    }
    const int32_t last = run.count - 1;
    hardSample<C, true>(h, refs, run.receivedRe[last], run.receivedIm[last], newestBit, largest);
    if (!allBelowInfinity(largest)) {
        return false;
    }
    storeHardSides(run, run.current ^ (run.count & 1), h);
    return true;
}

// runSamplesInRegisters with the differences recorded (registers kept, no
// branch metrics) in the form of runHardInRegisters, for runs at which
// every candidate stays a number in [+0.0, METRIC_INFINITY). It stops at
// the first sample with a candidate that is not and returns false, with
// nothing written to the sides: runSamplesInRegisters then takes the run
// again and writes the differences of every sample up to that one at least
// (a new metric is one of the candidates, so that it stops no earlier).
// Where run.pointers is set (POINTERS), the pointer bits of every sample
// are written with its differences (those of the samples up to a stop are
// formed again from the differences after the other run). STRIDE: the
// run's reference stride is nonzero (a block per sample); without it the
// one block is copied where no store of the run can be taken to change it,
// so that its values stay in registers.
template <int C, bool STRIDE, bool POINTERS>
bool recordingRun(const AcsRun &run)
{
    constexpr size_t states = 16 * C;
    constexpr size_t perSample = 4 * states;
    HardSides<C> h;
    loadHardSides(run, h);
    // The run's fields held here: the stores of the differences might
    // otherwise be taken to change them.
    const double *refs = run.references;
    const size_t stride = run.referenceStride;
    const double *receivedRe = run.receivedRe;
    const double *receivedIm = run.receivedIm;
    double *differences = run.differences;
    uint16_t *pointers = run.pointers;
    const int32_t count = run.count;
    alignas(64) double invariant[STRIDE ? 1 : perSample];
    if (!STRIDE) {
        for (size_t j = 0; j < perSample; j += 8) {
            _mm512_store_pd(invariant + j, _mm512_loadu_pd(refs + j));
        }
        refs = invariant;
    }
    __m512i newestBit = _mm512_set1_epi64(static_cast<long long>(static_cast<uint64_t>(run.newestMask) << 32));
    __m512i largest = _mm512_setzero_si512();
    for (int32_t s = 0; s + 1 < count; ++s) {
        hardSample<C, false, true>(h, refs, receivedRe[s], receivedIm[s], newestBit, largest,
                                  differences + static_cast<size_t>(s) * states,
                                  POINTERS ? pointers + static_cast<size_t>(s) * C : nullptr);
        if (!allBelowInfinity(largest)) {
            return false;
        }
        if (STRIDE) {
            refs += stride;
        }
        newestBit = _mm512_add_epi64(newestBit, newestBit);
    }
    const int32_t last = count - 1;
    hardSample<C, true, true>(h, refs, receivedRe[last], receivedIm[last], newestBit, largest,
                             differences + static_cast<size_t>(last) * states,
                             POINTERS ? pointers + static_cast<size_t>(last) * C : nullptr);
    if (!allBelowInfinity(largest)) {
        return false;
    }
    storeHardSides(run, run.current ^ (count & 1), h);
    return true;
}

template <int C>
bool runRecordingInRegisters(const AcsRun &run)
{
    if (run.referenceStride != 0) {
        return run.pointers != nullptr ? recordingRun<C, true, true>(run) : recordingRun<C, true, false>(run);
    }
    return run.pointers != nullptr ? recordingRun<C, false, true>(run) : recordingRun<C, false, false>(run);
}

// The run with metrics in vector registers for C, the recordings and
// registers asked for.
template <int C>
int32_t runInRegisters(const AcsRun &run, bool &reachedAll, bool &pointersWritten)
{
    const bool registers = run.registers[0] != nullptr;
    if (registers && run.differences == nullptr && run.branch == nullptr && runHardInRegisters<C>(run)) {
        reachedAll = true;
        return run.count;
    }
    if (registers && run.differences != nullptr && run.branch == nullptr && runRecordingInRegisters<C>(run)) {
        reachedAll = true;
        pointersWritten = true;
        return run.count;
    }
    if (run.differences != nullptr) {
        if (run.branch != nullptr) {
            return registers ? runSamplesInRegisters<C, true, true, true>(run, reachedAll)
                             : runSamplesInRegisters<C, true, true, false>(run, reachedAll);
        }
        return registers ? runSamplesInRegisters<C, true, false, true>(run, reachedAll)
                         : runSamplesInRegisters<C, true, false, false>(run, reachedAll);
    }
    if (run.branch != nullptr) {
        return registers ? runSamplesInRegisters<C, false, true, true>(run, reachedAll)
                         : runSamplesInRegisters<C, false, true, false>(run, reachedAll);
    }
    return registers ? runSamplesInRegisters<C, false, false, true>(run, reachedAll)
                     : runSamplesInRegisters<C, false, false, false>(run, reachedAll);
}

// acsRunAvx512 but for the pointer bits, which pointersWritten (in: false)
// tells whether the run wrote, and the order of the differences, which
// orderWritten (in: false) tells whether the run wrote as run.pointerOrder
// asks.
int32_t runAvx512(const AcsRun &run, bool &reachedAll, bool &pointersWritten, bool &orderWritten)
{
    if (run.states < 16) {
        return acsRunAvx2(run, reachedAll);
    }
    if (run.states == 16) {
        return runInRegisters<1>(run, reachedAll, pointersWritten);
    }
    if (run.states == 32) {
        return runInRegisters<2>(run, reachedAll, pointersWritten);
    }
    const bool registers = run.registers[0] != nullptr;
    if (registers && run.branch == nullptr && run.states == 64) {
        return run64Avx512(run, reachedAll, pointersWritten, orderWritten);
    }
    if (registers && run.differences == nullptr && run.branch == nullptr) {
        return runHardSamples(run, reachedAll);
    }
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

} // namespace

int32_t recordSamplesAvx512(const AcsRun &run, bool &reachedAll)
{
    return runSamples<true, false, true>(run, reachedAll);
}

int32_t hardSamplesAvx512(const AcsRun &run, bool &reachedAll)
{
    return runHardSamples(run, reachedAll);
}

int32_t acsRunAvx512(const AcsRun &run, bool &reachedAll)
{
    bool pointersWritten = false;
    bool orderWritten = false;
    const int32_t done = runAvx512(run, reachedAll, pointersWritten, orderWritten);
    if (run.pointers != nullptr && !pointersWritten) {
        pointerBitsAvx512(run.differences, run.states, done, run.pointers);
    }
    if (run.pointers != nullptr && run.pointerOrder && !orderWritten) {
        toPointerOrder(run.differences, run.states, done);
    }
    return done;
}

} // namespace qarsim

#endif
