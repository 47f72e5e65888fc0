// Max-Log-MAP recursions over one block of sample-major metrics, in AVX-512
// and AVX2 variants of the generic steps of max_log_map.cpp. Each variant
// lives in a file of its own (map_kernels_avx512.cpp, map_kernels_avx2.cpp),
// the only file compiled for its instruction set, and is called only after
// the CPU has been asked for it. Every value is the generic one bit for bit:
// the same additions in the same order per state, smaller(a, b) =
// b < a ? b : a lane by lane, and the soft value's minima taken over a set
// whose order does not matter (a sum that is not a number never wins, equal
// sums have equal bits).
#pragma once

#include <cstdint>

#include "detectors/acs_kernels.h"

namespace qarsim {

// Layout of a block (up to 32 samples, S states):
//   branch: count samples' branch metrics, 2S doubles each, newest bit 0
//     first ([i * 2S + b * S + p]), read only;
//   forward: count + 1 time points' forward metrics, S doubles each.

// Forward recursion over a block: forward metrics of time points 1 .. count
// from those of time point 0 (forward[0 .. S-1], read) and the branch
// metrics; writes forward[S .. (count + 1) S - 1], or, unless
// everyTimePoint, at least time point count (forward[count S ..]; the
// others may keep what they held). False, with nothing
// written, below 16 states for AVX-512 and 8 for AVX2 (the generic steps
// serve).
bool mapForwardBlockAvx512(const double *branch, int32_t count, int32_t states, bool everyTimePoint,
                           double *forward);
bool mapForwardBlockAvx2(const double *branch, int32_t count, int32_t states, bool everyTimePoint, double *forward);

// Backward recursion over a block with the soft values: for i = count - 1
// down to 0, soft[i] from the forward metrics of time point i, the branch
// metrics of sample i and the backward metrics of time point i + 1, then the
// backward metrics of time point i. backward (S doubles, caller's) holds
// those of time point count on entry and of time point 0 on return; soft
// (count doubles, caller's) is written in full. False, with nothing written,
// below 16 states for AVX-512 and 8 for AVX2.
bool mapBackwardBlockAvx512(const double *branch, const double *forward, int32_t count, int32_t states,
                            double *backward, double *soft);
bool mapBackwardBlockAvx2(const double *branch, const double *forward, int32_t count, int32_t states,
                          double *backward, double *soft);

} // namespace qarsim
