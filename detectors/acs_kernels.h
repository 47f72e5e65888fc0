// Add-compare-select kernels: the forward pass over a run of samples at
// which every state is reached before each sample and both newest bits are
// allowed. One plain scalar variant is always built; the AVX2 and AVX-512
// variants live in files of their own (*_avx2.cpp, *_avx512.cpp), the only
// files compiled for those instruction sets, and are called only after the
// CPU has been asked for them. Every variant gives the same bits: the same
// operations in the same order for every state, the tie rule c1 - c2 > 0,
// and the < METRIC_INFINITY tests, false for NaN.
#pragma once

#include <cstddef>
#include <cstdint>

#include "detectors/sova.h"
#include "detectors/trellis.h"

// The SIMD variants exist on x86 with GCC or Clang; elsewhere only the
// generic one is built and chosen.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define QARSIM_X86_KERNELS 1
#endif

enum KernelVariant : int32_t {
    KERNEL_GENERIC = 0,
    KERNEL_AVX2 = 1,
    KERNEL_AVX512 = 2,
};

// A run of samples for a kernel. The two sides hold the metrics and
// survivor registers of all states before and after a sample and swap roles
// after every sample; on entry side `current` has every state reached.
struct AcsRun {
    int32_t states;                // S, 2 <= S <= MAX_STATES
    double *metric[2];             // S path metrics per side (caller's)
    PathRegister *registers[2];    // S survivor registers per side (caller's)
    int32_t current;               // the side in force before the first sample
    const double *references;      // reference block of the first sample (referenceDoublesPerSample)
    size_t referenceStride;        // doubles from one sample's block to the next; 0: the same for all
    const double *receivedRe;      // count received samples from the first one (caller's)
    const double *receivedIm;
    int32_t count;                 // samples in the run, at least 1
    uint32_t newestMask;           // 1 << q of the first sample; doubles with every sample, nonzero throughout
    double *differences;           // null, or count * S doubles written sample-major: entry (n, i) is
                                   // c1 - c2 of state n (+-DIFFERENCE_INFINITY where the losing
                                   // candidate is METRIC_INFINITY), 0.0 when n stays unreached
    double *branch;                // null, or count * 2S doubles written sample-major: the branch
                                   // metrics of every predecessor, newest bit 0 first
    uint8_t *decisions;            // null (and not read when differences is null), or count *
                                   // decisionBytes(S) bytes written sample-major: bit n % 8 of byte
                                   // n / 8 is set when the recorded difference of state n is above 0
};

// Bytes of the decision bits of one sample: one bit per state, at least a byte.
inline size_t decisionBytes(int32_t states)
{
    return (static_cast<size_t>(states) + 7) / 8;
}

// Runs the samples of run in order. Returns how many it did: all of them, or
// fewer when the last one done left some state unreached (that sample is
// complete: its unreached states keep the metric and register the receiving
// side held). reachedAll tells which.
int32_t acsRunGeneric(const AcsRun &run, bool &reachedAll);
int32_t acsRunAvx2(const AcsRun &run, bool &reachedAll);
int32_t acsRunAvx512(const AcsRun &run, bool &reachedAll);

// Whether this CPU (and its operating system) runs the variant.
bool kernelSupported(KernelVariant variant);

// The variant a call uses: the one request names ("generic", "avx2",
// "avx512"; null or anything else: none) when the CPU runs it; otherwise,
// and without a request, the best variant the CPU runs. A request for a
// variant the CPU lacks thus falls back to the best available.
KernelVariant chooseKernel(const char *request);

// The variant the environment variable QARSIM_KERNEL asks for, chosen as
// chooseKernel does; read anew on every call.
KernelVariant kernelFromEnvironment();

// Runs the variant's kernel.
int32_t runAcsKernel(KernelVariant variant, const AcsRun &run, bool &reachedAll);

// The reliability walk of the soft-output Viterbi detector over differences
// recorded sample-major (entry (n, i) at differences[i * states + n], ndata *
// states doubles, read only) with their decision bits (ndata *
// decisionBytes(states), read only: the walk reads the bits of every state
// and the difference of one state per sample), the decided bits (ndata,
// read only) and the best final state: writes soft[0 .. ndata-1] (caller's) as the generic walk
// in sova.cpp does, before the fixed values of the last samples. The SIMD
// variants give the same bits; walks (2 * states doubles, caller's) is their
// scratch. False, with nothing written, for a trellis too small for the
// variant's vectors (the generic walk serves it).
bool walkReliabilitiesAvx2(const double *differences, const uint8_t *decisions, int32_t states, int32_t ndata, const int32_t *decided,
                           int32_t bestFinalState, double scale, double *walks, double *soft);
bool walkReliabilitiesAvx512(const double *differences, const uint8_t *decisions, int32_t states, int32_t ndata, const int32_t *decided,
                             int32_t bestFinalState, double scale, double *walks, double *soft);
