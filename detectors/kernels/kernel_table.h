// The kernels of one instruction set, as one table: what each variant
// offers to the forward pass and the three detectors, with a null entry
// where it offers nothing (the caller's generic code serves), and the facts
// about each run that callers need: which trellis sizes it serves, whether
// it writes the pointer bits itself. kernelTable gives the table of a
// variant; callers ask it instead of naming instruction sets. Every entry
// gives the generic code's values bit for bit (the contracts are those of
// the declarations in acs_kernels.h and map_kernels.h), and the unit tests
// hold each entry of every table the CPU runs to the generic form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/instruction_sets.h"
#include "detectors/kernels/acs_kernels.h"

namespace qarsim {

// A set of trellis sizes: bit log2(S) set where S states are served.
using StateSizes = uint32_t;

constexpr StateSizes statesBit(int32_t states)
{
    return static_cast<StateSizes>(1) << floorLog2(states);
}

// Every size from smallest (a power of two) to MAX_STATES.
constexpr StateSizes statesFrom(int32_t smallest)
{
    return (statesBit(MAX_STATES) << 1) - statesBit(smallest);
}

constexpr StateSizes STATES_16_32 = statesBit(16) | statesBit(32);
constexpr StateSizes STATES_16_32_64 = STATES_16_32 | statesBit(64);

// Whether sizes holds S = states (a power of two from 2 to MAX_STATES).
constexpr bool serves(StateSizes sizes, int32_t states)
{
    return (sizes & statesBit(states)) != 0;
}

// The sizes at which the Max-Log-MAP backward sweep may run a block beside
// the forward recursion of the block before it (the storage for it is held
// whatever the variant, so that the working bytes of a call do not depend
// on the CPU).
constexpr StateSizes MAP_BESIDE_STATES = STATES_16_32_64;

struct KernelTable {
    KernelVariant variant;

    // The per-sample run (never null): acsRunGeneric, acsRunAvx2, acsRunAvx512.
    int32_t (*acsRun)(const AcsRun &run, bool &reachedAll);
    // Whether acsRun writes the pointer bits (and, with run.pointerOrder,
    // the differences in their order) itself where run.pointers is set;
    // false: runAcsKernel forms them from the differences.
    bool acsRunWritesPointers;
    // The pointer bits from recorded differences (pointerBitsAvx2 ...; null:
    // the generic form).
    bool (*pointerBits)(const double *differences, int32_t states, int32_t count, uint16_t *bits);

    // Whole blocks of the hard-decision pass over a time-invariant channel
    // (acsHardBlocksAvx512), at the sizes hardBlockStates holds.
    int32_t (*hardBlocks)(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words);
    StateSizes hardBlockStates;
    // Whole blocks of the hard-decision pass over a channel given per
    // sample, the reference outputs formed from the taps inside the run
    // (acsHardTapBlocksAvx512), at the sizes hardTapBlockStates holds.
    int32_t (*hardTapBlocks)(const AcsRun &run, const double *tapRe, const double *tapIm, size_t tapStride,
                             int32_t taps, const double *alphabet, int32_t firstBlock, int32_t blocks,
                             uint32_t *words);
    StateSizes hardTapBlockStates;
    // Whole recorded blocks of the soft-output pass (acsRecordBlocksAvx512),
    // at the sizes recordBlockStates holds.
    int32_t (*recordBlocks)(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                            const RecordedBlocks &to);
    StateSizes recordBlockStates;
    // Whole recorded blocks of the soft-output pass over a channel given
    // per sample, the reference outputs formed from the taps inside the run
    // (acsRecordTapBlocksAvx512), at the sizes recordTapBlockStates holds.
    int32_t (*recordTapBlocks)(const AcsRun &run, const double *tapRe, const double *tapIm, size_t tapStride,
                               int32_t taps, const double *alphabet, int32_t firstBlock, int32_t blocks,
                               uint32_t *words, const RecordedBlocks &to);
    StateSizes recordTapBlockStates;
    // The sizes at which the soft-output pass with a tentative path records
    // its ring of differences in the order of the pointer bits (the order
    // the variant's runs form them in).
    StateSizes pointerOrderStates;

    // The soft-output walks (walkSegmentAvx2 ...; null: the generic walk).
    bool (*walkSegment)(const double *differences, int32_t states, int32_t first, int32_t last,
                        const int32_t *decided, double scale, WalkState &walk, double *soft);
    bool (*walkPointers)(const uint16_t *pointers, const double *values, int32_t states, int32_t first,
                         int32_t last, const int32_t *decided, double scale, WalkState &walk, double *soft);
    bool (*walkPath)(const uint16_t *pointers, const double *values, const uint16_t *pathStates, int32_t states,
                     int32_t first, int32_t last, const int32_t *decided, double scale, WalkState &walk,
                     double *soft);
    // The tentative path read off its bits (pathFromBitsAvx2 ...), at the
    // sizes pathFromBitsStates holds.
    bool (*pathFromBits)(uint32_t before, uint32_t word, const double *slot, const uint16_t *pointers,
                         int32_t states, bool pointerOrder, uint16_t *pathStates, double *pathValues);
    StateSizes pathFromBitsStates;

