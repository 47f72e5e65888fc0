#include "detectors/max_log_map.h"

// Placeholder until the detector lands.
void applyMapBoundaryConditions(int32_t, int32_t, RealMatrix, RealMatrix) {}

bool detectMaxLogMap(ComplexMatrix, ComplexMatrix, ComplexVector, IntVector, IntMatrix, int32_t, int32_t, RealVector)
{
    return true;
}
