/*
 * Maps a kernel variant to its row of function pointers; where an entry is null, as in the generic
 * row, the draws run their scalar loop.
 */
#include "simulation/simulation_kernels.h"

#include "simulation/campaign_core.h"

namespace qarsim {

namespace {

// The tables by variant (builtVariant).
constexpr SimulationKernels TABLES[] = {
    {KERNEL_GENERIC, nullptr, nullptr, nullptr},
#if defined(QARSIM_X86_KERNELS)
    {KERNEL_AVX2, gaussianAvx2, sinCosTurnsAvx2, sinusoidSumsAvx2},
    {KERNEL_AVX512, gaussianAvx512, sinCosTurnsAvx512, sinusoidSumsAvx512},
#endif
};

} // namespace

const SimulationKernels &simulationKernels(KernelVariant variant)
{
    // The row is picked by position, not by its first member, so the rows must keep the order of
    // builtVariant's values.
    return TABLES[builtVariant(variant)];
}

} // namespace qarsim