    // The Max-Log-MAP block recursions (map_kernels.h; null: the generic
    // steps). Each refuses, with nothing written, the sizes it does not
    // serve: mapForwardBlock, mapBackwardBlock, mapPlainForwardBlock and
    // mapExcludesNothing those outside mapBlockStates.
    bool (*mapForwardBlock)(const double *branch, int32_t count, int32_t states, bool everyTimePoint,
                            double *forward);
    bool (*mapBackwardBlock)(const double *branch, const double *forward, int32_t count, int32_t states,
                             double *backward, double *soft);
    bool (*mapPlainBackwardBlock)(const double *branch, const double *forward, int32_t count, int32_t states,
                                  double *backward, double *soft);
    bool (*mapPlainForwardBlock)(const double *references, size_t referenceStride, const double *receivedRe,
                                 const double *receivedIm, int32_t count, int32_t states, double *forward,
                                 double *branch);
    bool (*mapBackwardWithPlainForward)(const double *branch, const double *forward, int32_t count, int32_t states,
                                        double *backward, double *soft, const double *references,
                                        const double *receivedRe, const double *receivedIm, int32_t nextCount,
                                        double *nextForward, double *nextBranch);
    bool (*mapPlainBackwardWithPlainForward)(const double *branch, const double *forward, int32_t count,
                                             int32_t states, double *backward, double *soft,
                                             const double *references, const double *receivedRe,
                                             const double *receivedIm, int32_t nextCount, double *nextForward,
                                             double *nextBranch);
    bool (*mapExcludesNothing)(const double *branch, int32_t count, int32_t states, bool &nothing);
    StateSizes mapBlockStates;
    // The plain forward recursion over a channel given per sample, the
    // reference outputs formed from the taps inside the run
    // (mapPlainTapForwardBlockAvx512; it refuses the sizes it does not
    // serve).
    bool (*mapPlainTapForwardBlock)(const double *tapRe, const double *tapIm, size_t tapStride, int32_t taps,
                                    const double *alphabet, const double *receivedRe, const double *receivedIm,
                                    int32_t count, int32_t states, double *forward, double *branch,
                                    bool *numbers);
    // The plain backward block beside the plain forward recursion of the
    // block before it from its taps
    // (mapPlainBackwardWithPlainTapForwardAvx512).
    bool (*mapPlainBackwardWithPlainTapForward)(const double *branch, const double *forward, int32_t count,
                                                int32_t states, double *backward, double *soft, const double *tapRe,
                                                const double *tapIm, size_t tapStride, int32_t taps,
                                                const double *alphabet, const double *receivedRe,
                                                const double *receivedIm, int32_t nextCount, double *nextForward,
                                                double *nextBranch, bool *nextNumbers);
    // Whole blocks of the hard-decision pass over a time-invariant channel
    // with the Max-Log-MAP forward recursion of each beside it
    // (mapHardForwardBlocksAvx512), at the sizes hardForwardBlockStates
    // holds.
    int32_t (*hardForwardBlocks)(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                                 double *forward);
    StateSizes hardForwardBlockStates;
    // Whole blocks of the hard-decision pass over a time-invariant channel
    // with the checkpoint metrics of each written by the run
    // (acsHardCheckpointBlocksAvx2, acsHardCheckpointBlocksAvx512), at the
    // sizes hardCheckpointBlockStates holds.
    int32_t (*hardCheckpointBlocks)(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                                    double *checkpointMetrics);
    StateSizes hardCheckpointBlockStates;
    // hardForwardBlocks for a pass that keeps a checkpoint of every block,
    // over many blocks at once, the forward metrics after each block one
    // beside the other and each block's checkpoint metrics written by the
    // run (mapHardForwardCheckpointBlocksAvx512,
    // acsHardForwardCheckpointBlocksAvx2), at the sizes
    // hardForwardBlockStates holds.
    int32_t (*hardForwardCheckpointBlocks)(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                                           double *forward, double *checkpointMetrics);
    // Whole blocks of the hard-decision pass over a channel given per sample
    // with the checkpoint metrics of each written by the run
    // (acsHardTapCheckpointBlocksAvx2), at the sizes
    // hardTapCheckpointBlockStates holds.
    int32_t (*hardTapCheckpointBlocks)(const AcsRun &run, const double *tapRe, const double *tapIm,
                                       size_t tapStride, int32_t taps, const double *alphabet, int32_t firstBlock,
                                       int32_t blocks, uint32_t *words, double *checkpointMetrics);
    StateSizes hardTapCheckpointBlockStates;
    // Whole blocks of the hard-decision pass over a channel given per
    // sample at the small trellises (acsHardSmallTapBlocksAvx512), as
    // hardTapBlocks, at the sizes hardSmallTapBlockStates holds (none of
    // hardTapBlockStates).
    int32_t (*hardSmallTapBlocks)(const AcsRun &run, const double *tapRe, const double *tapIm, size_t tapStride,
                                  int32_t taps, const double *alphabet, int32_t firstBlock, int32_t blocks,
                                  uint32_t *words);
    StateSizes hardSmallTapBlockStates;
};

// The table of a variant (one the CPU runs; where the SIMD variants are not
// built, every variant's table is the generic one).
const KernelTable &kernelTable(KernelVariant variant);

} // namespace qarsim
