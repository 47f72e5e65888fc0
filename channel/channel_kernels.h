// The channel's kernels of one instruction set, as one table: the values of
// a trajectory's straight pieces (cir_piece_runs.h) and the reference
// outputs of a channel given per sample (formReferencesAvx2 ...,
// reference_outputs.h), with a null entry where the variant offers nothing
// (the generic form serves). channelKernels gives the table of a variant;
// every entry writes the generic form's values bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/instruction_sets.h"

namespace qarsim {

struct ChannelKernels {
    KernelVariant variant;
    // pieceRunGeneric, pieceRunAvx2, pieceRunAvx512 (never null).
    void (*pieceRun)(const double *base, const double *slope, int32_t taps, int32_t offset, int32_t run,
                     size_t stride, double *out);
    // formReferencesAvx2, formReferencesAvx512 (null: fillReferenceBlock).
    bool (*formReferences)(const double *tapRe, const double *tapIm, int32_t taps, int32_t count,
                           const double *alphabet, int32_t states, double *block);
};

// The table of a variant (one the CPU runs; where the SIMD variants are not
// built, every variant's table is the generic one).
const ChannelKernels &channelKernels(KernelVariant variant);

} // namespace qarsim
