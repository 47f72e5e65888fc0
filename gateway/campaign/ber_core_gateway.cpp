// The campaign core's entry (ber_core_gateway.h): every argument read and
// checked before anything is allocated, then the core, then the results.
#include "gateway/campaign/ber_core_gateway.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <thread>

#include "channel/cir_interpolation.h"
#include "containers/containers.h"
#include "gateway/kernel_request.h"
#include "simulation/campaign_core.h"
#include "simulation/random_draws.h"

namespace qarsim {

namespace {

// Why a call is refused: raised by the entry once the call's storage is
// gone.
struct Refusal {
    // Null means nothing was refused, which berCoreEntry tests after serve returns. Only the
    // pointer is kept, so an id must outlive the call, as a string literal does.
    const char *id = nullptr;
    char message[400] = {};
};

#if defined(__GNUC__)
// Argument 3 is the format and its values start at argument 4, which lets GCC and Clang check each
// call as they check printf.
__attribute__((format(printf, 3, 4)))
#endif
bool refuse(Refusal &refusal, const char *id, const char *format, ...)
{
    // A second refusal would overwrite the first. The false returned at the end lets a check
    // refuse and leave in one statement.
    refusal.id = id;
    va_list values;
    va_start(values, format);
    // A message too long for the buffer is cut at 399 characters and still ends with a null.
    std::vsnprintf(refusal.message, sizeof refusal.message, format, values);
    va_end(values);
    return false;
}

// A full, real, non-sparse double array: its values and their count.
bool realValues(const mxArray *array, const char *name, Refusal &refusal, const double *&values, size_t &count)
{
    if (array == nullptr || !mxIsDouble(array) || mxIsSparse(array) || mxIsComplex(array)) {
        return refuse(refusal, "qarsim:ber_core:type", "qarsim_ber_core: %s must be a real double array", name);
    }
    count = mxGetNumberOfElements(array);
    // An empty array passes with count 0 and a null pointer, so the caller must check the count
    // before reading an entry. The values stay in the host's array.
    values = count > 0 ? mxGetPr(array) : nullptr;
    return true;
}

// True for a whole number from low to high, both included. NaN fails the comparisons and infinity
// fails any finite bound, so a value that passes can be cast to an integer type that holds both
// bounds. In 0 .. 4, 2.5 fails because its floor is 2.
bool wholeIn(double value, double low, double high)
{
    return value >= low && value <= high && value == std::floor(value);
}

// Stops at the first NaN or infinity. With count 0 the result is true and values is not touched,
// so the null pointer of an empty array may be passed.
bool finiteValues(const double *values, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) {
            return false;
        }
    }
    return true;
}

// Everything the core reads, and the storage behind it.
struct CoreCall {
    // Partly views: the edges and h-points point into the host's arguments, the CIR and snapshot
    // samples into the members below. The settings can be used only while this object and the
    // arguments live.
    CampaignSettings settings{};
    double minErrors = 0.0;  // the stopping rule: errors that stop a detector
    double blockLimit = 0.0; // and the blocks a detector may count
    OwnedComplexMatrix cir;       // CAMPAIGN_FIXED_PER_SAMPLE
    OwnedIntVector snapshotAt;    // CSI_SNAPSHOTS
};

