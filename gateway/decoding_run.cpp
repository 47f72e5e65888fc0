#include "gateway/decoding_run.h"

void runDecoding(int, mxArray *[], const mxArray *[], RunSettings)
{
    // The decoding run follows the settings; until it is in place the call
    // ends once the settings are complete.
}
