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