// Stops at the first bad setting, with the refusal in r. Order matters: the block is stored before
// the tails, which it bounds, and values are range checked before they are cast to integers. The
// interpolation and the snapshot count are checked here but not stored; readCall hands them to
// checkChannel.
bool readSettings(const mxArray *const *args, CampaignSettings &s, Refusal &r, double &minErrors,
                  double &blockLimit)
{
    const double *v = nullptr;
    size_t n = 0;
    if (!realValues(args[0], "settings", r, v, n)) {
        return false;
    }
    // The exact count is what makes the indexing below valid; it also turns away an empty array,
    // whose pointer is null.
    if (n != SETTING_COUNT) {
        return refuse(r, "qarsim:ber_core:settings", "qarsim_ber_core: settings must hold %d values",
                      static_cast<int>(SETTING_COUNT));
    }
    if (!wholeIn(v[SETTING_SEED], 0, 4294967295.0)) {
        return refuse(r, "qarsim:ber_core:seed", "qarsim_ber_core: the seed must be a whole number from 0 to 2^32-1");
    }
    if (!wholeIn(v[SETTING_POINT], 1, 4294967295.0)) {
        return refuse(r, "qarsim:ber_core:point", "qarsim_ber_core: the point must be a whole number from 1 to 2^32-1");
    }
    if (!wholeIn(v[SETTING_BLOCK], 1, 1e7)) {
        return refuse(r, "qarsim:ber_core:block", "qarsim_ber_core: the block must hold 1 to 1e7 samples");
    }
    if (!wholeIn(v[SETTING_TAPS], 2, MAX_TAPS)) {
        return refuse(r, "qarsim:ber_core:taps", "qarsim_ber_core: the detector takes 2 to %d taps",
                      static_cast<int>(MAX_TAPS));
    }
    s.seed = static_cast<uint32_t>(v[SETTING_SEED]);
    s.point = static_cast<uint32_t>(v[SETTING_POINT]);
    s.block = static_cast<int32_t>(v[SETTING_BLOCK]);
    s.taps = static_cast<int32_t>(v[SETTING_TAPS]);
    // Each tail is bounded on its own, not their sum: in a block of 100, tails of 60 and 70 pass
    // and overlap.
    if (!wholeIn(v[SETTING_NINIT], 0, s.block) || !wholeIn(v[SETTING_NOUT], 0, s.block)) {
        return refuse(r, "qarsim:ber_core:tails", "qarsim_ber_core: the tails must be whole numbers from 0 to the block");
    }
    s.ninit = static_cast<int32_t>(v[SETTING_NINIT]);
    s.nout = static_cast<int32_t>(v[SETTING_NOUT]);
    if (v[SETTING_OFFSET] != 0.0 && v[SETTING_OFFSET] != -1.0) {
        return refuse(r, "qarsim:ber_core:offset", "qarsim_ber_core: the offset must be 0 or -1");
    }
    // The entry is indexed by the bit: offset 0 maps bits 0 and 1 to 0 and 1, offset -1 maps them
    // to -1 and 1.
    s.alphabet = v[SETTING_OFFSET] == 0.0 ? SymbolAlphabet{{0.0, 1.0}} : SymbolAlphabet{{-1.0, 1.0}};
    if (!std::isfinite(v[SETTING_ALPHA]) || v[SETTING_ALPHA] == 0.0) {
        return refuse(r, "qarsim:ber_core:alpha", "qarsim_ber_core: alpha must be finite and not 0");
    }
    s.alpha = v[SETTING_ALPHA];
    // The negated comparison refuses NaN as well, since NaN compares false; the limits, the
    // Doppler and csi_error below are tested in the same way.
    if (!(v[SETTING_N0] > 0.0) || !std::isfinite(v[SETTING_N0])) {
        return refuse(r, "qarsim:ber_core:n0", "qarsim_ber_core: the noise variance must be finite and above 0");
    }
    s.n0 = v[SETTING_N0];
    // Half the variance goes to each real component of the complex noise: n0 = 0.5 gives sigma =
    // 0.5.
    s.sigma = std::sqrt(s.n0 / 2.0);
    // Infinity and fractions pass here, unlike in the settings tested with isfinite or wholeIn.
    if (!(v[SETTING_MIN_ERRORS] >= 0.0) || !(v[SETTING_BLOCK_LIMIT] >= 0.0)) {
        return refuse(r, "qarsim:ber_core:limits", "qarsim_ber_core: min_errors and the block limit must be >= 0");
    }
    minErrors = v[SETTING_MIN_ERRORS];
    blockLimit = v[SETTING_BLOCK_LIMIT];
    if (!wholeIn(v[SETTING_CHANNEL], 0, 2)) {
        return refuse(r, "qarsim:ber_core:channel", "qarsim_ber_core: the channel kind must be 0, 1 or 2");
    }
    s.channel = static_cast<CampaignChannelKind>(static_cast<int32_t>(v[SETTING_CHANNEL]));
    FadingChannel &f = s.fading;
    // The fading values are checked for every channel kind, so a call with a fixed channel must
    // still supply values in range.
    if (!(v[SETTING_DOPPLER] >= 0.0 && v[SETTING_DOPPLER] <= 0.5)) {
        return refuse(r, "qarsim:ber_core:doppler", "qarsim_ber_core: the Doppler fD*T must lie in 0 .. 0.5");
    }
    f.doppler = v[SETTING_DOPPLER];
    if (!wholeIn(v[SETTING_CSI], 0, 2)) {
        return refuse(r, "qarsim:ber_core:csi", "qarsim_ber_core: the CSI kind must be 0, 1 or 2");
    }
    f.csi = static_cast<CsiKind>(static_cast<int32_t>(v[SETTING_CSI]));
    if (v[SETTING_INTERPOLATION] != 0.0 && v[SETTING_INTERPOLATION] != 1.0) {
        return refuse(r, "qarsim:ber_core:interpolation", "qarsim_ber_core: the interpolation must be 0 or 1");
    }
    if (!(v[SETTING_CSI_ERROR] >= 0.0) || !std::isfinite(v[SETTING_CSI_ERROR])) {
        return refuse(r, "qarsim:ber_core:csi_error", "qarsim_ber_core: csi_error must be finite and >= 0");
    }
    f.csiError = v[SETTING_CSI_ERROR];
    if (!wholeIn(v[SETTING_SNAPSHOTS], 1, 1e6)) {
        return refuse(r, "qarsim:ber_core:snapshots", "qarsim_ber_core: snapshots must be a whole number from 1 to 1e6");
    }
    s.kernel = kernelFromEnvironment();
    return true;
}

