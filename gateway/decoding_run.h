// From the decoded settings to the three results of a call.
#pragma once

#include "gateway/host_api.h"
#include "gateway/run_settings.h"

namespace qarsim {

// The run of one call from its settings: plhs receives the results (none when
// the call is refused or runs out of storage); prhs are the host's arguments,
// read only.
void runDecoding(int nlhs, mxArray *plhs[], const mxArray *prhs[], const RunSettings &settings);

} // namespace qarsim
