/*
 * Tests the CPU at run time and turns an optional name into a variant it runs: chooseKernel
 * compares the name with kernelName's texts and puts candidates through kernelSupported.
 */
#include "base/instruction_sets.h"

#include <cstring>

namespace qarsim {

bool kernelSupported(KernelVariant variant)
{
#if defined(QARSIM_X86_KERNELS)
    // Fills the C runtime's CPU description if its constructor has not run
    // yet (a module loaded early); it does nothing once filled.
    __builtin_cpu_init();
#endif
    switch (variant) {
    case KERNEL_GENERIC:
        return true;
#if defined(QARSIM_X86_KERNELS)
    case KERNEL_AVX2:
        return __builtin_cpu_supports("avx2") != 0;
    case KERNEL_AVX512:
        // AVX2 is required as well, so a CPU that passes here also passes the KERNEL_AVX2 test.
        return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512dq") != 0 &&
               __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512vl") != 0 &&
               __builtin_cpu_supports("avx2") != 0;
#endif
    default:
        return false;
    }
}

const char *kernelName(KernelVariant variant)
{
    switch (variant) {
    case KERNEL_GENERIC:
        return "generic";
    case KERNEL_AVX2:
        return "avx2";
    case KERNEL_AVX512:
        return "avx512";
    }
    return "?";
}

KernelVariant chooseKernel(const char *request)
{
    if (request != nullptr) {
        for (int32_t v = 0; v < KERNEL_VARIANT_COUNT; ++v) {
            const auto asked = static_cast<KernelVariant>(v);
            // The match is exact, case included. "avx512" on a CPU with AVX2 alone matches at v =
            // 2 but fails the test; the code below then gives KERNEL_AVX2.
            if (std::strcmp(request, kernelName(asked)) == 0 && kernelSupported(asked)) {
                return asked;
            }
        }
    }
    // Must precede the AVX2 test, which would otherwise win on every AVX-512 CPU.
    if (kernelSupported(KERNEL_AVX512)) {
        return KERNEL_AVX512;
    }
    if (kernelSupported(KERNEL_AVX2)) {
        return KERNEL_AVX2;
    }
    return KERNEL_GENERIC;
}

} // namespace qarsim