// Copies the detector list but only views the edges. v and n are reused for the edges, which works
// because the detectors have been copied out by then.
bool readDetectors(const mxArray *array, const mxArray *edgesArray, CampaignSettings &s, Refusal &r)
{
    const double *v = nullptr;
    size_t n = 0;
    if (!realValues(array, "detectors", r, v, n)) {
        return false;
    }
    if (n < 1 || n > CAMPAIGN_MAX_DETECTORS) {
        return refuse(r, "qarsim:ber_core:detectors", "qarsim_ber_core: 1 to 3 detectors");
    }
    s.detectors = static_cast<int32_t>(n);
    for (size_t d = 0; d < n; ++d) {
        if (!wholeIn(v[d], 0, 2)) {
            return refuse(r, "qarsim:ber_core:detectors", "qarsim_ber_core: a detector is 0, 1 or 2");
        }
        // The earlier entries have already passed wholeIn, so comparing doubles is exact: the list
        // 0, 2, 0 is refused at its third entry.
        for (size_t e = 0; e < d; ++e) {
            if (v[e] == v[d]) {
                return refuse(r, "qarsim:ber_core:detectors", "qarsim_ber_core: a detector is listed twice");
            }
        }
        s.detector[d] = static_cast<DetectorKind>(static_cast<int32_t>(v[d]));
    }
    if (!realValues(edgesArray, "edges", r, v, n)) {
        return false;
    }
    // n edges bound n - 1 bins. A single edge encloses no bin and is refused, while an empty array
    // means no bins at all.
    if (n == 1 || n > 10001) {
        return refuse(r, "qarsim:ber_core:edges", "qarsim_ber_core: none or 2 to 10001 bin edges");
    }
    for (size_t b = 0; b < n; ++b) {
        // Strict increase rules out repeated edges and leaves infinity possible only as the last
        // one: 0, 1, Inf passes, but 0, Inf, Inf does not.
        if (std::isnan(v[b]) || v[b] < 0.0 || (b > 0 && !(v[b] > v[b - 1]))) {
            return refuse(r, "qarsim:ber_core:edges", "qarsim_ber_core: the bin edges must be >= 0 and increase");
        }
    }
    s.bins = n > 0 ? static_cast<int32_t>(n) - 1 : 0;
    s.edges = v;
    return true;
}

