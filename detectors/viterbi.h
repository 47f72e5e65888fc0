// Hard-decision Viterbi detector.
#pragma once

#include <cstdint>

#include "containers/containers.h"

namespace qarsim {

// Writes one decided bit per sample into bits. False when working storage is
// not available.
//   refBit0, refBit1: S x ndata reference outputs for newest bit 0 and 1
//   (read); received: ndata samples (read); bits: ndata, written;
//   mask: 3 x ndata known-symbol mask (read).
bool detectViterbi(ConstComplexMatrix refBit0, ConstComplexMatrix refBit1, ConstComplexVector received,
                   IntVector bits, ConstIntMatrix mask);

// Bytes of working storage detectViterbi obtains at most for S states
// (2 .. MAX_STATES) and ndata samples (>= 1).
uint64_t viterbiWorkingBytes(int32_t states, int32_t ndata);

} // namespace qarsim
