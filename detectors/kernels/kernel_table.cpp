#include "detectors/kernels/kernel_table.h"

#include "detectors/kernels/map_kernels.h"

namespace qarsim {

namespace {

constexpr KernelTable GENERIC_TABLE = {
    KERNEL_GENERIC,
    acsRunGeneric, false, nullptr,
    nullptr, 0, nullptr, 0, nullptr, 0,
    statesBit(64),
    nullptr, nullptr, nullptr, nullptr, 0,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
};

#if defined(QARSIM_X86_KERNELS)
constexpr KernelTable AVX2_TABLE = {
    KERNEL_AVX2,
    acsRunAvx2, false, pointerBitsAvx2,
    nullptr, 0, nullptr, 0, nullptr, 0,
    statesBit(64),
    walkSegmentAvx2, walkPointersAvx2, nullptr, nullptr, 0,
    mapForwardBlockAvx2, mapBackwardBlockAvx2, nullptr, mapPlainForwardBlockAvx2, nullptr, nullptr,
    mapExcludesNothingAvx2, statesFrom(8),
};

constexpr KernelTable AVX512_TABLE = {
    KERNEL_AVX512,
    acsRunAvx512, true, pointerBitsAvx512,
    acsHardBlocksAvx512, STATES_16_32_64,
    acsHardTapBlocksAvx512, STATES_16_32,
    acsRecordBlocksAvx512, STATES_16_32,
    STATES_16_32_64,
    walkSegmentAvx512, walkPointersAvx512, walkPathAvx512, pathFromBitsAvx512, STATES_16_32_64,
    mapForwardBlockAvx512, mapBackwardBlockAvx512, mapPlainBackwardBlockAvx512, mapPlainForwardBlockAvx512,
    mapBackwardWithPlainForwardAvx512, mapPlainBackwardWithPlainForwardAvx512, mapExcludesNothingAvx512,
    statesFrom(16),
};
#endif

} // namespace

const KernelTable &kernelTable(KernelVariant variant)
{
#if defined(QARSIM_X86_KERNELS)
    if (variant == KERNEL_AVX512) {
        return AVX512_TABLE;
    }
    if (variant == KERNEL_AVX2) {
        return AVX2_TABLE;
    }
#else
    (void)variant;
#endif
    return GENERIC_TABLE;
}

} // namespace qarsim
