#include "channel/channel_kernels.h"

#include "channel/cir_piece_runs.h"
#include "channel/reference_outputs.h"

namespace qarsim {

namespace {

constexpr ChannelKernels GENERIC_CHANNEL = {KERNEL_GENERIC, pieceRunGeneric, nullptr};
#if defined(QARSIM_X86_KERNELS)
constexpr ChannelKernels AVX2_CHANNEL = {KERNEL_AVX2, pieceRunAvx2, formReferencesAvx2};
constexpr ChannelKernels AVX512_CHANNEL = {KERNEL_AVX512, pieceRunAvx512, formReferencesAvx512};
#endif

} // namespace

const ChannelKernels &channelKernels(KernelVariant variant)
{
#if defined(QARSIM_X86_KERNELS)
    if (variant == KERNEL_AVX512) {
        return AVX512_CHANNEL;
    }
    if (variant == KERNEL_AVX2) {
        return AVX2_CHANNEL;
    }
#else
    (void)variant;
#endif
    return GENERIC_CHANNEL;
}

} // namespace qarsim
