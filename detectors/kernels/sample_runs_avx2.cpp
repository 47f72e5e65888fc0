// The AVX2 per-sample add-compare-select run (acsRunAvx2): four predecessors
// per instruction, for 8 states and more, and at 4 and 8 states (without
// branch metrics) with both sides held in vector registers across the run;
// 2 states go to the generic run. This
// file alone is compiled with -mavx2 (never -mfma): it holds nothing but the
// kernel and helpers of internal linkage, so that no AVX2 code can stand in
// for a generic inline function elsewhere.
#include "detectors/kernels/acs_kernels.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

#include "detectors/kernels/lanes_avx2.h"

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

// The candidates of four states whose predecessors hold m1, r1 and m2, r2
// and whose reference outputs are ref1Re, ref1Im (first predecessor) and
// ref2Re, ref2Im (second), lane by lane: the operations of acsRunGeneric.
template <bool RECORD>
inline __attribute__((always_inline)) Candidates decideLanes(__m256d m1, __m256d m2, __m256i r1, __m256i r2,
                                                             __m256d ref1Re, __m256d ref1Im, __m256d ref2Re,
                                                             __m256d ref2Im, __m256d rRe, __m256d rIm,
                                                             __m256i orMask)
{
    const __m256d infinity = _mm256_set1_pd(METRIC_INFINITY);
    const __m256d zero = _mm256_setzero_pd();
    Candidates out;
    const __m256d dRe1 = _mm256_sub_pd(ref1Re, rRe);
    const __m256d dIm1 = _mm256_sub_pd(ref1Im, rIm);
    out.d1 = _mm256_add_pd(_mm256_mul_pd(dRe1, dRe1), _mm256_mul_pd(dIm1, dIm1));
    const __m256d dRe2 = _mm256_sub_pd(ref2Re, rRe);
    const __m256d dIm2 = _mm256_sub_pd(ref2Im, rIm);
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

// The candidates of the four states 2p, 2p + 2, ... of the newest bit whose
// reference outputs are refRe, refIm (predecessors p .. p + 3 and p2 .. p2
// + 3).
template <bool RECORD>
inline __attribute__((always_inline)) Candidates decide(__m256d m1, __m256d m2, __m256i r1, __m256i r2,
                                                        const double *refRe, const double *refIm, int32_t p,
                                                        int32_t p2, __m256d rRe, __m256d rIm, __m256i orMask)
{
    return decideLanes<RECORD>(m1, m2, r1, r2, _mm256_loadu_pd(refRe + p), _mm256_loadu_pd(refIm + p),
                               _mm256_loadu_pd(refRe + p2), _mm256_loadu_pd(refIm + p2), rRe, rIm, orMask);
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

// The reference outputs of one sample's block refs at S = 4 V states in
// lane order: lane l of vector j is state n = 4j + l, whose predecessors
// are p = n / 2 (first) and p + S/2 (second), with the newest bit n % 2.
template <int V>
struct LaneReferences {
    __m256d firstRe[V], firstIm[V], secondRe[V], secondIm[V];

    inline __attribute__((always_inline)) void load(const double *refs)
    {
        constexpr int32_t S = 4 * V;
        // re0 / im0: bit 0's outputs of the predecessors, re1 / im1 bit 1's.
        const double *re0 = refs;
        const double *im0 = refs + S;
        const double *re1 = refs + 2 * S;
        const double *im1 = refs + 3 * S;
        if constexpr (V == 1) {
            // p = 0, 0, 1, 1 and 2, 2, 3, 3, the newest bit alternating.
            interleave(_mm256_loadu_pd(re0), _mm256_loadu_pd(re1), firstRe[0], secondRe[0]);
            interleave(_mm256_loadu_pd(im0), _mm256_loadu_pd(im1), firstIm[0], secondIm[0]);
        } else {
            // Vector 0: p = 0, 0, 1, 1 and 4, 4, 5, 5; vector 1: p = 2, 2,
            // 3, 3 and 6, 6, 7, 7.
            interleave(_mm256_loadu_pd(re0), _mm256_loadu_pd(re1), firstRe[0], firstRe[1]);
            interleave(_mm256_loadu_pd(im0), _mm256_loadu_pd(im1), firstIm[0], firstIm[1]);
            interleave(_mm256_loadu_pd(re0 + 4), _mm256_loadu_pd(re1 + 4), secondRe[0], secondRe[1]);
            interleave(_mm256_loadu_pd(im0 + 4), _mm256_loadu_pd(im1 + 4), secondIm[0], secondIm[1]);
        }
    }
};

// The run at S = 4 V states (4 and 8) without branch metrics, both sides in
// vector registers across the run (vector v the states 4v .. 4v + 3, each
// state's two predecessors gathered into its lane by one permute each) and
// written back once, when it ends or stops: the same values per state as
// runSamples, unreached states keeping the receiving side's.
template <int V, bool DIFFERENCES, bool REGISTERS>
int32_t runSmallSamples(const AcsRun &run, bool &reachedAll)
{
    constexpr int32_t S = 4 * V;
    // Predecessor lanes 0 0 1 1 and 2 2 3 3.
    constexpr int LOW = 0x50;
    constexpr int HIGH = 0xFA;
    int32_t cur = run.current;
    // inForce: the side in force; receiving: the other one.
    __m256d inForce[V], receiving[V];
    __m256i inForceRegisters[V], receivingRegisters[V];
    for (int32_t v = 0; v < V; ++v) {
        inForce[v] = _mm256_loadu_pd(run.metric[cur] + 4 * v);
        receiving[v] = _mm256_loadu_pd(run.metric[cur ^ 1] + 4 * v);
        if (REGISTERS) {
            inForceRegisters[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(run.registers[cur] + 4 * v));
            receivingRegisters[v] =
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(run.registers[cur ^ 1] + 4 * v));
        } else {
            inForceRegisters[v] = _mm256_setzero_si256();
            receivingRegisters[v] = _mm256_setzero_si256();
        }
    }
    const double *refs = run.references;
    LaneReferences<V> lanes;
    lanes.load(refs);
    // The newest bit in the current word of the odd lanes (the odd states).
    const __m256i oddLanes = _mm256_set_epi64x(-1, 0, -1, 0);
    __m256i newestBit = _mm256_and_si256(
        _mm256_set1_epi64x(static_cast<long long>(static_cast<uint64_t>(run.newestMask) << 32)), oddLanes);
    int32_t s = 0;
    bool all = true;
    for (; s < run.count && all; ++s) {
        if (s > 0 && run.referenceStride != 0) {
            refs += run.referenceStride;
            lanes.load(refs);
        }
        const __m256d rRe = _mm256_set1_pd(run.receivedRe[s]);
        const __m256d rIm = _mm256_set1_pd(run.receivedIm[s]);
        __m256d m1[V], m2[V];
        __m256i r1[V], r2[V];
        if constexpr (V == 1) {
            m1[0] = _mm256_permute4x64_pd(inForce[0], LOW);
            m2[0] = _mm256_permute4x64_pd(inForce[0], HIGH);
            r1[0] = _mm256_permute4x64_epi64(inForceRegisters[0], LOW);
            r2[0] = _mm256_permute4x64_epi64(inForceRegisters[0], HIGH);
        } else {
            m1[0] = _mm256_permute4x64_pd(inForce[0], LOW);
            m2[0] = _mm256_permute4x64_pd(inForce[1], LOW);
            m1[1] = _mm256_permute4x64_pd(inForce[0], HIGH);
            m2[1] = _mm256_permute4x64_pd(inForce[1], HIGH);
            r1[0] = _mm256_permute4x64_epi64(inForceRegisters[0], LOW);
            r2[0] = _mm256_permute4x64_epi64(inForceRegisters[1], LOW);
            r1[1] = _mm256_permute4x64_epi64(inForceRegisters[0], HIGH);
            r2[1] = _mm256_permute4x64_epi64(inForceRegisters[1], HIGH);
        }
        int reached = 0xF;
        Candidates c[V];
        for (int32_t j = 0; j < V; ++j) {
            c[j] = decideLanes<DIFFERENCES>(m1[j], m2[j], r1[j], r2[j], lanes.firstRe[j], lanes.firstIm[j],
                                            lanes.secondRe[j], lanes.secondIm[j], rRe, rIm, newestBit);
            reached &= _mm256_movemask_pd(c[j].reached);
            if (DIFFERENCES) {
                _mm256_storeu_pd(run.differences + static_cast<size_t>(s) * S + 4 * j, c[j].recorded);
            }
        }
        for (int32_t j = 0; j < V; ++j) {
            __m256d metric = c[j].metric;
            __m256i registers = c[j].registers;
            if (reached != 0xF) {
                // An unreached state keeps what the receiving side held.
                all = false;
                metric = _mm256_blendv_pd(receiving[j], metric, c[j].reached);
                registers = _mm256_castpd_si256(_mm256_blendv_pd(_mm256_castsi256_pd(receivingRegisters[j]),
                                                                 _mm256_castsi256_pd(registers), c[j].reached));
            }
            receiving[j] = inForce[j];
            inForce[j] = metric;
            if (REGISTERS) {
                receivingRegisters[j] = inForceRegisters[j];
                inForceRegisters[j] = registers;
            }
        }
        cur ^= 1;
        newestBit = _mm256_add_epi64(newestBit, newestBit);
    }
    for (int32_t v = 0; v < V; ++v) {
        _mm256_storeu_pd(run.metric[cur] + 4 * v, inForce[v]);
        _mm256_storeu_pd(run.metric[cur ^ 1] + 4 * v, receiving[v]);
        if (REGISTERS) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(run.registers[cur] + 4 * v), inForceRegisters[v]);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(run.registers[cur ^ 1] + 4 * v), receivingRegisters[v]);
        }
    }
    reachedAll = all;
    return s;
}

template <int V>
int32_t runSmall(const AcsRun &run, bool &reachedAll)
{
    const bool registers = run.registers[0] != nullptr;
    if (run.differences != nullptr) {
        return registers ? runSmallSamples<V, true, true>(run, reachedAll)
                         : runSmallSamples<V, true, false>(run, reachedAll);
    }
    return registers ? runSmallSamples<V, false, true>(run, reachedAll)
                     : runSmallSamples<V, false, false>(run, reachedAll);
}

} // namespace

int32_t acsRunAvx2(const AcsRun &run, bool &reachedAll)
{
    // 4 and 8 states without branch metrics in vector registers; other
    // trellises below 8 states by the generic run.
    if (run.branch == nullptr && run.states == 4) {
        return runSmall<1>(run, reachedAll);
    }
    if (run.branch == nullptr && run.states == 8) {
        return runSmall<2>(run, reachedAll);
    }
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

} // namespace qarsim

#endif
