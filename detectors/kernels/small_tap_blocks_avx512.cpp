// The AVX-512 whole-block run of the hard-decision pass over a channel
// given per sample at 8 states (acsHardSmallTapBlocksAvx512, 4 taps; 4
// states take the AVX2 run of small_tap_blocks_avx2.cpp, a CPU with the one
// having the other): the side in force in one vector (lane n the state n)
// across a run of blocks, each state's two predecessors gathered into its
// lane by one permute each, each sample's reference outputs formed in
// registers from its taps straight into that lane order, each block
// checked once at its end. This file alone is compiled with -mavx512f
// -mavx512dq -mavx512bw -mavx512vl (never -mfma): it holds nothing but the
// run and helpers of internal linkage. The operations per state are those
// of acs_steps_avx512.h (candidatesOf, survivorsOf), the symbols those of
// tap_outputs_avx512.h.
#include "detectors/kernels/acs_kernels.h"
#include "detectors/kernels/acs_steps_avx512.h"
#include "detectors/kernels/tap_outputs_avx512.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

namespace qarsim {

namespace {

// One part (real or imaginary) of the reference outputs of one sample of 8
// states (tap k at tap[k * stride]) in lane order: lane n of first is the
// output of the first predecessor p = n / 2 of state n with the newest bit
// n % 2, second that of its second predecessor p + 4. The output of a
// predecessor p and newest bit b is a[b] * tap 0 + ((a[bit 0 of p] * tap 1
// + a[bit 1 of p] * tap 2) + a[bit 2 of p] * tap 3): the operations of
// fillReferenceBlock in its order but for its opening 0.0 + (which only
// turns a sum -0.0 into +0.0, a difference no distance shows: (r - ref)^2
// is the same for ref = +0.0 and -0.0), each product a[.] * tap the same
// value whichever operand comes first. Bit 0 of n is the newest bit, bits 1
// and 2 of n bits 0 and 1 of p (symbols.older[k] holds a[bit k of the
// lane]); bit 2 of p tells the predecessors apart.
struct EightOutputPart {
    __m512d first;
    __m512d second;

