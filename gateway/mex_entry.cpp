#include "gateway/decoding_run.h"
#include "gateway/host_api.h"
#include "gateway/run_settings.h"

// The host's entry point, the one symbol of ours the module exports (the
// build hides everything else).
#if defined(__GNUC__)
__attribute__((visibility("default")))
#endif
void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    qarsim::RunSettings settings;
    if (!qarsim::readRunSettings(nrhs, prhs, settings)) {
        return;
    }
    qarsim::runDecoding(nlhs, plhs, prhs, settings);
}
