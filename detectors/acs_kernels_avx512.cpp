// The AVX-512 add-compare-select kernel: eight predecessors per instruction,
// decisions in mask registers. This file alone is compiled with -mavx512f
// -mavx512dq -mavx512bw -mavx512vl (never -mfma): it holds nothing but the
// kernel and helpers of internal linkage, so that no AVX-512 code can stand
// in for a generic inline function elsewhere.
#include "detectors/acs_kernels.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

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
    out.reached = static_cast<__mmask8>(_mm512_cmp_pd_mask(c1, infinity, _CMP_LT_OQ) |
                                        _mm512_cmp_pd_mask(c2, infinity, _CMP_LT_OQ));
    if (RECORD) {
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

template <bool DIFFERENCES, bool BRANCH>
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
            const __m512i r1 = _mm512_loadu_si512(registers + p);
            const __m512i r2 = _mm512_loadu_si512(registers + p2);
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
            PathRegister *toRegisters = newRegisters + 2 * p;
            if ((even.reached & odd.reached) == 0xFF) {
                _mm512_storeu_pd(toMetric, metricLow);
                _mm512_storeu_pd(toMetric + 8, metricHigh);
                _mm512_storeu_si512(toRegisters, registerLow);
                _mm512_storeu_si512(toRegisters + 8, registerHigh);
            } else {
                // An unreached state keeps what the receiving side held.
                all = false;
                __mmask8 low, high;
                interleaveMasks(even.reached, odd.reached, low, high);
                _mm512_mask_storeu_pd(toMetric, low, metricLow);
                _mm512_mask_storeu_pd(toMetric + 8, high, metricHigh);
                _mm512_mask_storeu_epi64(toRegisters, low, registerLow);
                _mm512_mask_storeu_epi64(toRegisters + 8, high, registerHigh);
            }
            if (DIFFERENCES) {
                _mm512_storeu_pd(differences + 2 * p, _mm512_permutex2var_pd(even.recorded, lowIndex, odd.recorded));
                _mm512_storeu_pd(differences + 2 * p + 8,
                                 _mm512_permutex2var_pd(even.recorded, highIndex, odd.recorded));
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

} // namespace

int32_t acsRunAvx512(const AcsRun &run, bool &reachedAll)
{
    if (run.states < 16) {
        return acsRunAvx2(run, reachedAll);
    }
    if (run.differences != nullptr) {
        return run.branch != nullptr ? runSamples<true, true>(run, reachedAll)
                                     : runSamples<true, false>(run, reachedAll);
    }
    return run.branch != nullptr ? runSamples<false, true>(run, reachedAll)
                                 : runSamples<false, false>(run, reachedAll);
}

#endif
