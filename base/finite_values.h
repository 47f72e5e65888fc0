// Whether an array of doubles holds only finite values (no infinity, no
// value that is not a number), in three forms: a plain one, always built,
// and ones for AVX2 and AVX-512 in files of their own
// (finite_values_avx2.cpp, finite_values_avx512.cpp, the only ones compiled
// for them), called only where the CPU runs them; valuesFinite picks the
// form of a call's kernel variant. All only read.
#pragma once

#include <cstddef>

#include "base/instruction_sets.h"

namespace qarsim {

// values: count doubles (caller's, read only, any alignment).
bool allFinite(const double *values, size_t count);
bool allFiniteAvx2(const double *values, size_t count);
bool allFiniteAvx512(const double *values, size_t count);

// allFinite in the form of the call's kernel variant (one the CPU runs):
// the AVX2 or AVX-512 form for those variants, the plain one otherwise.
bool valuesFinite(const double *values, size_t count, KernelVariant kernel);

} // namespace qarsim
