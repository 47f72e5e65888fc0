// Whether an array of doubles holds only finite values (no infinity, no
// value that is not a number), in two forms: a plain one, always built, and
// one for AVX-512 in a file of its own (finite_values_avx512.cpp, the only
// one compiled for it), called only where the CPU runs it. Both only read.
#pragma once

#include <cstddef>

namespace qarsim {

// values: count doubles (caller's, read only, any alignment).
bool allFinite(const double *values, size_t count);
bool allFiniteAvx512(const double *values, size_t count);

} // namespace qarsim
