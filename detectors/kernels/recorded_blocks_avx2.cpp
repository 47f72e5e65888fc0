// The AVX2 whole-block runs of the soft-output pass over a time-invariant
// channel (acsRecordBlocksAvx2, 16 to 64 states): the metrics and survivor
// registers of the side in force held in vector registers across a run of
// blocks, each sample's recorded differences and pointer bits written as
// they are formed, each block checked once at its end on every candidate
// unless it is known beforehand to stand (blockBounded). A run of three
// blocks and more at 16 and 32 states keeps no survivor registers but in
// its last two blocks and traces state 0's words back through the pointer
// bits it writes (tracedRecordBlocks); that trace writes the tentative path
// of the soft-output walk over the blocks it passes through, where asked.
// This file alone is compiled with -mavx2 (never -mfma): it holds nothing
// but the run and helpers of internal linkage, so that no AVX2 code can
// stand in for a generic inline function elsewhere. The operations per
// state, the checks and the recorded block are those of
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

// Runs of RECORD_TRACE_BLOCKS blocks and more (16 and 32 states): the
// samples keep no survivor registers, the words of state 0 come from
// tracing its survivor path back through the pointer bits the run writes
// (the register of a state is the newest 64 bits of its survivor path),
// and the metrics of the two sides alternate between two sets of vectors.
// The last two blocks of such a run keep the registers as well (from
// zeros: what they begin with has left them by the run's end), so that
// both sides' registers where it ends need no trace.
constexpr int32_t RECORD_TRACE_BLOCKS = 3;

template <int32_t S>
constexpr int32_t stateBitsOf()
{
    return S <= 1 ? 0 : 1 + stateBitsOf<S / 2>();
}

// A survivor path traced back through the pointer bits: state, the path's
// state at sample t (counted from the run's first sample); bits, the
// path's bits found so far (each step moves them up and puts the path's
// bit log2 S samples before the step's sample at bit 0, the oldest state
// bit of the predecessor); left, the steps still to take.
struct PointerTrace {
    uint32_t state;
    uint64_t bits;
    int32_t t;
    int32_t left;
};

// One step back: the predecessor of the path's state by its pointer bit
// (pointers: the run's pointer bits from its first sample, read only).
template <int32_t S>
inline __attribute__((always_inline)) void pointerStep(PointerTrace &trace, const uint16_t *pointers)
{
    constexpr int32_t L = stateBitsOf<S>();
    constexpr size_t CHUNKS = S / 16;
    const uint32_t n = trace.state;
    const uint32_t chunk = pointers[static_cast<size_t>(trace.t) * CHUNKS + (n >> 4)];
    const uint32_t second = (chunk >> (((n & 1u) << 3) | ((n >> 1) & 7u))) & 1u;
    trace.state = (n >> 1) | (second << (L - 1));
    trace.bits = 2 * trace.bits + second;
    --trace.t;
    --trace.left;
}

// Where a traced block writes the tentative path over the block two before
// it (RecordedBlocks' pathStates, pathValues), as its trace of state 0's
// survivor path passes through that block: states and values from that
// block's first sample, slot its differences in the ring, first its first
// sample counted from the run's (far below 0 where nothing is written).
struct PathOut {
    uint16_t *states;
    double *values;
    const double *slot;
    int32_t first;
};

constexpr int32_t NO_PATH_OUT = -(1 << 30);

// The position of state n's pointer bit among a sample's (pointerPosition,
// of internal linkage here).
constexpr uint32_t positionOfState(uint32_t n)
{
    return (n & ~15u) | ((n & 1u) << 3) | ((n >> 1) & 7u);
}

// The trace's state at its sample into out when that sample lies in out's
// block.
template <int32_t S, bool ORDER>
inline __attribute__((always_inline)) void writePathEntry(const PathOut &out, const PointerTrace &trace)
{
    const int32_t q = trace.t - out.first;
    if (q < 32) {
        const uint32_t n = trace.state;
        out.states[q] = static_cast<uint16_t>(n);
        out.values[q] = out.slot[static_cast<size_t>(q) * S + (ORDER ? positionOfState(n) : n)];
    }
}

// One step back of the trace while it has steps left, its state written
// to out first.
template <int32_t S, bool ORDER>
inline __attribute__((always_inline)) void tracedStep(PointerTrace &trace, const uint16_t *pointers,
                                                      const PathOut &out)
{
    if (trace.left > 0) {
        writePathEntry<S, ORDER>(out, trace);
        pointerStep<S>(trace, pointers);
    }
}

