// Soft-output Viterbi detector with the Hagenauer reliability update.
#pragma once

#include <cstdint>

#include "containers/containers.h"

namespace qarsim {

constexpr double DIFFERENCE_INFINITY = 1.2277e301;
constexpr double INITIAL_RELIABILITY = 1e99;

// Decides the bits as detectViterbi does and writes one reliability per
// sample into soft, scaled by scale. False when working storage is not
// available.
//   refBit0, refBit1: S x ndata reference outputs (read); received: ndata
//   samples (read); bits: ndata, written; mask: 3 x ndata (read);
//   soft: ndata, written.
bool detectSova(ConstComplexMatrix refBit0, ConstComplexMatrix refBit1, ConstComplexVector received, IntVector bits,
                ConstIntMatrix mask, RealVector soft, double scale);

// The reliability pass of detectSova on its own: from the metric differences
// of the forward pass (S rows by ndata columns; entry (n, i) > 0 when state n
// took its survivor from its second predecessor at sample i, +-
// DIFFERENCE_INFINITY when the losing candidate came from an unreached
// state), the decided bits (ndata, read) and the best final state, writes
// all ndata values of soft, including the final 1.0 values of the last
// max(S/4, log2 S) samples. False when working storage is not available
// (soft is then not written).
bool computeReliabilities(ConstRealMatrix differences, ConstIntVector bits, int32_t bestFinalState, double scale,
                          RealVector soft);

// Bytes of working storage detectSova obtains at most for S states
// (2 .. MAX_STATES) and ndata samples (>= 1): the metric differences, and
// the forward pass or the reliability pass, whichever holds more.
uint64_t sovaWorkingBytes(int32_t states, int32_t ndata);

} // namespace qarsim
