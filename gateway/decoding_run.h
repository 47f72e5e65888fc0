// From the decoded settings to the three results of a call.
#pragma once

#include "gateway/host_api.h"
#include "gateway/run_settings.h"

namespace qarsim {

void runDecoding(int nlhs, mxArray *plhs[], const mxArray *prhs[], RunSettings settings);

} // namespace qarsim
