// The call's decoded arguments and flags.
#pragma once

#include <cstdint>

#include "channel/reference_outputs.h"
#include "detectors/acs_kernels.h"
#include "gateway/host_api.h"

namespace qarsim {

enum DetectorKind : int32_t {
    DETECTOR_VITERBI = 0,
    DETECTOR_SOVA = 1,
    DETECTOR_MAX_LOG_MAP = 2,
};

struct RunSettings {
    int32_t offset;
    int32_t detectorKind;
    double alpha;
    int32_t interpolationStrategy;
    int32_t debugLevel;
    int32_t ninit;
    const double *init;
    int32_t nout;
    const double *out;
    int32_t nhpoints;
    const double *hpoints;
    SymbolAlphabet symbolAlphabet;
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

void arrayDims(const mxArray *array, int32_t &rows, int32_t &cols);

// A double as a 32-bit integer: truncated toward zero and clamped to the
// 32-bit range; not-a-number gives the smallest 32-bit value.
int32_t truncateToInt32(double value);

void printUsage();

// Gateway steps up to the complete settings. False when the call ends here
// (usage text or a refused flag); the message has then been printed.
bool readRunSettings(int nrhs, const mxArray *prhs[], RunSettings &settings);

} // namespace qarsim
