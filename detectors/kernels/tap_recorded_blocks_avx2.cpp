// The AVX2 whole-block runs of the soft-output pass over a channel given
// per sample (acsRecordTapBlocksAvx2, 16 to 64 states): the metrics and
// survivor registers of the side in force held in vector registers across
// a run of blocks, each sample's reference outputs formed in registers from
// its taps, its recorded differences and pointer bits written as they are
// formed, each block checked once at its end on every candidate. A run of
// three blocks and more at 16 and 32 states is a traced run as over a
// time-invariant channel (tracedRecordBlocks: survivor registers only in
// its last two blocks, state 0's words traced back through the pointer
// bits, and the tentative path of the soft-output walk written as the
// trace passes, where asked).
// This file alone is compiled with -mavx2 (never -mfma): it holds nothing
// but the run and helpers of internal linkage, so that no AVX2 code can
// stand in for a generic inline function elsewhere. The operations per
// state, the outputs from the taps, the checks, the recorded block and the
// traced runs are those of detectors/kernels/block_steps_avx2.h.
#include "detectors/kernels/acs_kernels.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

#include <cstring>

#include "detectors/kernels/block_steps_avx2.h"

namespace qarsim {

namespace {

// The taps of a run: tap k of the q-th sample of the run at tapRe[k *
// stride + q], tapIm likewise (read only).
struct RunTaps {
    const double *tapRe;
    const double *tapIm;
    size_t stride;
    TapSymbols symbols;
};

// The reference outputs of the samples of block k of the run formed from
// their taps, as recordBlock and tracedBlock read them: (q) those of the
// block's q-th sample.
template <int V>
struct TapBlockOutputs {
    const RunTaps &taps;
    size_t first;

    inline __attribute__((always_inline)) TapOutputs<V> operator()(int32_t q) const
    {
        const size_t at = first + static_cast<size_t>(q);
        return TapOutputs<V>(taps.tapRe + at, taps.tapIm + at, taps.stride, taps.symbols);
    }
};

// The run's taps as a source of outputs per block for the traced runs
// (tracedRecordBlocks): no block is known to stand beforehand.
template <int V>
struct TapRunOutputs {
    static constexpr bool BOUNDS = false;
    const RunTaps &taps;

    inline __attribute__((always_inline)) TapBlockOutputs<V> block(int32_t k) const
    {
        return TapBlockOutputs<V>{taps, 32 * static_cast<size_t>(k)};
    }
};

// acsRecordTapBlocksAvx2 for S = 4 V states: each block's checkpoint (the
// metrics before its first sample), word, differences and pointer bits
// written as it runs, its state-0 word and both sides after it stands (the
// side in force the one it started on, the other one what its last sample
// read), so that at a block that fails the sides hold the start of that
// block. A block the quick check leaves undecided is taken again from its
// start with the exact one.
template <int V, bool ORDER>
int32_t recordTapBlocks(const AcsRun &run, const RunTaps &taps, int32_t firstBlock, int32_t blocks, uint32_t *words,
                        const RecordedBlocks &to)
{
    constexpr size_t S = 4 * V;
    double *metric = run.metric[run.current];
    PathRegister *registers = run.registers[run.current];
    double *otherMetric = run.metric[run.current ^ 1];
    PathRegister *otherRegisters = run.registers[run.current ^ 1];
    ButterflySide<V> side(nullptr);
    loadSide(side, metric, registers);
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
        uint32_t word = blockStartStep(side);
        const TapBlockOutputs<V> outputs{taps, 32 * static_cast<size_t>(k)};
        Verdict verdict =
            recordBlock<QuickCheck, ORDER>(side, outputs, re, im, differences, pointers, lastMetric, lastRegisters);
        if (verdict == BLOCK_UNDECIDED) {
            loadSide(side, metric, registers);
            word = blockStartStep(side);
            verdict =
                recordBlock<ExactCheck, ORDER>(side, outputs, re, im, differences, pointers, lastMetric, lastRegisters);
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

// Runs of RECORD_TRACE_BLOCKS blocks and more at 16 and 32 states are
// traced runs (tracedRecordBlocks), as over a time-invariant channel.
template <int V>
int32_t recordTapBlocksInOrder(const AcsRun &run, const RunTaps &taps, int32_t firstBlock, int32_t blocks,
                               uint32_t *words, const RecordedBlocks &to)
{
    if constexpr (V <= 8) {
        if (blocks >= RECORD_TRACE_BLOCKS) {
            const TapRunOutputs<V> source{taps};
            return run.pointerOrder ? tracedRecordBlocks<V, true>(run, source, firstBlock, blocks, words, to)
                                    : tracedRecordBlocks<V, false>(run, source, firstBlock, blocks, words, to);
        }
    }
    return run.pointerOrder ? recordTapBlocks<V, true>(run, taps, firstBlock, blocks, words, to)
                            : recordTapBlocks<V, false>(run, taps, firstBlock, blocks, words, to);
}

} // namespace

int32_t acsRecordTapBlocksAvx2(const AcsRun &run, const double *tapRe, const double *tapIm, size_t tapStride,
                               int32_t taps, const double *alphabet, int32_t firstBlock, int32_t blocks,
                               uint32_t *words, const RecordedBlocks &to)
{
    if (taps < 2 || (1 << (taps - 1)) != run.states) {
        return 0;
    }
    const RunTaps runTaps{tapRe, tapIm, tapStride, tapSymbols(alphabet)};
    switch (run.states) {
    case 16:
        return recordTapBlocksInOrder<4>(run, runTaps, firstBlock, blocks, words, to);
    case 32:
        return recordTapBlocksInOrder<8>(run, runTaps, firstBlock, blocks, words, to);
    case 64:
        return recordTapBlocksInOrder<16>(run, runTaps, firstBlock, blocks, words, to);
    default:
        return 0;
    }
}

} // namespace qarsim

#endif
