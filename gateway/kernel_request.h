// The kernel variant a call asks for through the environment: QARSIM_KERNEL
// ("generic", "avx2", "avx512"), chosen as chooseKernel does (a variant the
// CPU lacks, or none asked, gives the CPU's best), read anew on every call.
// The gateway's entries alone read it; everything below them is handed the
// variant.
#pragma once

#include <cstdlib>

#include "base/instruction_sets.h"

namespace qarsim {

inline KernelVariant kernelFromEnvironment()
{
    return chooseKernel(std::getenv("QARSIM_KERNEL"));
}

} // namespace qarsim