    inline __attribute__((always_inline)) EightOutputPart(const double *tap, size_t stride,
                                                          const TapSymbols &symbols)
    {
        const __m512d t0 = _mm512_set1_pd(tap[0]);
        const __m512d t1 = _mm512_set1_pd(tap[stride]);
        const __m512d t2 = _mm512_set1_pd(tap[2 * stride]);
        const __m512d t3 = _mm512_set1_pd(tap[3 * stride]);
        const __m512d newest = _mm512_mul_pd(symbols.older[0], t0);
        const __m512d sum = _mm512_add_pd(_mm512_mul_pd(symbols.older[1], t1), _mm512_mul_pd(symbols.older[2], t2));
        first = _mm512_add_pd(newest, _mm512_add_pd(sum, _mm512_mul_pd(symbols.bit0, t3)));
        second = _mm512_add_pd(newest, _mm512_add_pd(sum, _mm512_mul_pd(symbols.bit1, t3)));
    }
};

// The side in force of 8 states, lane n the state n, and the other side
// (olderMetric, olderRegisters: what the latest sample read, kept at a
// block's last sample).
struct EightSide {
    __m512d metric;
    __m512i registers;
    __m512d olderMetric;
    __m512i olderRegisters;
};

// One sample of the side s: received re, im; tap k of its CIR at tapRe[k *
// stride], tapIm likewise; newestBit the newest bit in the current word of
// the odd lanes; largest (in and out) takes the unsigned maximum of itself
// and the bits of the new metrics. With KEEP_OLDER the side the sample
// reads is kept as the older one.
template <bool KEEP_OLDER>
inline __attribute__((always_inline)) void eightSample(EightSide &s, const double *tapRe, const double *tapIm,
                                                       size_t stride, const TapSymbols &symbols, double re,
                                                       double im, __m512i newestBit, __m512i &largest)
{
    const EightOutputPart real(tapRe, stride, symbols);
    const EightOutputPart imaginary(tapIm, stride, symbols);
    // Lane n: p = n / 2 and p + 4 (the masked forms spare GCC's warning on
    // an undefined source).
    const __m512i firstLanes = _mm512_set_epi64(3, 3, 2, 2, 1, 1, 0, 0);
    const __m512i secondLanes = _mm512_set_epi64(7, 7, 6, 6, 5, 5, 4, 4);
    const __m512d m1 = _mm512_mask_permutexvar_pd(s.metric, 0xFF, firstLanes, s.metric);
    const __m512d m2 = _mm512_mask_permutexvar_pd(s.metric, 0xFF, secondLanes, s.metric);
    const __m512i r1 = _mm512_mask_permutexvar_epi64(s.registers, 0xFF, firstLanes, s.registers);
    const __m512i r2 = _mm512_mask_permutexvar_epi64(s.registers, 0xFF, secondLanes, s.registers);
    if (KEEP_OLDER) {
        s.olderMetric = s.metric;
        s.olderRegisters = s.registers;
    }
    const CandidatePair pair = candidatesOf(m1, m2, real.first, imaginary.first, real.second, imaginary.second,
                                            _mm512_set1_pd(re), _mm512_set1_pd(im));
    __mmask8 fromSecond;
    const HardStep step = survivorsOf(pair, r1, r2, fromSecond);
    largest = _mm512_mask_max_epu64(largest, 0xFF, largest, _mm512_castpd_si512(step.metric));
    s.metric = step.metric;
    s.registers = _mm512_or_si512(step.registers, newestBit);
}

// acsHardSmallTapBlocksAvx512 at 8 states: the sides written after every
// block that stands (32 samples: the side in force is the one the block
// started on, the other one what its last sample read), so that at a block
// that fails they hold the start of that block.
int32_t eightTapBlocks(const AcsRun &run, const double *tapRe, const double *tapIm, size_t tapStride,
                       const double *alphabet, int32_t firstBlock, int32_t blocks, uint32_t *words)
{
    const TapSymbols symbols = tapSymbols(alphabet);
    double *metric = run.metric[run.current];
    PathRegister *registers = run.registers[run.current];
    double *otherMetric = run.metric[run.current ^ 1];
    PathRegister *otherRegisters = run.registers[run.current ^ 1];
    EightSide s;
    s.metric = _mm512_loadu_pd(metric);
    s.registers = _mm512_loadu_si512(registers);
    const __m512i firstBit =
        _mm512_maskz_mov_epi64(0xAA, _mm512_set1_epi64(static_cast<long long>(uint64_t{1} << 32)));
    for (int32_t k = 0; k < blocks; ++k) {
        const size_t at = 32 * static_cast<size_t>(k);
        const double *re = run.receivedRe + at;
        const double *im = run.receivedIm + at;
        const double *blockRe = tapRe + at;
        const double *blockIm = tapIm + at;
        // The block-start step: state 0's older word leaves, every current
        // word becomes the older one.
        const auto word = static_cast<uint32_t>(_mm512_cvtsi512_si32(s.registers));
        s.registers = _mm512_mask_srli_epi64(s.registers, 0xFF, s.registers, 32);
        __m512i largest = _mm512_setzero_si512();
        __m512i newestBit = firstBit;
        for (int32_t q = 0; q < 31; ++q) {
            eightSample<false>(s, blockRe + q, blockIm + q, tapStride, symbols, re[q], im[q], newestBit, largest);
            newestBit = _mm512_add_epi64(newestBit, newestBit);
        }
        eightSample<true>(s, blockRe + 31, blockIm + 31, tapStride, symbols, re[31], im[31], newestBit, largest);
        if (!allBelowInfinity(largest)) {
            return k;
        }
        words[firstBlock + k] = word;
        _mm512_storeu_pd(metric, s.metric);
        _mm512_storeu_si512(registers, s.registers);
        _mm512_storeu_pd(otherMetric, s.olderMetric);
        _mm512_storeu_si512(otherRegisters, s.olderRegisters);
    }
    return blocks;
}

} // namespace

int32_t acsHardSmallTapBlocksAvx512(const AcsRun &run, const double *tapRe, const double *tapIm, size_t tapStride,
                                    int32_t taps, const double *alphabet, int32_t firstBlock, int32_t blocks,
                                    uint32_t *words)
{
    if (run.states == 8 && taps == 4) {
        return eightTapBlocks(run, tapRe, tapIm, tapStride, alphabet, firstBlock, blocks, words);
    }
    return acsHardSmallTapBlocksAvx2(run, tapRe, tapIm, tapStride, taps, alphabet, firstBlock, blocks, words);
}

} // namespace qarsim

#endif
