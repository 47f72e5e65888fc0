// Noiseless channel output of every trellis state and sample, for either
// value of the newest bit.
#pragma once

#include "containers/containers.h"

namespace qarsim {

struct SymbolAlphabet {
    double value[2]; // the symbol sent for bit 0 and for bit 1
};

// refBit0 and refBit1 are preallocated with 2^(taps-1) rows and as many
// columns as the trajectory; every entry is written.
void computeReferenceOutputs(ComplexMatrix cir, ComplexMatrix &refBit0, ComplexMatrix &refBit1,
                             SymbolAlphabet alphabet);

} // namespace qarsim
