// The values of one straight piece of a trajectory over a run of samples,
// for all taps at once, in the variants the call's kernel picks: value q of
// tap k is base[k] + slope[k] * t with t = offset + q as a double, written
// to out[k * stride + q]. Each value is one product and one sum, in that
// order, in every variant. The AVX2 and AVX-512 forms live in files of their
// own (*_avx2.cpp, *_avx512.cpp), the only ones compiled for those
// instruction sets, and are called only when the CPU runs them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/instruction_sets.h"

namespace qarsim {

// base, slope: taps values each, read only; offset: t of the first sample
// (offset + run - 1 fits in 32 bits); run >= 1 samples; out: taps rows of
// stride doubles from the first sample's column (caller's).
void pieceRunGeneric(const double *base, const double *slope, int32_t taps, int32_t offset, int32_t run,
                     size_t stride, double *out);
#if defined(QARSIM_X86_KERNELS)
void pieceRunAvx2(const double *base, const double *slope, int32_t taps, int32_t offset, int32_t run,
                  size_t stride, double *out);
void pieceRunAvx512(const double *base, const double *slope, int32_t taps, int32_t offset, int32_t run,
                    size_t stride, double *out);
#endif

} // namespace qarsim
