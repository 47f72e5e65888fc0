// Max-Log-MAP recursions over one block of sample-major metrics, in AVX-512
// and AVX2 variants of the generic steps of max_log_map.cpp, and the
// pass's whole blocks with the forward recursion beside them. Each variant
// lives in files of its own (map_blocks_avx512.cpp, map_blocks_avx2.cpp;
// map_pass_blocks_avx512.cpp, map_pass_blocks_avx2.cpp), the only files
// compiled for its instruction set, and is called only through
// the kernel table (kernel_table.h) of a variant the CPU runs. Every value is the generic one bit for bit:
// the same additions in the same order per state, smaller(a, b) =
// b < a ? b : a lane by lane, and the soft value's minima taken over a set
// whose order does not matter (a sum that is not a number never wins, equal
// sums have equal bits).
#pragma once

#include <cstddef>
#include <cstdint>

#include "detectors/kernels/acs_kernels.h"

namespace qarsim {

// Layout of a block (up to 32 samples, S states):
//   branch: count samples' branch metrics, 2S doubles each, newest bit 0
//     first ([i * 2S + b * S + p]), read only;
//   forward: count + 1 time points' forward metrics, S doubles each.

// Forward recursion over a block: forward metrics of time points 1 .. count
// from those of time point 0 (forward[0 .. S-1], read) and the branch
// metrics; writes forward[S .. (count + 1) S - 1], or, unless
// everyTimePoint, at least time point count (forward[count S ..]; the
// others may keep what they held). False, with nothing
// written, below 8 states (the generic steps serve; the AVX-512 form
// takes 8 states by the AVX2 one).
bool mapForwardBlockAvx512(const double *branch, int32_t count, int32_t states, bool everyTimePoint,
                           double *forward);
bool mapForwardBlockAvx2(const double *branch, int32_t count, int32_t states, bool everyTimePoint, double *forward);

// Backward recursion over a block with the soft values: for i = count - 1
// down to 0, soft[i] from the forward metrics of time point i, the branch
// metrics of sample i and the backward metrics of time point i + 1, then the
// backward metrics of time point i. backward (S doubles, caller's) holds
// those of time point count on entry and of time point 0 on return; soft
// (count doubles, caller's) is written in full. False, with nothing written,
// below 8 states (AVX-512: 8 by the AVX2 form).
bool mapBackwardBlockAvx512(const double *branch, const double *forward, int32_t count, int32_t states,
                            double *backward, double *soft);
bool mapBackwardBlockAvx2(const double *branch, const double *forward, int32_t count, int32_t states,
                          double *backward, double *soft);

// mapBackwardBlockAvx512 over a block whose branch metrics are numbers
// with their sign bit clear, none NaN (the distances of a plain block from
// finite reference outputs and finite received samples), at 16, 32 and 64
// states: the soft value of sample i from the forward and backward metrics
// of time point i + 1 alone (the forward metrics of time points 1 .. count
// must be those of the recursion over these branch metrics), every value
// written the one mapBackwardBlockAvx512 writes. False, with nothing
// written, at other sizes or when a forward metric of time point 0 or a
// backward metric on entry has its sign bit set or is NaN.
bool mapPlainBackwardBlockAvx512(const double *branch, const double *forward, int32_t count, int32_t states,
                                 double *backward, double *soft);
// The same for mapBackwardBlockAvx2, at 16, 32 and 64 states.
bool mapPlainBackwardBlockAvx2(const double *branch, const double *forward, int32_t count, int32_t states,
                               double *backward, double *soft);

// Forward recursion over a block whose branch metrics are the distances
// of the reference outputs alone (every state reached before every sample,
// both bits allowed, no boundary condition: the branch metrics a pass
// records there): for i = 0 .. count - 1, the branch metric of predecessor
// p with newest bit b at sample i is (Re ref - Re r)^2 + (Im ref - Im r)^2,
// formed as the pass forms it, and the forward metrics of time point i + 1
// come from those of time point i as in mapForwardBlock*. (Where a received
// sample and a reference output are both not numbers, which of the two
// NaNs the distance carries is left open; a plain block has none.)
//   references: the reference block of sample 0 (referenceDoublesPerSample(S)
//     doubles: real, imaginary parts of bit 0, then of bit 1), read only;
//   referenceStride: doubles from one sample's reference block to the
//     next; 0: the same block for every sample;
//   receivedRe, receivedIm: the count received samples, read only;
//   forward: count + 1 time points, time point 0 read, 1 .. count written;
//   branch: null, or the count samples' branch metrics in the block layout
//     above, written.
// False, with nothing written, below 8 states (AVX-512: 8 by the AVX2 form).
bool mapPlainForwardBlockAvx512(const double *references, size_t referenceStride, const double *receivedRe,
                                const double *receivedIm, int32_t count, int32_t states, double *forward,
                                double *branch);
bool mapPlainForwardBlockAvx2(const double *references, size_t referenceStride, const double *receivedRe,
                              const double *receivedIm, int32_t count, int32_t states, double *forward,
                              double *branch);

// mapPlainForwardBlock* over a channel given per sample, the reference
// outputs of each sample formed in registers from its taps by the
// operations of fillReferenceBlock in its order (each value the one
// formReferenceBlock writes, its distances those mapPlainForwardBlock*
// forms from them):
//   tapRe, tapIm: tap k of sample i at [k * tapStride + i] (taps rows,
//     read only); alphabet: the symbols of bit 0 and 1;
//   receivedRe, receivedIm, count, forward, branch: as for
//     mapPlainForwardBlock*;
//   numbers: null, or where branch is set, set to whether every branch
//     metric written is a number (none NaN; a sum of two squares then has
//     its sign bit clear).
// False, with nothing written, unless taps - 1 = log2(states) and the
// variant forms the outputs of that trellis in registers (16, 32 and 64
// states for AVX-512, 16 and 64 for AVX2).
bool mapPlainTapForwardBlockAvx512(const double *tapRe, const double *tapIm, size_t tapStride, int32_t taps,
                                   const double *alphabet, const double *receivedRe, const double *receivedIm,
                                   int32_t count, int32_t states, double *forward, double *branch,
                                   bool *numbers);
bool mapPlainTapForwardBlockAvx2(const double *tapRe, const double *tapIm, size_t tapStride, int32_t taps,
                                 const double *alphabet, const double *receivedRe, const double *receivedIm,
                                 int32_t count, int32_t states, double *forward, double *branch, bool *numbers);

// mapBackwardBlockAvx512 over one block (branch, forward, count, backward,
// soft) and mapPlainForwardBlockAvx512 over another with one reference block
// for every sample (references, stride 0, receivedRe, receivedIm, nextCount,
// nextForward, nextBranch, which must not be null) in one run, the steps of
// the two taken by turns: every value written is the one the two calls
// write. The two blocks' buffers must not overlap. False, with nothing
// written, but at 16 states.
bool mapBackwardWithPlainForwardAvx512(const double *branch, const double *forward, int32_t count, int32_t states,
                                       double *backward, double *soft, const double *references,
                                       const double *receivedRe, const double *receivedIm, int32_t nextCount,
                                       double *nextForward, double *nextBranch);

// mapPlainBackwardBlockAvx512 over one block (branch, forward, count,
// backward, soft) and mapPlainForwardBlockAvx512 over another with one
// reference block for every sample (references, stride 0, receivedRe,
// receivedIm, nextCount, nextForward, nextBranch, which must not be null)
// in one run, the steps of the two taken by turns: every value written is
// the one the two calls write. The two blocks' buffers must not overlap.
// False, with nothing written, where mapPlainBackwardBlockAvx512 refuses.
bool mapPlainBackwardWithPlainForwardAvx512(const double *branch, const double *forward, int32_t count,
                                            int32_t states, double *backward, double *soft,
                                            const double *references, const double *receivedRe,
                                            const double *receivedIm, int32_t nextCount, double *nextForward,
                                            double *nextBranch);
// The same for mapPlainBackwardBlockAvx2 and mapPlainForwardBlockAvx2.
bool mapPlainBackwardWithPlainForwardAvx2(const double *branch, const double *forward, int32_t count, int32_t states,
                                          double *backward, double *soft, const double *references,
                                          const double *receivedRe, const double *receivedIm, int32_t nextCount,
                                          double *nextForward, double *nextBranch);

// mapPlainBackwardBlockAvx512 over one block (branch, forward, count,
// backward, soft) and mapPlainTapForwardBlockAvx512 over another (tapRe,
// tapIm, tapStride, taps, alphabet, receivedRe, receivedIm, nextCount,
// nextForward, nextBranch, which must not be null, nextNumbers) in one run,
// the steps of the two taken by turns: every value written is the one the
// two calls write. The two blocks' buffers must not overlap. False, with
// nothing written, where either refuses.
bool mapPlainBackwardWithPlainTapForwardAvx512(const double *branch, const double *forward, int32_t count,
                                               int32_t states, double *backward, double *soft, const double *tapRe,
                                               const double *tapIm, size_t tapStride, int32_t taps,
                                               const double *alphabet, const double *receivedRe,
                                               const double *receivedIm, int32_t nextCount, double *nextForward,
                                               double *nextBranch, bool *nextNumbers);

// acsHardBlocksAvx512 (acs_kernels.h) over whole blocks of a time-invariant
// channel, every value it writes the same, with the forward recursion of
// each block beside it over the same distances: from the forward metrics
// forward[0 .. S-1] (read), for every block k that stands, those
// mapPlainForwardBlockAvx512 gives after its 32 samples (with stride 0 and
// the run's reference block) written to forward[32 (k + 1) S ..] (S
// doubles). Returns 0 with nothing done but at 16, 32 and 64 states.
int32_t mapHardForwardBlocksAvx512(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                                   double *forward);
// The same for acsHardBlocksAvx2 and mapPlainForwardBlockAvx2, at 16 and 64
// states.
int32_t mapHardForwardBlocksAvx2(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                                 double *forward);
// The same runs for a pass that keeps a checkpoint of every block, over
// many blocks at once: the forward metrics after each block k that stands
// written to forward[(k + 1) S ..] instead (forward: (blocks + 1) S
// doubles, caller's), and before each block k it begins the metrics of the
// side in force at its start (every state reached there) to
// checkpointMetrics + (firstBlock + k) S (S doubles each, caller's: the
// pass's checkpoint metrics from block 0; not written where null), those
// of a block at which it stops included. The same sizes as the runs above.
int32_t mapHardForwardCheckpointBlocksAvx512(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                                             double *forward, double *checkpointMetrics);
int32_t mapHardForwardCheckpointBlocksAvx2(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                                           double *forward, double *checkpointMetrics);

// Whether a pass that recorded the branch metrics of count samples
// (block layout, read only) excluded no transition there: every branch
// metric of newest bit 0 and the first of newest bit 1 of each sample is a
// number from +0.0 to below METRIC_INFINITY. (A pass records
// METRIC_INFINITY for both bits of an unreached predecessor and for every
// predecessor of a bit that is not allowed, so any exclusion shows among
// these; a distance that is not such a number counts as one.) The answer
// goes to nothing. False, with nothing written, below 8 states (AVX-512:
// 8 by the AVX2 form).
bool mapExcludesNothingAvx512(const double *branch, int32_t count, int32_t states, bool &nothing);
bool mapExcludesNothingAvx2(const double *branch, int32_t count, int32_t states, bool &nothing);

} // namespace qarsim
