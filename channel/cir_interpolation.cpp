// The per-sample CIR of a time-variant channel from a few snapshots:
// interpolation between h-points (the first snapshot pinned to sample 0, the
// last to sample ndata-1) and side-extrapolation (snapshots inside the block,
// the CIR continued along edge slopes to both block ends).
#include "channel/cir_interpolation.h"

#include <cmath>
#include <cstdint>

#include "base/byte_counts.h"
#include "channel/channel_kernels.h"
#include "channel/cir_piece_runs.h"
#include "base/console.h"
#include "base/truncation.h"

namespace qarsim {

namespace {

// One linear segment of one part (real or imaginary) of one tap: every
// sample j from anchor `from` up to and including anchor `to` becomes
// value + slope * t, t = j - from counted in double precision from 0.0 in
// steps of 1.0. Nothing is written when `from` is greater than `to`.
//
// Only samples 0 .. ndata-1 are ever written: the sample range is clipped to
// the trajectory (t still starts at the clipped sample's distance from
// `from`). For anchors inside the block this changes nothing; it keeps
// placements that fall outside it (more snapshots than samples) from writing
// outside the row.
// The slope of a segment of length to - from > 0 between two values.
double segmentSlope(double startValue, double endValue, int64_t from, int64_t to)
{
    const double len = static_cast<double>(to - from);
    return (endValue - startValue) / len;
}

void fillSegment(double *row, int32_t ndata, int64_t from, int64_t to, double startValue, double endValue)
{
    if (from > to) {
        return;
    }
    const int64_t first = from > 0 ? from : 0;
    const int64_t last = to < static_cast<int64_t>(ndata) - 1 ? to : static_cast<int64_t>(ndata) - 1;
    if (from == to) {
        // A segment of length 0 divides by nothing: its single sample gets
        // the segment's end value, the value the line reaches at t = len. A
        // last segment of length 0 thus pins its end value to sample
        // ndata-1; an inner one is overwritten by the next segment.
        if (first <= last) {
            row[first] = endValue;
        }
        return;
    }
    const double slope = segmentSlope(startValue, endValue, from, to);
    double t = static_cast<double>(first - from);
    for (int64_t j = first; j <= last; ++j) {
        row[j] = startValue + slope * t;
        t += 1.0;
    }
}

int32_t rowCount(ComplexMatrix cirInput, ComplexMatrix cirTrajectory)
{
    // Both matrices have one row per tap; never read or write past either.
    return cirInput.rows < cirTrajectory.rows ? cirInput.rows : cirTrajectory.rows;
}

// ---------------------------------------------------------------------------
// Interpolation

// The interpolation accepts h-points that give each snapshot its own entry,
// with entries 0 .. ncol-2 inside the block and entries 0 .. ncol-2 in
// ascending order; the last entry takes no part in the check.
bool interpolationAcceptsHPoints(HPoints hpoints, int32_t ncol, int32_t ndata)
{
    // A list of another length cannot be matched to the snapshots.
    if (hpoints.count != ncol) {
        return false;
    }
    const int64_t lastSample = static_cast<int64_t>(ndata) - 1;
    for (int32_t c = 0; c <= ncol - 2; ++c) {
        const int32_t position = hpointPosition(hpoints, c);
        if (position < 0 || position > lastSample) {
            return false;
        }
    }
    for (int32_t k = 0; k <= ncol - 3; ++k) {
        if (hpointPosition(hpoints, k) >= hpointPosition(hpoints, k + 1)) {
            return false;
        }
    }
    return true;
}

// The inner anchors at the accepted h-points. The first and the last h-point
// never become anchors.
void interpolationAnchorsFromHPoints(HPoints hpoints, IntVector anchors)
{
    for (int32_t c = 1; c <= anchors.count - 2; ++c) {
        anchors.data[c] = hpointPosition(hpoints, c);
    }
}

// Evenly spaced inner anchors: anchor i = ceil(i * step) - 1 with
// step = ndata / (ncol-1). With more gaps than samples step is 0 and the
// inner anchors fall on -1, before the first sample; the fill clips them and
// writes only inside the block (the run refuses such calls before they get
// here).
void interpolationAnchorsAutomatic(int32_t ndata, IntVector anchors)
{
    const int32_t ncol = anchors.count;
    const int32_t step = ndata / (ncol - 1);
    for (int32_t i = 1; i <= ncol - 2; ++i) {
        anchors.data[i] =
            static_cast<int32_t>(std::ceil(static_cast<double>(i) * static_cast<double>(step))) - 1;
    }
}

// ---------------------------------------------------------------------------
// Side-extrapolation

// The extrapolation accepts h-points that give each snapshot its own entry,
// every entry in 1 .. ndata-2, in ascending order.
bool extrapolationAcceptsHPoints(HPoints hpoints, int32_t ncol, int32_t ndata)
{
    if (hpoints.count != ncol) {
        return false;
    }
    const int64_t lastSample = static_cast<int64_t>(ndata) - 1;
    for (int32_t c = 0; c < ncol; ++c) {
        const int32_t position = hpointPosition(hpoints, c);
        if (position <= 0 || position >= lastSample) {
            return false;
        }
    }
    for (int32_t k = 0; k <= ncol - 2; ++k) {
        if (hpointPosition(hpoints, k) >= hpointPosition(hpoints, k + 1)) {
            return false;
        }
    }
    return true;
}

// Anchor 0 on sample 0, the snapshots at the accepted h-points, the last
// anchor on sample ndata-1.
void extrapolationAnchorsFromHPoints(HPoints hpoints, int32_t ndata, IntVector anchors)
{
    const int32_t ncol = anchors.count - 2;
    anchors.data[0] = 0;
    for (int32_t c = 0; c < ncol; ++c) {
        anchors.data[c + 1] = hpointPosition(hpoints, c);
    }
    anchors.data[ncol + 1] = ndata - 1;
}

// Snapshot c near the centre of the c-th of ncol equal pieces of length q:
// at ceil(q/2) + c * q. With more snapshots than samples q is 0 and every
// snapshot falls on sample 0; the run refuses such calls before they get
// here, and the fill still writes only inside the block.
void extrapolationAnchorsAutomatic(int32_t ndata, IntVector anchors)
{
    const int32_t ncol = anchors.count - 2;
    const int32_t q = ndata / ncol;
    anchors.data[0] = 0;
    anchors.data[ncol + 1] = ndata - 1;
    anchors.data[1] = static_cast<int32_t>(std::ceil(static_cast<double>(q) * 0.5));
    for (int32_t c = 2; c <= ncol; ++c) {
        anchors.data[c] =
            static_cast<int32_t>(std::ceil(static_cast<double>(anchors.data[c - 1]) + static_cast<double>(q)));
    }
}

double positionDifference(int32_t later, int32_t earlier)
{
    return static_cast<double>(static_cast<int64_t>(later) - static_cast<int64_t>(earlier));
}

// The edge slopes and the anchor values of one part of one tap. s: that part of the tap in every snapshot (one row of the input);
// slopes: outer start, inner start, inner end, outer end; values: ncol+2
// anchor values.
void extrapolationValues(const double *s, int32_t ndata, IntVector anchors, double *slopes, double *values)
{
    const int32_t n = anchors.count - 2;
    const int32_t *p = anchors.data + 1; // p[c]: position of snapshot c
    if (n == 2) {
        // Two snapshots: there is no third one for the edge constructions.
        // Both inner slopes are the chord slope between the two snapshots
        // and the outer slopes equal it, so the CIR is the straight line
        // through both snapshots, extended to both ends. Nothing outside
        // the snapshot list is read.
        const double chord = (s[1] - s[0]) / positionDifference(p[1], p[0]);
        slopes[0] = chord;
        slopes[1] = chord;
        slopes[2] = chord;
        slopes[3] = chord;
    } else {
        slopes[1] = (s[2] - s[0]) / positionDifference(p[2], p[0]);
        slopes[2] = (s[n - 1] - s[n - 3]) / positionDifference(p[n - 1], p[n - 3]);
        const int64_t startHalfGap = (static_cast<int64_t>(p[1]) - static_cast<int64_t>(p[0])) / 2;
        const int64_t endHalfGap = (static_cast<int64_t>(p[n - 1]) - static_cast<int64_t>(p[n - 2])) / 2;
        // A half-gap of 0 (neighbouring snapshots at an edge) leaves no room
        // for the outer construction: the outer slope is the inner slope of
        // that edge, so the CIR continues along the chord.
        if (startHalfGap == 0) {
            slopes[0] = slopes[1];
        } else {
            const double h1 = static_cast<double>(startHalfGap);
            slopes[0] = ((s[1] - h1 * slopes[1]) - s[0]) / h1;
        }
        if (endHalfGap == 0) {
            slopes[3] = slopes[2];
        } else {
            const double h2 = static_cast<double>(endHalfGap);
            slopes[3] = -(((h2 * slopes[2] + s[n - 2]) - s[n - 1]) / h2);
        }
    }

    for (int32_t c = 0; c < n; ++c) {
        values[c + 1] = s[c];
    }
    values[0] = s[0] - static_cast<double>(p[0]) * slopes[0];
    values[n + 1] = positionDifference(ndata - 1, p[n - 1]) * slopes[3] + s[n - 1];
}

// The edge slopes, the anchor values and the fill of one part of one tap
// (arguments as extrapolationValues; row: that part of the tap in the
// trajectory).
void extrapolatePart(const double *s, double *row, int32_t ndata, IntVector anchors, double *slopes, double *values)
{
    extrapolationValues(s, ndata, anchors, slopes, values);
    const int32_t n = anchors.count - 2;
    for (int32_t i = 0; i <= n; ++i) {
        fillSegment(row, ndata, anchors.data[i], anchors.data[i + 1], values[i], values[i + 1]);
    }
}

// The method after the hand-over: h-points inside the block at both ends
// leave the block ends to be extrapolated; h-points already on the first and
// the last sample leave nothing to extrapolate. Each method hands over on a
// first h-point the other never hands over on (greater than 0, exactly 0),
// so at most one hand-over happens.
CirMethod methodAfterHandOver(CirMethod requested, int32_t ndata, HPoints hpoints)
{
    if (hpoints.count <= 0) {
        return requested;
    }
    const int64_t lastSample = static_cast<int64_t>(ndata) - 1;
    const int32_t first = hpointPosition(hpoints, 0);
    const int32_t last = hpointPosition(hpoints, hpoints.count - 1);
    if (requested == CIR_INTERPOLATION && first > 0 && last < lastSample) {
        return CIR_EXTRAPOLATION;
    }
    if (requested == CIR_EXTRAPOLATION && first == 0 && last == lastSample) {
        return CIR_INTERPOLATION;
    }
    return requested;
}

void printHandOver(const CirPlan &plan, HPoints hpoints)
{
    consolePrintf(" hpoints=");
    printHPoints(hpoints);
    if (plan.requested == CIR_INTERPOLATION) {
        consolePrintf(" Wrong for Interpolation doing Extrapolation.\n");
    } else {
        consolePrintf(" Wrong for Extrapolation doing Interpolation.\n");
    }
}

// The anchors of the plan's method: ncol of them for the interpolation
// (the snapshots), ncol+2 for the extrapolation (sample 0, the snapshots,
// sample ndata-1) over ndata samples; anchors holds as many, every entry
// written.
void placeAnchors(const CirPlan &plan, int32_t ndata, HPoints hpoints, IntVector anchors)
{
    if (plan.method == CIR_INTERPOLATION) {
        anchors.data[0] = 0;
        anchors.data[anchors.count - 1] = ndata - 1;
        if (plan.placement == PLACEMENT_AT_HPOINTS) {
            interpolationAnchorsFromHPoints(hpoints, anchors);
        } else {
            interpolationAnchorsAutomatic(ndata, anchors);
        }
    } else if (plan.placement == PLACEMENT_AT_HPOINTS) {
        extrapolationAnchorsFromHPoints(hpoints, ndata, anchors);
    } else {
        extrapolationAnchorsAutomatic(ndata, anchors);
    }
}

// The report of unusable h-points and the automatic placement that took
// over, in the method's own words; nothing for another placement.
void printPlacementError(const CirPlan &plan, HPoints hpoints, IntVector anchors)
{
    if (plan.placement != PLACEMENT_AFTER_ERROR) {
        return;
    }
    if (plan.method == CIR_INTERPOLATION) {
        consolePrintf("    Error in h-points   =");
        printHPoints(hpoints);
        consolePrintf(" -> automatic placement =");
        printIntVector(anchors);
        consolePrintf("\n");
    } else {
        consolePrintf("    Error in h-points   =      ");
        printHPoints(hpoints);
        consolePrintf(" -> automatic placement =");
        printIntVector(anchors);
    }
}

bool interpolate(const CirPlan &plan, ComplexMatrix cirInput, ComplexMatrix cirTrajectory, HPoints hpoints)
{
    const int32_t ncol = cirInput.cols;
    const int32_t ndata = cirTrajectory.cols;
    // Fewer than two snapshots have no segment to interpolate (the run
    // never sends them).
    if (ncol < 2) {
        return true;
    }

    OwnedIntVector anchors;
    if (!createIntVector(ncol, anchors)) {
        return false;
    }
    placeAnchors(plan, ndata, hpoints, anchors);
    printPlacementError(plan, hpoints, anchors);

    const int32_t taps = rowCount(cirInput, cirTrajectory);
    for (int32_t i = 0; i <= ncol - 2; ++i) {
        for (int32_t k = 0; k < taps; ++k) {
            fillSegment(cirTrajectory.re[k], ndata, anchors.data[i], anchors.data[i + 1], cirInput.re[k][i],
                        cirInput.re[k][i + 1]);
            fillSegment(cirTrajectory.im[k], ndata, anchors.data[i], anchors.data[i + 1], cirInput.im[k][i],
                        cirInput.im[k][i + 1]);
        }
    }

    return true;
}

bool extrapolate(const CirPlan &plan, ComplexMatrix cirInput, ComplexMatrix cirTrajectory, HPoints hpoints)
{
    const int32_t ncol = cirInput.cols;
    const int32_t ndata = cirTrajectory.cols;
    // Fewer than two snapshots give no slope to extrapolate along (the run
    // never sends them).
    if (ncol < 2) {
        return true;
    }

    OwnedIntVector anchors;
    OwnedComplexVector values;
    OwnedComplexVector slopes;
    if (!createIntVector(ncol + 2, anchors) || !createComplexVector(ncol + 2, values) ||
        !createComplexVector(4, slopes)) {
        return false;
    }
    placeAnchors(plan, ndata, hpoints, anchors);
    printPlacementError(plan, hpoints, anchors);

    const int32_t taps = rowCount(cirInput, cirTrajectory);
    for (int32_t k = 0; k < taps; ++k) {
        extrapolatePart(cirInput.re[k], cirTrajectory.re[k], ndata, anchors, slopes.re, values.re);
        extrapolatePart(cirInput.im[k], cirTrajectory.im[k], ndata, anchors, slopes.im, values.im);
    }

    return true;
}

} // namespace

int32_t hpointPosition(HPoints hpoints, int32_t i)
{
    return truncateToInt32(hpoints.values[i]);
}

void printHPoints(HPoints hpoints)
{
    for (int32_t i = 0; i < hpoints.count; ++i) {
        consolePrintf("%4i  ", hpointPosition(hpoints, i));
    }
    consoleWrite("\n", 1);
}

CirPlan planCirTrajectory(CirMethod requested, int32_t snapshots, int32_t samples, HPoints hpoints)
{
    CirPlan plan{};
    plan.requested = requested;
    plan.method = methodAfterHandOver(requested, samples, hpoints);
    plan.handedOver = plan.method != requested;
    plan.snapshots = snapshots;
    plan.samples = samples;
    if (hpoints.count <= 0) {
        plan.placement = PLACEMENT_AUTOMATIC;
    } else {
        const bool accepted = plan.method == CIR_INTERPOLATION
                                  ? interpolationAcceptsHPoints(hpoints, snapshots, samples)
                                  : extrapolationAcceptsHPoints(hpoints, snapshots, samples);
        plan.placement = accepted ? PLACEMENT_AT_HPOINTS : PLACEMENT_AFTER_ERROR;
    }
    // The automatic placement needs a sample per gap (interpolation) or per
    // snapshot (extrapolation); so do h-points, which are then in order
    // inside the block.
    const int64_t needed = plan.method == CIR_INTERPOLATION ? static_cast<int64_t>(snapshots) - 1
                                                             : static_cast<int64_t>(snapshots);
    plan.fitsBlock = needed <= static_cast<int64_t>(samples);
    return plan;
}

void printCirRefusal(const CirPlan &plan)
{
    if (plan.method == CIR_INTERPOLATION) {
        consolePrintf("Interpolation of %i CIR snapshots needs at least %i samples, ndata=%i  Quitting\n",
                      plan.snapshots, plan.snapshots - 1, plan.samples);
    } else {
        consolePrintf("Extrapolation of %i CIR snapshots needs at least %i samples, ndata=%i  Quitting\n",
                      plan.snapshots, plan.snapshots, plan.samples);
    }
}

int32_t cirAnchorCount(const CirPlan &plan)
{
    return plan.method == CIR_INTERPOLATION ? plan.snapshots : plan.snapshots + 2;
}

void placeCirAnchors(const CirPlan &plan, HPoints hpoints, IntVector anchors)
{
    placeAnchors(plan, plan.samples, hpoints, anchors);
}

uint64_t cirWorkingBytes(const CirPlan &plan)
{
    if (plan.method == CIR_INTERPOLATION) {
        return intVectorStorageBytes(plan.snapshots); // anchors
    }
    // Anchors, anchor values and the four edge slopes.
    const uint64_t parts[] = {intVectorStorageBytes(plan.snapshots + 2), complexVectorStorageBytes(plan.snapshots + 2),
                              complexVectorStorageBytes(4)};
    uint64_t bytes = 0;
    for (uint64_t part : parts) {
        bytes = addBytes(bytes, part);
    }
    return bytes;
}

bool formCirTrajectory(const CirPlan &plan, ComplexMatrix cirInput, ComplexMatrix cirTrajectory, HPoints hpoints)
{
    if (plan.handedOver) {
        printHandOver(plan, hpoints);
    }
    if (plan.method == CIR_INTERPOLATION) {
        return interpolate(plan, cirInput, cirTrajectory, hpoints);
    }
    return extrapolate(plan, cirInput, cirTrajectory, hpoints);
}

namespace {

// Anchors run from sample 0 to sample ndata-1 without stepping back.
bool anchorsCoverBlockInOrder(IntVector anchors, int32_t ndata)
{
    if (ndata < 1 || anchors.count < 2 || anchors.data[0] != 0 || anchors.data[anchors.count - 1] != ndata - 1) {
        return false;
    }
    for (int32_t i = 0; i + 1 < anchors.count; ++i) {
        if (anchors.data[i] > anchors.data[i + 1]) {
            return false;
        }
    }
    return true;
}

} // namespace

uint64_t cirPieceBytes(const CirPlan &plan, int32_t taps)
{
    // Segments: ncol-1 (interpolation) or ncol+1 (extrapolation); the
    // anchors and the extrapolation's values and slopes besides.
    const int64_t segments = static_cast<int64_t>(plan.snapshots) + 1;
    const uint64_t parts[] = {
        static_cast<uint64_t>(3 * segments + 1) * sizeof(int32_t) + 64,
        static_cast<uint64_t>(4 * segments) * static_cast<uint64_t>(taps) * sizeof(double) + 64,
        cirWorkingBytes(plan),
    };
    uint64_t bytes = 0;
    for (uint64_t part : parts) {
        bytes = addBytes(bytes, part);
    }
    return bytes;
}

CirPiecesOutcome formCirPieces(const CirPlan &plan, ComplexMatrix cirInput, HPoints hpoints,
                               CirPieceStorage &storage)
{
    const int32_t ncol = cirInput.cols;
    const int32_t ndata = plan.samples;
    const int32_t taps = cirInput.rows;
    if (ncol < 2 || taps < 1) {
        return PIECES_UNSUITABLE;
    }
    const bool interpolation = plan.method == CIR_INTERPOLATION;
    const int32_t anchorCount = interpolation ? ncol : ncol + 2;
    OwnedIntVector anchors;
    OwnedComplexVector values;
    OwnedComplexVector slopes;
    if (!createIntVector(anchorCount, anchors) ||
        (!interpolation && (!createComplexVector(ncol + 2, values) || !createComplexVector(4, slopes)))) {
        return PIECES_NO_STORAGE;
    }
    placeAnchors(plan, ndata, hpoints, anchors);
    if (!anchorsCoverBlockInOrder(anchors, ndata)) {
        return PIECES_UNSUITABLE;
    }
    const int32_t segments = anchorCount - 1;
    if (!createIntVector(3 * segments + 1, storage.positions) ||
        !createRealVector(4 * segments * taps, storage.values)) {
        return PIECES_NO_STORAGE;
    }
    int32_t *start = storage.positions.data;
    int32_t *origin = start + segments + 1;
    int32_t *constant = origin + segments;
    const size_t perPart = static_cast<size_t>(segments) * static_cast<size_t>(taps);
    double *baseRe = storage.values.data;
    double *slopeRe = baseRe + perPart;
    double *baseIm = slopeRe + perPart;
    double *slopeIm = baseIm + perPart;

    if (plan.handedOver) {
        printHandOver(plan, hpoints);
    }
    printPlacementError(plan, hpoints, anchors);

    // Segment i covers anchor i .. anchor i+1, and where two segments share
    // a sample the later one's value stands: a segment serves its samples
    // up to the next anchor, the last one its end as well. A segment of
    // length 0 serves nothing but as the last one, where its only sample
    // takes the end value.
    int32_t count = 0;
    for (int32_t i = 0; i < segments; ++i) {
        const int32_t from = anchors.data[i];
        const int32_t to = anchors.data[i + 1];
        if (from == to && i != segments - 1) {
            continue;
        }
        start[count] = from;
        origin[count] = from;
        constant[count] = from == to ? 1 : 0;
        ++count;
    }
    start[count] = ndata;
    for (int32_t k = 0; k < taps; ++k) {
        if (!interpolation) {
            // The anchor values of the tap, as the fill forms them.
            extrapolationValues(cirInput.re[k], ndata, anchors, slopes.re, values.re);
            extrapolationValues(cirInput.im[k], ndata, anchors, slopes.im, values.im);
        }
        int32_t piece = 0;
        for (int32_t i = 0; i < segments; ++i) {
            const int32_t from = anchors.data[i];
            const int32_t to = anchors.data[i + 1];
            if (from == to && i != segments - 1) {
                continue;
            }
            const double startRe = interpolation ? cirInput.re[k][i] : values.re[i];
            const double endRe = interpolation ? cirInput.re[k][i + 1] : values.re[i + 1];
            const double startIm = interpolation ? cirInput.im[k][i] : values.im[i];
            const double endIm = interpolation ? cirInput.im[k][i + 1] : values.im[i + 1];
            const size_t at = static_cast<size_t>(piece) * static_cast<size_t>(taps) + static_cast<size_t>(k);
            if (from == to) {
                baseRe[at] = endRe;
                baseIm[at] = endIm;
                slopeRe[at] = 0.0;
                slopeIm[at] = 0.0;
            } else {
                baseRe[at] = startRe;
                baseIm[at] = startIm;
                slopeRe[at] = segmentSlope(startRe, endRe, from, to);
                slopeIm[at] = segmentSlope(startIm, endIm, from, to);
            }
            ++piece;
        }
    }

    CirPieces &pieces = storage.pieces;
    pieces.count = count;
    pieces.taps = taps;
    pieces.samples = ndata;
    pieces.start = start;
    pieces.origin = origin;
    pieces.constant = constant;
    pieces.baseRe = baseRe;
    pieces.slopeRe = slopeRe;
    pieces.baseIm = baseIm;
    pieces.slopeIm = slopeIm;
    return PIECES_FORMED;
}

void pieceRunGeneric(const double *base, const double *slope, int32_t taps, int32_t offset, int32_t run,
                     size_t stride, double *out)
{
    for (int32_t k = 0; k < taps; ++k) {
        double *row = out + static_cast<size_t>(k) * stride;
        const double b = base[k];
        const double s = slope[k];
        // t counts whole samples from the piece's origin: exact in a double,
        // the value the fill reaches by steps of 1.0.
        for (int32_t q = 0; q < run; ++q) {
            row[q] = b + s * static_cast<double>(offset + q);
        }
    }
}

bool cirPiecesFinite(const CirPieces &pieces)
{
    // The computed bound is at most a few roundings below the true one,
    // which 2^1020 leaves room for below the largest double.
    const double limit = 0x1p1020;
    for (int32_t i = 0; i < pieces.count; ++i) {
        const int32_t last = pieces.start[i + 1] - 1;
        const double early = static_cast<double>(pieces.start[i]) - static_cast<double>(pieces.origin[i]);
        const double late = static_cast<double>(last) - static_cast<double>(pieces.origin[i]);
        const double reach = pieces.constant[i] != 0 ? 0.0 : std::fmax(std::fabs(early), std::fabs(late));
        for (int32_t k = 0; k < pieces.taps; ++k) {
            const size_t at = static_cast<size_t>(i) * static_cast<size_t>(pieces.taps) + static_cast<size_t>(k);
            const double base[2] = {std::fabs(pieces.baseRe[at]), std::fabs(pieces.baseIm[at])};
            double slope[2] = {0.0, 0.0}; // a constant piece reads no slope
            if (pieces.constant[i] == 0) {
                slope[0] = std::fabs(pieces.slopeRe[at]);
                slope[1] = std::fabs(pieces.slopeIm[at]);
            }
            for (int32_t part = 0; part < 2; ++part) {
                // Not below the limit: too large, or not a number.
                if (!(base[part] < limit && slope[part] < limit && base[part] + slope[part] * reach < limit)) {
                    return false;
                }
            }
        }
    }
    return true;
}

void cirPieceTaps(const CirPieces &pieces, int32_t first, int32_t count, double *tapRe, double *tapIm,
                  KernelVariant kernel)
{
    // The last piece that starts at or before the first sample.
    int32_t low = 0;
    int32_t high = pieces.count - 1;
    while (low < high) {
        const int32_t middle = low + (high - low + 1) / 2;
        if (pieces.start[middle] <= first) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    const int32_t taps = pieces.taps;
    const size_t stride = static_cast<size_t>(count);
    const int32_t end = first + count;
    const auto pieceRun = channelKernels(kernel).pieceRun;
    int32_t j = first;
    for (int32_t i = low; j < end; ++i) {
        const int32_t pieceEnd = pieces.start[i + 1] < end ? pieces.start[i + 1] : end;
        const int32_t run = pieceEnd - j;
        double *toRe = tapRe + (j - first);
        double *toIm = tapIm + (j - first);
        const size_t at = static_cast<size_t>(i) * static_cast<size_t>(taps);
        if (pieces.constant[i] != 0) {
            for (int32_t k = 0; k < taps; ++k) {
                for (int32_t q = 0; q < run; ++q) {
                    toRe[static_cast<size_t>(k) * stride + static_cast<size_t>(q)] = pieces.baseRe[at + static_cast<size_t>(k)];
                    toIm[static_cast<size_t>(k) * stride + static_cast<size_t>(q)] = pieces.baseIm[at + static_cast<size_t>(k)];
                }
            }
        } else {
            const int32_t offset = j - pieces.origin[i];
            pieceRun(pieces.baseRe + at, pieces.slopeRe + at, taps, offset, run, stride, toRe);
            pieceRun(pieces.baseIm + at, pieces.slopeIm + at, taps, offset, run, stride, toIm);
        }
        j = pieceEnd;
    }
}

} // namespace qarsim
