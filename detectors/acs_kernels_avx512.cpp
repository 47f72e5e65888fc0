// The AVX-512 add-compare-select kernel: eight predecessors per instruction,
// decisions in mask registers. This file alone is compiled with -mavx512f
// -mavx512dq -mavx512bw -mavx512vl (never -mfma): it holds nothing but the
// kernel and helpers of internal linkage, so that no AVX-512 code can stand
// in for a generic inline function elsewhere.
#include "detectors/acs_kernels.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

#include <cstring>
#include <type_traits>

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
    const __m512i lowIndex = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
    const __m512i highIndex = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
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
            const __m512d metricLow = _mm512_permutex2var_pd(even.metric, lowIndex, odd.metric);
            const __m512d metricHigh = _mm512_permutex2var_pd(even.metric, highIndex, odd.metric);
            const __m512i registerLow = _mm512_permutex2var_epi64(even.registers, lowIndex, odd.registers);
            const __m512i registerHigh = _mm512_permutex2var_epi64(even.registers, highIndex, odd.registers);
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
                const __m512d low = _mm512_permutex2var_pd(even.recorded, lowIndex, odd.recorded);
                const __m512d high = _mm512_permutex2var_pd(even.recorded, highIndex, odd.recorded);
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
    const __m512i lowIndex = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
    const __m512i highIndex = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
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
            const __m512d metricLow = _mm512_permutex2var_pd(chosen[0], lowIndex, chosen[1]);
            const __m512d metricHigh = _mm512_permutex2var_pd(chosen[0], highIndex, chosen[1]);
            const __m512i registerLow = _mm512_permutex2var_epi64(survivor[0], lowIndex, survivor[1]);
            const __m512i registerHigh = _mm512_permutex2var_epi64(survivor[0], highIndex, survivor[1]);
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
    const __m512i lowIndex = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
    const __m512i highIndex = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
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
                _mm512_storeu_pd(differences + 2 * p, _mm512_permutex2var_pd(even.recorded, lowIndex, odd.recorded));
                _mm512_storeu_pd(differences + 2 * p + 8,
                                 _mm512_permutex2var_pd(even.recorded, highIndex, odd.recorded));
            }
            __m512d low = _mm512_permutex2var_pd(even.metric, lowIndex, odd.metric);
            __m512d high = _mm512_permutex2var_pd(even.metric, highIndex, odd.metric);
            __m512i registerLow = REGISTERS ? _mm512_permutex2var_epi64(even.registers, lowIndex, odd.registers)
                                            : _mm512_setzero_si512();
            __m512i registerHigh = REGISTERS ? _mm512_permutex2var_epi64(even.registers, highIndex, odd.registers)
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

// The two candidates of the eight states 2p + b, ..., 2p + 14 + b of one
// newest bit b: c1 = m1 + |ref(p) - r|^2 from the first predecessors
// p .. p + 7, c2 = m2 + |ref(p2) - r|^2 from the second ones p2 .. p2 + 7
// (refRe / refIm: the reference outputs of bit b, read only; rRe / rIm: the
// received sample in every lane).
struct CandidatePair {
    __m512d c1;
    __m512d c2;
};

// The candidates of candidatePair from reference outputs in vector
// registers: ref1Re / ref1Im those of the first predecessors, ref2Re /
// ref2Im those of the second ones.
inline __attribute__((always_inline)) CandidatePair candidatesOf(__m512d m1, __m512d m2, __m512d ref1Re,
                                                                 __m512d ref1Im, __m512d ref2Re, __m512d ref2Im,
                                                                 __m512d rRe, __m512d rIm)
{
    const __m512d dRe1 = _mm512_sub_pd(ref1Re, rRe);
    const __m512d dIm1 = _mm512_sub_pd(ref1Im, rIm);
    const __m512d d1 = _mm512_add_pd(_mm512_mul_pd(dRe1, dRe1), _mm512_mul_pd(dIm1, dIm1));
    const __m512d dRe2 = _mm512_sub_pd(ref2Re, rRe);
    const __m512d dIm2 = _mm512_sub_pd(ref2Im, rIm);
    const __m512d d2 = _mm512_add_pd(_mm512_mul_pd(dRe2, dRe2), _mm512_mul_pd(dIm2, dIm2));
    const __m512d c1 = _mm512_add_pd(m1, d1);
    const __m512d c2 = _mm512_add_pd(m2, d2);
    return CandidatePair{c1, c2};
}

inline __attribute__((always_inline)) CandidatePair candidatePair(__m512d m1, __m512d m2, const double *refRe,
                                                                  const double *refIm, int32_t p, int32_t p2,
                                                                  __m512d rRe, __m512d rIm)
{
    return candidatesOf(m1, m2, _mm512_loadu_pd(refRe + p), _mm512_loadu_pd(refIm + p), _mm512_loadu_pd(refRe + p2),
                        _mm512_loadu_pd(refIm + p2), rRe, rIm);
}

// One decision step of the eight states 2p + b, ..., 2p + 14 + b of one
// newest bit b for the hard-decision runs: m1 / r1 the metrics and
// registers of the first predecessors p .. p + 7, m2 / r2 those of the
// second ones p2 .. p2 + 7; refRe / refIm the reference outputs of bit b
// (states doubles each, read only); rRe / rIm the received sample in every
// lane. Returns the survivors' metrics and registers (the newest bit not
// yet set) in the order of p; largest (in and out) takes the unsigned
// maximum of itself and the bits of those metrics.
struct HardStep {
    __m512d metric;
    __m512i registers;
};

// The survivors of hardStep from the two candidates of its states.
inline __attribute__((always_inline)) HardStep hardSelect(CandidatePair pair, __m512i r1, __m512i r2,
                                                          __m512i &largest)
{
    const __m512d c1 = pair.c1;
    const __m512d c2 = pair.c2;
    HardStep out;
    // min(c2, c1); the masked forms spare GCC's warning on an undefined
    // source.
    out.metric = _mm512_mask_min_pd(c1, 0xFF, c2, c1);
    const __mmask8 fromSecond = _mm512_cmp_pd_mask(c1, c2, _CMP_GT_OQ);
    out.registers = _mm512_mask_blend_epi64(fromSecond, r1, r2);
    largest = _mm512_mask_max_epu64(largest, 0xFF, largest, _mm512_castpd_si512(out.metric));
    return out;
}

inline __attribute__((always_inline)) HardStep hardStep(__m512d m1, __m512d m2, __m512i r1, __m512i r2,
                                                        const double *refRe, const double *refIm, int32_t p,
                                                        int32_t p2, __m512d rRe, __m512d rIm, __m512i &largest)
{
    return hardSelect(candidatePair(m1, m2, refRe, refIm, p, p2, rRe, rIm), r1, r2, largest);
}

// The metrics and registers of both sides of S = 16 C states, vector v
// holding the states 8v .. 8v + 7, for the hard-decision runs.
template <int C>
struct HardSides {
    __m512d metric[2 * C];         // the side in force
    __m512i registers[2 * C];
    __m512d olderMetric[2 * C];    // the other side
    __m512i olderRegisters[2 * C];
};

template <int C>
inline __attribute__((always_inline)) void loadHardSides(const AcsRun &run, HardSides<C> &h)
{
#pragma GCC unroll 4
    for (int32_t v = 0; v < 2 * C; ++v) {
        h.metric[v] = _mm512_loadu_pd(run.metric[run.current] + 8 * v);
        h.olderMetric[v] = _mm512_loadu_pd(run.metric[run.current ^ 1] + 8 * v);
        h.registers[v] = _mm512_loadu_si512(run.registers[run.current] + 8 * v);
        h.olderRegisters[v] = _mm512_loadu_si512(run.registers[run.current ^ 1] + 8 * v);
    }
}

// Writes the side in force to side `last` of run and the other side to the
// other one.
template <int C>
inline __attribute__((always_inline)) void storeHardSides(const AcsRun &run, int32_t last, const HardSides<C> &h)
{
#pragma GCC unroll 4
    for (int32_t v = 0; v < 2 * C; ++v) {
        _mm512_storeu_pd(run.metric[last] + 8 * v, h.metric[v]);
        _mm512_storeu_pd(run.metric[last ^ 1] + 8 * v, h.olderMetric[v]);
        _mm512_storeu_si512(run.registers[last] + 8 * v, h.registers[v]);
        _mm512_storeu_si512(run.registers[last ^ 1] + 8 * v, h.olderRegisters[v]);
    }
}