// The trace of the survivor path of state n from sample t of the run back
// to the sample before the run's first (t in its first block) or back 64
// path bits.
template <int32_t S>
inline PointerTrace pointerTrace(uint32_t n, int32_t t)
{
    constexpr int32_t L = stateBitsOf<S>();
    uint64_t bits = 0;
    for (int32_t i = 0; i < L; ++i) {
        bits |= static_cast<uint64_t>((n >> i) & 1u) << (L - 1 - i);
    }
    return PointerTrace{n, bits, t, t < 32 ? t + 1 : 64 - L};
}

// The register of a state after sample t = 32 j + q of the run (q = 30 or
// 31) from its finished trace: for j = 0 the older word is the current
// word of the state the path held before the run, in the run's start
// registers (start, read only), the current one the path's bits of the
// block; otherwise the bits of blocks j - 1 and j.
template <int32_t S>
inline PathRegister tracedPointerRegister(const PointerTrace &trace, bool firstBlock, const PathRegister *start)
{
    constexpr int32_t L = stateBitsOf<S>();
    if (firstBlock) {
        return PathRegister{start[trace.state].current, static_cast<uint32_t>(trace.bits >> L)};
    }
    return PathRegister{static_cast<uint32_t>(trace.bits), static_cast<uint32_t>(trace.bits >> 32)};
}

// Both sides of a traced recording run, S = 4 V states as ButterflySide
// holds them, the same operations per state: a sample reads side P and
// writes side P ^ 1, so that after a block side 0 is the one in force and
// side 1 the one its last sample read. With REGISTERS the survivor
// registers too.
template <int V, bool REGISTERS>
struct RecordingSides {
    static constexpr int32_t STATES = 4 * V;
    static constexpr bool KEEPS_REGISTERS = REGISTERS;
    __m256d metric[2][V];
    __m256i registers[2][REGISTERS ? V : 1];

    // One sample from side P: its recorded differences to differences (S
    // doubles: state order, or with ORDER the order of the pointer bits)
    // and its pointer bits to pointers (S / 16 chunks), both written.
    template <int P, bool ORDER, typename Check>
    inline __attribute__((always_inline)) void sample(const StoredOutputs<STATES> &outputs, double re, double im,
                                                      __m256i newestBit, Check &check, double *differences,
                                                      uint16_t *pointers)
    {
        constexpr int32_t H = V / 2;
        const __m256d rRe = _mm256_set1_pd(re);
        const __m256d rIm = _mm256_set1_pd(im);
        const __m256d *m = metric[P];
        uint32_t chunk = 0;
#pragma GCC unroll 16
        for (int32_t g = 0; g < H; ++g) {
            __m256d newMetric[2];
            __m256i newRegisters[2];
            __m256d fromSecond[2];
            __m256d difference[2];
#pragma GCC unroll 2
            for (int32_t b = 0; b < 2; ++b) {
                const __m256d d1 = distance(rRe, rIm, outputs.re(b, g), outputs.im(b, g));
                const __m256d d2 = distance(rRe, rIm, outputs.re(b, g + H), outputs.im(b, g + H));
                const __m256d c1 = _mm256_add_pd(m[g], d1);
                const __m256d c2 = _mm256_add_pd(m[g + H], d2);
                if constexpr (REGISTERS) {
                    survivors<true>(c1, c2, registers[P][g], registers[P][g + H], newMetric[b], newRegisters[b],
                                    fromSecond[b], check);
                } else {
                    // survivors without the registers.
                    newMetric[b] = _mm256_min_pd(c2, c1);
                    fromSecond[b] = _mm256_cmp_pd(c1, c2, _CMP_GT_OQ);
                    check.fold(c1);
                    check.fold(c2);
                }
                difference[b] = _mm256_sub_pd(c1, c2);
            }
            recordGroup<ORDER>(g, fromSecond, difference, chunk, pointers, differences);
            interleave(newMetric[0], newMetric[1], metric[P ^ 1][2 * g], metric[P ^ 1][2 * g + 1]);
            if constexpr (REGISTERS) {
                newRegisters[1] = _mm256_or_si256(newRegisters[1], newestBit);
                interleave(newRegisters[0], newRegisters[1], registers[P ^ 1][2 * g], registers[P ^ 1][2 * g + 1]);
            }
        }
    }
};

// What a traced recording run keeps between its blocks: the metrics of
// both sides after the latest block that stood (endMetric: the side in
// force; otherMetric: what its last sample read), with registers the
// registers likewise.
template <int32_t S>
struct TracedRunState {
    alignas(32) double endMetric[S];
    alignas(32) double otherMetric[S];
    alignas(32) PathRegister endRegisters[S];
    alignas(32) PathRegister otherRegisters[S];
};

