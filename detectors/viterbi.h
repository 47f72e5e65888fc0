// Hard-decision Viterbi detector.
#pragma once

#include <cstdint>

#include "containers/containers.h"

namespace qarsim {

// The working storage detectViterbi allocates for states x ndata, in bytes
// (the forward pass's decision words and metrics).
uint64_t viterbiWorkingBytes(int32_t states, int32_t ndata);

// Writes one decided bit per sample into bits. False when working storage is
// not available.
bool detectViterbi(ComplexMatrix refBit0, ComplexMatrix refBit1, ComplexVector received, IntVector bits,
                   IntMatrix mask);

} // namespace qarsim