// The channel's values (checked here, copied in prepareChannel).
bool checkChannel(const mxArray *array, const mxArray *hpointsArray, double interpolation, double snapshots,
                  CampaignSettings &s, Refusal &r)
{
    // realValues would refuse a complex array, which is allowed here, so the type is tested
    // separately.
    if (array == nullptr || !mxIsDouble(array) || mxIsSparse(array)) {
        return refuse(r, "qarsim:ber_core:channel", "qarsim_ber_core: the channel must be a double array");
    }
    const size_t rows = mxGetM(array);
    const size_t n = mxGetNumberOfElements(array);
    const double *re = n > 0 ? mxGetPr(array) : nullptr;
    // Null for a real array; the copies below and in prepareChannel then take the imaginary parts
    // as 0.
    const double *im = n > 0 ? mxGetPi(array) : nullptr;
    // The test keeps an array with no rows from dividing by zero.
    const size_t cols = rows > 0 ? n / rows : 0;
    if (!finiteValues(re, n) || (im != nullptr && !finiteValues(im, n))) {
        return refuse(r, "qarsim:ber_core:channel", "qarsim_ber_core: the channel holds a value that is not finite");
    }
    const size_t taps = static_cast<size_t>(s.taps);
    switch (s.channel) {
    case CAMPAIGN_FIXED_TAPS:
        // Only the number of elements is compared, so a row and a column of taps are both
        // accepted.
        if (n != taps) {
            return refuse(r, "qarsim:ber_core:channel", "qarsim_ber_core: the channel must hold %d taps", s.taps);
        }
        for (int32_t k = 0; k < s.taps; ++k) {
            s.tapRe[k] = re[k];
            s.tapIm[k] = im != nullptr ? im[k] : 0.0;
        }
        return true;
    case CAMPAIGN_FIXED_PER_SAMPLE:
        // The match has to be exact because prepareChannel later reads taps x block entries
        // without checking the size again.
        if (rows != taps || cols != static_cast<size_t>(s.block)) {
            return refuse(r, "qarsim:ber_core:channel", "qarsim_ber_core: the channel must be %d taps x %d samples",
                          s.taps, s.block);
        }
        return true;
    case CAMPAIGN_FADING:
        break;
    }
    FadingChannel &f = s.fading;
    // A single path needs 2 taps, the least readSettings accepts; from 2 paths on, taps and paths
    // must be equal. So 1 path with 2 taps passes and so does 3 with 3, but 2 paths with 3 taps
    // are refused.
    if (im != nullptr || rows != 2 || cols < 1 || cols > taps || taps != (cols < 2 ? 2 : cols)) {
        return refuse(r, "qarsim:ber_core:channel",
                      "qarsim_ber_core: a fading channel is 2 x paths [powers; K factors], paths 1 to 10, "
                      "the detector's taps max(paths, 2)");
    }
    f.paths = static_cast<int32_t>(cols);
    for (int32_t k = 0; k < MAX_TAPS; ++k) {
        f.power[k] = 0.0;
        f.rice[k] = 0.0;
    }
    for (int32_t k = 0; k < f.paths; ++k) {
        // The host stores column after column, and each path is a column of two: path 2 has its
        // power in entry 4 and its K factor in entry 5.
        f.power[k] = re[2 * k];
        f.rice[k] = re[2 * k + 1];
        if (!(f.power[k] >= 0.0) || !(f.rice[k] >= 0.0)) {
            return refuse(r, "qarsim:ber_core:channel", "qarsim_ber_core: the powers and K factors must be >= 0");
        }
    }
    // Reached for fading channels only. With a fixed channel the h-points argument must be
    // present, but its type and content are not looked at.
    const double *hp = nullptr;
    size_t nhp = 0;
    if (!realValues(hpointsArray, "hpoints", r, hp, nhp)) {
        return false;
    }
    if (!finiteValues(hp, nhp) || nhp > 1000000) {
        return refuse(r, "qarsim:ber_core:hpoints", "qarsim_ber_core: the h-points must be finite");
    }
    // The limit of 1000000 above keeps this cast in range. The h-points are viewed, not copied.
    f.hpoints = HPoints{static_cast<int32_t>(nhp), hp};
    if (f.csi != CSI_SNAPSHOTS) {
        return true;
    }
    // readSettings accepts 1 because this lower limit holds for the snapshot CSI only.
    if (snapshots < 2) {
        return refuse(r, "qarsim:ber_core:snapshots", "qarsim_ber_core: at least 2 snapshots");
    }
    // Giving no h-points is allowed; otherwise there must be one for each snapshot.
    if (nhp != 0 && nhp != static_cast<size_t>(snapshots)) {
        return refuse(r, "qarsim:ber_core:hpoints", "qarsim_ber_core: %d h-points for %d snapshots",
                      static_cast<int>(nhp), static_cast<int>(snapshots));
    }
    // The setting 0 or 1 is cast directly, so the numeric values of CirMethod are part of the
    // call's interface. Planning happens during the checks because the plan itself tells whether
    // the snapshots fit the block.
    f.plan = planCirTrajectory(static_cast<CirMethod>(static_cast<int32_t>(interpolation)),
                               static_cast<int32_t>(snapshots), s.block, f.hpoints);
    if (!f.plan.fitsBlock) {
        return refuse(r, "qarsim:ber_core:snapshots", "qarsim_ber_core: a block of %d samples cannot hold %d snapshots",
                      s.block, static_cast<int>(snapshots));
    }
    if (f.plan.handedOver || f.plan.placement == PLACEMENT_AFTER_ERROR) {
        return refuse(r, "qarsim:ber_core:hpoints",
                      "qarsim_ber_core: the h-points do not suit the %s of %d snapshots over %d samples",
                      interpolation == 0.0 ? "interpolation" : "extrapolation", static_cast<int>(snapshots), s.block);
    }
    return true;
}