// The 32 samples of block k of a traced run from side 0, recorded;
// meanwhile the survivor path of state 0 after block k - 1 is traced back
// (two steps a sample at most).
// The states it passes in the block before that one go to out.
template <typename Check, bool ORDER, typename Sides>
inline __attribute__((always_inline)) Verdict tracedBlock(Sides &sides, const StoredOutputs<Sides::STATES> &outputs,
                                                          const double *re, const double *im, double *differences,
                                                          uint16_t *blockPointers, const uint16_t *runPointers,
                                                          PointerTrace &trace, const PathOut &out)
{
    constexpr int32_t S = Sides::STATES;
    constexpr size_t CHUNKS = S / 16;
    Check check;
    __m256i newestBit = ButterflySide<S / 4>::firstBit();
    for (int32_t q = 0; q < 32; q += 2) {
        sides.template sample<0, ORDER>(outputs, re[q], im[q], newestBit, check,
                                        differences + static_cast<size_t>(q) * S, blockPointers + q * CHUNKS);
        newestBit = _mm256_add_epi64(newestBit, newestBit);
        tracedStep<S, ORDER>(trace, runPointers, out);
        tracedStep<S, ORDER>(trace, runPointers, out);
        sides.template sample<1, ORDER>(outputs, re[q + 1], im[q + 1], newestBit, check,
                                        differences + static_cast<size_t>(q + 1) * S,
                                        blockPointers + (q + 1) * CHUNKS);
        newestBit = _mm256_add_epi64(newestBit, newestBit);
        tracedStep<S, ORDER>(trace, runPointers, out);
        tracedStep<S, ORDER>(trace, runPointers, out);
    }
    return check.verdict();
}

// The rest of the path over out's block once the trace of 64 - log2 S
// steps is through (it stands at the block's sample log2 S - 1): its
// state there and log2 S - 1 steps further, to the block's first sample.
template <int32_t S, bool ORDER>
inline void finishPath(PointerTrace trace, const uint16_t *runPointers, const PathOut &out)
{
    for (;;) {
        writePathEntry<S, ORDER>(out, trace);
        if (trace.t == out.first) {
            return;
        }
        trace.left = 1;
        pointerStep<S>(trace, runPointers);
    }
}

// Blocks from .. to-1 of a traced run with the sides held as Sides holds
// them; returns the first block that does not stand (to when all do).
// After each block k that stands: its checkpoint, differences and pointer
// bits, words[firstBlock + k] and the state-0 word of block k - 1 (from
// the trace; of block k itself where k is the run's last), the metrics
// (registers) of both sides in state.
template <typename Sides, bool ORDER>
int32_t tracedPhase(const AcsRun &run, int32_t firstBlock, int32_t blocks, int32_t from, int32_t to, uint32_t *words,
                    const RecordedBlocks &rec, TracedRunState<Sides::STATES> &state)
{
    constexpr int32_t S = Sides::STATES;
    constexpr int32_t V = S / 4;
    constexpr size_t CHUNKS = S / 16;
    const PathRegister *start = run.registers[run.current];
    const uint16_t *runPointers = rec.pointers + static_cast<size_t>(firstBlock) * 32 * CHUNKS;
    const StoredOutputs<S> outputs{run.references};
    Sides sides;
    loadEndSide(sides, state);
    for (int32_t k = from; k < to; ++k) {
        const int32_t b = firstBlock + k;
        const double *re = run.receivedRe + 32 * static_cast<size_t>(k);
        const double *im = run.receivedIm + 32 * static_cast<size_t>(k);
        double *differences = rec.ring + static_cast<size_t>(b % rec.ringBlocks) * 32 * S;
        uint16_t *blockPointers = rec.pointers + static_cast<size_t>(b) * 32 * CHUNKS;
        const bool bounded = blockBounded<V>(sides.metric[0], run.referencesSmall, re, im);
        shiftEndSide(sides);
        // From the third block on, the trace of state 0's survivor path
        // after block k - 1 passes through all of block k - 2 but its first
        // log2 S - 1 samples: the tentative path over that block.
        const bool writesPath = rec.pathStates != nullptr && k >= 2;
        const size_t pathFirst = 32 * static_cast<size_t>(b - 2);
        const PathOut out =
            writesPath ? PathOut{rec.pathStates + pathFirst, rec.pathValues + pathFirst,
                                 rec.ring + static_cast<size_t>((b - 2) % rec.ringBlocks) * 32 * S, 32 * (k - 2)}
                       : PathOut{nullptr, nullptr, nullptr, NO_PATH_OUT};
        PointerTrace trace = k == 0 ? PointerTrace{0, 0, 0, 0} : pointerTrace<S>(0, 32 * k - 1);
        Verdict verdict = bounded ? tracedBlock<NoCheck, ORDER>(sides, outputs, re, im, differences, blockPointers,
                                                                runPointers, trace, out)
                                  : tracedBlock<QuickCheck, ORDER>(sides, outputs, re, im, differences,
                                                                   blockPointers, runPointers, trace, out);
        if (verdict == BLOCK_UNDECIDED) {
            loadEndSide(sides, state);
            shiftEndSide(sides);
            trace = k == 0 ? PointerTrace{0, 0, 0, 0} : pointerTrace<S>(0, 32 * k - 1);
            verdict = tracedBlock<ExactCheck, ORDER>(sides, outputs, re, im, differences, blockPointers, runPointers,
                                                     trace, out);
        }
        if (verdict != BLOCK_STANDS) {
            return k;
        }
        if (writesPath) {
            finishPath<S, ORDER>(trace, runPointers, out);
            rec.pathBlocks[b - 2] = 1;
        }
        std::memcpy(rec.checkpointMetrics + static_cast<size_t>(b) * S, state.endMetric, sizeof state.endMetric);
        if (k == 0) {
            words[b] = start[0].older;
        } else {
            const uint32_t word = tracedPointerRegister<S>(trace, k == 1, start).older;
            words[b] = word;
            rec.stateZeroWords[b - 1] = word;
        }
        for (int32_t v = 0; v < V; ++v) {
            _mm256_store_pd(state.endMetric + 4 * v, sides.metric[0][v]);
            _mm256_store_pd(state.otherMetric + 4 * v, sides.metric[1][v]);
            if constexpr (Sides::KEEPS_REGISTERS) {
                _mm256_store_si256(reinterpret_cast<__m256i *>(state.endRegisters + 4 * v), sides.registers[0][v]);
                _mm256_store_si256(reinterpret_cast<__m256i *>(state.otherRegisters + 4 * v),
                                   sides.registers[1][v]);
            }
        }
        if (k == blocks - 1) {
            if constexpr (Sides::KEEPS_REGISTERS) {
                rec.stateZeroWords[b] = state.endRegisters[0].older;
            }
        }
    }
    return to;
}

