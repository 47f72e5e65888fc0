/* print_bytes_mex(bytes): hands a uint8 array of text to the host console
   through mexPrintf in pieces of at most 8 KiB, as qarsim hands over its
   matrix dump: the cost of printing the dump's bytes without converting
   any number. bench/octave_timing.m builds it with mkoctfile --mex. */
#include <string.h>

#include "mex.h"

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    char piece[8192];
    const char *text;
    size_t length, at = 0;
    (void)nlhs;
    (void)plhs;
    if (nrhs < 1 || !mxIsUint8(prhs[0])) {
        return;
    }
    text = (const char *)mxGetData(prhs[0]);
    length = mxGetNumberOfElements(prhs[0]);
    while (at < length) {
        size_t n = length - at < 8000 ? length - at : 8000;
        memcpy(piece, text + at, n);
        piece[n] = '\0';
        mexPrintf("%s", piece);
        at += n;
    }
}