// The storage behind the settings: the CIR per sample of a fixed channel,
// the snapshots' samples. False when storage is not available.
bool prepareChannel(const mxArray *array, CoreCall &call)
{
    CampaignSettings &s = call.settings;
    if (s.channel == CAMPAIGN_FIXED_PER_SAMPLE) {
        if (!createComplexMatrix(s.taps, s.block, call.cir)) {
            return false;
        }
        const double *re = mxGetPr(array);
        const double *im = mxGetPi(array);
        for (int32_t t = 0; t < s.block; ++t) {
            for (int32_t k = 0; k < s.taps; ++k) {
                // The host keeps the taps of one sample together, while call.cir has a row for
                // each tap. With 3 taps, tap 1 of sample 2 is entry 1 + 3 * 2 = 7.
                const size_t at = static_cast<size_t>(k) + static_cast<size_t>(s.taps) * static_cast<size_t>(t);
                call.cir.re[k][t] = re[at];
                call.cir.im[k][t] = im != nullptr ? im[at] : 0.0;
            }
        }
        // A view into call.cir, so the call must outlive each use of the settings.
        s.cir = call.cir;
    }
    if (s.channel == CAMPAIGN_FADING && s.fading.csi == CSI_SNAPSHOTS) {
        const CirPlan &plan = s.fading.plan;
        // Needed only until the samples have been picked out into call.snapshotAt, which is the
        // part that stays.
        OwnedIntVector anchors;
        if (!createIntVector(cirAnchorCount(plan), anchors) || !createIntVector(plan.snapshots, call.snapshotAt)) {
            return false;
        }
        placeCirAnchors(plan, s.fading.hpoints, anchors);
        // Outside interpolation the first anchor is skipped, and snapshot c takes anchor c + 1.
        const int32_t shift = plan.method == CIR_INTERPOLATION ? 0 : 1;
        for (int32_t c = 0; c < plan.snapshots; ++c) {
            int32_t at = anchors.data[c + shift];
            // An anchor outside the block moves to the nearest sample inside it: in a block of
            // 100, -3 becomes 0 and 100 becomes 99.
            at = at < 0 ? 0 : (at >= s.block ? s.block - 1 : at);
            call.snapshotAt.data[c] = at;
        }
        s.fading.snapshotAt = call.snapshotAt.data;
    }
    return true;
}

// The arguments every operation on a campaign's blocks shares, after the
// count of arguments the operation takes (expected, named by what).
bool readCall(int nrhs, int expected, const char *what, const mxArray *prhs[], CoreCall &call, Refusal &r)
{
    // Has to come first: the code below reads prhs up to index 5, and the callers read on from
    // there, up to index 9 for a run.
    if (nrhs != expected) {
        return refuse(r, "qarsim:ber_core:arguments", "qarsim_ber_core: %s takes %d arguments", what, expected);
    }
    const double *v = nullptr;
    size_t n = 0;
    // Called to obtain v. Its result can be dropped because readSettings repeats the test on the
    // same array and refuses it too, so v is not read unless the array passed.
    realValues(prhs[1], "settings", r, v, n);
    // The order is a dependency: checkChannel uses the taps, block, channel kind and CSI kind
    // stored by readSettings.
    return readSettings(prhs + 1, call.settings, r, call.minErrors, call.blockLimit) &&
           readDetectors(prhs[2], prhs[3], call.settings, r) &&
           checkChannel(prhs[4], prhs[5], v[SETTING_INTERPOLATION], v[SETTING_SNAPSHOTS], call.settings, r);
}

const char *OUT_OF_STORAGE = "qarsim_ber_core: out of memory";