// acsRecordBlocksAvx2 for runs of RECORD_TRACE_BLOCKS blocks and more: the
// blocks but the last two without registers, those two with them. At a
// block that does not stand both sides get the start of that block, their
// registers traced back through the pointer bits.
template <int V, bool ORDER>
int32_t tracedRecordBlocks(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                           const RecordedBlocks &rec)
{
    constexpr int32_t S = 4 * V;
    constexpr size_t CHUNKS = S / 16;
    TracedRunState<S> state;
    std::memcpy(state.endMetric, run.metric[run.current], sizeof state.endMetric);
    std::memset(state.endRegisters, 0, sizeof state.endRegisters);
    int32_t done =
        tracedPhase<RecordingSides<V, false>, ORDER>(run, firstBlock, blocks, 0, blocks - 2, words, rec, state);
    if (done == blocks - 2) {
        std::memset(state.endRegisters, 0, sizeof state.endRegisters);
        done = tracedPhase<RecordingSides<V, true>, ORDER>(run, firstBlock, blocks, blocks - 2, blocks, words, rec,
                                                           state);
    }
    if (done == 0) {
        return 0;
    }
    PathRegister *registers = run.registers[run.current];
    PathRegister *otherRegisters = run.registers[run.current ^ 1];
    if (done < blocks) {
        // Both sides' registers after block done - 1 from the pointer bits
        // of that block and the one before (or the start registers), before
        // the start registers are written over; and that block's state-0
        // word.
        const uint16_t *runPointers = rec.pointers + static_cast<size_t>(firstBlock) * 32 * CHUNKS;
        const bool first = done == 1;
        for (int32_t n = 0; n < S; ++n) {
            for (int32_t q = 30; q <= 31; ++q) {
                PointerTrace trace = pointerTrace<S>(static_cast<uint32_t>(n), 32 * (done - 1) + q);
                if (!first) {
                    trace.left -= 31 - q;
                }
                while (trace.left > 0) {
                    pointerStep<S>(trace, runPointers);
                }
                (q == 31 ? state.endRegisters : state.otherRegisters)[n] =
                    tracedPointerRegister<S>(trace, first, registers);
            }
        }
        rec.stateZeroWords[firstBlock + done - 1] = state.endRegisters[0].older;
    }
    std::memcpy(run.metric[run.current], state.endMetric, sizeof state.endMetric);
    std::memcpy(run.metric[run.current ^ 1], state.otherMetric, sizeof state.otherMetric);
    std::memcpy(registers, state.endRegisters, sizeof state.endRegisters);
    std::memcpy(otherRegisters, state.otherRegisters, sizeof state.otherRegisters);
    return done;
}

template <int V>
int32_t recordBlocksInOrder(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                            const RecordedBlocks &to)
{
    if constexpr (V <= 8) {
        if (blocks >= RECORD_TRACE_BLOCKS) {
            return run.pointerOrder ? tracedRecordBlocks<V, true>(run, firstBlock, blocks, words, to)
                                    : tracedRecordBlocks<V, false>(run, firstBlock, blocks, words, to);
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