// hardStep with the recorded difference c1 - c2 of each of its states, for
// runs at which every candidate is a number in [+0.0, METRIC_INFINITY):
// largest (in and out) takes the unsigned maximum of itself and the bits of
// both candidates, which stays below the bits of METRIC_INFINITY exactly
// when they are. Where they are, every state is reached and decide records
// c1 - c2 too (no candidate is replaced); elsewhere the run is taken again
// by the per-state rules.
inline __attribute__((always_inline)) HardStep recordingStep(__m512d m1, __m512d m2, __m512i r1, __m512i r2,
                                                             const double *refRe, const double *refIm, int32_t p,
                                                             int32_t p2, __m512d rRe, __m512d rIm,
                                                             __m512i &largest, __m512d &recorded,
                                                             __mmask8 &pointers)
{
    const CandidatePair pair = candidatePair(m1, m2, refRe, refIm, p, p2, rRe, rIm);
    const __m512d c1 = pair.c1;
    const __m512d c2 = pair.c2;
    HardStep out;
    out.metric = _mm512_mask_min_pd(c1, 0xFF, c2, c1);
    const __mmask8 fromSecond = _mm512_cmp_pd_mask(c1, c2, _CMP_GT_OQ);
    out.registers = _mm512_mask_blend_epi64(fromSecond, r1, r2);
    const __m512i candidates =
        _mm512_mask_max_epu64(_mm512_castpd_si512(c1), 0xFF, _mm512_castpd_si512(c1), _mm512_castpd_si512(c2));
    largest = _mm512_mask_max_epu64(largest, 0xFF, largest, candidates);
    recorded = _mm512_sub_pd(c1, c2);
    // c1 - c2 > 0 exactly where c1 > c2 (both numbers below
    // METRIC_INFINITY wherever the run stands).
    pointers = fromSecond;
    return out;
}

// The block-start step of the registers in h: returns state 0's older
// word, which leaves, and makes every current word the older one (the upper
// half of a register moves to the lower).
template <int C>
inline __attribute__((always_inline)) uint32_t blockStartStep(HardSides<C> &h)
{
    const auto word = static_cast<uint32_t>(_mm512_cvtsi512_si32(h.registers[0]));
#pragma GCC unroll 4
    for (int32_t v = 0; v < 2 * C; ++v) {
        h.registers[v] = _mm512_mask_srli_epi64(h.registers[v], 0xFF, h.registers[v], 32);
    }
    return word;
}

// The survivors of states 16c .. 16c + 15 of a sample's new side, from
// those that came out of the even and the odd half (the odd ones with their
// newest bit set), interleaved into vectors 2c and 2c + 1 of nextMetric and
// nextRegisters (written).
inline __attribute__((always_inline)) void interleaveSurvivors(int32_t c, const HardStep &even, const HardStep &odd,
                                                               __m512i newestBit, __m512d *nextMetric,
                                                               __m512i *nextRegisters)
{
    const __m512i lowIndex = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
    const __m512i highIndex = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
    const __m512i oddRegisters = _mm512_or_si512(odd.registers, newestBit);
    nextMetric[2 * c] = _mm512_permutex2var_pd(even.metric, lowIndex, odd.metric);
    nextMetric[2 * c + 1] = _mm512_permutex2var_pd(even.metric, highIndex, odd.metric);
    nextRegisters[2 * c] = _mm512_permutex2var_epi64(even.registers, lowIndex, oddRegisters);
    nextRegisters[2 * c + 1] = _mm512_permutex2var_epi64(even.registers, highIndex, oddRegisters);
}

// The sample's new side (2C vectors of metrics and of registers, read) put
// in force; with KEEP_OLDER the side before it is kept as the older one.
template <int C, bool KEEP_OLDER>
inline __attribute__((always_inline)) void takeNewSide(HardSides<C> &h, const __m512d *nextMetric,
                                                       const __m512i *nextRegisters)
{
#pragma GCC unroll 4
    for (int32_t v = 0; v < 2 * C; ++v) {
        if (KEEP_OLDER) {
            h.olderMetric[v] = h.metric[v];
            h.olderRegisters[v] = h.registers[v];
        }
        h.metric[v] = nextMetric[v];
        h.registers[v] = nextRegisters[v];
    }
}

// One sample of the hard-decision and recording runs: refs the sample's
// reference block (read only), rRe / rIm the received sample, newestBit the
// newest bit in the current word of every lane. The side in force becomes
// the other one when KEEP_OLDER (the last sample of what is written back);
// otherwise the other side is left as it is, not needed before then. With
// RECORD the sample's recorded differences are written to differences
// (S doubles, state order, or with ORDER the order of the pointer bits)
// and, where pointers is not null, their pointer bits (C chunks); largest
// then takes both candidates' bits (recordingStep).
template <int C, bool KEEP_OLDER, bool RECORD = false, bool ORDER = false>
inline __attribute__((always_inline)) void hardSample(HardSides<C> &h, const double *refs, double rRe, double rIm,
                                                      __m512i newestBit, __m512i &largest,
                                                      double *differences = nullptr, uint16_t *pointers = nullptr)
{
    constexpr int32_t states = 16 * C;
    constexpr int32_t half = 8 * C;
    const __m512i lowIndex = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
    const __m512i highIndex = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
    const __m512d re = _mm512_set1_pd(rRe);
    const __m512d im = _mm512_set1_pd(rIm);
    __m512d nextMetric[2 * C];
    __m512i nextRegisters[2 * C];
#pragma GCC unroll 2
    for (int32_t c = 0; c < C; ++c) {
        const int32_t p = 8 * c;
        const int32_t p2 = p + half;
        HardStep even;
        HardStep odd;
        if constexpr (RECORD) {
            __m512d evenRecorded;
            __m512d oddRecorded;
            __mmask8 evenPointers;
            __mmask8 oddPointers;
            even = recordingStep(h.metric[c], h.metric[C + c], h.registers[c], h.registers[C + c], refs,
                                 refs + states, p, p2, re, im, largest, evenRecorded, evenPointers);
            odd = recordingStep(h.metric[c], h.metric[C + c], h.registers[c], h.registers[C + c],
                                refs + 2 * states, refs + 3 * states, p, p2, re, im, largest, oddRecorded,
                                oddPointers);
            if (pointers != nullptr) {
                // Chunk c: the states 16c + 2l (even) in bits l, 16c + 2l + 1
                // in bits 8 + l.
                pointers[c] = static_cast<uint16_t>(static_cast<uint32_t>(evenPointers) |
                                                    static_cast<uint32_t>(oddPointers) << 8);
            }
            if constexpr (ORDER) {
                // The order of the pointer bits: the even states first.
                _mm512_storeu_pd(differences + 2 * p, evenRecorded);
                _mm512_storeu_pd(differences + 2 * p + 8, oddRecorded);
            } else {
                _mm512_storeu_pd(differences + 2 * p,
                                 _mm512_permutex2var_pd(evenRecorded, lowIndex, oddRecorded));
                _mm512_storeu_pd(differences + 2 * p + 8,
                                 _mm512_permutex2var_pd(evenRecorded, highIndex, oddRecorded));
            }
        } else {
            even = hardStep(h.metric[c], h.metric[C + c], h.registers[c], h.registers[C + c], refs, refs + states, p,
                            p2, re, im, largest);
            odd = hardStep(h.metric[c], h.metric[C + c], h.registers[c], h.registers[C + c], refs + 2 * states,
                           refs + 3 * states, p, p2, re, im, largest);
        }
        interleaveSurvivors(c, even, odd, newestBit, nextMetric, nextRegisters);
    }
    takeNewSide<C, KEEP_OLDER>(h, nextMetric, nextRegisters);
}

