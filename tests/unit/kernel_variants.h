// The kernel variants the unit tests run on this CPU, and their names in
// failure messages.
#pragma once

#include <cstdlib>
#include <vector>

#include "base/instruction_sets.h"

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
    return qarsim::kernelName(variant);
}

// The variant QARSIM_KERNEL asks for (the CPU's best without it), as the
// gateway chooses it: the tests that call the detectors with whole
// matrices run once per variant under ctest.
inline qarsim::KernelVariant environmentKernel()
{
    return qarsim::chooseKernel(std::getenv("QARSIM_KERNEL"));
}
