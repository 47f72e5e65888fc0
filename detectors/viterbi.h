// Hard-decision Viterbi detector.
#pragma once

#include "containers/containers.h"

namespace qarsim {

// Writes one decided bit per sample into bits. False when working storage is
// not available.
bool detectViterbi(ComplexMatrix refBit0, ComplexMatrix refBit1, ComplexVector received, IntVector bits,
                   IntMatrix mask);

} // namespace qarsim
