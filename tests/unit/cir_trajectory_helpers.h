// Plan and fill in one, for the tests: the trajectory by interpolation or
// by side-extrapolation (hand-over included). Arguments as
// formCirTrajectory (channel/cir_interpolation.h); the snapshots and
// samples are the columns of cirInput and cirTrajectory. The module itself
// plans once and forms the trajectory (or its pieces) from the plan.
#pragma once

#include "channel/cir_interpolation.h"
#include "containers/containers.h"

namespace qarsim {

inline bool interpolateCir(ComplexMatrix cirInput, ComplexMatrix cirTrajectory, HPoints hpoints)
{
    const CirPlan plan = planCirTrajectory(CIR_INTERPOLATION, cirInput.cols, cirTrajectory.cols, hpoints);
    return formCirTrajectory(plan, cirInput, cirTrajectory, hpoints);
}

inline bool extrapolateCir(ComplexMatrix cirInput, ComplexMatrix cirTrajectory, HPoints hpoints)
{
    const CirPlan plan = planCirTrajectory(CIR_EXTRAPOLATION, cirInput.cols, cirTrajectory.cols, hpoints);
    return formCirTrajectory(plan, cirInput, cirTrajectory, hpoints);
}

} // namespace qarsim
