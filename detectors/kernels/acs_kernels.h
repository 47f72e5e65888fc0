// The add-compare-select kernels of the forward pass and the soft-output
// walks: what a run reads and writes (AcsRun, RecordedBlocks, WalkState,
// the pointer bits' layout) and the contract of every family, generic and
// per instruction set. The families and their files in this folder:
//   per-sample runs: sample_runs.cpp (generic, and runAcsKernel, which
//     runs a variant's through its table), sample_runs_avx2.cpp (4 and 8
//     states with both sides in vector registers across the run),
//     sample_runs_avx512.cpp;
//   whole blocks: block_runs_avx2.cpp (hard decisions, 4 to 256 states
//     over one reference block, with or without each block's checkpoint,
//     long runs at 16 and 64 states also with the Max-Log-MAP forward
//     recursion beside them, 16 to 64 from the taps, with or without each
//     block's checkpoint),
//     recorded_blocks_avx2.cpp (the soft-output pass, 16 to 64 states),
//     the steps they share in block_steps_avx2.h; block_runs_avx512.cpp
//     (hard decisions at 16 and 32 states, over one reference block, with
//     or without each block's checkpoint, or from the taps, and from the taps at 128 and 256 states with the
//     sides in memory), recorded_blocks_avx512.cpp (the soft-output pass at
//     16 and 32 states); tap_recorded_blocks_avx2.cpp and
//     tap_recorded_blocks_avx512.cpp (the soft-output pass over a channel
//     given per sample, 16 to 64 states, the reference outputs from the
//     taps); small_tap_blocks_avx2.cpp and small_tap_blocks_avx512.cpp
//     (hard decisions at 4 and 8 states from the taps);
//   64 states with AVX-512 (per-sample and whole blocks, over one
//     reference block or from the taps): runs64_avx512.cpp;
//   the steps the AVX-512 runs share: acs_steps_avx512.h (the
//     add-compare-select steps), tap_outputs_avx512.h (a sample's
//     reference outputs formed from its taps);
//   the soft-output walks: walks_avx2.cpp (with the AVX2 pointer bits),
//     walk16_avx2.cpp (16 states with the walks in vector registers),
//     the steps they share in walk_steps_avx2.h,
//     walks_avx512.cpp (with the tentative path read off its bits);
//   the pointer bits: pointer_bits.cpp (generic), pointer_bits_avx512.cpp.
// The Max-Log-MAP block recursions (and the pass's whole blocks with the
// forward recursion beside them) are in map_kernels.h, the table of what
// each variant offers in kernel_table.h, the lane moves the AVX2 files share
// in lanes_avx2.h. A *_avx2.cpp or *_avx512.cpp file
// is the only one compiled for its instruction set; its kernels are called
// only through the table of a variant the CPU runs. Every variant gives the
// same bits: the same operations in the same order for every state, the tie
// rule c1 - c2 > 0, and the < METRIC_INFINITY tests, false for NaN.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/instruction_sets.h"
#include "detectors/trellis.h"