// Takes the counts reached so far, lets runCampaignChunk update them over the requested blocks,
// and returns them in the same layout, so the first output can serve as the counts of a next call.
// A refusal leaves plhs unset.
void runChunk(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[], Refusal &r)
{
    CoreCall call;
    if (!readCall(nrhs, 10, "a run", prhs, call, r)) {
        return;
    }
    const CampaignSettings &s = call.settings;
    const double *first = nullptr;
    const double *count = nullptr;
    const double *counts = nullptr;
    const double *threads = nullptr;
    size_t n1 = 0;
    size_t n2 = 0;
    size_t n3 = 0;
    size_t n4 = 0;
    if (!realValues(prhs[6], "first", r, first, n1) || !realValues(prhs[7], "count", r, count, n2) ||
        !realValues(prhs[8], "counts", r, counts, n3) || !realValues(prhs[9], "threads", r, threads, n4)) {
        return;
    }
    // The sum is exact in double and may reach 2^32, as the last block is first + count - 1: first
    // 4294967290 passes with count 6 but not with 7.
    if (n1 != 1 || n2 != 1 || !wholeIn(first[0], 0, 4294967295.0) || !wholeIn(count[0], 1, 1e7) ||
        first[0] + count[0] > 4294967296.0) {
        refuse(r, "qarsim:ber_core:blocks", "qarsim_ber_core: first and count must name blocks 0 .. 2^32-1");
        return;
    }
    const size_t nd = static_cast<size_t>(s.detectors);
    // Three values for each detector and bin follow five for each detector: 2 detectors and 4 bins
    // need 5 * 2 + 2 * 4 * 3 = 34 counts.
    const size_t calibrationCount = nd * static_cast<size_t>(s.bins) * 3;
    if (n3 != 5 * nd + calibrationCount || !finiteValues(counts, n3)) {
        refuse(r, "qarsim:ber_core:counts", "qarsim_ber_core: the counts must hold %d finite values",
               static_cast<int>(5 * nd + calibrationCount));
        return;
    }
    if (n4 != 1 || !wholeIn(threads[0], 0, 4096)) {
        refuse(r, "qarsim:ber_core:threads", "qarsim_ber_core: threads must be a whole number from 0 to 4096");
        return;
    }
    int32_t threadCount = static_cast<int32_t>(threads[0]);
    // 0 asks for the machine's own number of threads. hardware_concurrency may return 0 when that
    // is unknown, hence the minimum of 1.
    if (threadCount == 0) {
        threadCount = static_cast<int32_t>(std::thread::hardware_concurrency());
        threadCount = threadCount < 1 ? 1 : threadCount;
    }
    const int32_t blocks = static_cast<int32_t>(count[0]);
    // Must run before the chunk: it fills in the CIR or snapshot pointers of the settings, which s
    // sees because it is a reference.
    if (!prepareChannel(prhs[4], call)) {
        refuse(r, "qarsim:ber_core:memory", "%s", OUT_OF_STORAGE);
        return;
    }
    OwnedRealVector calibration;
    OwnedRealVector perBlock;
    // The errors of single blocks are stored only when a second output is wanted; otherwise the
    // core gets a null pointer. With at most 1e7 blocks and 3 detectors the size stays within
    // int32_t.
    if (!createRealVector(static_cast<int32_t>(calibrationCount), calibration) ||
        (nlhs >= 2 && !createRealVector(static_cast<int32_t>(static_cast<size_t>(blocks) * nd), perBlock))) {
        refuse(r, "qarsim:ber_core:memory", "%s", OUT_OF_STORAGE);
        return;
    }
    PointCounts point{};
    for (size_t d = 0; d < nd; ++d) {
        // Each quantity takes nd consecutive entries: with nd = 2, the seconds of detector 1 are
        // entry 3 * 2 + 1 = 7.
        point.errors[d] = counts[d];
        point.blocks[d] = counts[nd + d];
        point.blockErrors[d] = counts[2 * nd + d];
        point.seconds[d] = counts[3 * nd + d];
        // Any nonzero value counts as active; the flag goes back as exactly 1 or 0.
        point.active[d] = counts[4 * nd + d] != 0.0;
    }
    for (size_t j = 0; j < calibrationCount; ++j) {
        calibration.data[j] = counts[5 * nd + j];
    }
    // The point only views this storage, which is why the results are read from calibration.data
    // after the run.
    point.calibration = calibration.data;
    if (!runCampaignChunk(s, static_cast<uint32_t>(first[0]), blocks, threadCount, call.minErrors, call.blockLimit, point,
                          nlhs >= 2 ? perBlock.data : nullptr)) {
        refuse(r, "qarsim:ber_core:memory", "%s", OUT_OF_STORAGE);
        return;
    }
    plhs[0] = mxCreateDoubleMatrix(1, n3, mxREAL);
    double *out = mxGetPr(plhs[0]);
    for (size_t d = 0; d < nd; ++d) {
        out[d] = point.errors[d];
        out[nd + d] = point.blocks[d];
        out[2 * nd + d] = point.blockErrors[d];
        out[3 * nd + d] = point.seconds[d];
        out[4 * nd + d] = point.active[d] ? 1.0 : 0.0;
    }
    for (size_t j = 0; j < calibrationCount; ++j) {
        out[5 * nd + j] = calibration.data[j];
    }
    if (nlhs >= 2) {
        plhs[1] = mxCreateDoubleMatrix(static_cast<mwSize>(blocks), nd, mxREAL);
        double *errors = mxGetPr(plhs[1]);
        // Copied entry by entry without reordering, so each run of blocks values in perBlock
        // becomes one column, one for each detector.
        for (size_t j = 0; j < static_cast<size_t>(blocks) * nd; ++j) {
            errors[j] = perBlock.data[j];
        }
    }
}

