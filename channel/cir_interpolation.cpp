#include "channel/cir_interpolation.h"

// Placeholder until the interpolation lands.
bool interpolateCir(ComplexMatrix, ComplexMatrix, IntVector)
{
    return true;
}

bool extrapolateCir(ComplexMatrix, ComplexMatrix, IntVector)
{
    return true;
}
