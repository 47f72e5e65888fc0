// The per-sample CIR of a time-variant channel from a few snapshots:
// interpolation between h-points (the first snapshot pinned to sample 0, the
// last to sample ndata-1) and side-extrapolation (snapshots inside the block,
// the CIR continued along edge slopes to both block ends).
#include "channel/cir_interpolation.h"

#include <cmath>
#include <cstdint>

#include "gateway/host_api.h"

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
    const double len = static_cast<double>(to - from);
    const double slope = (endValue - startValue) / len;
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

bool hasHPoints(IntVector hpoints)
{
    return hpoints.count > 0;
}

// ---------------------------------------------------------------------------
// Interpolation

// The inner anchors from the h-points; false when they are unusable. The
// first and the last h-point never become anchors, and the last one takes no
// part in the check.
bool interpolationAnchorsFromHPoints(IntVector hpoints, int32_t ndata, IntVector anchors)
{
    const int32_t ncol = anchors.count;
    // Each snapshot needs its own h-point; a list of any other length cannot
    // be matched to the snapshots and is treated as unusable.
    if (hpoints.count != ncol) {
        return false;
    }
    const int64_t lastSample = static_cast<int64_t>(ndata) - 1;
    for (int32_t c = 0; c <= ncol - 2; ++c) {
        if (hpoints.data[c] < 0 || hpoints.data[c] > lastSample) {
            return false;
        }
    }
    for (int32_t k = 0; k <= ncol - 3; ++k) {
        if (hpoints.data[k] >= hpoints.data[k + 1]) {
            return false;
        }
    }
    for (int32_t c = 1; c <= ncol - 2; ++c) {
        anchors.data[c] = hpoints.data[c];
    }
    return true;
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

bool extrapolationAnchorsFromHPoints(IntVector hpoints, int32_t ndata, IntVector anchors)
{
    const int32_t ncol = anchors.count - 2;
    // As in the interpolation: a list that does not give one h-point per
    // snapshot is unusable.
    if (hpoints.count != ncol) {
        return false;
    }
    const int64_t lastSample = static_cast<int64_t>(ndata) - 1;
    for (int32_t c = 0; c < ncol; ++c) {
        if (hpoints.data[c] <= 0 || hpoints.data[c] >= lastSample) {
            return false;
        }
    }
    for (int32_t k = 0; k <= ncol - 2; ++k) {
        if (hpoints.data[k] >= hpoints.data[k + 1]) {
            return false;
        }
    }
    anchors.data[0] = 0;
    for (int32_t c = 0; c < ncol; ++c) {
        anchors.data[c + 1] = hpoints.data[c];
    }
    anchors.data[ncol + 1] = ndata - 1;
    return true;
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

// The edge slopes and the anchor values of one part of one tap, then its
// fill. s: that part of the tap in every snapshot (one row of the input);
// slopes: outer start, inner start, inner end, outer end; values: ncol+2
// anchor values.
void extrapolatePart(const double *s, double *row, int32_t ndata, IntVector anchors, double *slopes, double *values)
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

    for (int32_t i = 0; i <= n; ++i) {
        fillSegment(row, ndata, anchors.data[i], anchors.data[i + 1], values[i], values[i + 1]);
    }
}

} // namespace

