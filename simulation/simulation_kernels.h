// The campaign core's kernels of one instruction set, as one table: the
// normal draws and the sines and cosines of many turns (random_draws.h),
// and the fading taps' sums of sinusoids (campaign_core.h), with a null entry where the variant offers nothing
// (the generic form serves). simulationKernels gives the table of a
// variant; every entry gives the generic form's values bit for bit.
#pragma once

#include <cstdint>

#include "base/instruction_sets.h"
#include "simulation/random_draws.h"

namespace qarsim {
struct TapSinusoids;
} // namespace qarsim

namespace qarsim {

struct SimulationKernels {
    KernelVariant variant;
    // gaussianAvx2, gaussianAvx512: the values of the first done (returned)
    // indices, the rest to the generic form.
    int32_t (*gaussian)(StreamKey key, uint32_t first, int32_t count, double scale, double *re, double *im,
                        bool add);
    // sinCosTurnsAvx2, sinCosTurnsAvx512: the sines and cosines of the
    // first done (returned) turns, the rest to the generic form.
    int32_t (*sinCosTurns)(const double *t, int32_t count, double *s, double *c);
    // sinusoidSumsAvx2, sinusoidSumsAvx512: the taps' sums of the first
    // done (returned) samples, the rest to the generic form.
    int32_t (*sinusoidSums)(TapSinusoids *taps, int32_t count, int32_t samples);
};

// The table of a variant (one the CPU runs; where the SIMD variants are not
// built, every variant's table is the generic one).
const SimulationKernels &simulationKernels(KernelVariant variant);

} // namespace qarsim
