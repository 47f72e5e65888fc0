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
bool detectSova(ComplexMatrix refBit0, ComplexMatrix refBit1, ComplexVector received, IntVector bits,
                IntMatrix mask, RealVector soft, double scale);

// The reliability pass of detectSova on its own: from the metric differences
// of the forward pass (S rows by ndata columns; entry (n, i) > 0 when state n
// took its survivor from its second predecessor at sample i, +-
// DIFFERENCE_INFINITY when the losing candidate came from an unreached
// state), the decided bits and the best final state, writes all ndata values
// of soft, including the final 1.0 values of the last S/4 samples. False when
// working storage is not available (soft is then not written).
bool computeReliabilities(RealMatrix differences, IntVector bits, int32_t bestFinalState, double scale,
                          RealVector soft);

} // namespace qarsim
