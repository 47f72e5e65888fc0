// The intrinsics of the AVX-512 forms of the campaign core, for the files
// compiled for AVX-512 only. GCC 12 takes the deliberately undefined source
// vector of its unmasked AVX-512 intrinsics (_mm512_undefined_pd) for an
// uninitialised value; the warning is switched off for the rest of the
// including file.
#pragma once

#include <immintrin.h>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