bool interpolateCir(ComplexMatrix cirInput, ComplexMatrix cirTrajectory, IntVector hpoints)
{
    const int32_t ncol = cirInput.cols;
    const int32_t ndata = cirTrajectory.cols;
    const int64_t lastSample = static_cast<int64_t>(ndata) - 1;

    // H-points inside the block at both ends leave the block ends to be
    // extrapolated. The side-extrapolation hands back only when the first
    // h-point is 0, so at most one hand-over happens.
    if (hasHPoints(hpoints) && hpoints.data[0] > 0 && hpoints.data[hpoints.count - 1] < lastSample) {
        mexPrintf(" hpoints=");
        printIntVector(hpoints);
        mexPrintf(" Wrong for Interpolation doing Extrapolation.\n");
        return extrapolateCir(cirInput, cirTrajectory, hpoints);
    }
    // Fewer than two snapshots have no segment to interpolate (the run
    // never sends them).
    if (ncol < 2) {
        return true;
    }

    IntVector anchors{};
    if (!allocIntVector(ncol, anchors)) {
        return false;
    }
    anchors.data[0] = 0;
    anchors.data[ncol - 1] = ndata - 1;

    bool placed = false;
    if (hasHPoints(hpoints)) {
        placed = interpolationAnchorsFromHPoints(hpoints, ndata, anchors);
        if (!placed) {
            mexPrintf("    Error in h-points   =");
            printIntVector(hpoints);
            mexPrintf(" -> automatic placement =");
            interpolationAnchorsAutomatic(ndata, anchors);
            printIntVector(anchors);
            mexPrintf("\n");
            placed = true;
        }
    }
    if (!placed) {
        interpolationAnchorsAutomatic(ndata, anchors);
    }

    const int32_t taps = rowCount(cirInput, cirTrajectory);
    for (int32_t i = 0; i <= ncol - 2; ++i) {
        for (int32_t k = 0; k < taps; ++k) {
            fillSegment(cirTrajectory.re[k], ndata, anchors.data[i], anchors.data[i + 1], cirInput.re[k][i],
                        cirInput.re[k][i + 1]);
            fillSegment(cirTrajectory.im[k], ndata, anchors.data[i], anchors.data[i + 1], cirInput.im[k][i],
                        cirInput.im[k][i + 1]);
        }
    }

    freeVector(anchors);
    return true;
}

bool extrapolateCir(ComplexMatrix cirInput, ComplexMatrix cirTrajectory, IntVector hpoints)
{
    const int32_t ncol = cirInput.cols;
    const int32_t ndata = cirTrajectory.cols;
    const int64_t lastSample = static_cast<int64_t>(ndata) - 1;

    // H-points already on the first and the last sample leave nothing to
    // extrapolate. The interpolation hands over only when the first h-point
    // is greater than 0, so at most one hand-over happens.
    if (hasHPoints(hpoints) && hpoints.data[0] == 0 && hpoints.data[hpoints.count - 1] == lastSample) {
        mexPrintf(" hpoints=");
        printIntVector(hpoints);
        mexPrintf(" Wrong for Extrapolation doing Interpolation.\n");
        return interpolateCir(cirInput, cirTrajectory, hpoints);
    }
    // Fewer than two snapshots give no slope to extrapolate along (the run
    // never sends them).
    if (ncol < 2) {
        return true;
    }

    IntVector anchors{};
    ComplexVector values{};
    ComplexVector slopes{};
    if (!allocIntVector(ncol + 2, anchors) || !allocComplexVector(ncol + 2, values) ||
        !allocComplexVector(4, slopes)) {
        freeVector(anchors);
        freeComplexVector(values);
        freeComplexVector(slopes);
        return false;
    }

    bool placed = false;
    if (hasHPoints(hpoints)) {
        placed = extrapolationAnchorsFromHPoints(hpoints, ndata, anchors);
        if (!placed) {
            mexPrintf("    Error in h-points   =      ");
            printIntVector(hpoints);
            mexPrintf(" -> automatic placement =");
            extrapolationAnchorsAutomatic(ndata, anchors);
            printIntVector(anchors);
            placed = true;
        }
    }
    if (!placed) {
        extrapolationAnchorsAutomatic(ndata, anchors);
    }

    const int32_t taps = rowCount(cirInput, cirTrajectory);
    for (int32_t k = 0; k < taps; ++k) {
        extrapolatePart(cirInput.re[k], cirTrajectory.re[k], ndata, anchors, slopes.re, values.re);
        extrapolatePart(cirInput.im[k], cirTrajectory.im[k], ndata, anchors, slopes.im, values.im);
    }

    freeVector(anchors);
    freeComplexVector(values);
    freeComplexVector(slopes);
    return true;
}

} // namespace qarsim
