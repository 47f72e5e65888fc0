// The AVX-512 run of whole recorded blocks of 32 free samples of the
// soft-output pass at 16 and 32 states (acsRecordBlocksAvx512): each sample's
// differences into a ring, its pointer bits, the checkpoint and the register
// word of each block, the metrics and registers in vector registers across
// the blocks. This file alone is compiled with -mavx512f -mavx512dq
// -mavx512bw -mavx512vl (never -mfma): it holds nothing but the kernel and
// helpers of internal linkage.
#include "detectors/kernels/acs_kernels.h"
#include "detectors/kernels/acs_steps_avx512.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

namespace qarsim {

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

} // namespace qarsim

#endif