// The array must be complex and have the size of m, since mxGetPi gives null for a real one. Rows
// of m are spread over the host's columns: with 3 rows, row 2 of column 1 goes to entry 2 + 3 * 1
// = 5.
void complexToHost(mxArray *array, ConstComplexMatrix m)
{
    double *re = mxGetPr(array);
    double *im = mxGetPi(array);
    for (int32_t c = 0; c < m.cols; ++c) {
        for (int32_t k = 0; k < m.rows; ++k) {
            const size_t at = static_cast<size_t>(k) + static_cast<size_t>(m.rows) * static_cast<size_t>(c);
            re[at] = m.re[k][c];
            im[at] = m.im[k][c];
        }
    }
}

// Draws a single block, named by its index, with the same settings a run takes. All four results
// are formed whatever nlhs is; it decides only which of them are copied to the host.
void drawOneBlock(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[], Refusal &r)
{
    CoreCall call;
    if (!readCall(nrhs, 7, "a block", prhs, call, r)) {
        return;
    }
    const double *block = nullptr;
    size_t n = 0;
    if (!realValues(prhs[6], "block", r, block, n)) {
        return;
    }
    if (n != 1 || !wholeIn(block[0], 0, 4294967295.0)) {
        refuse(r, "qarsim:ber_core:blocks", "qarsim_ber_core: the block index must be a whole number from 0 to 2^32-1");
        return;
    }
    const CampaignSettings &s = call.settings;
    OwnedIntVector bits;
    OwnedComplexVector received;
    OwnedComplexMatrix cir;
    OwnedComplexMatrix given;
    const int32_t cols = givenColumns(s);
    // The chain stops at the first failure, so drawCampaignBlock runs only with the channel
    // prepared and its four buffers in place. A failure anywhere in it is reported as lack of
    // memory.
    if (!prepareChannel(prhs[4], call) || !createIntVector(s.block, bits) || !createComplexVector(s.block, received) ||
        !createComplexMatrix(s.taps, s.block, cir) || !createComplexMatrix(s.taps, cols, given) ||
        !drawCampaignBlock(s, static_cast<uint32_t>(block[0]), bits, received, cir, given)) {
        refuse(r, "qarsim:ber_core:memory", "%s", OUT_OF_STORAGE);
        return;
    }
    const auto samples = static_cast<mwSize>(s.block);
    // Written without testing nlhs, because the host provides this first slot even when a call
    // assigns no output.
    plhs[0] = mxCreateDoubleMatrix(1, samples, mxREAL);
    double *b = mxGetPr(plhs[0]);
    for (int32_t t = 0; t < s.block; ++t) {
        b[t] = bits.data[t];
    }
    if (nlhs >= 2) {
        plhs[1] = mxCreateDoubleMatrix(1, samples, mxCOMPLEX);
        double *re = mxGetPr(plhs[1]);
        double *im = mxGetPi(plhs[1]);
        for (int32_t t = 0; t < s.block; ++t) {
            re[t] = received.re[t];
            im[t] = received.im[t];
        }
    }
    if (nlhs >= 3) {
        plhs[2] = mxCreateDoubleMatrix(static_cast<mwSize>(s.taps), samples, mxCOMPLEX);
        complexToHost(plhs[2], cir);
    }
    if (nlhs >= 4) {
        plhs[3] = mxCreateDoubleMatrix(static_cast<mwSize>(s.taps), static_cast<mwSize>(cols), mxCOMPLEX);
        complexToHost(plhs[3], given);
    }
}

