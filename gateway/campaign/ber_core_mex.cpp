// The host's entry point of the module qarsim_ber_core, the one symbol it
// exports (the build hides everything else).
#include "gateway/campaign/ber_core_gateway.h"
#include "gateway/host_api.h"

#if defined(__GNUC__)
__attribute__((visibility("default")))
#endif
void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    qarsim::berCoreEntry(nlhs, plhs, nrhs, prhs);
}