// Whether every new metric folded into largest is a number in [+0.0,
// METRIC_INFINITY): its bits then lie below those of METRIC_INFINITY.
inline bool allBelowInfinity(__m512i largest)
{
    uint64_t infinityBits;
    const double infinity = METRIC_INFINITY;
    __builtin_memcpy(&infinityBits, &infinity, sizeof infinityBits);
    return _mm512_cmpge_epu64_mask(largest, _mm512_set1_epi64(static_cast<long long>(infinityBits))) == 0;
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

// acsHardBlocksAvx512 for S = 16 C states: the samples as in
// runHardInRegisters, the metrics and registers of both sides in vector
// registers across the blocks, and written to the sides before every block
// but the first (so that they hold the start of a block whose samples fail
// the check) and after the last.
template <int C>
int32_t hardBlocksInRegisters(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words)
{
    HardSides<C> h;
    loadHardSides(run, h);
    const double *refs = run.references;
    const __m512i firstBit = _mm512_set1_epi64(static_cast<long long>(static_cast<uint64_t>(1) << 32));
    for (int32_t k = 0; k < blocks; ++k) {
        if (k > 0) {
            storeHardSides(run, run.current, h);
        }
        words[firstBlock + k] = blockStartStep(h);
        const double *receivedRe = run.receivedRe + 32 * static_cast<size_t>(k);
        const double *receivedIm = run.receivedIm + 32 * static_cast<size_t>(k);
        __m512i newestBit = firstBit;
        __m512i largest = _mm512_setzero_si512();
        for (int32_t s = 0; s < 31; ++s) {
            hardSample<C, false>(h, refs, receivedRe[s], receivedIm[s], newestBit, largest);
            newestBit = _mm512_add_epi64(newestBit, newestBit);
        }
        hardSample<C, true>(h, refs, receivedRe[31], receivedIm[31], newestBit, largest);
        if (!allBelowInfinity(largest)) {
            return k;
        }
    }
    storeHardSides(run, run.current, h);
    return blocks;
}

// The reference outputs of one sample of a trellis of S = 16 C states (4 +
// C taps) in vector registers: re[b][v] and im[b][v] those of newest bit b
// for the states 8v .. 8v + 7.
template <int C>
struct SampleOutputs {
    __m512d re[2][2 * C];
    __m512d im[2][2 * C];
};

// The symbols the taps are weighted with, lane j standing for the states
// whose three lowest bits are j: older[k - 1] holds a[bit k - 1 of j] (k =
// 1 .. 3), bit0 and bit1 hold a[0] and a[1] in every lane.
struct TapSymbols {
    __m512d older[3];
    __m512d bit0;
    __m512d bit1;
};

inline TapSymbols tapSymbols(const double *alphabet)
{
    TapSymbols symbols;
    symbols.bit0 = _mm512_set1_pd(alphabet[0]);
    symbols.bit1 = _mm512_set1_pd(alphabet[1]);
    constexpr __mmask8 PICK[3] = {0xAA, 0xCC, 0xF0};
    for (int32_t k = 0; k < 3; ++k) {
        symbols.older[k] = _mm512_mask_blend_pd(PICK[k], symbols.bit0, symbols.bit1);
    }
    // Opaque to the compiler, so that a product with a tap stays one vector
    // product with the tap broadcast from memory, rather than a scalar
    // product broadcast after it (a shuffle per product).
    __asm__("" : "+v"(symbols.bit0), "+v"(symbols.bit1));
    return symbols;
}

// One part (real or imaginary) of the outputs of a sample whose tap k is
// tap[k * stride]: the older-tap sum of state n, 0.0 + a[bit 0 of n] * tap
// 1 + a[bit 1] * tap 2 + ... + a[bit 2 + C] * tap 3 + C, then the newest
// tap's term in front, a[b] * tap 0 + sum: the operations of
// fillReferenceBlock in its order (each product a[.] * tap is the same
// value whichever operand comes first). The three lowest bits of n are its
// lane, the others its vector.
template <int C>
inline __attribute__((always_inline)) void samplePart(const double *tap, size_t stride, const TapSymbols &symbols,
                                                      __m512d (&out)[2][2 * C])
{
    __m512d sums[2 * C];
    sums[0] = _mm512_setzero_pd();
#pragma GCC unroll 3
    for (int32_t k = 1; k <= 3; ++k) {
        const __m512d t = _mm512_set1_pd(tap[static_cast<size_t>(k) * stride]);
        sums[0] = _mm512_add_pd(sums[0], _mm512_mul_pd(symbols.older[k - 1], t));
    }
    // Taps 4 .. 3 + C: each doubles the vectors of sums, the ones of bit
    // k - 1 clear first.
    int32_t width = 1;
#pragma GCC unroll 2
    for (int32_t k = 4; k <= 3 + C; ++k) {
        const __m512d t = _mm512_set1_pd(tap[static_cast<size_t>(k) * stride]);
        const __m512d term0 = _mm512_mul_pd(symbols.bit0, t);
        const __m512d term1 = _mm512_mul_pd(symbols.bit1, t);
#pragma GCC unroll 2
        for (int32_t v = 0; v < width; ++v) {
            sums[v + width] = _mm512_add_pd(sums[v], term1);
            sums[v] = _mm512_add_pd(sums[v], term0);
        }
        width *= 2;
    }
    const __m512d newest = _mm512_set1_pd(tap[0]);
    const __m512d newest0 = _mm512_mul_pd(symbols.bit0, newest);
    const __m512d newest1 = _mm512_mul_pd(symbols.bit1, newest);
#pragma GCC unroll 4
    for (int32_t v = 0; v < 2 * C; ++v) {
        out[0][v] = _mm512_add_pd(newest0, sums[v]);
        out[1][v] = _mm512_add_pd(newest1, sums[v]);
    }
}

// The outputs of a sample whose tap k is tapRe[k * stride], tapIm[k *
// stride].
template <int C>
inline __attribute__((always_inline)) SampleOutputs<C> sampleOutputs(const double *tapRe, const double *tapIm,
                                                                     size_t stride, const TapSymbols &symbols)
{
    SampleOutputs<C> refs;
    samplePart<C>(tapRe, stride, symbols, refs.re);
    samplePart<C>(tapIm, stride, symbols, refs.im);
    return refs;
}

// hardSample<C, KEEP_OLDER> of the hard-decision runs from the sample's
// outputs in vector registers (the candidates as candidatesOf forms them).
template <int C, bool KEEP_OLDER>
inline __attribute__((always_inline)) void hardSampleOf(HardSides<C> &h, const SampleOutputs<C> &refs, double rRe,
                                                        double rIm, __m512i newestBit, __m512i &largest)
{
    const __m512d re = _mm512_set1_pd(rRe);
    const __m512d im = _mm512_set1_pd(rIm);
    __m512d nextMetric[2 * C];
    __m512i nextRegisters[2 * C];
#pragma GCC unroll 2
    for (int32_t c = 0; c < C; ++c) {
        const HardStep even =
            hardSelect(candidatesOf(h.metric[c], h.metric[C + c], refs.re[0][c], refs.im[0][c], refs.re[0][C + c],
                                    refs.im[0][C + c], re, im),
                       h.registers[c], h.registers[C + c], largest);
        const HardStep odd =
            hardSelect(candidatesOf(h.metric[c], h.metric[C + c], refs.re[1][c], refs.im[1][c], refs.re[1][C + c],
                                    refs.im[1][C + c], re, im),
                       h.registers[c], h.registers[C + c], largest);
        interleaveSurvivors(c, even, odd, newestBit, nextMetric, nextRegisters);
    }
    takeNewSide<C, KEEP_OLDER>(h, nextMetric, nextRegisters);
}

// acsHardTapBlocksAvx512 for S = 16 C states: the blocks as
// hardBlocksInRegisters takes them, each sample's outputs formed in
// registers from its taps.
template <int C>
int32_t hardTapBlocks(const AcsRun &run, const double *tapRe, const double *tapIm, size_t tapStride,
                      const double *alphabet, int32_t firstBlock, int32_t blocks, uint32_t *words)
{
    HardSides<C> h;
    loadHardSides(run, h);
    const TapSymbols symbols = tapSymbols(alphabet);
    const __m512i firstBit = _mm512_set1_epi64(static_cast<long long>(static_cast<uint64_t>(1) << 32));
    for (int32_t k = 0; k < blocks; ++k) {
        if (k > 0) {
            storeHardSides(run, run.current, h);
        }
        words[firstBlock + k] = blockStartStep(h);
        const size_t at = 32 * static_cast<size_t>(k);
        const double *re = tapRe + at;
        const double *im = tapIm + at;
        const double *receivedRe = run.receivedRe + at;
        const double *receivedIm = run.receivedIm + at;
        __m512i newestBit = firstBit;
        __m512i largest = _mm512_setzero_si512();
        // Each sample's outputs are formed a sample ahead of its decisions,
        // so that their work overlaps the chain of the metrics.
        // Two samples a turn, the outputs of each in the other's registers.
        SampleOutputs<C> even = sampleOutputs<C>(re, im, tapStride, symbols);
        for (int32_t s = 0; s < 30; s += 2) {
            const SampleOutputs<C> odd = sampleOutputs<C>(re + s + 1, im + s + 1, tapStride, symbols);
            hardSampleOf<C, false>(h, even, receivedRe[s], receivedIm[s], newestBit, largest);
            newestBit = _mm512_add_epi64(newestBit, newestBit);
            even = sampleOutputs<C>(re + s + 2, im + s + 2, tapStride, symbols);
            hardSampleOf<C, false>(h, odd, receivedRe[s + 1], receivedIm[s + 1], newestBit, largest);
            newestBit = _mm512_add_epi64(newestBit, newestBit);
        }
        const SampleOutputs<C> last = sampleOutputs<C>(re + 31, im + 31, tapStride, symbols);
        hardSampleOf<C, false>(h, even, receivedRe[30], receivedIm[30], newestBit, largest);
        newestBit = _mm512_add_epi64(newestBit, newestBit);
        hardSampleOf<C, true>(h, last, receivedRe[31], receivedIm[31], newestBit, largest);
        if (!allBelowInfinity(largest)) {
            return k;
        }
    }
    storeHardSides(run, run.current, h);
    return blocks;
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

// One butterfly of runHard64InRegisters: from the predecessors p .. p + 7
// (metrics m1, registers r1) and p + 32 .. p + 39 (m2, r2), the states
// 2p .. 2p + 15 in order (metrics low, high; registers registerLow,
// registerHigh); largest (in and out) takes the unsigned maximum of itself
// and the bits of the new metrics (below those of METRIC_INFINITY exactly
// when every one is a number in [+0.0, METRIC_INFINITY)).
//
// RECORD: the recorded differences c1 - c2 of the states 2p .. 2p + 15 are
// written to differences + 2p (16 doubles, state order), their pointer bits
// to the two bytes pointers + p / 4 (the sample's chunk p / 8), and largest takes
// the bits of both candidates in place of those of the new metrics (below
// those of METRIC_INFINITY exactly when every candidate is a number in
// [+0.0, METRIC_INFINITY): every state is then reached and no candidate
// replaced, so that decide records c1 - c2 too).
// CHECK false (with RECORD): largest is neither read nor written, for runs
// whose candidates are known beforehand to be numbers in [+0.0,
// METRIC_INFINITY) (recordingBounded).
// ORDER (with RECORD): the differences written in the order of the pointer
// bits (the even states 2p, 2p + 2, .. first, then the odd ones), as they
// come.
template <bool RECORD = false, bool CHECK = true, bool ORDER = false>
inline __attribute__((always_inline)) void butterfly64(__m512d m1, __m512d m2, __m512i r1, __m512i r2,
                                                       const double *refs, int32_t p, __m512d rRe, __m512d rIm,
                                                       __m512i newestBit, __m512d &low, __m512d &high,
                                                       __m512i &registerLow, __m512i &registerHigh, __m512i &largest,
                                                       double *differences = nullptr, uint8_t *pointers = nullptr)
{
    constexpr int32_t states = 64;
    constexpr int32_t half = 32;
    const __m512i lowIndex = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
    const __m512i highIndex = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
    __m512d newMetric[2];
    __m512i newRegisters[2];
    __m512d recorded[2];
    // Unrolled, so that the arrays stay in vector registers.
#pragma GCC unroll 2
    for (int32_t b = 0; b < 2; ++b) {
        const double *refRe = refs + static_cast<size_t>(2 * b) * states;
        const double *refIm = refRe + states;
        // r - ref, the negation of ref - r, has the same square; the
        // reference outputs can then be read by the subtractions.
        const __m512d dRe1 = _mm512_sub_pd(rRe, _mm512_loadu_pd(refRe + p));
        const __m512d dIm1 = _mm512_sub_pd(rIm, _mm512_loadu_pd(refIm + p));
        const __m512d d1 = _mm512_add_pd(_mm512_mul_pd(dRe1, dRe1), _mm512_mul_pd(dIm1, dIm1));
        const __m512d dRe2 = _mm512_sub_pd(rRe, _mm512_loadu_pd(refRe + p + half));
        const __m512d dIm2 = _mm512_sub_pd(rIm, _mm512_loadu_pd(refIm + p + half));
        const __m512d d2 = _mm512_add_pd(_mm512_mul_pd(dRe2, dRe2), _mm512_mul_pd(dIm2, dIm2));
        const __m512d c1 = _mm512_add_pd(m1, d1);
        const __m512d c2 = _mm512_add_pd(m2, d2);
        const __mmask8 fromSecond = _mm512_cmp_pd_mask(c1, c2, _CMP_GT_OQ);
        newMetric[b] = _mm512_mask_min_pd(c2, 0xFF, c2, c1);
        const __m512i survivor = _mm512_mask_blend_epi64(fromSecond, r1, r2);
        newRegisters[b] = b == 1 ? _mm512_or_si512(survivor, newestBit) : survivor;
        if (RECORD) {
            recorded[b] = _mm512_sub_pd(c1, c2);
            // The chunk of the states 2p .. 2p + 15: even ones (newest bit
            // 0) in its low byte, odd ones in its high byte.
            _store_mask8(reinterpret_cast<__mmask8 *>(pointers + p / 4 + b), fromSecond);
            if (CHECK) {
                const __m512i candidates = _mm512_mask_max_epu64(_mm512_castpd_si512(c1), 0xFF,
                                                                 _mm512_castpd_si512(c1), _mm512_castpd_si512(c2));
                largest = _mm512_mask_max_epu64(largest, 0xFF, largest, candidates);
            }
        }
    }
    if (RECORD && ORDER) {
        _mm512_storeu_pd(differences + 2 * p, recorded[0]);
        _mm512_storeu_pd(differences + 2 * p + 8, recorded[1]);
    } else if (RECORD) {
        _mm512_storeu_pd(differences + 2 * p, _mm512_permutex2var_pd(recorded[0], lowIndex, recorded[1]));
        _mm512_storeu_pd(differences + 2 * p + 8, _mm512_permutex2var_pd(recorded[0], highIndex, recorded[1]));
    } else {
        largest = _mm512_mask_max_epu64(largest, 0xFF, largest, _mm512_castpd_si512(newMetric[0]));
        largest = _mm512_mask_max_epu64(largest, 0xFF, largest, _mm512_castpd_si512(newMetric[1]));
    }
    low = _mm512_permutex2var_pd(newMetric[0], lowIndex, newMetric[1]);
    high = _mm512_permutex2var_pd(newMetric[0], highIndex, newMetric[1]);
    registerLow = _mm512_permutex2var_epi64(newRegisters[0], lowIndex, newRegisters[1]);
    registerHigh = _mm512_permutex2var_epi64(newRegisters[0], highIndex, newRegisters[1]);
}

// The 64 metrics m0 .. m7 and registers r0 .. r7 of a 64-state side held
// in vector registers, stored to metric and registers (64 each, written).
inline __attribute__((always_inline)) void storeSide64(double *metric, PathRegister *registers, __m512d m0, __m512d m1,
                                                       __m512d m2, __m512d m3, __m512d m4, __m512d m5, __m512d m6,
                                                       __m512d m7, __m512i r0, __m512i r1, __m512i r2, __m512i r3,
                                                       __m512i r4, __m512i r5, __m512i r6, __m512i r7)
{
    _mm512_storeu_pd(metric, m0);
    _mm512_storeu_pd(metric + 8, m1);
    _mm512_storeu_pd(metric + 16, m2);
    _mm512_storeu_pd(metric + 24, m3);
    _mm512_storeu_pd(metric + 32, m4);
    _mm512_storeu_pd(metric + 40, m5);
    _mm512_storeu_pd(metric + 48, m6);
    _mm512_storeu_pd(metric + 56, m7);
    _mm512_storeu_si512(registers, r0);
    _mm512_storeu_si512(registers + 8, r1);
    _mm512_storeu_si512(registers + 16, r2);
    _mm512_storeu_si512(registers + 24, r3);
    _mm512_storeu_si512(registers + 32, r4);
    _mm512_storeu_si512(registers + 40, r5);
    _mm512_storeu_si512(registers + 48, r6);
    _mm512_storeu_si512(registers + 56, r7);
}

// The hard-decision pass for S = 64 with the metrics and survivor
// registers of the states held in vector registers across the run (vector v
// holds the states 8v .. 8v + 7) and written to the sides once at its end.
// The survivor's metric is min(c2, c1), that is c2 where c2 < c1 and c1
// otherwise (ties and values that are not numbers included): the same
// value as the selection by c1 - c2 > 0 for every pair of doubles, since
// c1 - c2 > 0 exactly when c1 > c2 (with gradual underflow a difference of
// two distinct numbers is never zero; inf - inf and any operation on a NaN
// compare false either way). So the metrics need not wait for the
// decisions, which only steer the registers.
//
// The run goes on as long as every new metric is a number in [+0.0,
// METRIC_INFINITY) (every state is then reached; the metrics' bits are
// checked as unsigned integers). A sample where one is not may leave a
// state unreached, whose metric and register must keep what the receiving
// side held: the run is then taken again from its start by runHardSamples,
// which keeps the sides in memory and follows the exact rules of every
// state. Until the end of the run nothing is written, so the sides still
// hold what they held on entry. An unreached state is rare: received
// samples or distances near METRIC_INFINITY, or not numbers.
//
// RECORD: the same run with the recorded differences written (run.differences,
// count * 64 doubles), their pointer bits where run.pointers is set
// (pointersWritten then set) and the check made on every candidate (butterfly64);
// where it fails, runSamples takes the run again from its start and writes
// the differences of every sample up to that one at least (a new metric is
// one of the candidates, so that it stops no earlier). AHEAD (a run that may
// write ahead, run.writeAhead): the check is made once, over every sample
// of the run, at its end, so that no sample waits for it; where it fails,
// what the run wrote beyond the samples runSamples does stays there.
// BOUNDED (with AHEAD): no check, for a run that recordingBounded has found
// to stand. ORDER (with AHEAD, run.pointerOrder): the differences in the
// order of the pointer bits.
template <bool RECORD = false, bool AHEAD = false, bool BOUNDED = false, bool ORDER = false>
int32_t runHard64InRegisters(const AcsRun &run, bool &reachedAll, bool *pointersWritten = nullptr)
{
    const int32_t start = run.current;
    // Each vector by name, so that all of them stay in vector registers.
    const double *fromMetric = run.metric[start];
    const PathRegister *fromRegisters = run.registers[start];
    __m512d m0 = _mm512_loadu_pd(fromMetric), m1 = _mm512_loadu_pd(fromMetric + 8);
    __m512d m2 = _mm512_loadu_pd(fromMetric + 16), m3 = _mm512_loadu_pd(fromMetric + 24);
    __m512d m4 = _mm512_loadu_pd(fromMetric + 32), m5 = _mm512_loadu_pd(fromMetric + 40);
    __m512d m6 = _mm512_loadu_pd(fromMetric + 48), m7 = _mm512_loadu_pd(fromMetric + 56);
    __m512i r0 = _mm512_loadu_si512(fromRegisters), r1 = _mm512_loadu_si512(fromRegisters + 8);
    __m512i r2 = _mm512_loadu_si512(fromRegisters + 16), r3 = _mm512_loadu_si512(fromRegisters + 24);
    __m512i r4 = _mm512_loadu_si512(fromRegisters + 32), r5 = _mm512_loadu_si512(fromRegisters + 40);
    __m512i r6 = _mm512_loadu_si512(fromRegisters + 48), r7 = _mm512_loadu_si512(fromRegisters + 56);
    // What the last sample reads: the receiving side of the last sample but
    // one, kept here until the run is known to stand.
    alignas(64) double lastRead[64];
    alignas(64) PathRegister lastReadRegisters[64];
    const double *refs = run.references;
    uint32_t newestMask = run.newestMask;
    // The pointer bits (8 bytes per sample) to run.pointers, or where no
    // one reads them.
    alignas(8) uint8_t unread[8];
    uint8_t *const pointerBytes = run.pointers != nullptr ? reinterpret_cast<uint8_t *>(run.pointers) : unread;
    // AHEAD: the bits of every candidate of the run so far.
    __m512i runLargest = _mm512_setzero_si512();
    for (int32_t s = 0; s < run.count; ++s) {
        if (s + 1 == run.count) {
            storeSide64(lastRead, lastReadRegisters, m0, m1, m2, m3, m4, m5, m6, m7, r0, r1, r2, r3, r4, r5, r6, r7);
        }
        const __m512d rRe = _mm512_set1_pd(run.receivedRe[s]);
        const __m512d rIm = _mm512_set1_pd(run.receivedIm[s]);
        const __m512i newestBit = _mm512_set1_epi64(static_cast<long long>(static_cast<uint64_t>(newestMask) << 32));
        __m512d n0, n1, n2, n3, n4, n5, n6, n7;
        __m512i q0, q1, q2, q3, q4, q5, q6, q7;
        __m512i largest = AHEAD ? runLargest : _mm512_setzero_si512();
        double *differences = RECORD ? run.differences + static_cast<size_t>(s) * 64 : nullptr;
        uint8_t *pointers =
            RECORD ? pointerBytes + (run.pointers != nullptr ? static_cast<size_t>(s) * 8 : 0) : nullptr;
        butterfly64<RECORD, !BOUNDED, ORDER>(m0, m4, r0, r4, refs, 0, rRe, rIm, newestBit, n0, n1, q0, q1, largest, differences,
                            pointers);
        butterfly64<RECORD, !BOUNDED, ORDER>(m1, m5, r1, r5, refs, 8, rRe, rIm, newestBit, n2, n3, q2, q3, largest, differences,
                            pointers);
        butterfly64<RECORD, !BOUNDED, ORDER>(m2, m6, r2, r6, refs, 16, rRe, rIm, newestBit, n4, n5, q4, q5, largest, differences,
                            pointers);
        butterfly64<RECORD, !BOUNDED, ORDER>(m3, m7, r3, r7, refs, 24, rRe, rIm, newestBit, n6, n7, q6, q7, largest, differences,
                            pointers);
        if (AHEAD) {
            runLargest = largest;
        } else if (!allBelowInfinity(largest)) {
            return RECORD ? runSamples<true, false, true>(run, reachedAll) : runHardSamples(run, reachedAll);
        }
        m0 = n0, m1 = n1, m2 = n2, m3 = n3, m4 = n4, m5 = n5, m6 = n6, m7 = n7;
        r0 = q0, r1 = q1, r2 = q2, r3 = q3, r4 = q4, r5 = q5, r6 = q6, r7 = q7;
        refs += run.referenceStride;
        newestMask <<= 1;
    }
    if (AHEAD && !BOUNDED && !allBelowInfinity(runLargest)) {
        // The sides still hold what they held on entry.
        return runSamples<true, false, true>(run, reachedAll);
    }
    const int32_t last = start ^ (run.count & 1);
    std::memcpy(run.metric[last ^ 1], lastRead, sizeof lastRead);
    std::memcpy(run.registers[last ^ 1], lastReadRegisters, sizeof lastReadRegisters);
    double *toMetric = run.metric[last];
    PathRegister *toRegisters = run.registers[last];
    storeSide64(toMetric, toRegisters, m0, m1, m2, m3, m4, m5, m6, m7, r0, r1, r2, r3, r4, r5, r6, r7);
    reachedAll = true;
    if (RECORD) {
        *pointersWritten = true;
    }
    return run.count;
}

// Whether every candidate of a 64-state recording run is known beforehand
// to be a number in [+0.0, METRIC_INFINITY): a time-invariant channel, at
// most 32 samples, every metric of the side in force a number in [+0.0,
// 2^994), every part of the received samples and the reference outputs at
// most 2^493 (RECORDING_PART_LIMIT) in magnitude (none that is not a
// number; the reference outputs as the caller found them). Then every |r - ref|
// is at most 2^494 and each distance at most 2^989; a metric grows by at
// most a distance per sample, rounded up by at most 2^-53 of itself, so
// that every candidate of the 32 samples stays below (2^994 + 32 * 2^989)
// (1 + 2^-53)^32 < 2^995 (1 + 2^-48), below METRIC_INFINITY = 1e300, and is
// at least +0.0 as every metric and distance is: what the check on every
// candidate would find.
bool recordingBounded(const AcsRun &run)
{
    if (run.referenceStride != 0 || run.count > 32 || !run.referencesSmall) {
        return false;
    }
    const __m512i magnitudeBits = _mm512_set1_epi64(static_cast<long long>(0x7FFFFFFFFFFFFFFFu));
    const __m512i partLimit = _mm512_set1_epi64(static_cast<long long>(uint64_t{1023 + 493} << 52));
    const __m512i metricLimit = _mm512_set1_epi64(static_cast<long long>(uint64_t{1023 + 994} << 52));
    __m512i metrics = _mm512_setzero_si512();
    __m512i parts = _mm512_setzero_si512();
    const double *metric = run.metric[run.current];
    for (int32_t v = 0; v < 8; ++v) {
        metrics = _mm512_mask_max_epu64(metrics, 0xFF, metrics, _mm512_loadu_si512(metric + 8 * v));
    }
    for (int32_t s = 0; s < run.count; s += 8) {
        const auto lanes = static_cast<__mmask8>(run.count - s >= 8 ? 0xFF : (1u << (run.count - s)) - 1u);
        const __m512i re = _mm512_and_epi64(_mm512_maskz_loadu_epi64(lanes, run.receivedRe + s), magnitudeBits);
        const __m512i im = _mm512_and_epi64(_mm512_maskz_loadu_epi64(lanes, run.receivedIm + s), magnitudeBits);
        parts = _mm512_mask_max_epu64(parts, 0xFF, parts, re);
        parts = _mm512_mask_max_epu64(parts, 0xFF, parts, im);
    }
    return _mm512_cmpge_epu64_mask(metrics, metricLimit) == 0 && _mm512_cmpgt_epu64_mask(parts, partLimit) == 0;
}

// acsHardBlocksAvx512 for S = 64: the samples as in runHard64InRegisters,
// the metrics and registers of the side in force in vector registers
// across the blocks, both sides written after every block whose samples
// all pass the check (every new metric in [+0.0, METRIC_INFINITY)), so that at
// a block that fails they hold the start of that block.
int32_t hardBlocks64(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words)
{
    const int32_t side = run.current;
    double *metric = run.metric[side];
    PathRegister *registers = run.registers[side];
    __m512d m0 = _mm512_loadu_pd(metric), m1 = _mm512_loadu_pd(metric + 8);
    __m512d m2 = _mm512_loadu_pd(metric + 16), m3 = _mm512_loadu_pd(metric + 24);
    __m512d m4 = _mm512_loadu_pd(metric + 32), m5 = _mm512_loadu_pd(metric + 40);
    __m512d m6 = _mm512_loadu_pd(metric + 48), m7 = _mm512_loadu_pd(metric + 56);
    __m512i r0 = _mm512_loadu_si512(registers), r1 = _mm512_loadu_si512(registers + 8);
    __m512i r2 = _mm512_loadu_si512(registers + 16), r3 = _mm512_loadu_si512(registers + 24);
    __m512i r4 = _mm512_loadu_si512(registers + 32), r5 = _mm512_loadu_si512(registers + 40);
    __m512i r6 = _mm512_loadu_si512(registers + 48), r7 = _mm512_loadu_si512(registers + 56);
    // The side the last sample of a block reads (the other side after it).
    alignas(64) double lastRead[64];
    alignas(64) PathRegister lastReadRegisters[64];
    const double *refs = run.references;
    const __m512i firstBit = _mm512_set1_epi64(static_cast<long long>(static_cast<uint64_t>(1) << 32));
    for (int32_t k = 0; k < blocks; ++k) {
        // Block-start step: state 0's older word leaves, every current
        // word becomes the older one (the upper half of a register moves
        // to the lower).
        words[firstBlock + k] = static_cast<uint32_t>(_mm512_cvtsi512_si32(r0));
        r0 = _mm512_mask_srli_epi64(r0, 0xFF, r0, 32);
        r1 = _mm512_mask_srli_epi64(r1, 0xFF, r1, 32);
        r2 = _mm512_mask_srli_epi64(r2, 0xFF, r2, 32);
        r3 = _mm512_mask_srli_epi64(r3, 0xFF, r3, 32);
        r4 = _mm512_mask_srli_epi64(r4, 0xFF, r4, 32);
        r5 = _mm512_mask_srli_epi64(r5, 0xFF, r5, 32);
        r6 = _mm512_mask_srli_epi64(r6, 0xFF, r6, 32);
        r7 = _mm512_mask_srli_epi64(r7, 0xFF, r7, 32);
        const double *receivedRe = run.receivedRe + 32 * static_cast<size_t>(k);
        const double *receivedIm = run.receivedIm + 32 * static_cast<size_t>(k);
        __m512i newestBit = firstBit;
        __m512i largest = _mm512_setzero_si512();
        for (int32_t s = 0; s < 32; ++s) {
            if (s == 31) {
                storeSide64(lastRead, lastReadRegisters, m0, m1, m2, m3, m4, m5, m6, m7, r0, r1, r2, r3, r4, r5, r6,
                            r7);
            }
            const __m512d rRe = _mm512_set1_pd(receivedRe[s]);
            const __m512d rIm = _mm512_set1_pd(receivedIm[s]);
            __m512d n0, n1, n2, n3, n4, n5, n6, n7;
            __m512i q0, q1, q2, q3, q4, q5, q6, q7;
            butterfly64(m0, m4, r0, r4, refs, 0, rRe, rIm, newestBit, n0, n1, q0, q1, largest);
            butterfly64(m1, m5, r1, r5, refs, 8, rRe, rIm, newestBit, n2, n3, q2, q3, largest);
            butterfly64(m2, m6, r2, r6, refs, 16, rRe, rIm, newestBit, n4, n5, q4, q5, largest);
            butterfly64(m3, m7, r3, r7, refs, 24, rRe, rIm, newestBit, n6, n7, q6, q7, largest);
            m0 = n0, m1 = n1, m2 = n2, m3 = n3, m4 = n4, m5 = n5, m6 = n6, m7 = n7;
            r0 = q0, r1 = q1, r2 = q2, r3 = q3, r4 = q4, r5 = q5, r6 = q6, r7 = q7;
            newestBit = _mm512_add_epi64(newestBit, newestBit);
        }
        if (!allBelowInfinity(largest)) {
            return k;
        }
        // 32 samples: the side in force is the one the block started on.
        storeSide64(metric, registers, m0, m1, m2, m3, m4, m5, m6, m7, r0, r1, r2, r3, r4, r5, r6, r7);
        std::memcpy(run.metric[side ^ 1], lastRead, sizeof lastRead);
        std::memcpy(run.registers[side ^ 1], lastReadRegisters, sizeof lastReadRegisters);
    }
    return blocks;
}

} // namespace

namespace {

// acsRecordBlocksAvx512 for S = 16 C states: the blocks as in
// hardBlocksInRegisters, each sample recorded as in recordingRun (ORDER:
// its differences in the order of the pointer bits, as they are formed),
// the check made once per block (a block that fails it is taken again by
// the caller, whatever this run recorded of it).
template <int C, bool ORDER>
int32_t recordBlocksInRegisters(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                                const RecordedBlocks &to)
{
    constexpr size_t states = 16 * C;
    constexpr size_t perSample = 4 * states;
    HardSides<C> h;
    loadHardSides(run, h);
    // The one reference block copied where no store of the run can be taken
    // to change it, so that its values stay in registers.
    alignas(64) double refs[perSample];
    for (size_t j = 0; j < perSample; j += 8) {
        _mm512_store_pd(refs + j, _mm512_loadu_pd(run.references + j));
    }
    const double *receivedRe = run.receivedRe;
    const double *receivedIm = run.receivedIm;
    double *const ring = to.ring;
    const int32_t ringBlocks = to.ringBlocks;
    uint16_t *const pointers = to.pointers;
    double *const checkpoints = to.checkpointMetrics;
    uint32_t *const stateZeroWords = to.stateZeroWords;
    const __m512i firstBit = _mm512_set1_epi64(static_cast<long long>(static_cast<uint64_t>(1) << 32));
    for (int32_t k = 0; k < blocks; ++k) {
        const int32_t b = firstBlock + k;
        if (k > 0) {
            storeHardSides(run, run.current, h);
        }
        double *checkpoint = checkpoints + static_cast<size_t>(b) * states;
#pragma GCC unroll 4
        for (int32_t v = 0; v < 2 * C; ++v) {
            _mm512_storeu_pd(checkpoint + 8 * v, h.metric[v]);
        }
        words[b] = blockStartStep(h);
        const double *re = receivedRe + 32 * static_cast<size_t>(k);
        const double *im = receivedIm + 32 * static_cast<size_t>(k);
        double *differences = ring + static_cast<size_t>(b % ringBlocks) * 32 * states;
        uint16_t *blockPointers = pointers + static_cast<size_t>(b) * 32 * C;
        __m512i newestBit = firstBit;
        __m512i largest = _mm512_setzero_si512();
        for (int32_t q = 0; q < 31; ++q) {
            hardSample<C, false, true, ORDER>(h, refs, re[q], im[q], newestBit, largest,
                                              differences + static_cast<size_t>(q) * states,
                                              blockPointers + static_cast<size_t>(q) * C);
            newestBit = _mm512_add_epi64(newestBit, newestBit);
        }
        hardSample<C, true, true, ORDER>(h, refs, re[31], im[31], newestBit, largest,
                                        differences + 31 * states, blockPointers + 31 * C);
        if (!allBelowInfinity(largest)) {
            return k;
        }
        stateZeroWords[b] = static_cast<uint32_t>(_mm512_cvtsi512_si32(h.registers[0]));
    }
    storeHardSides(run, run.current, h);
    return blocks;
}

} // namespace

int32_t acsRecordBlocksAvx512(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                              const RecordedBlocks &to)
{
    if (run.states == 16) {
        return run.pointerOrder ? recordBlocksInRegisters<1, true>(run, firstBlock, blocks, words, to)
                                : recordBlocksInRegisters<1, false>(run, firstBlock, blocks, words, to);
    }
    if (run.states == 32) {
        return run.pointerOrder ? recordBlocksInRegisters<2, true>(run, firstBlock, blocks, words, to)
                                : recordBlocksInRegisters<2, false>(run, firstBlock, blocks, words, to);
    }
    return 0;
}

int32_t acsHardBlocksAvx512(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words)
{
    if (run.states == 16) {
        return hardBlocksInRegisters<1>(run, firstBlock, blocks, words);
    }
    if (run.states == 32) {
        return hardBlocksInRegisters<2>(run, firstBlock, blocks, words);
    }
    if (run.states == 64) {
        return hardBlocks64(run, firstBlock, blocks, words);
    }
    return 0;
}

int32_t acsHardTapBlocksAvx512(const AcsRun &run, const double *tapRe, const double *tapIm, size_t tapStride,
                               int32_t taps, const double *alphabet, int32_t firstBlock, int32_t blocks,
                               uint32_t *words)
{
    if (run.states == 16 && taps == 5) {
        return hardTapBlocks<1>(run, tapRe, tapIm, tapStride, alphabet, firstBlock, blocks, words);
    }
    if (run.states == 32 && taps == 6) {
        return hardTapBlocks<2>(run, tapRe, tapIm, tapStride, alphabet, firstBlock, blocks, words);
    }
    return 0;
}

namespace {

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
    if (registers && run.differences == nullptr && run.branch == nullptr) {
        return run.states == 64 ? runHard64InRegisters(run, reachedAll) : runHardSamples(run, reachedAll);
    }
    if (registers && run.differences != nullptr && run.branch == nullptr && run.states == 64) {
        if (!run.writeAhead) {
            return runHard64InRegisters<true>(run, reachedAll, &pointersWritten);
        }
        const bool bounded = recordingBounded(run);
        if (run.pointerOrder && run.pointers != nullptr) {
            const int32_t done =
                bounded ? runHard64InRegisters<true, true, true, true>(run, reachedAll, &pointersWritten)
                        : runHard64InRegisters<true, true, false, true>(run, reachedAll, &pointersWritten);
            // Where the run stood; otherwise runSamples wrote the states' order.
            orderWritten = pointersWritten;
            return done;
        }
        return bounded ? runHard64InRegisters<true, true, true>(run, reachedAll, &pointersWritten)
                       : runHard64InRegisters<true, true>(run, reachedAll, &pointersWritten);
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

bool pointerBitsAvx512(const double *differences, int32_t states, int32_t count, uint16_t *bits)
{
    if (states < 16) {
        return false;
    }
    const size_t chunks = pointerChunksPerSample(states);
    const __m512d zero = _mm512_setzero_pd();
    const __m512i evenIndex = _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i oddIndex = _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1);
    for (int32_t k = 0; k < count; ++k) {
        const double *entry = differences + static_cast<size_t>(k) * static_cast<size_t>(states);
        uint16_t *to = bits + static_cast<size_t>(k) * chunks;
        for (int32_t n = 0; n < states; n += 16) {
            const __m512d e0 = _mm512_loadu_pd(entry + n);
            const __m512d e1 = _mm512_loadu_pd(entry + n + 8);
            const uint32_t even = _mm512_cmp_pd_mask(_mm512_permutex2var_pd(e0, evenIndex, e1), zero, _CMP_GT_OQ);
            const uint32_t odd = _mm512_cmp_pd_mask(_mm512_permutex2var_pd(e0, oddIndex, e1), zero, _CMP_GT_OQ);
            to[n / 16] = static_cast<uint16_t>(even | odd << 8);
        }
    }
    return true;
}

namespace {

// formReferencesAvx512 for 16 states (5 taps), eight samples at a time:
// the products of both symbols with every tap are formed for the eight
// samples in one vector each and kept in a small table, from which every
// sample broadcasts its own (loads, not shuffles). The sums are those of
// the general form, in the same order: lane j of the older-tap sums is
// 0.0 + a[bit 0 of j] * tap 1 + a[bit 1] * tap 2 + a[bit 2] * tap 3, then
// + a[0] * tap 4 (states 0 .. 7) or + a[1] * tap 4 (states 8 .. 15), then
// the newest tap's term in front.
void formReferences16(const double *tapRe, const double *tapIm, int32_t count, double a0, double a1, double *block)
{
    constexpr size_t perSample = 4 * 16;
    const __m512d symbol0 = _mm512_set1_pd(a0);
    const __m512d symbol1 = _mm512_set1_pd(a1);
    // The lanes of the term of tap k (1 .. 3) that take the product with
    // a[1]: those whose bit k - 1 is set.
    constexpr __mmask8 PICK[4] = {0x00, 0xAA, 0xCC, 0xF0};
    // products[part][k][lane]: part 0 a[0] * Re, 1 a[1] * Re, 2 a[0] * Im,
    // 3 a[1] * Im of tap k at the lane's sample of the group.
    alignas(64) double products[4][5][8];
    for (int32_t g = 0; g < count; g += 8) {
        const int32_t left = count - g < 8 ? count - g : 8;
        const auto lanes = static_cast<__mmask8>((1u << left) - 1u);
        for (int32_t k = 0; k < 5; ++k) {
            const size_t at = static_cast<size_t>(k) * static_cast<size_t>(count) + static_cast<size_t>(g);
            const __m512d tRe = _mm512_maskz_loadu_pd(lanes, tapRe + at);
            const __m512d tIm = _mm512_maskz_loadu_pd(lanes, tapIm + at);
            _mm512_store_pd(products[0][k], _mm512_mul_pd(symbol0, tRe));
            _mm512_store_pd(products[1][k], _mm512_mul_pd(symbol1, tRe));
            _mm512_store_pd(products[2][k], _mm512_mul_pd(symbol0, tIm));
            _mm512_store_pd(products[3][k], _mm512_mul_pd(symbol1, tIm));
        }
        for (int32_t j = 0; j < left; ++j) {
            double *out = block + static_cast<size_t>(g + j) * perSample;
            __m512d sumsRe = _mm512_setzero_pd();
            __m512d sumsIm = _mm512_setzero_pd();
            for (int32_t k = 1; k <= 3; ++k) {
                const __m512d termRe = _mm512_mask_broadcastsd_pd(_mm512_set1_pd(products[0][k][j]), PICK[k],
                                                                  _mm_load_sd(&products[1][k][j]));
                const __m512d termIm = _mm512_mask_broadcastsd_pd(_mm512_set1_pd(products[2][k][j]), PICK[k],
                                                                  _mm_load_sd(&products[3][k][j]));
                sumsRe = _mm512_add_pd(sumsRe, termRe);
                sumsIm = _mm512_add_pd(sumsIm, termIm);
            }
            const __m512d lowRe = _mm512_add_pd(sumsRe, _mm512_set1_pd(products[0][4][j]));
            const __m512d highRe = _mm512_add_pd(sumsRe, _mm512_set1_pd(products[1][4][j]));
            const __m512d lowIm = _mm512_add_pd(sumsIm, _mm512_set1_pd(products[2][4][j]));
            const __m512d highIm = _mm512_add_pd(sumsIm, _mm512_set1_pd(products[3][4][j]));
            const __m512d newestRe0 = _mm512_set1_pd(products[0][0][j]);
            const __m512d newestRe1 = _mm512_set1_pd(products[1][0][j]);
            const __m512d newestIm0 = _mm512_set1_pd(products[2][0][j]);
            const __m512d newestIm1 = _mm512_set1_pd(products[3][0][j]);
            _mm512_storeu_pd(out, _mm512_add_pd(newestRe0, lowRe));
            _mm512_storeu_pd(out + 8, _mm512_add_pd(newestRe0, highRe));
            _mm512_storeu_pd(out + 16, _mm512_add_pd(newestIm0, lowIm));
            _mm512_storeu_pd(out + 24, _mm512_add_pd(newestIm0, highIm));
            _mm512_storeu_pd(out + 32, _mm512_add_pd(newestRe1, lowRe));
            _mm512_storeu_pd(out + 40, _mm512_add_pd(newestRe1, highRe));
            _mm512_storeu_pd(out + 48, _mm512_add_pd(newestIm1, lowIm));
            _mm512_storeu_pd(out + 56, _mm512_add_pd(newestIm1, highIm));
        }
    }
}

} // namespace

bool formReferencesAvx512(const double *tapRe, const double *tapIm, int32_t taps, int32_t count,
                          const double *alphabet, int32_t states, double *block)
{
    if (states == 16) {
        formReferences16(tapRe, tapIm, count, alphabet[0], alphabet[1], block);
        return true;
    }
    if (states < 8) {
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
        // The first 3 levels lane by lane in one vector: lane j takes
        // the term of bit k-1 of j at level k, after the same sums as in
        // the tree.
        __m512d sumsRe = _mm512_setzero_pd();
        __m512d sumsIm = _mm512_setzero_pd();
        for (int32_t k = 1; k <= 3; ++k) {
            const double tRe = tapRe[static_cast<size_t>(k) * static_cast<size_t>(count) + static_cast<size_t>(q)];
            const double tIm = tapIm[static_cast<size_t>(k) * static_cast<size_t>(count) + static_cast<size_t>(q)];
            const __mmask8 bit = k == 1 ? 0xAA : (k == 2 ? 0xCC : 0xF0);
            const __m512d reTerm = _mm512_mask_blend_pd(bit, _mm512_set1_pd(a0 * tRe), _mm512_set1_pd(a1 * tRe));
            const __m512d imTerm = _mm512_mask_blend_pd(bit, _mm512_set1_pd(a0 * tIm), _mm512_set1_pd(a1 * tIm));
            sumsRe = _mm512_add_pd(sumsRe, reTerm);
            sumsIm = _mm512_add_pd(sumsIm, imTerm);
        }
        if (states == 16) {
            // The last level and the newest tap's term in registers too.
            const double tRe = tapRe[4 * static_cast<size_t>(count) + static_cast<size_t>(q)];
            const double tIm = tapIm[4 * static_cast<size_t>(count) + static_cast<size_t>(q)];
            const __m512d lowRe = _mm512_add_pd(sumsRe, _mm512_set1_pd(a0 * tRe));
            const __m512d highRe = _mm512_add_pd(sumsRe, _mm512_set1_pd(a1 * tRe));
            const __m512d lowIm = _mm512_add_pd(sumsIm, _mm512_set1_pd(a0 * tIm));
            const __m512d highIm = _mm512_add_pd(sumsIm, _mm512_set1_pd(a1 * tIm));
            const __m512d newestRe0 = _mm512_set1_pd(a0 * tapRe[q]);
            const __m512d newestIm0 = _mm512_set1_pd(a0 * tapIm[q]);
            const __m512d newestRe1 = _mm512_set1_pd(a1 * tapRe[q]);
            const __m512d newestIm1 = _mm512_set1_pd(a1 * tapIm[q]);
            _mm512_storeu_pd(re0, _mm512_add_pd(newestRe0, lowRe));
            _mm512_storeu_pd(re0 + 8, _mm512_add_pd(newestRe0, highRe));
            _mm512_storeu_pd(im0, _mm512_add_pd(newestIm0, lowIm));
            _mm512_storeu_pd(im0 + 8, _mm512_add_pd(newestIm0, highIm));
            _mm512_storeu_pd(re1, _mm512_add_pd(newestRe1, lowRe));
            _mm512_storeu_pd(re1 + 8, _mm512_add_pd(newestRe1, highRe));
            _mm512_storeu_pd(im1, _mm512_add_pd(newestIm1, lowIm));
            _mm512_storeu_pd(im1 + 8, _mm512_add_pd(newestIm1, highIm));
            continue;
        }
        _mm512_storeu_pd(re0, sumsRe);
        _mm512_storeu_pd(im0, sumsIm);
        int32_t width = 8;
        for (int32_t k = 4; k < taps; ++k) {
            const double tRe = tapRe[static_cast<size_t>(k) * static_cast<size_t>(count) + static_cast<size_t>(q)];
            const double tIm = tapIm[static_cast<size_t>(k) * static_cast<size_t>(count) + static_cast<size_t>(q)];
            const __m512d vRe0 = _mm512_set1_pd(a0 * tRe);
            const __m512d vRe1 = _mm512_set1_pd(a1 * tRe);
            const __m512d vIm0 = _mm512_set1_pd(a0 * tIm);
            const __m512d vIm1 = _mm512_set1_pd(a1 * tIm);
            for (int32_t j = 0; j < width; j += 8) {
                const __m512d sumRe = _mm512_loadu_pd(re0 + j);
                const __m512d sumIm = _mm512_loadu_pd(im0 + j);
                _mm512_storeu_pd(re0 + j + width, _mm512_add_pd(sumRe, vRe1));
                _mm512_storeu_pd(im0 + j + width, _mm512_add_pd(sumIm, vIm1));
                _mm512_storeu_pd(re0 + j, _mm512_add_pd(sumRe, vRe0));
                _mm512_storeu_pd(im0 + j, _mm512_add_pd(sumIm, vIm0));
            }
            width *= 2;
        }
        // The newest tap's term is added after the older taps' sum.
        const __m512d newestRe0 = _mm512_set1_pd(a0 * tapRe[q]);
        const __m512d newestIm0 = _mm512_set1_pd(a0 * tapIm[q]);
        const __m512d newestRe1 = _mm512_set1_pd(a1 * tapRe[q]);
        const __m512d newestIm1 = _mm512_set1_pd(a1 * tapIm[q]);
        for (int32_t j = 0; j < states; j += 8) {
            const __m512d sumRe = _mm512_loadu_pd(re0 + j);
            const __m512d sumIm = _mm512_loadu_pd(im0 + j);
            _mm512_storeu_pd(re1 + j, _mm512_add_pd(newestRe1, sumRe));
            _mm512_storeu_pd(im1 + j, _mm512_add_pd(newestIm1, sumIm));
            _mm512_storeu_pd(re0 + j, _mm512_add_pd(newestRe0, sumRe));
            _mm512_storeu_pd(im0 + j, _mm512_add_pd(newestIm0, sumIm));
        }
    }
    return true;
}

} // namespace qarsim

#endif