// Serves two operations with the same arguments: the words of a stream as real values, or Gaussian
// draws as complex ones. The six scalars after the operation are seed, point, block, stream, first
// and count, in that order.
void drawStream(int32_t operation, mxArray *plhs[], int nrhs, const mxArray *prhs[], Refusal &r)
{
    if (nrhs != 7) {
        refuse(r, "qarsim:ber_core:arguments", "qarsim_ber_core: draws take 7 arguments");
        return;
    }
    double key[6] = {};
    for (int i = 0; i < 6; ++i) {
        const double *v = nullptr;
        size_t n = 0;
        if (!realValues(prhs[i + 1], "a key", r, v, n)) {
            return;
        }
        if (n != 1 || !wholeIn(v[0], 0, 4294967295.0)) {
            refuse(r, "qarsim:ber_core:key", "qarsim_ber_core: seed, point, block, stream, first and count are whole "
                                             "numbers from 0 to 2^32-1");
            return;
        }
        key[i] = v[0];
    }
    // The first limit keeps count within int32_t, the second keeps first + i from wrapping around:
    // first 2147483640 allows up to 8 values.
    if (key[5] > 1e8 || key[4] + key[5] > 2147483648.0) {
        refuse(r, "qarsim:ber_core:key", "qarsim_ber_core: at most 1e8 values, below index 2^31");
        return;
    }
    const StreamKey stream = streamKey(static_cast<uint32_t>(key[0]), static_cast<uint32_t>(key[1]),
                                       static_cast<uint32_t>(key[2]), static_cast<uint32_t>(key[3]));
    const auto first = static_cast<uint32_t>(key[4]);
    const auto count = static_cast<int32_t>(key[5]);
    if (operation == BER_CORE_WORDS) {
        plhs[0] = mxCreateDoubleMatrix(1, static_cast<mwSize>(count), mxREAL);
        double *out = mxGetPr(plhs[0]);
        for (int32_t i = 0; i < count; ++i) {
            out[i] = streamWord(stream, first + static_cast<uint32_t>(i));
        }
        return;
    }
    plhs[0] = mxCreateDoubleMatrix(1, static_cast<mwSize>(count), mxCOMPLEX);
    // A count of 0 gives an empty array, which has no storage to pass on.
    if (count > 0) {
        drawGaussian(stream, first, count, 1.0, mxGetPr(plhs[0]), mxGetPi(plhs[0]), kernelFromEnvironment());
    }
}

// Passes the whole argument list on, so the handlers index prhs from the operation at 0. The
// generator's name needs no further arguments and ignores any that are given.
void serve(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[], Refusal &r)
{
    const double *op = nullptr;
    size_t n = 0;
    if (nrhs < 1 || !realValues(prhs[0], "the operation", r, op, n) || n != 1) {
        // A wrong type has already been refused by realValues, and that more exact message is
        // kept; this one covers a missing argument or a count other than 1.
        if (r.id == nullptr) {
            refuse(r, "qarsim:ber_core:operation", "qarsim_ber_core: the first argument names the operation, 1 to 5");
        }
        return;
    }
    // Anything but a whole number from 1 to 5 becomes 0 before the cast, which would be undefined
    // for NaN or a huge value. Both 2.5 and 7 thus end in the default branch.
    switch (static_cast<int32_t>(op[0] >= 1 && op[0] <= 5 && op[0] == std::floor(op[0]) ? op[0] : 0)) {
    case BER_CORE_RUN:
        runChunk(nlhs, plhs, nrhs, prhs, r);
        return;
    case BER_CORE_BLOCK:
        drawOneBlock(nlhs, plhs, nrhs, prhs, r);
        return;
    case BER_CORE_GENERATOR:
        plhs[0] = mxCreateString(GENERATOR_NAME);
        return;
    case BER_CORE_GAUSSIAN:
    case BER_CORE_WORDS:
        drawStream(static_cast<int32_t>(op[0]), plhs, nrhs, prhs, r);
        return;
    default:
        refuse(r, "qarsim:ber_core:operation", "qarsim_ber_core: the first argument names the operation, 1 to 5");
    }
}

} // namespace

// mexErrMsgIdAndTxt does not return to its caller, so it is called only here, after serve has
// returned and the owned storage of the handlers has been destroyed. The refusal itself holds
// nothing that needs freeing.
void berCoreEntry(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    Refusal refusal;
    serve(nlhs, plhs, nrhs, prhs, refusal);
    if (refusal.id != nullptr) {
        // The message is passed as a value, so a percent sign in it is not taken for a format.
        mexErrMsgIdAndTxt(refusal.id, "%s", refusal.message);
    }
}

} // namespace qarsim
