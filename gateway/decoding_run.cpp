#include "gateway/decoding_run.h"

#include <cmath>

#include "channel/cir_interpolation.h"
#include "channel/reference_outputs.h"
#include "containers/allocation.h"
#include "containers/containers.h"
#include "detectors/forward_pass.h"
#include "detectors/max_log_map.h"
#include "detectors/sova.h"
#include "detectors/trellis.h"
#include "detectors/viterbi.h"

namespace qarsim {

namespace {

enum ChannelMode : int32_t {
    CHANNEL_TIME_INVARIANT = -1,
    CHANNEL_INTERPOLATION = 0,
    CHANNEL_EXTRAPOLATION = 1,
    CHANNEL_EXTERN_COMPUTED = 2,
};

// A vector h of this many elements or more is refused with the host's
// traditional message; a matrix h may have up to MAX_TAPS rows.
constexpr int32_t VECTOR_TAP_LIMIT = 10;

constexpr const char *OUT_OF_MEMORY_MESSAGE = "Out of memory  Quitting\n";

enum RunOutcome {
    RUN_COMPLETE,      // all results written
    RUN_ENDED,         // refused or nothing to do; whatever results exist stay
    RUN_OUT_OF_MEMORY, // storage not available; no result may stay
};

// Every container that passes between the parts of a run. Zero-initialised,
// so that releasing all of them is safe at any point of the run.
struct RunContainers {
    ComplexMatrix cirInput;
    IntVector decidedBits;
    RealVector softValues;
    ComplexMatrix cirTrajectory;
    IntMatrix knownSymbolMask;
    IntVector hpointVector;
};

// The results created so far (they sit in their result slots as well).
struct RunResults {
    mxArray *paths;
    mxArray *soft;
    mxArray *cir;
};

struct TraceLevels {
    bool normal;      // debug level >= 1
    bool extreme;     // debug level >= 2
    bool verbose;     // debug level >= 3
    bool normalOnly;  // debug level exactly 1
};

TraceLevels traceLevels(int32_t debugLevel)
{
    TraceLevels levels;
    levels.normal = debugLevel >= 1;
    levels.extreme = debugLevel >= 2;
    levels.verbose = debugLevel >= 3;
    levels.normalOnly = debugLevel == 1;
    return levels;
}

void releaseContainers(RunContainers &c)
{
    freeComplexMatrix(c.cirInput);
    freeComplexMatrix(c.cirTrajectory);
    freeMatrix(c.knownSymbolMask);
    freeVector(c.decidedBits);
    freeVector(c.hpointVector);
    freeVector(c.softValues);
}

// Destroys the results of a run that cannot finish, so that the caller gets
// none instead of half-written ones.
void discardResults(mxArray *plhs[], RunResults &results)
{
    mxArray **records[3] = {&results.paths, &results.soft, &results.cir};
    for (int slot = 0; slot < 3; ++slot) {
        if (*records[slot] != nullptr) {
            mxDestroyArray(*records[slot]);
            *records[slot] = nullptr;
            plhs[slot] = nullptr;
        }
    }
}

bool createResult(mxArray *&slot, mxArray *&record, int32_t rows, int32_t cols, mxComplexity complexity)
{
    record = mxCreateDoubleMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(cols), complexity);
    slot = record;
    return record != nullptr;
}

// The first column of the input repeated for every sample.
void expandTimeInvariant(ComplexMatrix cirInput, ComplexMatrix cirTrajectory)
{
    for (int32_t t = 0; t < cirTrajectory.cols; ++t) {
        for (int32_t k = 0; k < cirInput.rows; ++k) {
            cirTrajectory.re[k][t] = cirInput.re[k][0];
            cirTrajectory.im[k][t] = cirInput.im[k][0];
        }
    }
}

// One CIR per sample, taken as given.
void copyExternCir(ComplexMatrix cirInput, ComplexMatrix cirTrajectory)
{
    for (int32_t t = 0; t < cirTrajectory.cols; ++t) {
        for (int32_t k = 0; k < cirInput.rows; ++k) {
            cirTrajectory.re[k][t] = cirInput.re[k][t];
            cirTrajectory.im[k][t] = cirInput.im[k][t];
        }
    }
}

// Where a call of interpolateCir (mode 0) or extrapolateCir (mode 1) ends up
// after their hand-over: interpolation passes h-points that lie inside the
// block at both ends to the extrapolation, and the extrapolation passes
// h-points that sit exactly on both ends to the interpolation. At most one
// hand-over happens. The h-points are read as the run will convert them.
ChannelMode placingMode(ChannelMode mode, const RunSettings &settings, int32_t ndata)
{
    if (settings.nhpoints == 0) {
        return mode;
    }
    const int32_t first = truncateToInt32(settings.hpoints[0]);
    const int32_t last = truncateToInt32(settings.hpoints[settings.nhpoints - 1]);
    if (mode == CHANNEL_INTERPOLATION && first > 0 && last < ndata - 1) {
        return CHANNEL_EXTRAPOLATION;
    }
    if (mode == CHANNEL_EXTRAPOLATION && first == 0 && last == ndata - 1) {
        return CHANNEL_INTERPOLATION;
    }
    return mode;
}

// Refusal of snapshots the block cannot hold. The interpolation needs at
// least one sample per gap between snapshots (ncol - 1 <= ndata), the
// side-extrapolation one sample per snapshot (ncol <= ndata). Calls whose
// h-point count does not match are left to the h-point check, which answers
// them with zero-filled results; they never reach the placement.
bool snapshotsFitBlock(ChannelMode mode, const RunSettings &settings, int32_t ncol, int32_t ndata)
{
    if (mode != CHANNEL_INTERPOLATION && mode != CHANNEL_EXTRAPOLATION) {
        return true;
    }
    if (settings.nhpoints != 0 && settings.nhpoints != ncol) {
        return true;
    }
    const int64_t samples = ndata;
    const int64_t snapshots = ncol;
    if (placingMode(mode, settings, ndata) == CHANNEL_INTERPOLATION) {
        if (snapshots - 1 > samples) {
            mexPrintf("Interpolation of %i CIR snapshots needs at least %i samples, ndata=%i  Quitting\n", ncol,
                      ncol - 1, ndata);
            return false;
        }
        return true;
    }
    if (snapshots > samples) {
        mexPrintf("Extrapolation of %i CIR snapshots needs at least %i samples, ndata=%i  Quitting\n", ncol, ncol,
                  ndata);
        return false;
    }
    return true;
}

// A sample or tap that is not finite leaves no trellis state reachable.
bool finiteArray(const mxArray *array, const char *name)
{
    const size_t count = mxGetM(array) * mxGetN(array);
    const double *pr = mxGetPr(array);
    const double *pi = mxGetPi(array);
    for (size_t i = 0; i < count; ++i) {
        if (!std::isfinite(pr[i]) || !std::isfinite(pi[i])) {
            mexPrintf("%s holds a value that is not finite (NaN or Inf)  Quitting\n", name);
            return false;
        }
    }
    return true;
}

// Everything a call holds at its peak, in bytes: its containers, the
// detector's own working storage and the results. Counted in 64 bits; the
// largest call (512 states, 2^31 - 1 samples) needs about 2^46 bytes.
uint64_t workingStorageBytes(const RunSettings &settings, int32_t taps, int32_t cirColumns, int32_t ndata,
                             bool timeInvariant, bool cirResult)
{
    const uint64_t samples = static_cast<uint64_t>(ndata);
    const int32_t stateCount = static_cast<int32_t>(1) << (taps - 1);
    const uint64_t real = sizeof(double);
    const uint64_t complex = 2 * sizeof(double);
    const uint64_t integer = sizeof(int32_t);
    const uint64_t trajectory = !timeInvariant || cirResult ? static_cast<uint64_t>(taps) * samples * complex : 0;
    uint64_t bytes = static_cast<uint64_t>(taps) * static_cast<uint64_t>(cirColumns) * complex // CIR input
                     + samples * (integer + real + 3 * integer)                 // bits, soft values, mask
                     + trajectory                                               // CIR trajectory
                     + static_cast<uint64_t>(settings.nhpoints) * integer      // h-points
                     + 2 * samples * real                                      // results 1 and 2
                     + (cirResult ? static_cast<uint64_t>(taps) * samples * complex : 0); // result 3
    // The detector's own working storage, its forward pass included.
    if (settings.detectorKind == DETECTOR_VITERBI) {
        bytes += viterbiWorkingBytes(stateCount, ndata);
    } else if (settings.detectorKind == DETECTOR_SOVA) {
        bytes += sovaWorkingBytes(stateCount, ndata);
    } else {
        bytes += maxLogMapWorkingBytes(stateCount, ndata);
    }
    return bytes;
}

// Linux grants more memory than it has and kills the process that writes
// it: a call that could never fit is refused before it allocates anything.
bool storageFitsMachine(const RunSettings &settings, int32_t taps, int32_t cirColumns, int32_t ndata,
                        bool timeInvariant, bool cirResult)
{
    const uint64_t needed = workingStorageBytes(settings, taps, cirColumns, ndata, timeInvariant, cirResult);
    const uint64_t available = physicalMemoryBytes();
    if (available != 0 && needed > available) {
        const uint64_t mebibyte = 1024 * 1024;
        mexPrintf("Working storage of %llu MiB exceeds the physical memory of %llu MiB  Quitting\n",
                  static_cast<unsigned long long>((needed + mebibyte - 1) / mebibyte),
                  static_cast<unsigned long long>(available / mebibyte));
        return false;
    }
    return true;
}

// The trellis needs 2 to 10 taps; a vector h holds at most 9 of them.
void printTapRefusal(int32_t taps)
{
    mexPrintf("Number of Taps=%i, must be 2 to 9 for a vector h or 2 to 10 rows for a matrix h  Quitting\n", taps);
}

// The known symbols mark one sample each, counted from the start for the
// start tail and from the end for the end tail: neither may exceed the block.
bool tailsFitBlock(const RunSettings &settings, int32_t ndata)
{
    if (settings.ninit > ndata) {
        mexPrintf("Number of Tailbits start=%i, must be 0 to ndata=%i  Quitting\n", settings.ninit, ndata);
        return false;
    }
    if (settings.nout > ndata) {
        mexPrintf("Number of Tailbits end=%i, must be 0 to ndata=%i  Quitting\n", settings.nout, ndata);
        return false;
    }
    return true;
}

// The CIR input: for a vector h both columns hold the same taps, a matrix h
// is taken as it is. The detectors read the received samples where the host
// holds them.
bool copyCallInput(const mxArray *h, int32_t nkanal, int32_t taps, int32_t cirColumns, RunContainers &c)
{
    if (!allocComplexMatrix(taps, cirColumns, c.cirInput)) {
        return false;
    }
    fillComplexMatrix(c.cirInput, 0.0);
    if (nkanal == 0) {
        complexMatrixFromHost(c.cirInput, mxGetPr(h), mxGetPi(h));
        return true;
    }
    const double *pr = mxGetPr(h);
    const double *pi = mxGetPi(h);
    for (int32_t col = 0; col < cirColumns; ++col) {
        for (int32_t k = 0; k < taps; ++k) {
            c.cirInput.re[k][col] = pr[k];
            c.cirInput.im[k][col] = pi[k];
        }
    }
    return true;
}

bool formCirTrajectory(ChannelMode mode, RunContainers &c, const TraceLevels &trace)
{
    switch (mode) {
    case CHANNEL_TIME_INVARIANT:
        if (c.cirTrajectory.cols > 0) {
            expandTimeInvariant(c.cirInput, c.cirTrajectory);
        }
        if (trace.normal) {
            mexPrintf(" Time Invariant\n");
        }
        return true;
    case CHANNEL_INTERPOLATION:
        if (!interpolateCir(c.cirInput, c.cirTrajectory, c.hpointVector)) {
            return false;
        }
        if (trace.normal) {
            mexPrintf(" Timevariant Interpolation\n");
        }
        return true;
    case CHANNEL_EXTRAPOLATION:
        if (!extrapolateCir(c.cirInput, c.cirTrajectory, c.hpointVector)) {
            return false;
        }
        if (trace.normal) {
            mexPrintf(" Timevariant Extrapolation\n");
        }
        return true;
    case CHANNEL_EXTERN_COMPUTED:
        copyExternCir(c.cirInput, c.cirTrajectory);
        if (trace.normal) {
            mexPrintf(" Extern Computed\n");
        }
        return true;
    }
    return true;
}

bool runDetector(const RunSettings &settings, const ReferenceSource &references, ComplexVector received,
                 RunContainers &c, const TraceLevels &trace)
{
    switch (settings.detectorKind) {
    case DETECTOR_VITERBI:
        if (!detectViterbi(references, received, c.decidedBits, c.knownSymbolMask, settings.kernel)) {
            return false;
        }
        fillRealVector(c.softValues, 1.0);
        if (trace.normal) {
            mexPrintf(" with Tailbits \n");
        }
        return true;
    case DETECTOR_SOVA:
        if (!detectSova(references, received, c.decidedBits, c.knownSymbolMask, c.softValues,
                        1.0 / settings.alpha, settings.kernel)) {
            return false;
        }
        if (trace.normalOnly) {
            mexPrintf(" Hagenauer \n\n");
        }
        return true;
    default:
        if (!detectMaxLogMap(references, received, c.decidedBits, c.knownSymbolMask, settings.ninit,
                             settings.nout, c.softValues, settings.kernel, settings.dumpMatrices)) {
            return false;
        }
        if (trace.normalOnly) {
            mexPrintf(" Max Log Map Type I \n\n");
        }
        return true;
    }
}

// The run up to the release of its containers, which the caller does on
// every outcome.
RunOutcome decodeBlock(int nlhs, mxArray *plhs[], const mxArray *prhs[], RunSettings &settings,
                       RunContainers &c, RunResults &results)
{
    const mxArray *kandata = prhs[0];
    const mxArray *h = prhs[1];
    const TraceLevels trace = traceLevels(settings.debugLevel);

    if (trace.extreme) {
        mexPrintf("komplexdatenpruefung\n");
    }
    if (!mxIsComplex(h) || !mxIsComplex(kandata)) {
        mexPrintf(" Input Symbols and Channel impulse response must BOTH\n");
        mexPrintf(" be complex !\n");
        mexPrintf(" If necessary add some small imaginary part. Quitting \n");
        return RUN_ENDED;
    }

    if (trace.extreme) {
        mexPrintf("daten\n");
    }
    const int32_t ndata = vectorLength(kandata, true);
    if (ndata == 0) {
        return RUN_ENDED;
    }
    int32_t dataRows = 0;
    int32_t dataCols = 0;
    arrayDims(kandata, dataRows, dataCols);
    if (trace.normal) {
        mexPrintf("ndata=%i\n", ndata);
    }
    if (trace.extreme) {
        mexPrintf("zeilen=%i  spalten=%i\n", dataRows, dataCols);
    }
    if (!finiteArray(kandata, "kandata")) {
        return RUN_ENDED;
    }

    // The received samples and the CIR input are copied once the call is
    // known to fit the machine, so that a refused call allocates nothing.
    if (trace.extreme) {
        mexPrintf("kanal\n");
    }

    const int32_t nkanal = vectorLength(h, true);
    if (nkanal >= VECTOR_TAP_LIMIT) {
        mexPrintf("Max Number of Taps exceeded  Quitting\n");
        return RUN_ENDED;
    }
    // A scalar h gives a trellis of one state without transitions, an h
    // without elements no trellis at all: both are refused here.
    int32_t hRows = 0;
    int32_t hCols = 0;
    arrayDims(h, hRows, hCols);
    if (nkanal == 1 || hRows == 0 || hCols == 0) {
        printTapRefusal(nkanal);
        return RUN_ENDED;
    }
    if (trace.normal) {
        mexPrintf(" nkanal %i\n", nkanal);
    }

    ChannelMode mode = CHANNEL_TIME_INVARIANT;
    int32_t taps = 0;
    int32_t cirColumns = 0;
    if (nkanal >= 1) {
        taps = nkanal;
        cirColumns = 2;
    } else {
        taps = hRows;
        cirColumns = hCols;
        // The survivor tables hold at most 512 states: 10 taps.
        if (taps > MAX_TAPS) {
            printTapRefusal(taps);
            return RUN_ENDED;
        }
        mode = cirColumns == ndata ? CHANNEL_EXTERN_COMPUTED : static_cast<ChannelMode>(settings.interpolationStrategy);
        if (!snapshotsFitBlock(mode, settings, cirColumns, ndata)) {
            return RUN_ENDED;
        }
    }
    if (trace.extreme) {
        mexPrintf("hzeilen=%i  hspalten=%i\n", taps, cirColumns);
    }
    if (nkanal == 0 && trace.normal) {
        mexPrintf(" time variant\n");
    }
    if (!finiteArray(h, "h")) {
        return RUN_ENDED;
    }
    if (trace.extreme) {
        mexPrintf("mh: zeilen=%i  spalten=%i\n", taps, cirColumns);
        mexPrintf("output pfade\n");
    }

    // A time-invariant channel needs no CIR per sample unless the call asks
    // for it as its third result.
    const bool cirResult = nlhs >= 3;
    const bool needsTrajectory = mode != CHANNEL_TIME_INVARIANT || cirResult;
    if (!tailsFitBlock(settings, ndata) ||
        !storageFitsMachine(settings, taps, cirColumns, ndata, mode == CHANNEL_TIME_INVARIANT, cirResult)) {
        return RUN_ENDED;
    }
    if (!copyCallInput(h, nkanal, taps, cirColumns, c)) {
        return RUN_OUT_OF_MEMORY;
    }

    if (!createResult(plhs[0], results.paths, dataRows, dataCols, mxREAL)) {
        return RUN_OUT_OF_MEMORY;
    }
    if (!allocIntVector(ndata, c.decidedBits)) {
        return RUN_OUT_OF_MEMORY;
    }
    if (trace.extreme) {
        mexPrintf("vdecode: zeilen=%i  \n", ndata);
        mexPrintf("output softwerte\n");
    }
    if (nlhs >= 2 && !createResult(plhs[1], results.soft, dataRows, dataCols, mxREAL)) {
        return RUN_OUT_OF_MEMORY;
    }
    if (!allocRealVector(ndata, c.softValues)) {
        return RUN_OUT_OF_MEMORY;
    }
    if (trace.verbose) {
        mexPrintf("sova_output: zeilen=%i  \n", ndata);
    }
    if (trace.extreme) {
        mexPrintf("output interpolierte CIR\n");
    }
    if (needsTrajectory && !allocComplexMatrix(taps, ndata, c.cirTrajectory)) {
        return RUN_OUT_OF_MEMORY;
    }
    if (nlhs >= 3 && !createResult(plhs[2], results.cir, taps, ndata, mxCOMPLEX)) {
        return RUN_OUT_OF_MEMORY;
    }
    if (trace.verbose) {
        mexPrintf("hint: zeilen=%i  hspalten=%i\n", taps, ndata);
    }

    if (trace.extreme) {
        mexPrintf("initdaten\n");
    }
    if (trace.normal) {
        mexPrintf(" ninit  %i\n", settings.ninit);
        mexPrintf(" nout   %i\n", settings.nout);
    }
    if (!allocIntMatrix(3, ndata, c.knownSymbolMask)) {
        return RUN_OUT_OF_MEMORY;
    }
    buildKnownSymbolMask(c.knownSymbolMask, settings.init, settings.ninit, settings.out, settings.nout);

    if (trace.extreme) {
        mexPrintf("offset \n");
    }
    if (settings.offset == -1) {
        settings.symbolAlphabet.value[0] = -1.0;
        settings.symbolAlphabet.value[1] = 1.0;
        if (trace.normal) {
            mexPrintf(" BPSK \n");
        }
    }

    if (trace.extreme) {
        mexPrintf("platzierung fuer kanalmatrix\n");
    }
    if (!allocIntVector(settings.nhpoints, c.hpointVector)) {
        return RUN_OUT_OF_MEMORY;
    }
    for (int32_t i = 0; i < settings.nhpoints; ++i) {
        c.hpointVector.data[i] = truncateToInt32(settings.hpoints[i]);
    }
    if (mode != CHANNEL_TIME_INVARIANT && settings.nhpoints != 0 && settings.nhpoints != cirColumns) {
        mexPrintf("number of hPoints=%i, must match Channel=%i   Quitting\n", settings.nhpoints, cirColumns);
        return RUN_ENDED;
    }
    if (trace.extreme) {
        mexPrintf("hpoints:");
        printIntVector(c.hpointVector);
        mexPrintf("\n");
        mexPrintf("interpolation strategy\n");
    }

    if (!formCirTrajectory(mode, c, trace)) {
        return RUN_OUT_OF_MEMORY;
    }

    if (trace.extreme) {
        mexPrintf("uebergangswahrscheinlichkeiten berechnen\n");
    }
    // The reference outputs are formed where the detector reads them: once
    // for a time-invariant channel, a few samples at a time otherwise.
    const ReferenceSource references =
        mode == CHANNEL_TIME_INVARIANT
            ? timeInvariantReferences(mxGetPr(h), mxGetPi(h), taps, ndata, settings.symbolAlphabet)
            : trajectoryReferences(c.cirTrajectory, settings.symbolAlphabet);
    const ComplexVector received{ndata, mxGetPr(kandata), mxGetPi(kandata)};

    if (trace.extreme) {
        mexPrintf("start der viterbialgorithmen\n");
    }
    if (!runDetector(settings, references, received, c, trace)) {
        return RUN_OUT_OF_MEMORY;
    }

    if (trace.extreme) {
        mexPrintf("output zurueckgeben\n");
    }
    double *paths = mxGetPr(results.paths);
    for (int32_t t = 0; t < ndata; ++t) {
        paths[t] = settings.symbolAlphabet.value[c.decidedBits.data[t] != 0 ? 1 : 0];
    }
    if (trace.extreme) {
        mexPrintf("sova_output\n");
    }
    if (results.soft != nullptr) {
        realVectorToHost(mxGetPr(results.soft), c.softValues);
    }
    if (trace.extreme) {
        mexPrintf("int CIR\n");
    }
    if (results.cir != nullptr) {
        complexMatrixToHost(mxGetPr(results.cir), mxGetPi(results.cir), c.cirTrajectory);
    }
    if (trace.extreme) {
        mexPrintf("free pointers\n");
    }
    return RUN_COMPLETE;
}

} // namespace

void runDecoding(int nlhs, mxArray *plhs[], const mxArray *prhs[], RunSettings settings)
{
    RunContainers containers{};
    RunResults results{};
    const RunOutcome outcome = decodeBlock(nlhs, plhs, prhs, settings, containers, results);
    releaseContainers(containers);
    if (outcome == RUN_OUT_OF_MEMORY) {
        discardResults(plhs, results);
        mexPrintf("%s", OUT_OF_MEMORY_MESSAGE);
        return;
    }
    if (outcome == RUN_COMPLETE && settings.debugLevel >= 2) {
        mexPrintf("end.\n\n");
    }
}

} // namespace qarsim
