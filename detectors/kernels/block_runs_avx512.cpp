// The AVX-512 runs of whole blocks of 32 free samples of the hard-decision
// pass at 16 and 32 states, the metrics and registers of both sides in vector
// registers across the blocks: over one reference block for every sample
// (acsHardBlocksAvx512, and acsHardCheckpointBlocksAvx512, which keeps each
// block's checkpoint too) and with each sample's reference outputs formed from
// its taps inside the run (acsHardTapBlocksAvx512, by the steps of
// tap_outputs_avx512.h); both at 64 states in
// runs64_avx512.cpp; and the latter at 128 and 256 states with the sides in
// memory. This file alone is compiled with -mavx512f
// -mavx512dq -mavx512bw -mavx512vl (never -mfma): it holds nothing but the
// kernels and helpers of internal linkage.
#include "detectors/kernels/acs_kernels.h"
#include "detectors/kernels/acs_steps_avx512.h"
#include "detectors/kernels/tap_outputs_avx512.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

#include <cstring>

namespace qarsim {

namespace {

// acsHardBlocksAvx512 for S = 16 C states: the samples as in
// runHardInRegisters, the metrics and registers of both sides in vector
// registers across the blocks, and written to the sides before every block
// but the first (so that they hold the start of a block whose samples fail
// the check) and after the last. Where checkpoints is set
// (acsHardCheckpointBlocksAvx512), the metrics of the side in force at
// each block's start go to checkpoints + (firstBlock + k) S first.
template <int C>
int32_t hardBlocksInRegisters(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                              double *checkpoints = nullptr)
{
    HardSides<C> h;
    loadHardSides(run, h);
    const double *refs = run.references;
    return hardBlockRun<C>(
        run, h, firstBlock, blocks, words,
        [&](int32_t k, __m512i newestBit, __m512i &largest) __attribute__((always_inline)) {
            if (checkpoints != nullptr) {
                double *to = checkpoints + static_cast<size_t>(firstBlock + k) * 16 * C;
#pragma GCC unroll 8
                for (int32_t v = 0; v < 2 * C; ++v) {
                    _mm512_storeu_pd(to + 8 * v, h.metric[v]);
                }
            }
            const double *receivedRe = run.receivedRe + 32 * static_cast<size_t>(k);
            const double *receivedIm = run.receivedIm + 32 * static_cast<size_t>(k);
            for (int32_t s = 0; s < 31; ++s) {
                hardSample<C, false>(h, refs, receivedRe[s], receivedIm[s], newestBit, largest);
                newestBit = _mm512_add_epi64(newestBit, newestBit);
            }
            hardSample<C, true>(h, refs, receivedRe[31], receivedIm[31], newestBit, largest);
        },
        [](int32_t) {});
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
    return hardBlockRun<C>(
        run, h, firstBlock, blocks, words,
        [&](int32_t k, __m512i newestBit, __m512i &largest) __attribute__((always_inline)) {
            const size_t at = 32 * static_cast<size_t>(k);
            const double *re = tapRe + at;
            const double *im = tapIm + at;
            const double *receivedRe = run.receivedRe + at;
            const double *receivedIm = run.receivedIm + at;
            // Each sample's outputs are formed a sample ahead of its
            // decisions, so that their work overlaps the chain of the
            // metrics. Two samples a turn, the outputs of each in the
            // other's registers.
            TapSampleOutputs<C> even = tapSampleOutputs<C>(re, im, tapStride, symbols);
            for (int32_t s = 0; s < 30; s += 2) {
                const TapSampleOutputs<C> odd = tapSampleOutputs<C>(re + s + 1, im + s + 1, tapStride, symbols);
                sampleStep<C, false>(h, even, receivedRe[s], receivedIm[s], newestBit, largest);
                newestBit = _mm512_add_epi64(newestBit, newestBit);
                even = tapSampleOutputs<C>(re + s + 2, im + s + 2, tapStride, symbols);
                sampleStep<C, false>(h, odd, receivedRe[s + 1], receivedIm[s + 1], newestBit, largest);
                newestBit = _mm512_add_epi64(newestBit, newestBit);
            }
            const TapSampleOutputs<C> last = tapSampleOutputs<C>(re + 31, im + 31, tapStride, symbols);
            sampleStep<C, false>(h, even, receivedRe[30], receivedIm[30], newestBit, largest);
            newestBit = _mm512_add_epi64(newestBit, newestBit);
            sampleStep<C, true>(h, last, receivedRe[31], receivedIm[31], newestBit, largest);
        },
        [](int32_t) {});
}

// The reference outputs of a sample of S = 16 C states (C = 2^LOG_C
// butterflies of 16 states, 4 + LOG_C + 1 taps), formed in vector
// registers from its taps for the run of hardTapBlocksInMemory, and the
// butterflies that read them: the older-tap sum of state n, 0.0 + a[bit 0
// of n] * tap 1 + ... + a[bit 3 + LOG_C] * tap 4 + LOG_C, then its output
// of newest bit b, a[b] * tap 0 + that sum, as fillReferenceBlock forms
// them (each product a[.] * tap is the same value whichever operand comes
// first). Bits 0 .. 2 of a state are its lane, bits 3 .. 2 + LOG_C those of
// the butterfly c whose predecessors 8c .. 8c + 7 and 8c + S/2 .. it is;
// the last bit tells those two apart.
template <int LOG_C>
struct WideSample {
    static constexpr int32_t C = 1 << LOG_C;
    static constexpr int32_t HALF = 8 * C;
    // The products of the taps that are the same in every lane:
    // term[part][j][b] = a[b] * tap 4 + j (j <= LOG_C), newest[part][b] =
    // a[b] * tap 0, the real part (part 0) or the imaginary one (1).
    __m512d term[2][LOG_C + 1][2];
    __m512d newest[2][2];
    __m512d rRe;
    __m512d rIm;
    __m512i newestBit;
    const double *metric;
    const PathRegister *registers;
    double *newMetric;
    PathRegister *newRegisters;

