// The decoding run, step by step: a plan of the call that reads the
// settings and the shapes, prints the trace up to the placement line and
// every refusal, and allocates nothing; the results, before any storage of
// the module's own; that storage with the call's inputs; the channel; the
// detection; the results written.
#include "gateway/decoding_run.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/byte_counts.h"
#include "base/finite_values.h"
#include "channel/channel_setup.h"
#include "channel/cir_interpolation.h"
#include "channel/reference_outputs.h"
#include "containers/allocation.h"
#include "base/console.h"
#include "containers/containers.h"
#include "detectors/detection.h"
#include "detectors/max_log_map.h"
#include "detectors/sova.h"
#include "detectors/trellis.h"
#include "detectors/viterbi.h"

namespace qarsim {

namespace {

// A vector h of this many elements or more is refused with the host's
// traditional message; a matrix h may have up to MAX_TAPS rows.
constexpr int32_t VECTOR_TAP_LIMIT = 10;

constexpr const char *OUT_OF_MEMORY_MESSAGE = "Out of memory  Quitting\n";

// ---------------------------------------------------------------------------
// Trace

// The debug levels at which a trace line is printed.
enum TraceLevel : int32_t {
    TRACE_NORMAL = 1,       // debug level 1 and above
    TRACE_EXTREME = 2,      // 2 and above
    TRACE_VERBOSE = 3,      // 3 and above
    TRACE_NORMAL_ONLY = -1, // exactly 1
};

struct Trace {
    int32_t debugLevel;
};

bool traces(Trace trace, TraceLevel level)
{
    if (level == TRACE_NORMAL_ONLY) {
        return trace.debugLevel == 1;
    }
    return trace.debugLevel >= level;
}

// Prints a trace line (a printf-style format and its values) when the debug
// level reaches the line's level.
#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
void traceLine(Trace trace, TraceLevel level, const char *format, ...)
{
    if (!traces(trace, level)) {
        return;
    }
    va_list values;
    va_start(values, format);
    consoleVPrintf(format, values);
    va_end(values);
}

// ---------------------------------------------------------------------------
// Containers and results

// Every container that passes between the steps of a run; each releases its
// storage when the run's record goes, on every path.
struct RunContainers {
    OwnedComplexMatrix cirInput;      // taps x CIR columns
    // ndata, written by a detector that does not write the paths itself;
    // empty otherwise.
    OwnedIntVector decidedBits;
    double *paths = nullptr; // the host's array of the paths result (ndata doubles)
    // ndata, written by the detector: the host's array of the soft result
    // when the call asks for it, else softScratch (none for the hard
    // decisions, whose soft values nobody would see).
    RealVector softValues;
    OwnedRealVector softScratch;
    // The channel's trajectory (taps x ndata, written by the channel; made
    // here when the cir result is asked for) or its straight pieces.
    ChannelStorage channel;
    // The known symbols: the bits of the start tail (ninit) and of the end
    // tail (nout), viewed by knownSymbols.
    OwnedIntVector startBits;
    OwnedIntVector endBits;
    KnownSymbols knownSymbols;
    // Views, no storage of their own: the received samples where the host
    // holds them, and where the detectors take the reference outputs from
    // (the taps of a time-invariant channel, or the trajectory).
    ConstComplexVector received;
    ReferenceSource references;
};

// The results of the call: created first, owned by the host from then on
// (they sit in their result slots as well).
struct RunResults {
    mxArray *paths;
    mxArray *soft;
    mxArray *cir;
};

// ---------------------------------------------------------------------------
// Detector table

// The detectors, by the kind a call asks for: each with its own working
// storage for states x ndata with the call's kernel variant and its trace
// line once it is done.
struct DetectorEntry {
    DetectorKind kind;
    uint64_t (*workingBytes)(int32_t states, int32_t ndata, KernelVariant kernel);
    // Writes c.decidedBits and c.softValues from the reference source, the
    // received samples and the known symbols; false when working storage is
    // missing.
    bool (*detect)(const RunSettings &settings, RunContainers &c);
    TraceLevel doneLevel;
    const char *doneLine;
    // Whether detect writes c.paths straight from its decisions, with no
    // array of decided bits.
    bool writesPaths;
    // Whether detect writes every element of c.softValues, so that the
    // host need not zero-fill the soft result.
    bool writesAllSoft;
};

bool runViterbi(const RunSettings &settings, RunContainers &c)
{
    if (!detectViterbiPaths(c.references, c.received, c.knownSymbols, settings.symbolAlphabet, c.paths,
                            settings.kernel)) {
        return false;
    }
    // Hard decisions carry no reliability (a view without elements when the
    // call does not ask for the soft values).
    fillRealVector(c.softValues, 1.0);
    return true;
}

// The soft-output detectors, composed as every caller composes them.
bool runSoftDetector(const RunSettings &settings, RunContainers &c)
{
    const DetectionSettings detection{settings.detectorKind, settings.alpha, settings.ninit, settings.nout,
                                      settings.kernel, settings.dumpMatrices};
    return detectBits(detection, c.references, c.received, c.knownSymbols, c.decidedBits, c.softValues);
}

// The working storage of the detectors whose storage does not depend on
// the kernel variant.
uint64_t viterbiBytes(int32_t states, int32_t ndata, KernelVariant)
{
    return viterbiWorkingBytes(states, ndata);
}

uint64_t maxLogMapBytes(int32_t states, int32_t ndata, KernelVariant)
{
    return maxLogMapWorkingBytes(states, ndata);
}

constexpr DetectorEntry DETECTORS[] = {
    {DETECTOR_VITERBI, viterbiBytes, runViterbi, TRACE_NORMAL, " with Tailbits \n", true, true},
    {DETECTOR_SOVA, sovaWorkingBytes, runSoftDetector, TRACE_NORMAL_ONLY, " Hagenauer \n\n", false, false},
    {DETECTOR_MAX_LOG_MAP, maxLogMapBytes, runSoftDetector, TRACE_NORMAL_ONLY, " Max Log Map Type I \n\n", false, false},
};

// The table's entry of a kind; nullptr for a kind it does not hold.
const DetectorEntry *findDetector(DetectorKind kind)
{
    for (const DetectorEntry &entry : DETECTORS) {
        if (entry.kind == kind) {
            return &entry;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Step 1: the plan of the call

// Everything the later steps need to know about the call, derived from the
// settings and the shapes of the arguments.
struct CallPlan {
    int nlhs;
    int32_t ndata;    // received samples
    int32_t dataRows; // shape of kandata, and of results 1 and 2
    int32_t dataCols;
    int32_t nkanal;     // taps of a vector h; 0 for a matrix h
    int32_t taps;       // rows of the CIR input and the trajectory
    int32_t cirColumns; // columns of the CIR input: 2 for a vector h
    int32_t states;     // 2^(taps-1)
    ChannelMode mode;
    bool trajectory; // a CIR per sample is stored: the cir result is asked for
    CirPlan cir; // the trajectory's plan, for interpolation and extrapolation
    HPoints hpoints;
    const DetectorEntry *detector;
};

// A sample or tap that is not finite leaves no trellis state reachable
// (valuesFinite reads every value).
bool finiteArray(const mxArray *array, const char *name, KernelVariant kernel)
{
    const size_t count = elementCount(array);
    if (!valuesFinite(mxGetPr(array), count, kernel) || !valuesFinite(mxGetPi(array), count, kernel)) {
        consolePrintf("%s holds a value that is not finite (NaN or Inf)  Quitting\n", name);
        return false;
    }
    return true;
}

// The trellis needs 2 to 10 taps; a vector h holds at most 9 of them.
void printTapRefusal(int32_t taps)
{
    consolePrintf("Number of Taps=%i, must be 2 to 9 for a vector h or 2 to 10 rows for a matrix h  Quitting\n",
                  taps);
}

// The received samples: complex, a vector with elements, all finite.
bool planData(const mxArray *kandata, const mxArray *h, KernelVariant kernel, Trace trace, CallPlan &plan)
{
    traceLine(trace, TRACE_EXTREME, "komplexdatenpruefung\n");
    if (!mxIsComplex(h) || !mxIsComplex(kandata)) {
        consolePrintf(" Input Symbols and Channel impulse response must BOTH\n");
        consolePrintf(" be complex !\n");
        consolePrintf(" If necessary add some small imaginary part. Quitting \n");
        return false;
    }
    traceLine(trace, TRACE_EXTREME, "daten\n");
    plan.ndata = vectorLength(kandata, true);
    if (plan.ndata == 0) {
        return false;
    }
    arrayDims(kandata, plan.dataRows, plan.dataCols);
    traceLine(trace, TRACE_NORMAL, "ndata=%i\n", plan.ndata);
    traceLine(trace, TRACE_EXTREME, "zeilen=%i  spalten=%i\n", plan.dataRows, plan.dataCols);
    return finiteArray(kandata, "kandata", kernel);
}

// The channel: the taps, the CIR input's shape, the channel mode and, for a
// time-variant channel, the trajectory's plan.
bool planChannel(const mxArray *h, const RunSettings &settings, Trace trace, CallPlan &plan)
{
    traceLine(trace, TRACE_EXTREME, "kanal\n");
    plan.nkanal = vectorLength(h, true);
    if (plan.nkanal >= VECTOR_TAP_LIMIT) {
        consolePrintf("Max Number of Taps exceeded  Quitting\n");
        return false;
    }
    // A scalar h gives a trellis of one state without transitions, an h
    // without elements no trellis at all.
    int32_t hRows = 0;
    int32_t hCols = 0;
    arrayDims(h, hRows, hCols);
    if (plan.nkanal == 1 || hRows == 0 || hCols == 0) {
        printTapRefusal(plan.nkanal);
        return false;
    }
    traceLine(trace, TRACE_NORMAL, " nkanal %i\n", plan.nkanal);

    plan.hpoints = HPoints{settings.nhpoints, settings.hpoints};
    if (plan.nkanal >= 1) {
        plan.mode = CHANNEL_TIME_INVARIANT;
        plan.taps = plan.nkanal;
        plan.cirColumns = 2;
    } else {
        plan.taps = hRows;
        plan.cirColumns = hCols;
        // The survivor tables hold at most 512 states: 10 taps.
        if (plan.taps > MAX_TAPS) {
            printTapRefusal(plan.taps);
            return false;
        }
        plan.mode = plan.cirColumns == plan.ndata ? CHANNEL_EXTERN_COMPUTED
                                                   : static_cast<ChannelMode>(settings.interpolationStrategy);
    }
    plan.states = static_cast<int32_t>(1) << (plan.taps - 1);
    // Only the third result is stored per sample: a time-invariant channel
    // needs its taps, a time-variant one the straight pieces between its
    // snapshots, and CIRs given per sample are read from the CIR input.
    plan.trajectory = plan.nlhs >= 3;
    if (timeVariantMethod(plan.mode)) {
        plan.cir = planCirTrajectory(static_cast<CirMethod>(plan.mode), plan.cirColumns, plan.ndata, plan.hpoints);
        // A call whose h-point count does not match is left to the count
        // check, which has its own message.
        const bool countMatches = settings.nhpoints == 0 || settings.nhpoints == plan.cirColumns;
        if (countMatches && !plan.cir.fitsBlock) {
            printCirRefusal(plan.cir);
            return false;
        }
    }
    traceLine(trace, TRACE_EXTREME, "hzeilen=%i  hspalten=%i\n", plan.taps, plan.cirColumns);
    if (plan.nkanal == 0) {
        traceLine(trace, TRACE_NORMAL, " time variant\n");
    }
    if (!finiteArray(h, "h", settings.kernel)) {
        return false;
    }
    traceLine(trace, TRACE_EXTREME, "mh: zeilen=%i  spalten=%i\n", plan.taps, plan.cirColumns);
    traceLine(trace, TRACE_EXTREME, "output pfade\n");
    return true;
}

// The known symbols mark one sample each, counted from the start for the
// start tail and from the end for the end tail: neither may exceed the block.
bool tailsFitBlock(const RunSettings &settings, int32_t ndata)
{
    if (settings.ninit > ndata) {
        consolePrintf("Number of Tailbits start=%i, must be 0 to ndata=%i  Quitting\n", settings.ninit, ndata);
        return false;
    }
    if (settings.nout > ndata) {
        consolePrintf("Number of Tailbits end=%i, must be 0 to ndata=%i  Quitting\n", settings.nout, ndata);
        return false;
    }
    return true;
}

// The detector writes its soft values into the host's array of the soft
// result; only a soft-output detector of a call without that result needs
// room of the module's own.
bool softScratchNeeded(const CallPlan &plan)
{
    return plan.nlhs < 2 && plan.detector->kind != DETECTOR_VITERBI;
}

// One of the run's containers: its kind and its owner in the run's record
// (null where only its bytes are asked), its shape (rows elements for a
// vector), whether the call needs it, and whether it is zero-filled (the
// others are written in full before they are read; see prepareInputs).
enum ContainerKind : int32_t { COMPLEX_MATRIX, INT_VECTOR, REAL_VECTOR };

struct RunContainer {
    ContainerKind kind;
    OwnedComplexMatrix *matrix; // COMPLEX_MATRIX
    OwnedIntVector *ints;       // INT_VECTOR
    OwnedRealVector *reals;     // REAL_VECTOR
    int32_t rows;
    int32_t cols;
    bool needed;
    bool zeroed;
};

constexpr size_t RUN_CONTAINER_COUNT = 6;

// The run's containers, each once: what runContainerBytes counts and
// prepareInputs creates. c: the run's record, or null for the bytes alone.
void runContainerList(const RunSettings &settings, const CallPlan &plan, RunContainers *c,
                      RunContainer (&list)[RUN_CONTAINER_COUNT])
{
    const bool owners = c != nullptr;
    const int32_t ndata = plan.ndata;
    list[0] = {COMPLEX_MATRIX, owners ? &c->cirInput : nullptr, nullptr, nullptr, plan.taps, plan.cirColumns, true,
               false}; // CIR input
    list[1] = {INT_VECTOR, nullptr, owners ? &c->decidedBits : nullptr, nullptr, ndata, 1,
               !plan.detector->writesPaths, false}; // decided bits
    list[2] = {REAL_VECTOR, nullptr, nullptr, owners ? &c->softScratch : nullptr, ndata, 1, softScratchNeeded(plan),
               false}; // soft values nobody sees
    list[3] = {COMPLEX_MATRIX, owners ? &c->channel.cirTrajectory : nullptr, nullptr, nullptr, plan.taps, ndata,
               plan.trajectory, true}; // CIR trajectory
    list[4] = {INT_VECTOR, nullptr, owners ? &c->startBits : nullptr, nullptr, settings.ninit, 1, true,
               false}; // known start bits
    list[5] = {INT_VECTOR, nullptr, owners ? &c->endBits : nullptr, nullptr, settings.nout, 1, true,
               false}; // known end bits
}

uint64_t containerBytes(const RunContainer &container)
{
    switch (container.kind) {
    case COMPLEX_MATRIX:
        return complexMatrixStorageBytes(container.rows, container.cols);
    case INT_VECTOR:
        return intVectorStorageBytes(container.rows);
    case REAL_VECTOR:
        return realVectorStorageBytes(container.rows);
    }
    return 0;
}

bool createContainer(const RunContainer &container)
{
    switch (container.kind) {
    case COMPLEX_MATRIX:
        return container.zeroed ? createComplexMatrix(container.rows, container.cols, *container.matrix)
                                : createComplexMatrixUnfilled(container.rows, container.cols, *container.matrix);
    case INT_VECTOR:
        return container.zeroed ? createIntVector(container.rows, *container.ints)
                                : createIntVectorUnfilled(container.rows, *container.ints);
    case REAL_VECTOR:
        return container.zeroed ? createRealVector(container.rows, *container.reals)
                                : createRealVectorUnfilled(container.rows, *container.reals);
    }
    return false;
}

// The run's containers and the results, in bytes. Counted in 64 bits; the
// largest call (512 states, 2^31 - 1 samples) needs about 2^46 bytes.
uint64_t runContainerBytes(const RunSettings &settings, const CallPlan &plan)
{
    RunContainer list[RUN_CONTAINER_COUNT];
    runContainerList(settings, plan, nullptr, list);
    uint64_t bytes = 0;
    for (const RunContainer &container : list) {
        bytes = addBytes(bytes, container.needed ? containerBytes(container) : 0);
    }
    // The results, held by the host.
    const uint64_t samples = static_cast<uint64_t>(plan.ndata);
    const uint64_t results = 2 * samples * sizeof(double) + static_cast<uint64_t>(plan.taps) * samples * 2 * sizeof(double);
    return addBytes(bytes, results);
}

// Everything a call holds at its peak: its containers and results, the
// channel's working storage and the detector's. Linux grants more memory
// than it has and kills the process that writes it: a call that could never
// fit is refused before it allocates anything.
bool storageFitsMachine(const RunSettings &settings, const CallPlan &plan)
{
    uint64_t needed = addBytes(runContainerBytes(settings, plan),
                               plan.detector->workingBytes(plan.states, plan.ndata, settings.kernel));
    if (timeVariantMethod(plan.mode)) {
        needed = addBytes(needed, plan.trajectory ? cirWorkingBytes(plan.cir) : cirPieceBytes(plan.cir, plan.taps));
    }
    const uint64_t available = physicalMemoryBytes();
    if (available != 0 && needed > available) {
        const uint64_t mebibyte = 1024 * 1024;
        consolePrintf("Working storage of %llu MiB exceeds the physical memory of %llu MiB  Quitting\n",
                      static_cast<unsigned long long>((needed + mebibyte - 1) / mebibyte),
                      static_cast<unsigned long long>(available / mebibyte));
        return false;
    }
    return true;
}

// The trace of the storage the run sets up, the known symbols and the
// alphabet, then the h-point count check.
bool planRemainder(const RunSettings &settings, Trace trace, const CallPlan &plan)
{
    traceLine(trace, TRACE_EXTREME, "vdecode: zeilen=%i  \n", plan.ndata);
    traceLine(trace, TRACE_EXTREME, "output softwerte\n");
    traceLine(trace, TRACE_VERBOSE, "sova_output: zeilen=%i  \n", plan.ndata);
    traceLine(trace, TRACE_EXTREME, "output interpolierte CIR\n");
    traceLine(trace, TRACE_VERBOSE, "hint: zeilen=%i  hspalten=%i\n", plan.taps, plan.ndata);
    traceLine(trace, TRACE_EXTREME, "initdaten\n");
    traceLine(trace, TRACE_NORMAL, " ninit  %i\n", settings.ninit);
    traceLine(trace, TRACE_NORMAL, " nout   %i\n", settings.nout);
    traceLine(trace, TRACE_EXTREME, "offset \n");
    if (settings.offset == -1) {
        traceLine(trace, TRACE_NORMAL, " BPSK \n");
    }
    traceLine(trace, TRACE_EXTREME, "platzierung fuer kanalmatrix\n");
    if (plan.mode != CHANNEL_TIME_INVARIANT && settings.nhpoints != 0 && settings.nhpoints != plan.cirColumns) {
        consolePrintf("number of hPoints=%i, must match Channel=%i   Quitting\n", settings.nhpoints, plan.cirColumns);
        return false;
    }
    return true;
}

// False when the call ends here: refused (the message printed) or without
// samples to decode.
bool planCall(int nlhs, const mxArray *prhs[], const RunSettings &settings, Trace trace, CallPlan &plan)
{
    plan.nlhs = nlhs;
    plan.detector = findDetector(settings.detectorKind);
    if (plan.detector == nullptr) {
        consolePrintf("Sova-Strategy= %i , must be 0, 1 or 2! Quitting\n", static_cast<int32_t>(settings.detectorKind));
        return false;
    }
    return planData(prhs[0], prhs[1], settings.kernel, trace, plan) && planChannel(prhs[1], settings, trace, plan) &&
           tailsFitBlock(settings, plan.ndata) && storageFitsMachine(settings, plan) && planRemainder(settings, trace, plan);
}

// ---------------------------------------------------------------------------
// Step 2: the results, before any storage of the module's own

// A real host does not return from a creation it cannot serve (MATLAB ends
// the call, Octave throws); at that point the module holds nothing. False
// for a host that answers with nullptr.
bool createResults(const CallPlan &plan, mxArray *plhs[], RunResults &results)
{
    // Every path is written (writePaths, or the detector itself): the host
    // need not fill them first; nor the soft values of a detector that
    // writes them all.
    const auto rows = static_cast<mwSize>(plan.dataRows);
    const auto cols = static_cast<mwSize>(plan.dataCols);
    results.paths = mxCreateUninitNumericMatrix(rows, cols, mxDOUBLE_CLASS, mxREAL);
    plhs[0] = results.paths;
    if (results.paths == nullptr) {
        return false;
    }
    if (plan.nlhs >= 2) {
        results.soft = plan.detector->writesAllSoft ? mxCreateUninitNumericMatrix(rows, cols, mxDOUBLE_CLASS, mxREAL)
                                                    : mxCreateDoubleMatrix(rows, cols, mxREAL);
        plhs[1] = results.soft;
        if (results.soft == nullptr) {
            return false;
        }
    }
    if (plan.nlhs >= 3) {
        results.cir = mxCreateDoubleMatrix(static_cast<mwSize>(plan.taps), static_cast<mwSize>(plan.ndata), mxCOMPLEX);
        plhs[2] = results.cir;
        if (results.cir == nullptr) {
            return false;
        }
    }
    return true;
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

// ---------------------------------------------------------------------------
// Step 3: the module's storage and the call's inputs

// The received samples, viewed where the host holds them; the CIR input (for
// a vector h both columns hold the same taps, a matrix h is taken as it is);
// the known symbols of both tails.
void copyCallInputs(const mxArray *kandata, const mxArray *h, const RunSettings &settings, const CallPlan &plan,
                    RunContainers &c)
{
    c.received.count = plan.ndata;
    c.received.re = mxGetPr(kandata);
    c.received.im = mxGetPi(kandata);
    // Every element of the CIR input is written below: both columns of a
    // vector h, every element of a matrix h (of the input's shape).
    const double *pr = mxGetPr(h);
    const double *pi = mxGetPi(h);
    if (plan.nkanal == 0) {
        complexMatrixFromHost(c.cirInput, pr, pi);
    } else {
        for (int32_t col = 0; col < plan.cirColumns; ++col) {
            for (int32_t k = 0; k < plan.taps; ++k) {
                c.cirInput.re[k][col] = pr[k];
                c.cirInput.im[k][col] = pi[k];
            }
        }
    }
    c.knownSymbols = buildKnownSymbols(settings.init, settings.ninit, settings.out, settings.nout, plan.ndata,
                                       c.startBits.data, c.endBits.data);
}

// False when storage is not available; what was created stays in c until
// the run's record goes. The storage is not zero-filled where every element
// is written before it is read: the CIR input is copied in whole
// (copyCallInputs), the detector writes all ndata decided bits before
// writeResults reads them, buildKnownSymbols writes every bit of both tails,
// and of the soft scratch nothing is read at all. The soft result's host
// array comes zero-filled from the host for the detectors that expect it
// so (createResults).
bool prepareInputs(const mxArray *prhs[], const RunSettings &settings, const CallPlan &plan,
                   const RunResults &results, RunContainers &c)
{
    RunContainer list[RUN_CONTAINER_COUNT];
    runContainerList(settings, plan, &c, list);
    for (const RunContainer &container : list) {
        if (container.needed && !createContainer(container)) {
            return false;
        }
    }
    c.paths = mxGetPr(results.paths);
    if (results.soft != nullptr) {
        c.softValues = RealVector{plan.ndata, mxGetPr(results.soft)};
    } else {
        c.softValues = c.softScratch;
    }
    copyCallInputs(prhs[0], prhs[1], settings, plan, c);
    return true;
}

// ---------------------------------------------------------------------------
// Step 4: the channel

// The CIR over the block by the channel mode, then the reference source.
// False when the channel's working storage is not available.
bool formChannel(const RunSettings &settings, Trace trace, const CallPlan &plan, RunContainers &c)
{
    if (traces(trace, TRACE_EXTREME)) {
        consolePrintf("hpoints:");
        printHPoints(plan.hpoints);
        consolePrintf("\n");
        consolePrintf("interpolation strategy\n");
    }
    const ChannelPlan channel{plan.mode, plan.taps, plan.ndata, plan.trajectory, plan.cir, plan.hpoints};
    if (!formChannelCir(channel, c.cirInput, c.channel)) {
        return false;
    }
    traceLine(trace, TRACE_NORMAL, "%s", channelModeLine(plan.mode));
    traceLine(trace, TRACE_EXTREME, "uebergangswahrscheinlichkeiten berechnen\n");
    c.references = channelReferences(channel, c.cirInput, c.channel, settings.symbolAlphabet);
    return true;
}

// ---------------------------------------------------------------------------
// Step 5: detection and the results written

bool detect(const RunSettings &settings, Trace trace, const CallPlan &plan, RunContainers &c)
{
    traceLine(trace, TRACE_EXTREME, "start der viterbialgorithmen\n");
    if (!plan.detector->detect(settings, c)) {
        return false;
    }
    traceLine(trace, plan.detector->doneLevel, "%s", plan.detector->doneLine);
    return true;
}

// paths[t] = the alphabet's value of bit t (0 for a 0, 1 otherwise), for
// all bits.count samples; the values are moved, never computed.
void writePaths(ConstIntVector bits, SymbolAlphabet alphabet, double *paths)
{
    int32_t t = 0;
#if defined(__SSE2__)
    const __m128d zeroValue = _mm_set1_pd(alphabet.value[0]);
    const __m128d oneValue = _mm_set1_pd(alphabet.value[1]);
    for (; t + 4 <= bits.count; t += 4) {
        const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bits.data + t));
        // All ones in the lanes of the bits that are 0.
        const __m128i zero = _mm_cmpeq_epi32(word, _mm_setzero_si128());
        for (int k = 0; k < 2; ++k) {
            const __m128d take = _mm_castsi128_pd(k == 0 ? _mm_unpacklo_epi32(zero, zero) : _mm_unpackhi_epi32(zero, zero));
            _mm_storeu_pd(paths + t + 2 * k, _mm_or_pd(_mm_and_pd(take, zeroValue), _mm_andnot_pd(take, oneValue)));
        }
    }
#endif
    for (; t < bits.count; ++t) {
        paths[t] = alphabet.value[bits.data[t] != 0 ? 1 : 0];
    }
}

void writeResults(const RunSettings &settings, Trace trace, const CallPlan &plan, const RunContainers &c,
                  const RunResults &results)
{
    traceLine(trace, TRACE_EXTREME, "output zurueckgeben\n");
    if (!plan.detector->writesPaths) {
        writePaths(c.decidedBits, settings.symbolAlphabet, c.paths);
    }
    // The soft values are in the soft result already.
    traceLine(trace, TRACE_EXTREME, "sova_output\n");
    traceLine(trace, TRACE_EXTREME, "int CIR\n");
    if (results.cir != nullptr) {
        complexMatrixToHost(mxGetPr(results.cir), mxGetPi(results.cir), c.channel.cirTrajectory);
    }
    traceLine(trace, TRACE_EXTREME, "free pointers\n");
}

} // namespace

void runDecoding(int nlhs, mxArray *plhs[], const mxArray *prhs[], const RunSettings &settings)
{
    const Trace trace{settings.debugLevel};
    CallPlan plan{};
    if (!planCall(nlhs, prhs, settings, trace, plan)) {
        return;
    }
    RunResults results{};
    if (!createResults(plan, plhs, results)) {
        discardResults(plhs, results);
        consolePrintf("%s", OUT_OF_MEMORY_MESSAGE);
        return;
    }
    bool complete = false;
    {
        RunContainers containers;
        complete = prepareInputs(prhs, settings, plan, results, containers) && formChannel(settings, trace, plan, containers) &&
                   detect(settings, trace, plan, containers);
        if (complete) {
            writeResults(settings, trace, plan, containers, results);
        }
    }
    if (!complete) {
        discardResults(plhs, results);
        consolePrintf("%s", OUT_OF_MEMORY_MESSAGE);
        return;
    }
    traceLine(trace, TRACE_EXTREME, "end.\n\n");
}

} // namespace qarsim
