// The kernel variants the unit tests run on this CPU, and their names in
// failure messages.
#pragma once

#include <vector>

#include "detectors/acs_kernels.h"

// generic always, then avx2 and avx512 where the CPU has them.
inline std::vector<qarsim::KernelVariant> supportedVariants()
{
    std::vector<qarsim::KernelVariant> variants;
    for (qarsim::KernelVariant v : {qarsim::KERNEL_GENERIC, qarsim::KERNEL_AVX2, qarsim::KERNEL_AVX512}) {
        if (qarsim::kernelSupported(v)) {
            variants.push_back(v);
        }
    }
    return variants;
}

inline const char *variantName(qarsim::KernelVariant variant)
{
    switch (variant) {
    case qarsim::KERNEL_GENERIC:
        return "generic";
    case qarsim::KERNEL_AVX2:
        return "avx2";
    case qarsim::KERNEL_AVX512:
        return "avx512";
    }
    return "?";
}
