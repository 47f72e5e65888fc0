// The AVX2 whole-block runs of the soft-output pass over a time-invariant
// channel (acsRecordBlocksAvx2, 16 to 64 states): the metrics and survivor
// registers of the side in force held in vector registers across a run of
// blocks, each sample's recorded differences and pointer bits written as
// they are formed, each block checked once at its end on every candidate
// unless it is known beforehand to stand (blockBounded). A run of three
// blocks and more at 16 and 32 states keeps no survivor registers but in
// its last two blocks and traces state 0's words back through the pointer
// bits it writes (tracedRecordBlocks, block_steps_avx2.h); that trace
// writes the tentative path of the soft-output walk over the blocks it
// passes through, where asked.
// This file alone is compiled with -mavx2 (never -mfma): it holds nothing
// but the run and helpers of internal linkage, so that no AVX2 code can
// stand in for a generic inline function elsewhere. The operations per
// state, the checks, the recorded block and the traced runs are those of
// detectors/kernels/block_steps_avx2.h.
#include "detectors/kernels/acs_kernels.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

#include <cstring>

#include "detectors/kernels/block_steps_avx2.h"

namespace qarsim {

namespace {

// acsRecordBlocksAvx2 for S = 4 V states: each block's checkpoint (the
// metrics before its first sample), word, differences and pointer bits
// written as it runs, its state-0 word and both sides after it stands (the
// side in force the one it started on, the other one what its last sample
// read), so that at a block that fails the sides hold the start of that
// block. A block the quick check leaves undecided is taken again from its
// start with the exact one.
template <int V, bool ORDER>
int32_t recordBlocks(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                     const RecordedBlocks &to)
{
    constexpr size_t S = 4 * V;
    double *metric = run.metric[run.current];
    PathRegister *registers = run.registers[run.current];
    double *otherMetric = run.metric[run.current ^ 1];
    PathRegister *otherRegisters = run.registers[run.current ^ 1];
    ButterflySide<V> side(run.references);
    loadSide(side, metric, registers);
    const StoredOutputs<4 * V> outputs{run.references};
    alignas(32) double lastMetric[S];
    alignas(32) PathRegister lastRegisters[S];
    for (int32_t k = 0; k < blocks; ++k) {
        const int32_t b = firstBlock + k;
        const double *re = run.receivedRe + 32 * static_cast<size_t>(k);
        const double *im = run.receivedIm + 32 * static_cast<size_t>(k);
        double *differences = to.ring + static_cast<size_t>(b % to.ringBlocks) * 32 * S;
        uint16_t *pointers = to.pointers + static_cast<size_t>(b) * 32 * (S / 16);
        double *checkpoint = to.checkpointMetrics + static_cast<size_t>(b) * S;
        for (int32_t v = 0; v < V; ++v) {
            _mm256_storeu_pd(checkpoint + 4 * v, side.metric[v]);
        }
        const bool bounded = blockBounded<V>(side.metric, run.referencesSmall, re, im);
        uint32_t word = blockStartStep(side);
        Verdict verdict = bounded ? recordBlock<NoCheck, ORDER>(side, outputs, re, im, differences, pointers,
                                                                lastMetric, lastRegisters)
                                  : recordBlock<QuickCheck, ORDER>(side, outputs, re, im, differences, pointers,
                                                                   lastMetric, lastRegisters);
        if (verdict == BLOCK_UNDECIDED) {
            loadSide(side, metric, registers);
            word = blockStartStep(side);
            verdict = recordBlock<ExactCheck, ORDER>(side, outputs, re, im, differences, pointers, lastMetric,
                                                     lastRegisters);
        }
        if (verdict != BLOCK_STANDS) {
            return k;
        }
        words[b] = word;
        to.stateZeroWords[b] = static_cast<uint32_t>(_mm256_cvtsi256_si32(side.registers[0]));
        storeSide(side, metric, registers);
        std::memcpy(otherMetric, lastMetric, sizeof lastMetric);
        std::memcpy(otherRegisters, lastRegisters, sizeof lastRegisters);
    }
    return blocks;
}

template <int V>
int32_t recordBlocksInOrder(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                            const RecordedBlocks &to)
{
    if constexpr (V <= 8) {
        if (blocks >= RECORD_TRACE_BLOCKS) {
            const StoredBlockOutputs<4 * V> source{run.references, run.referencesSmall};
            return run.pointerOrder ? tracedRecordBlocks<V, true>(run, source, firstBlock, blocks, words, to)
                                    : tracedRecordBlocks<V, false>(run, source, firstBlock, blocks, words, to);
        }
    }
    return run.pointerOrder ? recordBlocks<V, true>(run, firstBlock, blocks, words, to)
                            : recordBlocks<V, false>(run, firstBlock, blocks, words, to);
}

} // namespace

int32_t acsRecordBlocksAvx2(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                            const RecordedBlocks &to)
{
    switch (run.states) {
    case 16:
        return recordBlocksInOrder<4>(run, firstBlock, blocks, words, to);
    case 32:
        return recordBlocksInOrder<8>(run, firstBlock, blocks, words, to);
    case 64:
        return recordBlocksInOrder<16>(run, firstBlock, blocks, words, to);
    default:
        return 0;
    }
}

} // namespace qarsim

#endif
