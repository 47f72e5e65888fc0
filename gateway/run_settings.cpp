/*
 * Turns the host's argument list into one RunSettings, or ends the call early with a printed
 * message. The argument count and classes are checked first, because the later steps read the
 * arguments' storage as doubles. Defaults are then laid down, and optional arguments and flags
 * overwrite them one by one, so whatever the caller leaves out keeps its default. The small shape
 * helpers reduce host arrays to 32-bit lengths. Pointers into the host's arguments are stored
 * without copying, so the settings must not outlive the call.
 */
#include "gateway/run_settings.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "gateway/kernel_request.h"

namespace qarsim {

namespace {

constexpr const char *USAGE_LINES[] = {
    "Error: not enough parameters \n ",
    "Binary Viterbi-Algorithm with Soft-Output\n ",
    "function paths=qarsim(kandata,h,init,out,flags,hpoints)\n",
    " viterbi Algorithm for binary Transmission   \n",
    " chandata =channeldata              \n",
    " h        =impuls response            \n",
    " init     =Tailbits start             \n",
    " out      =Tailbits end               \n",
    " Flags [1]= Offset                    \n",
    "         -1: symetrical  [-1,1]       \n",
    "         _0: asymetrical [0,1]        \n",
    "       [2]=Sova Strategy              \n",
    "          0: Hagenauer  /TV           \n",
    "         _1: SOVA  / TimeVariant      \n",
    "          2: MAX Log MAP  Type II /TV \n",
    "       [3]=alpha (Hagenauer)          \n",
    "            N0  MAP                   \n",
    "       [4]=Interpolation Strategy     \n",
    "\t\t _0: interpolation            \n",
    "          1: side-extrapolation       \n",
    "       [5]=debug                      \n",
    "         _0: None                     \n",
    "          1: Normal                   \n",
    "          2: Extreme                  \n",
    " qarsim_dec: h-points                 \n",
};

// Takes the place of a third flag that is zero or not a number, which keeps the promise of
// RunSettings that alpha is neither.
constexpr double ALPHA_REPLACEMENT = 0.001;

// The arguments the call reads, in their order.
constexpr const char *ARGUMENT_NAMES[] = {"kandata", "h", "init", "out", "flags", "hpoints"};
// Must match the number of entries in ARGUMENT_NAMES, which is indexed up to this bound.
constexpr int READ_ARGUMENTS = 6;

// The storage of every argument is read as doubles: a single, integer,
// logical, char, cell, struct, function handle or sparse argument would be
// misread, or read beyond its end.
bool argumentClassesUsable(int nrhs, const mxArray *prhs[])
{
    // Arguments past the sixth are neither checked nor read. With two arguments only kandata and h
    // are looked at, so prhs is not read beyond its end.
    const int count = nrhs < READ_ARGUMENTS ? nrhs : READ_ARGUMENTS;
    for (int i = 0; i < count; ++i) {
        if (!mxIsDouble(prhs[i]) || mxIsSparse(prhs[i])) {
            mexPrintf("Argument %i (%s) must be a full (not sparse) array of class double  Quitting\n", i + 1,
                      ARGUMENT_NAMES[i]);
            return false;
        }
    }
    return true;
}

// The empty braces zero every field first, so the init, out and hpoints lengths start at 0 with
// null pointers, and an argument that is not passed looks like an empty one.
RunSettings defaultSettings()
{
    RunSettings settings{};
    settings.offset = 0;
    settings.detectorKind = DETECTOR_SOVA;
    settings.alpha = 1.0;
    settings.interpolationStrategy = 0;
    settings.debugLevel = 0;
    settings.symbolAlphabet.value[0] = 0.0;
    settings.symbolAlphabet.value[1] = 1.0;
    settings.kernel = kernelFromEnvironment();
    // Only a starting value: readRunSettings replaces it with the environment's choice straight
    // after.
    settings.dumpMatrices = true;
    return settings;
}

} // namespace

size_t elementCount(const mxArray *array)
{
    return mxGetNumberOfElements(array);
}

// Later dimensions fold into the columns: 1 x 5 gives 5, 1 x 2 x 3 gives 6, and 3 x 4 gives 0. A
// matrix is thus treated like an empty argument, but without a message even when quiet is false.
int32_t vectorLength(const mxArray *array, bool quiet)
{
    const size_t rows = mxGetM(array);
    const size_t count = elementCount(array);
    // Tested before the division below, which needs at least one row.
    if (rows == 0 || count == 0) {
        if (!quiet) {
            mexPrintf(" Input Parameter contains no data \n");
        }
        return 0;
    }
    const size_t cols = count / rows;
    if (rows != 1 && cols != 1) {
        return 0;
    }
    const size_t length = rows > cols ? rows : cols;
    // Counts are 32-bit; a longer vector is held at the largest count.
    const size_t limit = static_cast<size_t>(std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(length > limit ? limit : length);
}

// Dimensions past the second are folded into the columns: a 3 x 4 x 2 array has 24 elements and
// gives 3 rows and 8 columns.
void arrayDims(const mxArray *array, int32_t &rows, int32_t &cols)
{
    const size_t limit = static_cast<size_t>(std::numeric_limits<int32_t>::max());
    const size_t m = mxGetM(array);
    size_t n = 0;
    if (m != 0) {
        n = elementCount(array) / m;
    } else {
        // Without rows the elements do not tell the columns: the data is
        // asked for first, after which the host answers from what it has.
        mxGetPr(array);
        if (mxIsComplex(array)) {
            mxGetPi(array);
        }
        n = mxGetN(array);
    }
    rows = static_cast<int32_t>(m > limit ? limit : m);
    cols = static_cast<int32_t>(n > limit ? limit : n);
}

void printUsage()
{
    for (const char *line : USAGE_LINES) {
        // Printed through a format of its own, so a percent sign in the text would appear as it
        // stands.
        mexPrintf("%s", line);
    }
}

bool dumpMatricesFromEnvironment(const char *value)
{
    // The comparison is with the whole string, so "00" or "off" leaves the dump on.
    return value == nullptr || std::strcmp(value, "0") != 0;
}

bool readRunSettings(int nrhs, const mxArray *prhs[], RunSettings &settings)
{
    if (nrhs < 2) {
        printUsage();
        return false;
    }
    if (!argumentClassesUsable(nrhs, prhs)) {
        return false;
    }
    // Up to here the caller's settings are untouched. After a refusal further down they are partly
    // filled, so they may be used only when the result is true.
    settings = defaultSettings();
    // Read on every call: a session may switch the dump between calls.
    settings.dumpMatrices = dumpMatricesFromEnvironment(std::getenv("QARSIM_DUMP"));
    // Called for its message alone: empty channel data is announced here, but the length is
    // dropped and the call goes on.
    vectorLength(prhs[0], false);

    if (nrhs >= 3) {
        // Quiet, because an empty init is an ordinary way to say that no start is known. The same
        // holds for the other optional arguments.
        settings.ninit = vectorLength(prhs[2], true);
        settings.init = mxGetPr(prhs[2]);
    }
    if (nrhs >= 4) {
        settings.nout = vectorLength(prhs[3], true);
        settings.out = mxGetPr(prhs[3]);
    }
    if (nrhs >= 5) {
        // Flags count by position, and a short vector leaves the rest at their defaults: flags of
        // [0 2] choose Max-Log-MAP and keep alpha at 1.0. A flags matrix has length 0 and so
        // changes nothing.
        const int32_t nflags = vectorLength(prhs[4], true);
        const double *flags = mxGetPr(prhs[4]);
        if (nflags >= 1) {
            settings.offset = truncateToInt32(flags[0]);
            if (settings.offset != 0 && settings.offset != -1) {
                mexPrintf("Symmetrie= %i , must be 0 or -1! Quitting\n", settings.offset);
                return false;
            }
        }
        if (nflags >= 2) {
            const int32_t kind = truncateToInt32(flags[1]);
            // Membership is settled before the cast, so detectorKind holds only one of the three
            // named kinds.
            if (kind != DETECTOR_VITERBI && kind != DETECTOR_SOVA && kind != DETECTOR_MAX_LOG_MAP) {
                mexPrintf("Sova-Strategy= %i , must be 0, 1 or 2! Quitting\n", kind);
                return false;
            }
            settings.detectorKind = static_cast<DetectorKind>(kind);
        }
        if (nflags >= 3) {
            settings.alpha = flags[2];
            // Only an exact zero or not-a-number is replaced; tiny and negative values pass
            // unchanged.
            if (settings.alpha == 0.0 || std::isnan(settings.alpha)) {
                settings.alpha = ALPHA_REPLACEMENT;
            }
        }
        if (nflags >= 4) {
            settings.interpolationStrategy = truncateToInt32(flags[3]);
            if (settings.interpolationStrategy != 0 && settings.interpolationStrategy != 1) {
                mexPrintf("Interpolation-Strategy= %i, must be 0 or 1! Quitting\n", settings.interpolationStrategy);
                return false;
            }
        }
        if (nflags >= 5) {
            // A debug level that is not a number means no trace.
            settings.debugLevel = std::isnan(flags[4]) ? 0 : truncateToInt32(flags[4]);
            if (settings.debugLevel > 0) {
                mexPrintf(" Viterbi Decoder V3.0\n");
                mexPrintf(" qarsim: binary trellis detector with soft output, a MEX module\n");
                mexPrintf(" released under the BSD 3-Clause License\n");
            }
        }
    }
    if (nrhs >= 6) {
        settings.nhpoints = vectorLength(prhs[5], true);
        settings.hpoints = mxGetPr(prhs[5]);
    }
    // The symmetric symbols stand for the bits from here on: in the channel
    // model and in the mapping of the decided bits alike.
    if (settings.offset == -1) {
        settings.symbolAlphabet.value[0] = -1.0;
        settings.symbolAlphabet.value[1] = 1.0;
    }
    return true;
}

} // namespace qarsim
