// The per-sample CIR of a time-variant channel from a few snapshots.
#pragma once

#include "containers/containers.h"

namespace qarsim {

// cirInput: taps x ncol snapshots (ncol >= 2); cirTrajectory: taps x ndata,
// written in full; hpoints: empty or ncol sample positions. Messages about
// unusable h-points go to the host console. False only when working storage
// is not available.
bool interpolateCir(ComplexMatrix cirInput, ComplexMatrix cirTrajectory, IntVector hpoints);
bool extrapolateCir(ComplexMatrix cirInput, ComplexMatrix cirTrajectory, IntVector hpoints);

} // namespace qarsim
