#include "detectors/kernels/kernel_table.h"

#include "detectors/kernels/map_kernels.h"

namespace qarsim {

namespace {

// The tables by variant (builtVariant), in the order of KernelTable's
// entries: the per-sample run and its pointer bits; the block runs and
// their sizes (the recorded ones from the taps on a line of their own);
// the sizes recorded in pointer order; the walks and the tentative path;
// the Max-Log-MAP block recursions and their sizes, and their plain
// forward recursion from the taps, and the pass's blocks with the forward
// recursion beside them; the pass's blocks with their checkpoints, with
// the forward recursion beside them and their checkpoints, and from the
// taps with their checkpoints; the hard-decision blocks from the taps of
// the small trellises.
constexpr KernelTable TABLES[] = {
    {
        KERNEL_GENERIC,
        acsRunGeneric, false, nullptr,
        nullptr, 0, nullptr, 0, nullptr, 0,
        nullptr, 0,
        statesBit(64),
        nullptr, nullptr, nullptr, nullptr, 0,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
        nullptr, nullptr,
        nullptr, 0,
        nullptr, 0,
        nullptr,
        nullptr, 0,
        nullptr, 0,
    },
#if defined(QARSIM_X86_KERNELS)
    {
        KERNEL_AVX2,
        acsRunAvx2, false, pointerBitsAvx2,
        acsHardBlocksAvx2, statesFrom(4) & ~statesFrom(512),
        acsHardTapBlocksAvx2, STATES_16_32_64,
        acsRecordBlocksAvx2, STATES_16_32_64,
        acsRecordTapBlocksAvx2, STATES_16_32_64,
        STATES_16_32_64,
        walkSegmentAvx2, walkPointersAvx2, nullptr, pathFromBitsAvx2, STATES_16_32_64,
        mapForwardBlockAvx2, mapBackwardBlockAvx2, mapPlainBackwardBlockAvx2, mapPlainForwardBlockAvx2, nullptr,
        mapPlainBackwardWithPlainForwardAvx2,
        mapExcludesNothingAvx2, statesFrom(8),
        mapPlainTapForwardBlockAvx2, nullptr,
        mapHardForwardBlocksAvx2, statesBit(16) | statesBit(64),
        acsHardCheckpointBlocksAvx2, statesFrom(4) & ~statesFrom(512),
        acsHardForwardCheckpointBlocksAvx2,
        acsHardTapCheckpointBlocksAvx2, STATES_16_32_64,
        acsHardSmallTapBlocksAvx2, statesBit(4) | statesBit(8),
    },
    {
        KERNEL_AVX512,
        acsRunAvx512, true, pointerBitsAvx512,
        acsHardBlocksAvx512, statesBit(4) | statesBit(8) | STATES_16_32_64,
        acsHardTapBlocksAvx512, STATES_16_32_64 | statesBit(128) | statesBit(256),
        acsRecordBlocksAvx512, STATES_16_32,
        acsRecordTapBlocksAvx512, STATES_16_32_64,
        STATES_16_32_64,
        walkSegmentAvx512, walkPointersAvx512, walkPathAvx512, pathFromBitsAvx512, STATES_16_32_64,
        mapForwardBlockAvx512, mapBackwardBlockAvx512, mapPlainBackwardBlockAvx512, mapPlainForwardBlockAvx512,
        mapBackwardWithPlainForwardAvx512, mapPlainBackwardWithPlainForwardAvx512, mapExcludesNothingAvx512,
        statesFrom(8),
        mapPlainTapForwardBlockAvx512, mapPlainBackwardWithPlainTapForwardAvx512,
        mapHardForwardBlocksAvx512, STATES_16_32_64,
        acsHardCheckpointBlocksAvx512, statesBit(4) | statesBit(8) | STATES_16_32_64,
        mapHardForwardCheckpointBlocksAvx512,
        nullptr, 0,
        acsHardSmallTapBlocksAvx512, statesBit(4) | statesBit(8),
    },
#endif
};

} // namespace

const KernelTable &kernelTable(KernelVariant variant)
{
    return TABLES[builtVariant(variant)];
}

} // namespace qarsim
