// Whether an array of doubles holds only finite values (no infinity, no
// value that is not a number), in three forms: a plain one, always built,
// and ones for AVX2 and AVX-512 in files of their own
// (finite_values_avx2.cpp, finite_values_avx512.cpp, the only ones compiled
// for them), called only where the CPU runs them. All only read.
#pragma once

#include <cstddef>

namespace qarsim {

// values: count doubles (caller's, read only, any alignment).
bool allFinite(const double *values, size_t count);
bool allFiniteAvx2(const double *values, size_t count);
bool allFiniteAvx512(const double *values, size_t count);

} // namespace qarsim