    // The butterflies of the states whose bits 3 .. 2 + LEVEL are those of
    // c, from the older-tap sums up to tap 3 + LEVEL of those states.
    template <int LEVEL>
    inline __attribute__((always_inline)) void butterflies(int32_t c, __m512d sumRe, __m512d sumIm,
                                                           __m512i &largest) const
    {
        if constexpr (LEVEL == LOG_C) {
            ButterflyOutputs64 refs;
            const __m512d firstRe = _mm512_add_pd(sumRe, term[0][LOG_C][0]);
            const __m512d secondRe = _mm512_add_pd(sumRe, term[0][LOG_C][1]);
            const __m512d firstIm = _mm512_add_pd(sumIm, term[1][LOG_C][0]);
            const __m512d secondIm = _mm512_add_pd(sumIm, term[1][LOG_C][1]);
#pragma GCC unroll 2
            for (int32_t b = 0; b < 2; ++b) {
                refs.re[b][0] = _mm512_add_pd(newest[0][b], firstRe);
                refs.re[b][1] = _mm512_add_pd(newest[0][b], secondRe);
                refs.im[b][0] = _mm512_add_pd(newest[1][b], firstIm);
                refs.im[b][1] = _mm512_add_pd(newest[1][b], secondIm);
            }
            const int32_t p = 8 * c;
            __m512d low, high;
            __m512i registerLow, registerHigh;
            butterfly64(_mm512_loadu_pd(metric + p), _mm512_loadu_pd(metric + p + HALF),
                        _mm512_loadu_si512(registers + p), _mm512_loadu_si512(registers + p + HALF), refs, p, rRe,
                        rIm, newestBit, low, high, registerLow, registerHigh, largest);
            _mm512_storeu_pd(newMetric + 2 * p, low);
            _mm512_storeu_pd(newMetric + 2 * p + 8, high);
            _mm512_storeu_si512(newRegisters + 2 * p, registerLow);
            _mm512_storeu_si512(newRegisters + 2 * p + 8, registerHigh);
        } else {
            butterflies<LEVEL + 1>(c, _mm512_add_pd(sumRe, term[0][LEVEL][0]), _mm512_add_pd(sumIm, term[1][LEVEL][0]),
                                   largest);
            butterflies<LEVEL + 1>(c | 1 << LEVEL, _mm512_add_pd(sumRe, term[0][LEVEL][1]),
                                   _mm512_add_pd(sumIm, term[1][LEVEL][1]), largest);
        }
    }
};

// acsHardTapBlocksAvx512 for S = 16 C states with the sides in memory (128
// and 256 states, too many for the vector registers): each sample's
// outputs formed in registers from its taps (WideSample), its new metrics
// and registers written to the receiving side, the new metrics checked
// once at the end of each block (every one a number in [+0.0,
// METRIC_INFINITY)); both sides are kept at the start of each block (before
// its block-start step) and put back where its check fails, so that they
// hold the start of that block.
template <int LOG_C>
int32_t hardTapBlocksInMemory(const AcsRun &run, const double *tapRe, const double *tapIm, size_t tapStride,
                              const double *alphabet, int32_t firstBlock, int32_t blocks, uint32_t *words)
{
    constexpr int32_t states = 16 * (1 << LOG_C);
    constexpr size_t metricBytes = sizeof(double) * states;
    constexpr size_t registerBytes = sizeof(PathRegister) * states;
    const TapSymbols symbols = tapSymbols(alphabet);
    const int32_t start = run.current;
    alignas(64) double keptMetric[2][states];
    alignas(64) PathRegister keptRegisters[2][states];
    WideSample<LOG_C> sample;
    for (int32_t k = 0; k < blocks; ++k) {
        for (int32_t side = 0; side < 2; ++side) {
            std::memcpy(keptMetric[side], run.metric[side], metricBytes);
            std::memcpy(keptRegisters[side], run.registers[side], registerBytes);
        }
        // Block-start step: state 0's older word leaves, every current word
        // becomes the older one.
        PathRegister *current = run.registers[start];
        words[firstBlock + k] = current[0].older;
        for (int32_t v = 0; v < states; v += 8) {
            __m512i r = _mm512_loadu_si512(current + v);
            _mm512_storeu_si512(current + v, _mm512_mask_srli_epi64(r, 0xFF, r, 32));
        }
        const size_t at = 32 * static_cast<size_t>(k);
        __m512i largest = _mm512_setzero_si512();
        sample.newestBit = _mm512_set1_epi64(static_cast<long long>(static_cast<uint64_t>(1) << 32));
        int32_t cur = start;
        for (int32_t s = 0; s < 32; ++s) {
            const size_t q = at + static_cast<size_t>(s);
            __m512d sum[2];
#pragma GCC unroll 2
            for (int32_t part = 0; part < 2; ++part) {
                const double *tap = (part == 0 ? tapRe : tapIm) + q;
                olderTapSum(tap, tapStride, symbols, sum[part]);
#pragma GCC unroll 5
                for (int32_t j = 0; j <= LOG_C; ++j) {
                    const __m512d t = _mm512_set1_pd(tap[static_cast<size_t>(4 + j) * tapStride]);
                    sample.term[part][j][0] = _mm512_mul_pd(symbols.bit0, t);
                    sample.term[part][j][1] = _mm512_mul_pd(symbols.bit1, t);
                }
                const __m512d t0 = _mm512_set1_pd(tap[0]);
                sample.newest[part][0] = _mm512_mul_pd(symbols.bit0, t0);
                sample.newest[part][1] = _mm512_mul_pd(symbols.bit1, t0);
            }
            sample.rRe = _mm512_set1_pd(run.receivedRe[q]);
            sample.rIm = _mm512_set1_pd(run.receivedIm[q]);
            sample.metric = run.metric[cur];
            sample.registers = run.registers[cur];
            sample.newMetric = run.metric[cur ^ 1];
            sample.newRegisters = run.registers[cur ^ 1];
            sample.template butterflies<0>(0, sum[0], sum[1], largest);
            sample.newestBit = _mm512_add_epi64(sample.newestBit, sample.newestBit);
            cur ^= 1;
        }
        if (!allBelowInfinity(largest)) {
            for (int32_t side = 0; side < 2; ++side) {
                std::memcpy(run.metric[side], keptMetric[side], metricBytes);
                std::memcpy(run.registers[side], keptRegisters[side], registerBytes);
            }
            return k;
        }
    }
    return blocks;
}

} // namespace

int32_t acsHardBlocksAvx512(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words)
{
    // The small trellises take the AVX2 run (a CPU with the one has the
    // other), which holds 4 and 8 states in one or two vectors.
    if (run.states < 16) {
        return acsHardBlocksAvx2(run, firstBlock, blocks, words);
    }
    if (run.states == 16) {
        return hardBlocksInRegisters<1>(run, firstBlock, blocks, words);
    }
    if (run.states == 32) {
        return hardBlocksInRegisters<2>(run, firstBlock, blocks, words);
    }
    if (run.states == 64) {
        return hardBlocks64Avx512(run, firstBlock, blocks, words);
    }
    return 0;
}

int32_t acsHardCheckpointBlocksAvx512(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                                      double *checkpointMetrics)
{
    if (run.states < 16) {
        return acsHardCheckpointBlocksAvx2(run, firstBlock, blocks, words, checkpointMetrics);
    }
    if (run.states == 16) {
        return hardBlocksInRegisters<1>(run, firstBlock, blocks, words, checkpointMetrics);
    }
    if (run.states == 32) {
        return hardBlocksInRegisters<2>(run, firstBlock, blocks, words, checkpointMetrics);
    }
    if (run.states == 64) {
        return hardCheckpointBlocks64Avx512(run, firstBlock, blocks, words, checkpointMetrics);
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
    if (run.states == 64 && taps == 7) {
        return hardTapBlocks64Avx512(run, tapRe, tapIm, tapStride, alphabet, firstBlock, blocks, words);
    }
    if (run.states == 128 && taps == 8) {
        return hardTapBlocksInMemory<3>(run, tapRe, tapIm, tapStride, alphabet, firstBlock, blocks, words);
    }
    if (run.states == 256 && taps == 9) {
        return hardTapBlocksInMemory<4>(run, tapRe, tapIm, tapStride, alphabet, firstBlock, blocks, words);
    }
    return 0;
}

} // namespace qarsim

#endif
