/*
 * Holds constant tables of kernel function pointers, from which callers such as cirPieceTaps pick
 * theirs at run time.
 */
#include "channel/channel_kernels.h"

#include "channel/cir_piece_runs.h"
#include "channel/reference_outputs.h"

namespace qarsim {

namespace {

// The tables by variant (builtVariant).
constexpr ChannelKernels TABLES[] = {
    {KERNEL_GENERIC, pieceRunGeneric, nullptr},
#if defined(QARSIM_X86_KERNELS)
    {KERNEL_AVX2, pieceRunAvx2, formReferencesAvx2},
    {KERNEL_AVX512, pieceRunAvx512, formReferencesAvx512},
#endif
};

} // namespace

const ChannelKernels &channelKernels(KernelVariant variant)
{
    // The result indexes TABLES directly, so row order must match the variants' numeric values.
    return TABLES[builtVariant(variant)];
}

} // namespace qarsim
