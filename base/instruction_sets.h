// The instruction sets the kernels come in, and the choice of one per call:
// the variant enum, whether this CPU runs a variant, and the variant a
// request names. Every folder may include this header; only the gateway
// reads the request from the environment.
#pragma once

#include <cstdint>

namespace qarsim {

// The SIMD variants exist on x86 with GCC or Clang; elsewhere only the
// generic one is built and chosen. This is the one place that asks the
// compiler which processor it builds for.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define QARSIM_X86_KERNELS 1
#endif

enum KernelVariant : int32_t {
    KERNEL_GENERIC = 0,
    KERNEL_AVX2 = 1,
    KERNEL_AVX512 = 2,
};

// How many variants there are (KERNEL_GENERIC .. KERNEL_AVX512).
constexpr int32_t KERNEL_VARIANT_COUNT = 3;

// The variant whose kernels this build holds for variant, the index of the
// kernel tables (kernel_table.h, channel_kernels.h): the variant itself
// where the SIMD variants are built, KERNEL_GENERIC elsewhere (and for a
// value that names no variant).
constexpr KernelVariant builtVariant(KernelVariant variant)
{
#if defined(QARSIM_X86_KERNELS)
    return variant >= KERNEL_GENERIC && variant <= KERNEL_AVX512 ? variant : KERNEL_GENERIC;
#else
    return variant == KERNEL_GENERIC ? KERNEL_GENERIC : KERNEL_GENERIC;
#endif
}

// Whether this CPU (and its operating system) runs the variant; false for
// the SIMD variants where they are not built.
bool kernelSupported(KernelVariant variant);

// The variant a call uses: the one request names ("generic", "avx2",
// "avx512"; null or anything else: none) when the CPU runs it; otherwise,
// and without a request, the best variant the CPU runs. A request for a
// variant the CPU lacks thus falls back to the best available.
KernelVariant chooseKernel(const char *request);

// The name chooseKernel takes for the variant ("generic", "avx2", "avx512").
const char *kernelName(KernelVariant variant);

} // namespace qarsim
