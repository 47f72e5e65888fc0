// The campaign core's kernels of one instruction set, as one table: the
// normal draws (random_draws.h) and a fading tap's sums of sinusoids
// (campaign_core.h), with a null entry where the variant offers nothing
// (the generic form serves). simulationKernels gives the table of a
// variant; every entry gives the generic form's values bit for bit.
#pragma once

#include <cstdint>

#include "base/instruction_sets.h"
#include "simulation/random_draws.h"

namespace qarsim {

struct SimulationKernels {
    KernelVariant variant;
    // gaussianAvx2, gaussianAvx512: the values of the first done (returned)
    // indices, the rest to the generic form.
    int32_t (*gaussian)(StreamKey key, uint32_t first, int32_t count, double scale, double *re, double *im,
                        bool add);
    // sinusoidSumsAvx512: every sample's sums (returns samples).
    int32_t (*sinusoidSums)(double *pRe, double *pIm, const double *stepRe, const double *stepIm, int32_t samples,
                            double *sumRe, double *sumIm);
};

// The table of a variant (one the CPU runs; where the SIMD variants are not
// built, every variant's table is the generic one).
const SimulationKernels &simulationKernels(KernelVariant variant);

} // namespace qarsim
