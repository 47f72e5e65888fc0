/* The floor of a MEX call: takes qarsim's arguments, does nothing with them
   and returns as many empty results as asked for. bench/octave_timing.m
   builds it with mkoctfile --mex. */
#include "mex.h"

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    int k;
    (void)nrhs;
    (void)prhs;
    for (k = 0; k < nlhs; ++k) {
        plhs[k] = mxCreateDoubleMatrix(0, 0, mxREAL);
    }
}
