#include "detectors/sova.h"

// Placeholder until the detector lands.
bool detectSova(ComplexMatrix, ComplexMatrix, ComplexVector, IntVector, IntMatrix, RealVector, double)
{
    return true;
}