namespace qarsim {

// A run of samples for a kernel. The two sides hold the metrics and
// survivor registers of all states before and after a sample and swap roles
// after every sample; on entry side `current` has every state reached.
struct AcsRun {
    int32_t states;                // S, 2 <= S <= MAX_STATES
    double *metric[2];             // S path metrics per side (caller's)
    PathRegister *registers[2];    // S survivor registers per side (caller's); both null: none kept
    int32_t current;               // the side in force before the first sample
    const double *references;      // reference block of the first sample (referenceDoublesPerSample)
    size_t referenceStride;        // doubles from one sample's block to the next; 0: the same for all
    const double *receivedRe;      // count received samples from the first one (caller's)
    const double *receivedIm;
    int32_t count;                 // samples in the run, at least 1
    uint32_t newestMask;           // 1 << q of the first sample; doubles with every sample, nonzero throughout
    double *differences;           // null, or count * S doubles written sample-major: entry (n, i) is
                                   // c1 - c2 of state n (+-DIFFERENCE_INFINITY where the losing
                                   // candidate is METRIC_INFINITY), 0.0 when n stays unreached
    double *branch;                // null, or count * 2S doubles written sample-major: the branch
                                   // metrics of every predecessor, newest bit 0 first
    uint16_t *pointers;            // null, or (differences recorded, S >= 16) count *
                                   // pointerChunksPerSample(S) chunks written with the pointer bits
                                   // of every sample done (runAcsKernel; see formPointerBits)
    bool writeAhead;               // true: a run that stops early may also have written the
                                   // differences and pointer bits of samples after those it did
                                   // (their caller writes them again); false: of those done only
    bool pointerOrder;             // with pointers set: each sample's differences are written in the
                                   // order of the pointer bits, state n's at pointerPosition(n)
    bool referencesSmall;          // the caller has found every part of the reference block (of a
                                   // time-invariant channel) at most RECORDING_PART_LIMIT in
                                   // magnitude (false: not known)
    bool tapsFinite;               // hardTapBlocks: the caller has found every tap of the run a
                                   // finite number (false: not known)
};

// What the 64-state recording runs take as small parts of received samples
// and reference outputs (see recordingBounded in runs64_avx512.cpp).
constexpr double RECORDING_PART_LIMIT = 0x1p493;

// Whether every one of count doubles (read only) is at most
// RECORDING_PART_LIMIT in magnitude (none that is not a number).
bool partsSmall(const double *values, size_t count);

// The metric difference recorded for a reached state whose candidates are
// c1 (first predecessor) and c2 (second), difference = c1 - c2: the
// difference, or +DIFFERENCE_INFINITY when the survivor came from the
// second predecessor (difference > 0) because c1 is METRIC_INFINITY, and
// -DIFFERENCE_INFINITY when it came from the first (difference <= 0)
// because c2 is. It only selects one of these values.
inline double recordedDifference(double c1, double c2, double difference)
{
    if (difference > 0 && c1 == METRIC_INFINITY) {
        return DIFFERENCE_INFINITY;
    }
    if (difference <= 0 && c2 == METRIC_INFINITY) {
        return -DIFFERENCE_INFINITY;
    }
    return difference;
}

// Runs the samples of run in order. Returns how many it did: all of them, or
// fewer when the last one done left some state unreached (that sample is
// complete: its unreached states keep the metric and register the receiving
// side held). reachedAll tells which.
int32_t acsRunGeneric(const AcsRun &run, bool &reachedAll);
int32_t acsRunAvx2(const AcsRun &run, bool &reachedAll);
int32_t acsRunAvx512(const AcsRun &run, bool &reachedAll);

// Whole blocks of 32 free samples of the hard-decision pass over a
// time-invariant channel, with their block-start steps, in one call.
// run: the sides (metric, registers, current; every state of the current
// side reached), references (one reference block serving every sample; the
// stride is not read) and receivedRe / receivedIm from the first sample of
// block firstBlock (32 * blocks samples read); count, newestMask and the
// recordings are not read. For each block k from firstBlock on: the
// block-start step (words[k] = the older word of state 0 on the current
// side, then every register of that side shifted), then its 32 samples.
// words: the pass's decision words (caller's), written at the blocks
// begun. Stops at the first block at which some new metric is not a number
// in [+0.0, METRIC_INFINITY) (a state may be unreached there) and returns
// the blocks done before it; both sides then hold what the pass holds after
// those blocks (the current side stays run.current, 32 samples being an
// even count), and the caller takes that block by the per-state rules
// again, its word included. Returns 0 with nothing done where the variant
// has no such run (the per-block pass serves). The AVX2 run
// (block_runs_avx2.cpp) serves 4 to 256 states, and the AVX-512
// variant's 4 and 8.
int32_t acsHardBlocksAvx512(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words);
int32_t acsHardBlocksAvx2(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words);

// acsHardBlocksAvx2 for a pass that keeps a checkpoint of every block: the
// same run, which also writes, before each block k from firstBlock on that
// it begins, the metrics of the side in force at its start (every state
// reached there) to checkpointMetrics + k S (S doubles each; caller's: the
// pass's checkpoint metrics from block 0). Those of a block at which it
// stops are written too, with the values the pass holds there. The same
// sizes as acsHardBlocksAvx2; the AVX-512 form those of
// acsHardBlocksAvx512.
int32_t acsHardCheckpointBlocksAvx2(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                                    double *checkpointMetrics);

// mapHardForwardCheckpointBlocksAvx2 (map_kernels.h: the pass's whole
// blocks over a time-invariant channel with the Max-Log-MAP forward
// recursion beside them and each block's checkpoint, the forward metrics
// after each block one beside the other), every value the same: long runs
// at 16 and 64 states with decision bits in place of the registers, as
// acsHardBlocksAvx2 takes them, the forward recursion beside them; shorter
// ones through mapHardForwardCheckpointBlocksAvx2 itself.
int32_t acsHardForwardCheckpointBlocksAvx2(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                                           double *forward, double *checkpointMetrics);
int32_t acsHardCheckpointBlocksAvx512(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                                      double *checkpointMetrics);

// Whole blocks of 32 free samples of the hard-decision pass over a channel
// given per sample, with their block-start steps, in one call, the
// reference outputs of each sample formed from its taps inside the run by
// the same operations in the same order as fillReferenceBlock. run: the
// sides as for acsHardBlocksAvx512 (every state of the current side
// reached) and receivedRe / receivedIm from the first sample of block
// firstBlock (32 * blocks read), and tapsFinite, which may spare a variant
// a look at the taps; the references, count, newestMask and the
// recordings are not read. tapRe, tapIm: tap k of the q-th sample from
// there at [k * tapStride + q] (taps rows of 32 * blocks values, read
// only); alphabet: the symbols of bit 0 and 1. For each block k from
// firstBlock on: the block-start step (words[k] = the older word of state 0
// on the current side, then every register of that side shifted), then its
// 32 samples. Stops at the first block at which some new metric is not a
// number in [+0.0, METRIC_INFINITY) and returns the blocks done before it;
// both sides then hold what the pass holds after those blocks (the current
// side stays run.current), and the caller takes that block by the
// per-state rules again, its word included. Returns 0 with nothing done
// where the variant has no such run for the trellis (its table's
// hardTapBlockStates).
int32_t acsHardTapBlocksAvx512(const AcsRun &run, const double *tapRe, const double *tapIm, size_t tapStride,
                               int32_t taps, const double *alphabet, int32_t firstBlock, int32_t blocks,
                               uint32_t *words);
// The AVX2 run (block_runs_avx2.cpp) serves 16 to 64 states.
int32_t acsHardTapBlocksAvx2(const AcsRun &run, const double *tapRe, const double *tapIm, size_t tapStride,
                             int32_t taps, const double *alphabet, int32_t firstBlock, int32_t blocks,
                             uint32_t *words);
// The same run at 4 and 8 states (3 and 4 taps; 0 with nothing done for
// other trellises): small_tap_blocks_avx2.cpp and
// small_tap_blocks_avx512.cpp (8 states in one vector; 4 states by the
// AVX2 run).
int32_t acsHardSmallTapBlocksAvx2(const AcsRun &run, const double *tapRe, const double *tapIm, size_t tapStride,
                                  int32_t taps, const double *alphabet, int32_t firstBlock, int32_t blocks,
                                  uint32_t *words);
int32_t acsHardSmallTapBlocksAvx512(const AcsRun &run, const double *tapRe, const double *tapIm, size_t tapStride,
                                    int32_t taps, const double *alphabet, int32_t firstBlock, int32_t blocks,
                                    uint32_t *words);

// acsHardTapBlocksAvx2 for a pass that keeps a checkpoint of every block:
// the same run, which also writes the checkpoint metrics of each block it
// begins as acsHardCheckpointBlocksAvx2 does. The same sizes as
// acsHardTapBlocksAvx2.
int32_t acsHardTapCheckpointBlocksAvx2(const AcsRun &run, const double *tapRe, const double *tapIm,
                                       size_t tapStride, int32_t taps, const double *alphabet, int32_t firstBlock,
                                       int32_t blocks, uint32_t *words, double *checkpointMetrics);

// Where a run of whole blocks of the soft-output pass puts what it records
// of each block b (all caller's, written): its differences (32 * S
// doubles, sample-major) in slot b % ringBlocks of ring; its pointer bits
// (32 * pointerChunksPerSample(S) chunks) from pointers + 32 b
// pointerChunksPerSample(S); the metrics of the side in force before its
// first sample (S doubles) at checkpointMetrics + b S; the older word of
// state 0's register after it at stateZeroWords[b].
// pathStates, pathValues and pathBlocks (all null, or all caller's: ndata
// entries, ndata entries and nb bytes): a run that traces the survivor path
// into state 0 at the end of block b + 1 back over block b (for a block b
// and the block after it that the run took and that stood) may write that
// path's state at each sample of block b to pathStates[32 b ..], its
// difference there as recorded in the ring to pathValues[32 b ..], and then
// pathBlocks[b] = 1. The run may write over the path entries of a block it
// does not mark; it sets no entry of pathBlocks to 0.
struct RecordedBlocks {
    double *ring;
    int32_t ringBlocks;
    uint16_t *pointers;
    double *checkpointMetrics;
    uint32_t *stateZeroWords;
    uint16_t *pathStates;
    double *pathValues;
    unsigned char *pathBlocks;
};

// Whole blocks of 32 free samples of the soft-output pass over a
// time-invariant channel, recorded, with their block-start steps, in one
// call: run and words as for acsHardBlocksAvx512, each block recorded to
// to as RecordedBlocks says (the recorded differences those of the pass,
// every candidate being a number in [+0.0, METRIC_INFINITY); in the order
// of the pointer bits where run.pointerOrder asks). Stops at the
// first block at which some candidate is not and returns the blocks done
// before it: both sides then hold what the pass holds after those blocks,
// and the caller takes that block by the per-state rules again, its word,
// checkpoint, differences and pointer bits included (what this run left
// there for it has no meaning). Returns 0 with nothing done where the
// variant has no such run (16 and 32 states with AVX-512 have one).
int32_t acsRecordBlocksAvx512(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                              const RecordedBlocks &to);
// The AVX2 run (recorded_blocks_avx2.cpp) serves 16 to 64 states.
int32_t acsRecordBlocksAvx2(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                            const RecordedBlocks &to);

// Whole blocks of 32 free samples of the soft-output pass over a channel
// given per sample, recorded, with their block-start steps, in one call,
// the reference outputs of each sample formed from its taps inside the run
// by the same operations in the same order as fillReferenceBlock: run
// (the references, count, newestMask and the recordings not read; its
// pointerOrder read), tapRe, tapIm, tapStride, taps and alphabet as for
// acsHardTapBlocksAvx512, words and to as for acsRecordBlocksAvx512, each
// block recorded and checked as that run records and checks it. Returns
// the blocks done as it does (at a block that fails, the caller takes that
// block by the per-state rules again, all it records included); 0 with
// nothing done where the variant has no such run for the trellis (its
// table's recordTapBlockStates). Both runs (tap_recorded_blocks_avx2.cpp,
// tap_recorded_blocks_avx512.cpp) serve 16 to 64 states.
int32_t acsRecordTapBlocksAvx2(const AcsRun &run, const double *tapRe, const double *tapIm, size_t tapStride,
                               int32_t taps, const double *alphabet, int32_t firstBlock, int32_t blocks,
                               uint32_t *words, const RecordedBlocks &to);
int32_t acsRecordTapBlocksAvx512(const AcsRun &run, const double *tapRe, const double *tapIm, size_t tapStride,
                                 int32_t taps, const double *alphabet, int32_t firstBlock, int32_t blocks,
                                 uint32_t *words, const RecordedBlocks &to);

// Runs the variant's kernel. Where run.pointers is set, the AVX-512 kernel
// writes the pointer bits as it runs; for the others they are formed from
// the differences of the samples done.
int32_t runAcsKernel(KernelVariant variant, const AcsRun &run, bool &reachedAll);

// The state of the soft-output Viterbi detector's reliability walk between
// segments of samples: the walks at the latest sample walked (atSample) and
// room for the next (below), states doubles each (caller's), and the
// survivor path's state there.
struct WalkState {
    double *atSample;
    double *below;
    int32_t survivor;
};

// The reliability walk over samples k = last-1 down to max(first, 1):
// differences holds the recorded differences of samples first .. last-1
// (entry (n, k) at differences[(k - first) * states + n], read only),
// decided the decided bits of all samples (read only); writes soft[k - 1]
// (caller's) for each such k, exactly as the generic walk in sova.cpp does.
// False, with nothing done, for a trellis too small for the variant's
// vectors (the generic walk serves it).
bool walkSegmentAvx2(const double *differences, int32_t states, int32_t first, int32_t last, const int32_t *decided,
                     double scale, WalkState &walk, double *soft);
bool walkSegmentAvx512(const double *differences, int32_t states, int32_t first, int32_t last,
                       const int32_t *decided, double scale, WalkState &walk, double *soft);

// The survivor pointers of the soft-output Viterbi detector's walk, one bit
// per state and sample, for 16 states and more: a sample's
// pointerChunksPerSample(S) chunks hold, chunk c for the states 16c ..
// 16c + 15, the pointers of its even states 16c, 16c + 2, .. 16c + 14 in
// bits 0 .. 7 and those of its odd states in bits 8 .. 15; bit
// pointerPosition(n) of a sample's bits, counted across its chunks, is
// state n's. A pointer is 1 when the recorded difference of its state is
// above 0 (the survivor came from the second predecessor).
// pointerChunksPerSample has internal linkage: the AVX2 and AVX-512 files
// call it too, and where it is not inlined (a Debug build), a shared
// inline copy compiled there could be the one the linker keeps for every
// caller.
static inline size_t pointerChunksPerSample(int32_t states)
{
    return static_cast<size_t>(states) / 16;
}

inline int32_t pointerPosition(int32_t state)
{
    return (state & ~15) | ((state & 1) << 3) | ((state >> 1) & 7);
}

// The pointer bits of count samples from their recorded differences
// (count * S doubles sample-major, read only) into bits (count *
// pointerChunksPerSample(S) chunks, caller's, written). False, with nothing
// written, for fewer than 16 states.
bool pointerBitsAvx2(const double *differences, int32_t states, int32_t count, uint16_t *bits);
bool pointerBitsAvx512(const double *differences, int32_t states, int32_t count, uint16_t *bits);

// The same with the variant's form where it has one, the generic one
// otherwise (16 states and more).
void formPointerBits(KernelVariant variant, const double *differences, int32_t states, int32_t count,
                     uint16_t *bits);

// The differences of count samples (count * S doubles, sample-major, state
// order, rewritten) put in the order of the pointer bits: state n's at
// pointerPosition(n) of its sample (16 states and more).
void toPointerOrder(double *differences, int32_t states, int32_t count);

// The reliability walk of walkSegmentAvx2 / walkSegmentAvx512 over samples
// k = last-1 down to max(first, 1), from the pointer bits of samples first
// .. last-1 (pointers, from sample first, read only) and, in values[k -
// first] (read only), the recorded difference of the state the walk's
// survivor path holds at k, in place of all recorded differences: the same
// results. False, with nothing done, for fewer than 16 states.
bool walkPointersAvx2(const uint16_t *pointers, const double *values, int32_t states, int32_t first, int32_t last,
                      const int32_t *decided, double scale, WalkState &walk, double *soft);
bool walkPointersAvx512(const uint16_t *pointers, const double *values, int32_t states, int32_t first, int32_t last,
                        const int32_t *decided, double scale, WalkState &walk, double *soft);

// walkPointersAvx2 at 16 states from sample last-1 down, the walks in
// vector registers (detectors/kernels/walk16_avx2.cpp), as long as every
// value is a number: returns the sample from which it walked (last when it
// walked none, max(first, 1) when it walked them all); the samples below it
// are left to walkPointersAvx2, which goes on from the walk state it leaves.
// The same results.
int32_t walkPointers16Avx2(const uint16_t *pointers, const double *values, int32_t first, int32_t last,
                           const int32_t *decided, double scale, WalkState &walk, double *soft);

// walkSegmentAvx2 at 16 states likewise (walk16_avx2.cpp): from sample
// last-1 down two samples at a time, the walks in vector registers, as long
// as every value is a number; returns the sample from which it walked, the
// samples below it left to walkSegmentAvx2. The same results.
int32_t walkSegment16Avx2(const double *differences, int32_t first, int32_t last, const int32_t *decided,
                          double scale, WalkState &walk, double *soft);

// walkPointersAvx512 at 16 and 32 states along a survivor path whose
// states are known: pathStates[k - first] (read only) is the path's state
// at sample k, for k = first .. last-1, each one the predecessor of the
// next by its pointer, the last one walk.survivor; values the path's
// differences there. The same results. False, with nothing done, for other
// state counts.
bool walkPathAvx512(const uint16_t *pointers, const double *values, const uint16_t *pathStates, int32_t states,
                    int32_t first, int32_t last, const int32_t *decided, double scale, WalkState &walk, double *soft);

// The soft-output Viterbi detector's tentative path over one block of 32
// samples read off the path's bits, for 16, 32 and 64 states: bit q of
// word is the path's bit of sample q of the block, bit q of before its bit
// of sample q - 32, so that its state at sample q holds the bits of samples
// q, q - 1, ..., q - log2 S + 1 in bits 0, 1, .... Writes for every q the
// state to pathStates[q] and the recorded difference of that state,
// slot[q * S + state] (pointerOrder: slot[q * S + pointerPosition(state)]),
// to pathValues[q] (slot: the block's 32 * S differences, sample-major;
// pointers: the block's pointer bits; both read only; pathStates and
// pathValues: 32 entries from the block's first sample, caller's). Returns whether the states form a path of the
// pointers from the state before the block on, that is whether the
// pointer of the state at every q names the bit of sample q - log2 S;
// false also for other state counts, with nothing written.
bool pathFromBitsAvx512(uint32_t before, uint32_t word, const double *slot, const uint16_t *pointers, int32_t states,
                        bool pointerOrder, uint16_t *pathStates, double *pathValues);
bool pathFromBitsAvx2(uint32_t before, uint32_t word, const double *slot, const uint16_t *pointers, int32_t states,
                      bool pointerOrder, uint16_t *pathStates, double *pathValues);

} // namespace qarsim
