// Soft-output Viterbi detector with the Hagenauer reliability update.
#pragma once

#include "containers/containers.h"

constexpr double DIFFERENCE_INFINITY = 1.2277e301;
constexpr double INITIAL_RELIABILITY = 1e99;

// Decides the bits as detectViterbi does and writes one reliability per
// sample into soft, scaled by scale. False when working storage is not
// available.
bool detectSova(ComplexMatrix refBit0, ComplexMatrix refBit1, ComplexVector received, IntVector bits,
                IntMatrix mask, RealVector soft, double scale);
