// The call's decoded arguments and flags.
#pragma once

#include <cstdint>

#include "base/instruction_sets.h"
#include "base/trellis_conventions.h"
#include "base/truncation.h"
#include "detectors/detection.h"
#include "gateway/host_api.h"

namespace qarsim {

// The settings of one call. The pointers are the real parts of the host's
// arguments (read only, owned by the host), used for count elements each.
struct RunSettings {
    int32_t offset;                // 0, or -1 for the symmetric symbols
    DetectorKind detectorKind;
    double alpha;                  // never 0.0 and never not-a-number
    int32_t interpolationStrategy; // 0 interpolation, 1 side-extrapolation
    int32_t debugLevel;
    int32_t ninit;
    const double *init;
    int32_t nout;
    const double *out;
    int32_t nhpoints;
    const double *hpoints;
    SymbolAlphabet symbolAlphabet; // {0, 1}, or {-1, 1} when offset is -1
    KernelVariant kernel; // the add-compare-select variant: QARSIM_KERNEL or the CPU's best
    // Whether the Max-Log-MAP detector prints its working matrices: on
    // unless the environment variable QARSIM_DUMP is "0" when the call
    // starts.
    bool dumpMatrices;
};

// The dump setting of a QARSIM_DUMP value: off for exactly "0", on for any
// other value and when the variable is not set (value null).
bool dumpMatricesFromEnvironment(const char *value);

// Length of a host array taken as a vector: 0 for an empty array (with a
// message unless quiet) and for a matrix of two or more rows and columns.
int32_t vectorLength(const mxArray *array, bool quiet);

// The rows and columns of a host array, each clamped to the 32-bit range.
//
// Shapes are read through the row and element counts, or after the data: a
// host may allocate when asked for the columns of a complex array whose data
// it has not yet handed out, and Octave 7 then loses that storage on every
// call.
void arrayDims(const mxArray *array, int32_t &rows, int32_t &cols);

// The number of elements of a host array (read without allocating).
size_t elementCount(const mxArray *array);

void printUsage();

// Gateway steps up to the complete settings. False when the call ends here
// (usage text or a refused flag); the message has then been printed.
bool readRunSettings(int nrhs, const mxArray *prhs[], RunSettings &settings);

} // namespace qarsim
