// The AVX-512 run of whole recorded blocks of 32 free samples of the
// soft-output pass over a channel given per sample, 16 to 64 states
// (acsRecordTapBlocksAvx512): each sample's reference outputs formed in
// vector registers from its taps (tap_outputs_avx512.h), its differences
// into a ring, its pointer bits, the checkpoint and the register word of
// each block, the metrics and registers in vector registers across the
// blocks. This file alone is compiled with -mavx512f -mavx512dq -mavx512bw
// -mavx512vl (never -mfma): it holds nothing but the kernel and helpers of
// internal linkage.
#include "detectors/kernels/acs_kernels.h"
#include "detectors/kernels/acs_steps_avx512.h"
#include "detectors/kernels/tap_outputs_avx512.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

namespace qarsim {

namespace {

// acsRecordTapBlocksAvx512 for S = 16 C states: the blocks as
// acsRecordBlocksAvx512 takes them (recorded_blocks_avx512.cpp), the sides
// written before every block but the first (so that they hold the start of
// a block that fails the check) and after the last. At 16 and 32 states
// each sample's outputs are formed from its taps a sample ahead of its
// decisions, so that their work overlaps the chain of the metrics; at 64
// states from its older-tap sums where they are read.
template <int C, bool ORDER>
int32_t recordTapBlocks(const AcsRun &run, const double *tapRe, const double *tapIm, size_t tapStride,
                        const double *alphabet, int32_t firstBlock, int32_t blocks, uint32_t *words,
                        const RecordedBlocks &to)
{
    constexpr size_t states = 16 * C;
    HardSides<C> h;
    loadHardSides(run, h);
    const TapSymbols symbols = tapSymbols(alphabet);
    const __m512i firstBit = _mm512_set1_epi64(static_cast<long long>(static_cast<uint64_t>(1) << 32));
    for (int32_t k = 0; k < blocks; ++k) {
        const int32_t b = firstBlock + k;
        if (k > 0) {
            storeHardSides(run, run.current, h);
        }
        double *checkpoint = to.checkpointMetrics + static_cast<size_t>(b) * states;
#pragma GCC unroll 8
        for (int32_t v = 0; v < 2 * C; ++v) {
            _mm512_storeu_pd(checkpoint + 8 * v, h.metric[v]);
        }
        words[b] = blockStartStep(h);
        const size_t at = 32 * static_cast<size_t>(k);
        const double *re = tapRe + at;
        const double *im = tapIm + at;
        const double *receivedRe = run.receivedRe + at;
        const double *receivedIm = run.receivedIm + at;
        double *differences = to.ring + static_cast<size_t>(b % to.ringBlocks) * 32 * states;
        uint16_t *pointers = to.pointers + static_cast<size_t>(b) * 32 * C;
        __m512i newestBit = firstBit;
        __m512i largest = _mm512_setzero_si512();
        if constexpr (C == 4) {
            // 64 states: the outputs formed where they are read from the
            // sample's sums, which take half the vectors.
            for (int32_t s = 0; s < 31; ++s) {
                const TapSampleSums<C> sums = tapSampleSumsOf<C>(re + s, im + s, tapStride, symbols);
                sampleStep<C, false, true, ORDER>(h, sums, receivedRe[s], receivedIm[s], newestBit, largest,
                                                  differences + static_cast<size_t>(s) * states,
                                                  pointers + static_cast<size_t>(s) * C);
                newestBit = _mm512_add_epi64(newestBit, newestBit);
            }
            const TapSampleSums<C> sums = tapSampleSumsOf<C>(re + 31, im + 31, tapStride, symbols);
            sampleStep<C, true, true, ORDER>(h, sums, receivedRe[31], receivedIm[31], newestBit, largest,
                                             differences + 31 * states, pointers + 31 * C);
            if (!allBelowInfinity(largest)) {
                return k;
            }
            to.stateZeroWords[b] = static_cast<uint32_t>(_mm512_cvtsi512_si32(h.registers[0]));
            continue;
        }
        // Two samples a turn, the outputs of each in the other's registers.
        TapSampleOutputs<C> even = tapSampleOutputs<C>(re, im, tapStride, symbols);
        for (int32_t s = 0; s < 30; s += 2) {
            const TapSampleOutputs<C> odd = tapSampleOutputs<C>(re + s + 1, im + s + 1, tapStride, symbols);
            sampleStep<C, false, true, ORDER>(h, even, receivedRe[s], receivedIm[s], newestBit, largest,
                                              differences + static_cast<size_t>(s) * states,
                                              pointers + static_cast<size_t>(s) * C);
            newestBit = _mm512_add_epi64(newestBit, newestBit);
            even = tapSampleOutputs<C>(re + s + 2, im + s + 2, tapStride, symbols);
            sampleStep<C, false, true, ORDER>(h, odd, receivedRe[s + 1], receivedIm[s + 1], newestBit, largest,
                                              differences + static_cast<size_t>(s + 1) * states,
                                              pointers + static_cast<size_t>(s + 1) * C);
            newestBit = _mm512_add_epi64(newestBit, newestBit);
        }
        const TapSampleOutputs<C> last = tapSampleOutputs<C>(re + 31, im + 31, tapStride, symbols);
        sampleStep<C, false, true, ORDER>(h, even, receivedRe[30], receivedIm[30], newestBit, largest,
                                          differences + 30 * states, pointers + 30 * C);
        newestBit = _mm512_add_epi64(newestBit, newestBit);
        sampleStep<C, true, true, ORDER>(h, last, receivedRe[31], receivedIm[31], newestBit, largest,
                                         differences + 31 * states, pointers + 31 * C);
        if (!allBelowInfinity(largest)) {
            return k;
        }
        to.stateZeroWords[b] = static_cast<uint32_t>(_mm512_cvtsi512_si32(h.registers[0]));
    }
    storeHardSides(run, run.current, h);
    return blocks;
}

template <int C>
int32_t recordTapBlocksInOrder(const AcsRun &run, const double *tapRe, const double *tapIm, size_t tapStride,
                               const double *alphabet, int32_t firstBlock, int32_t blocks, uint32_t *words,
                               const RecordedBlocks &to)
{
    return run.pointerOrder
               ? recordTapBlocks<C, true>(run, tapRe, tapIm, tapStride, alphabet, firstBlock, blocks, words, to)
               : recordTapBlocks<C, false>(run, tapRe, tapIm, tapStride, alphabet, firstBlock, blocks, words, to);
}

} // namespace

int32_t acsRecordTapBlocksAvx512(const AcsRun &run, const double *tapRe, const double *tapIm, size_t tapStride,
                                 int32_t taps, const double *alphabet, int32_t firstBlock, int32_t blocks,
                                 uint32_t *words, const RecordedBlocks &to)
{
    if (run.states == 16 && taps == 5) {
        return recordTapBlocksInOrder<1>(run, tapRe, tapIm, tapStride, alphabet, firstBlock, blocks, words, to);
    }
    if (run.states == 32 && taps == 6) {
        return recordTapBlocksInOrder<2>(run, tapRe, tapIm, tapStride, alphabet, firstBlock, blocks, words, to);
    }
    if (run.states == 64 && taps == 7) {
        return recordTapBlocksInOrder<4>(run, tapRe, tapIm, tapStride, alphabet, firstBlock, blocks, words, to);
    }
    return 0;
}

} // namespace qarsim

#endif
