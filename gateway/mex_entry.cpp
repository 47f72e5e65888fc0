#include "gateway/decoding_run.h"
#include "gateway/host_api.h"
#include "gateway/run_settings.h"

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    RunSettings settings;
    if (!readRunSettings(nrhs, prhs, settings)) {
        return;
    }
    runDecoding(nlhs, plhs, prhs, settings);
}
