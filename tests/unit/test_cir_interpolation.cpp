#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "channel/cir_interpolation.h"
#include "containers/containers.h"
#include "mex.h"
#include "cir_trajectory_helpers.h"

using namespace qarsim;

namespace {

using Values = std::vector<double>;
using Positions = std::vector<int32_t>;

constexpr int32_t I32_MIN = std::numeric_limits<int32_t>::min();
constexpr int32_t I32_MAX = std::numeric_limits<int32_t>::max();

// The snapshots (taps x ncol, real and imaginary parts), the trajectory
// (taps x ndata) and the h-points of one call.
struct Channel {
    OwnedComplexMatrix input;
    OwnedComplexMatrix trajectory;
    std::vector<double> hpointValues;
    HPoints hpoints{};
};

// re[k] and im[k] are tap k of every snapshot.
void setUp(Channel &ch, const std::vector<Values> &re, const std::vector<Values> &im, int32_t ndata,
           const Positions &hpoints)
{
    const int32_t taps = static_cast<int32_t>(re.size());
    const int32_t ncol = static_cast<int32_t>(re[0].size());
    ASSERT_TRUE(createComplexMatrix(taps, ncol, ch.input));
    ASSERT_TRUE(createComplexMatrix(taps, ndata, ch.trajectory));
    for (int32_t k = 0; k < taps; ++k) {
        for (int32_t c = 0; c < ncol; ++c) {
            ch.input.re[k][c] = re[k][c];
            ch.input.im[k][c] = im[k][c];
        }
    }
    ch.hpointValues.assign(hpoints.begin(), hpoints.end());
    ch.hpoints = HPoints{static_cast<int32_t>(hpoints.size()), ch.hpointValues.data()};
}

// One tap, real snapshots, zero imaginary parts.
void setUpReal(Channel &ch, const Values &snapshots, int32_t ndata, const Positions &hpoints)
{
    setUp(ch, {snapshots}, {Values(snapshots.size(), 0.0)}, ndata, hpoints);
}

Values row(const double *data, int32_t n)
{
    return Values(data, data + n);
}

// The console list of positions: each entry as "%4i  ", then "\n".
std::string positionList(const Positions &positions)
{
    std::string text;
    char field[32];
    for (int32_t p : positions) {
        std::snprintf(field, sizeof field, "%4i  ", p);
        text += field;
    }
    return text + "\n";
}

// --- Literal re-statement of the fill and the edge construction -----------

// Samples from..to get v0 + slope * t; a segment of length 0 writes its end
// value; samples outside 0..ndata-1 are skipped.
void oracleSegment(Values &out, int64_t from, int64_t to, double v0, double v1)
{
    const int64_t n = static_cast<int64_t>(out.size());
    if (from > to) {
        return;
    }
    if (from == to) {
        if (from >= 0 && from < n) {
            out[static_cast<size_t>(from)] = v1;
        }
        return;
    }
    const double len = static_cast<double>(to - from);
    const double slope = (v1 - v0) / len;
    for (int64_t j = from; j <= to; ++j) {
        const double t = static_cast<double>(j - from);
        if (j >= 0 && j < n) {
            out[static_cast<size_t>(j)] = v0 + slope * t;
        }
    }
}

// Interpolation of one part of one tap: snapshot c at anchors[c].
Values oracleInterpolation(const Values &s, const Positions &anchors, int32_t ndata)
{
    Values out(static_cast<size_t>(ndata), 0.0);
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        oracleSegment(out, anchors[i], anchors[i + 1], s[i], s[i + 1]);
    }
    return out;
}

// The end values of the side-extrapolation, stated geometrically and
// evaluated another way than the operation does: in long double, with the
// outer slope as "secant to the neighbour over the half-gap, minus the
// chord". The chord through snapshots 0 and 2 is the slope at snapshot 1;
// the line with that slope through snapshot 1 meets, H1 = (p1 - p0) / 2
// (whole samples) before snapshot 1, a helper point; the CIR leaves
// snapshot 0 towards sample 0 with the slope from snapshot 0 to that helper
// point over H1 samples: (s1 - g1 H1 - s0) / H1 = (s1 - s0) / H1 - g1. The
// end mirrors it with the last three snapshots. With a half-gap of 0 the CIR
// continues along the chord; two snapshots give the straight line through
// both. The double evaluation of the operation rounds differently, so the
// values are compared within a bound on its rounding (tolerance); the
// golden table of whole calls and the literal test of the slopes hold the
// exact order of the operation.
struct StatedEdges {
    long double g0, g1, g2, g3, first, last;
    long double firstTolerance, lastTolerance;
};

// anchors: 0, the ncol snapshot positions, ndata-1.
StatedEdges statedEdges(const Values &values, const Positions &anchors, int32_t ndata)
{
    const size_t n = values.size();
    std::vector<long double> s(values.begin(), values.end());
    std::vector<long double> p;
    for (size_t c = 1; c + 1 < anchors.size(); ++c) {
        p.push_back(static_cast<long double>(anchors[c]));
    }
    StatedEdges e{};
    long double h1 = 0.0L;
    long double h2 = 0.0L;
    if (n == 2) {
        e.g1 = (s[1] - s[0]) / (p[1] - p[0]);
        e.g0 = e.g2 = e.g3 = e.g1;
    } else {
        e.g1 = (s[2] - s[0]) / (p[2] - p[0]);
        e.g2 = (s[n - 1] - s[n - 3]) / (p[n - 1] - p[n - 3]);
        h1 = static_cast<long double>((anchors[2] - anchors[1]) / 2);
        h2 = static_cast<long double>((anchors[n] - anchors[n - 1]) / 2);
        e.g0 = h1 == 0.0L ? e.g1 : (s[1] - s[0]) / h1 - e.g1;
        e.g3 = h2 == 0.0L ? e.g2 : (s[n - 1] - s[n - 2]) / h2 - e.g2;
    }
    const long double before = p[0];                                  // samples from 0 to snapshot 0
    const long double after = static_cast<long double>(ndata - 1) - p[n - 1]; // from the last snapshot to the end
    e.first = s[0] - before * e.g0;
    e.last = s[n - 1] + after * e.g3;
    // Each of the operation's few roundings errs by at most half an ulp of
    // an intermediate value; the intermediates are bounded by these sums.
    auto magnitude = [](long double v) { return v < 0 ? -v : v; };
    const long double eps = static_cast<long double>(std::numeric_limits<double>::epsilon());
    const long double startScale = magnitude(s[0]) + magnitude(s[1]) + magnitude(s[2 < n ? 2 : 1]) +
                                   (h1 + 1.0L) * magnitude(e.g1) + magnitude(e.g0);
    const long double endScale = magnitude(s[n - 1]) + magnitude(s[n - 2]) + magnitude(s[n >= 3 ? n - 3 : 0]) +
                                 (h2 + 1.0L) * magnitude(e.g2) + magnitude(e.g3);
    e.firstTolerance = 16.0L * eps * (magnitude(e.first) + (before / (h1 > 0 ? h1 : 1.0L) + before + 1.0L) * startScale);
    e.lastTolerance = 16.0L * eps * (magnitude(e.last) + (after / (h2 > 0 ? h2 : 1.0L) + after + 1.0L) * endScale);
    return e;
}

// The doubles within tol of target, nearest first.
std::vector<double> doublesNear(long double target, long double tol)
{
    std::vector<double> near;
    const double centre = static_cast<double>(target);
    near.push_back(centre);
    double below = centre;
    double above = centre;
    for (int step = 0; step < 4096; ++step) {
        below = std::nextafter(below, -std::numeric_limits<double>::infinity());
        above = std::nextafter(above, std::numeric_limits<double>::infinity());
        const bool belowIn = std::fabs(static_cast<long double>(below) - target) <= tol;
        const bool aboveIn = std::fabs(static_cast<long double>(above) - target) <= tol;
        if (!belowIn && !aboveIn) {
            break;
        }
        if (belowIn) {
            near.push_back(below);
        }
        if (aboveIn) {
            near.push_back(above);
        }
    }
    return near;
}

// One part of one tap of an extrapolated trajectory against the statement:
// the end value at sample 0 (where the first segment starts, at t = 0, so
// the trajectory shows it exactly) and the end value at sample ndata-1
// within the tolerance; the fill between the anchors exactly as stated
// (oracleSegment), with the end values the operation used - at sample
// ndata-1 one of the doubles within the tolerance must give the trajectory's
// whole last segment.
Values expectedExtrapolation(const Values &s, const Positions &anchors, const double *trajectory, int32_t ndata)
{
    const StatedEdges e = statedEdges(s, anchors, ndata);
    const double first = trajectory[0];
    EXPECT_LE(std::fabs(static_cast<long double>(first) - e.first), e.firstTolerance)
        << "value at sample 0: " << first << " instead of " << static_cast<double>(e.first);
    Values v;
    v.push_back(first);
    v.insert(v.end(), s.begin(), s.end());
    v.push_back(static_cast<double>(e.last));
    Values out(static_cast<size_t>(ndata), 0.0);
    for (size_t i = 0; i + 1 < v.size(); ++i) {
        oracleSegment(out, anchors[i], anchors[i + 1], v[i], v[i + 1]);
    }
    const int32_t from = anchors[anchors.size() - 2];
    bool found = false;
    for (double last : doublesNear(e.last, e.lastTolerance)) {
        Values candidate = out;
        oracleSegment(candidate, from, anchors.back(), s.back(), last);
        bool same = true;
        for (int32_t j = from > 0 ? from : 0; j < ndata && same; ++j) {
            same = candidate[static_cast<size_t>(j)] == trajectory[j];
        }
        if (same) {
            out = candidate;
            found = true;
            break;
        }
    }
    EXPECT_TRUE(found) << "no end value within " << static_cast<double>(e.lastTolerance) << " of "
                       << static_cast<double>(e.last) << " gives the last segment; sample " << ndata - 1 << " is "
                       << trajectory[ndata - 1];
    return out;
}

// Every tap and both parts of a call against the oracle, exactly.
void expectTrajectory(const Channel &ch, const Positions &anchors, bool extrapolated)
{
    const int32_t ndata = ch.trajectory.cols;
    for (int32_t k = 0; k < ch.input.rows; ++k) {
        const Values re = row(ch.input.re[k], ch.input.cols);
        const Values im = row(ch.input.im[k], ch.input.cols);
        const Values wantRe = extrapolated ? expectedExtrapolation(re, anchors, ch.trajectory.re[k], ndata)
                                           : oracleInterpolation(re, anchors, ndata);
        const Values wantIm = extrapolated ? expectedExtrapolation(im, anchors, ch.trajectory.im[k], ndata)
                                           : oracleInterpolation(im, anchors, ndata);
        for (int32_t j = 0; j < ndata; ++j) {
            EXPECT_EQ(ch.trajectory.re[k][j], wantRe[static_cast<size_t>(j)]) << "tap " << k << " sample " << j;
            EXPECT_EQ(ch.trajectory.im[k][j], wantIm[static_cast<size_t>(j)]) << "tap " << k << " sample " << j;
        }
    }
}

const Values SNAPSHOTS_3 = {1.0, 2.0, 4.0};
const Values SNAPSHOTS_5 = {1.0, 2.0, 4.0, -3.0, 0.5};

std::string run(bool (*operation)(ComplexMatrix, ComplexMatrix, HPoints), Channel &ch)
{
    fakeClearOutput();
    EXPECT_TRUE(operation(ch.input, ch.trajectory, ch.hpoints));
    return fakeTakeOutput();
}

// --- Interpolation ----------------------------------------------------------

struct PlacementCase {
    int32_t ndata;
    Values snapshots;
    Positions hpoints;
    Positions anchors;
};

TEST(CirInterpolation, PlacesSnapshotsAsTabled)
{
    const PlacementCase cases[] = {
        {100, {1.0, 2.0}, {}, {0, 99}},
        {100, {1.0, 2.0, 4.0}, {}, {0, 49, 99}},
        {100, {1.0, 2.0, 4.0, -3.0}, {}, {0, 32, 65, 99}},
        {100, SNAPSHOTS_5, {}, {0, 24, 49, 74, 99}},
        {100, SNAPSHOTS_3, {0, 30, 99}, {0, 30, 99}},
        {100, SNAPSHOTS_3, {10, 50, 99}, {0, 50, 99}},
        // The first entry 0 and a last entry below ndata-1: not handed over,
        // the last snapshot still sits at ndata-1.
        {100, SNAPSHOTS_3, {0, 40, 60}, {0, 40, 99}},
        // A last entry beyond the block passes the check.
        {100, SNAPSHOTS_3, {0, 40, 1000}, {0, 40, 99}},
        // Two snapshots: the anchors are the block ends whatever the h-points.
        {100, {1.0, 2.0}, {0, 7}, {0, 99}},
        {100, {1.0, 2.0}, {3, I32_MAX}, {0, 99}},
    };
    for (const PlacementCase &c : cases) {
        Channel ch;
        setUpReal(ch, c.snapshots, c.ndata, c.hpoints);
        EXPECT_EQ(run(interpolateCir, ch), "") << positionList(c.hpoints);
        expectTrajectory(ch, c.anchors, false);
        // Inner anchors hold their snapshot exactly.
        for (size_t i = 1; i + 1 < c.anchors.size(); ++i) {
            EXPECT_EQ(ch.trajectory.re[0][c.anchors[i]], c.snapshots[i]);
        }
        EXPECT_EQ(ch.trajectory.re[0][0], c.snapshots[0]);
    }
}

TEST(CirInterpolation, WorkedSampleValues)
{
    Channel ch;
    setUpReal(ch, SNAPSHOTS_3, 100, {0, 30, 99});
    EXPECT_EQ(run(interpolateCir, ch), "");
    EXPECT_EQ(ch.trajectory.re[0][15], 1.5);
    EXPECT_EQ(ch.trajectory.re[0][30], 2.0);
    EXPECT_EQ(ch.trajectory.re[0][99], 4.0);
    for (int32_t j = 0; j < 100; ++j) {
        EXPECT_EQ(ch.trajectory.im[0][j], 0.0);
    }

    // Snapshot 0 stretched back to sample 0.
    Channel stretched;
    setUpReal(stretched, SNAPSHOTS_3, 100, {10, 50, 99});
    EXPECT_EQ(run(interpolateCir, stretched), "");
    EXPECT_EQ(stretched.trajectory.re[0][0], 1.0);
    EXPECT_EQ(stretched.trajectory.re[0][25], 1.5);
    EXPECT_EQ(stretched.trajectory.re[0][50], 2.0);
}

TEST(CirInterpolation, LastSampleTakesTheFormulaAtTheSegmentEnd)
{
    // 1.0 + ((1.1 - 1.0) / 99) * 99 is not 1.1 in double precision: the
    // last sample keeps the formula's value, not a copy of the snapshot.
    Channel ch;
    setUpReal(ch, {1.0, 1.1}, 100, {});
    run(interpolateCir, ch);
    const double slope = (1.1 - 1.0) / 99.0;
    EXPECT_EQ(ch.trajectory.re[0][99], 1.0 + slope * 99.0);
    expectTrajectory(ch, {0, 99}, false);
}

TEST(CirInterpolation, ErrorInHPointsPrintsAndPlacesAutomatically)
{
    struct ErrorCase {
        Positions hpoints;
        Values snapshots;
        Positions anchors;
    };
    const ErrorCase cases[] = {
        {{0, 50, 40, 99}, {1.0, 2.0, 4.0, -3.0}, {0, 32, 65, 99}}, // 50 before 40
        {{0, 50, 50, 99}, {1.0, 2.0, 4.0, -3.0}, {0, 32, 65, 99}}, // equal entries
        {{-1, 50, 99}, SNAPSHOTS_3, {0, 49, 99}},                  // first below 0
        {{0, 100, 120}, SNAPSHOTS_3, {0, 49, 99}},                 // inner beyond ndata-1
        {{-5, 7}, {1.0, 2.0}, {0, 99}},                            // ncol 2: only the first entry
    };
    for (const ErrorCase &c : cases) {
        Channel ch;
        setUpReal(ch, c.snapshots, 100, c.hpoints);
        EXPECT_EQ(run(interpolateCir, ch), "    Error in h-points   =" + positionList(c.hpoints) +
                                               " -> automatic placement =" + positionList(c.anchors) + "\n");
        expectTrajectory(ch, c.anchors, false);
    }

    // The documented console text, literally.
    Channel ch;
    setUpReal(ch, {1.0, 2.0, 4.0, -3.0}, 100, {0, 50, 40, 99});
    EXPECT_EQ(run(interpolateCir, ch), "    Error in h-points   =   0    50    40    99  \n"
                                       " -> automatic placement =   0    32    65    99  \n"
                                       "\n");
}

TEST(CirInterpolation, HandsOverToExtrapolationWhenBothEndsAreUncovered)
{
    Channel ch;
    setUpReal(ch, SNAPSHOTS_3, 100, {10, 50, 90});
    EXPECT_EQ(run(interpolateCir, ch), " hpoints=  10    50    90  \n"
                                       " Wrong for Interpolation doing Extrapolation.\n");
    expectTrajectory(ch, {0, 10, 50, 90, 99}, true);
    EXPECT_NEAR(ch.trajectory.re[0][0], 0.875, 1e-12);
    EXPECT_NEAR(ch.trajectory.re[0][99], 4.5625, 1e-12);

    // The extrapolation checks again by its own rules and places by itself;
    // it does not hand back (one hand-over line only).
    Channel unordered;
    setUpReal(unordered, SNAPSHOTS_3, 100, {10, 60, 40});
    EXPECT_EQ(run(interpolateCir, unordered), " hpoints=  10    60    40  \n"
                                              " Wrong for Interpolation doing Extrapolation.\n"
                                              "    Error in h-points   =        10    60    40  \n"
                                              " -> automatic placement =   0    17    50    83    99  \n");
    expectTrajectory(unordered, {0, 17, 50, 83, 99}, true);
}

TEST(CirInterpolation, StepOneLetsSnapshotOneTakeSampleZero)
{
    // step = ndata / (ncol-1) = 1 for ndata from ncol-1 to 2(ncol-1)-1:
    // anchor 1 is 0 like anchor 0, the zero-length first segment is
    // overwritten, sample 0 holds snapshot 1 and snapshot 0 is not used.
    struct StepCase {
        int32_t ndata;
        Values snapshots;
        Positions anchors;
    };
    const StepCase cases[] = {
        {2, {7.0, 2.0, 4.0}, {0, 0, 1}},
        {3, {7.0, 2.0, 4.0}, {0, 0, 2}},
        {3, {7.0, 2.0, 4.0, -3.0}, {0, 0, 1, 2}},
        {5, {7.0, 2.0, 4.0, -3.0}, {0, 0, 1, 4}},
    };
    for (const StepCase &c : cases) {
        Channel ch;
        setUpReal(ch, c.snapshots, c.ndata, {});
        EXPECT_EQ(run(interpolateCir, ch), "");
        EXPECT_EQ(ch.trajectory.re[0][0], c.snapshots[1]) << c.ndata;
        expectTrajectory(ch, c.anchors, false);
        Values without0 = c.snapshots;
        without0[0] = -100.0;
        Channel other;
        setUpReal(other, without0, c.ndata, {});
        run(interpolateCir, other);
        EXPECT_EQ(row(other.trajectory.re[0], c.ndata), row(ch.trajectory.re[0], c.ndata));
    }
}

TEST(CirInterpolation, ZeroLengthLastSegmentPinsTheLastSnapshot)
{
    // H-point ncol-2 on ndata-1: anchors 0, 99, 99. The last segment has
    // length 0 and writes the last snapshot to sample 99.
    Channel ch;
    setUpReal(ch, {1.0, 2.0, 4.0}, 100, {0, 99, 500});
    EXPECT_EQ(run(interpolateCir, ch), "");
    EXPECT_EQ(ch.trajectory.re[0][99], 4.0);
    EXPECT_EQ(ch.trajectory.re[0][50], 1.0 + ((2.0 - 1.0) / 99.0) * 50.0);
    expectTrajectory(ch, {0, 99, 99}, false);

    // One sample and two snapshots: anchors 0 and 0, sample 0 takes the
    // last snapshot.
    Channel single;
    setUp(single, {{1.0, 2.0}}, {{-1.0, -3.0}}, 1, {});
    EXPECT_EQ(run(interpolateCir, single), "");
    EXPECT_EQ(single.trajectory.re[0][0], 2.0);
    EXPECT_EQ(single.trajectory.im[0][0], -3.0);
}

// --- Side-extrapolation -----------------------------------------------------

TEST(CirExtrapolation, AutomaticPlacementAsTabled)
{
    const PlacementCase cases[] = {
        {100, SNAPSHOTS_3, {}, {0, 17, 50, 83, 99}},
        {100, {1.0, 2.0, 4.0, -3.0}, {}, {0, 13, 38, 63, 88, 99}},
        {100, SNAPSHOTS_5, {}, {0, 10, 30, 50, 70, 90, 99}},
        {101, SNAPSHOTS_3, {}, {0, 17, 50, 83, 100}},
        {20, {1.0, 2.0, 4.0, -3.0}, {}, {0, 3, 8, 13, 18, 19}},
        {100, SNAPSHOTS_5, {5, 20, 21, 60, 98}, {0, 5, 20, 21, 60, 98, 99}},
    };
    for (const PlacementCase &c : cases) {
        Channel ch;
        setUpReal(ch, c.snapshots, c.ndata, c.hpoints);
        EXPECT_EQ(run(extrapolateCir, ch), "") << c.ndata;
        expectTrajectory(ch, c.anchors, true);
        for (size_t i = 1; i + 1 < c.anchors.size(); ++i) {
            EXPECT_EQ(ch.trajectory.re[0][c.anchors[i]], c.snapshots[i - 1]);
        }
    }
}

TEST(CirExtrapolation, WorkedExampleWithHPoints)
{
    const Positions anchors = {0, 10, 50, 90, 99};
    const StatedEdges e = statedEdges(SNAPSHOTS_3, anchors, 100);
    EXPECT_NEAR(static_cast<double>(e.g1), 3.0 / 80.0, 1e-16);
    EXPECT_EQ(e.g2, e.g1); // three snapshots: both edges use all of them
    EXPECT_NEAR(static_cast<double>(e.g0), 0.0125, 1e-16);
    EXPECT_NEAR(static_cast<double>(e.g3), 0.0625, 1e-16);

    Channel ch;
    setUpReal(ch, SNAPSHOTS_3, 100, {10, 50, 90});
    EXPECT_EQ(run(extrapolateCir, ch), "");
    expectTrajectory(ch, anchors, true);
    const struct {
        int32_t sample;
        double value;
    } worked[] = {{0, 0.875},  {5, 0.9375}, {10, 1.0},    {30, 1.5},   {50, 2.0},
                  {70, 3.0},   {90, 4.0},   {95, 4.3125}, {99, 4.5625}};
    for (const auto &w : worked) {
        EXPECT_NEAR(ch.trajectory.re[0][w.sample], w.value, 1e-12) << w.sample;
    }
    // The snapshots themselves exactly.
    EXPECT_EQ(ch.trajectory.re[0][10], 1.0);
    EXPECT_EQ(ch.trajectory.re[0][50], 2.0);
    EXPECT_EQ(ch.trajectory.re[0][90], 4.0);
}

// Dyadic snapshots at positions whose gaps and half-gaps are powers of two:
// every operation of the edge construction is exact in any order, so the
// stated end values are the trajectory's exactly.
TEST(CirExtrapolation, ExactEdgeValuesWhereNothingRounds)
{
    struct ExactCase {
        Values snapshots;
        int32_t ndata;
        Positions hpoints;
    };
    const ExactCase cases[] = {
        {{1.0, 2.0, 4.0}, 41, {8, 16, 24}},
        {{0.5, -1.25, 3.0, 0.75}, 57, {4, 8, 12, 16}},
        {{2.0, 2.5, -0.5, 1.0, 6.0}, 97, {16, 32, 48, 64, 80}},
        {{-3.0, 0.25, 0.25, 5.0}, 145, {32, 64, 96, 128}},
    };
    for (const ExactCase &c : cases) {
        Positions anchors = {0};
        anchors.insert(anchors.end(), c.hpoints.begin(), c.hpoints.end());
        anchors.push_back(c.ndata - 1);
        Channel ch;
        setUpReal(ch, c.snapshots, c.ndata, c.hpoints);
        EXPECT_EQ(run(extrapolateCir, ch), "");
        const StatedEdges e = statedEdges(c.snapshots, anchors, c.ndata);
        EXPECT_EQ(static_cast<long double>(ch.trajectory.re[0][0]), e.first) << c.ndata;
        // The last sample is the last segment at t = len: exact here too.
        EXPECT_EQ(static_cast<long double>(ch.trajectory.re[0][c.ndata - 1]), e.last) << c.ndata;
        expectTrajectory(ch, anchors, true);
    }
}

TEST(CirExtrapolation, WorkedExampleWithoutHPoints)
{
    Channel ch;
    setUpReal(ch, SNAPSHOTS_3, 100, {});
    EXPECT_EQ(run(extrapolateCir, ch), "");
    expectTrajectory(ch, {0, 17, 50, 83, 99}, true);
    EXPECT_NEAR(ch.trajectory.re[0][0], 125.0 / 176.0, 1e-12); // 0.71022727...
    EXPECT_NEAR(ch.trajectory.re[0][99], 58.0 / 11.0, 1e-12);  // 5.27272727...
    EXPECT_NEAR(ch.trajectory.re[0][0], 0.71022727, 1e-8);
    EXPECT_NEAR(ch.trajectory.re[0][99], 5.27272727, 1e-8);
}

TEST(CirExtrapolation, EdgeSlopesFollowTheFormulasLiterally)
{
    // Five snapshots with uneven gaps: distinct inner and outer slopes at
    // both edges; checked with the literal statements.
    const Values s = {0.3, -1.7, 2.9, 0.1, 5.5};
    const Positions p = {7, 22, 40, 71, 80};
    Channel ch;
    setUpReal(ch, s, 97, p);
    EXPECT_EQ(run(extrapolateCir, ch), "");
    const double g1 = (s[2] - s[0]) / static_cast<double>(p[2] - p[0]);
    const double g2 = (s[4] - s[2]) / static_cast<double>(p[4] - p[2]);
    const double h1 = static_cast<double>((p[1] - p[0]) / 2); // 7
    const double h2 = static_cast<double>((p[4] - p[3]) / 2); // 4
    const double g0 = ((s[1] - h1 * g1) - s[0]) / h1;
    const double g3 = -(((h2 * g2 + s[3]) - s[4]) / h2);
    const double first = s[0] - 7.0 * g0;
    const double last = static_cast<double>(96 - 80) * g3 + s[4];
    EXPECT_EQ(ch.trajectory.re[0][0], first);
    const double startSlope = (s[0] - first) / 7.0;
    EXPECT_EQ(ch.trajectory.re[0][3], first + startSlope * 3.0);
    const double endSlope = (last - s[4]) / 16.0;
    EXPECT_EQ(ch.trajectory.re[0][96], s[4] + endSlope * 16.0);
    EXPECT_EQ(ch.trajectory.re[0][85], s[4] + endSlope * 5.0);
    for (size_t c = 0; c < s.size(); ++c) {
        EXPECT_EQ(ch.trajectory.re[0][p[c]], s[c]);
    }
}

// The order of the operation's roundings is part of its definition: the
// edge values as the formulas are written, parenthesis by parenthesis, on
// snapshots whose values round in every step, over a table of placements.
TEST(CirExtrapolation, EdgeValuesRoundInTheWrittenOrder)
{
    struct Placement {
        int32_t ndata;
        Positions hpoints;
    };
    const Placement placements[] = {
        {97, {7, 22, 40, 71, 80}}, {61, {3, 9, 30, 50, 57}}, {200, {13, 40, 41, 99, 150, 187}},
        {50, {1, 6, 11, 30, 44, 47}}, {120, {20, 21, 77, 110}},
    };
    std::mt19937 rng(271828);
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    long checked = 0;
    for (const Placement &pl : placements) {
        for (int32_t round = 0; round < 20; ++round) {
            const size_t n = pl.hpoints.size();
            Values s(n);
            for (double &v : s) {
                v = value(rng);
            }
            const Positions &p = pl.hpoints;
            Channel ch;
            setUpReal(ch, s, pl.ndata, p);
            EXPECT_EQ(run(extrapolateCir, ch), "");
            const double g1 = (s[2] - s[0]) / static_cast<double>(p[2] - p[0]);
            const double g2 = (s[n - 1] - s[n - 3]) / static_cast<double>(p[n - 1] - p[n - 3]);
            const double h1 = static_cast<double>((p[1] - p[0]) / 2);
            const double h2 = static_cast<double>((p[n - 1] - p[n - 2]) / 2);
            const double g0 = h1 == 0.0 ? g1 : ((s[1] - h1 * g1) - s[0]) / h1;
            const double g3 = h2 == 0.0 ? g2 : -(((h2 * g2 + s[n - 2]) - s[n - 1]) / h2);
            const double first = s[0] - static_cast<double>(p[0]) * g0;
            const double last = static_cast<double>(pl.ndata - 1 - p[n - 1]) * g3 + s[n - 1];
            const double len = static_cast<double>(pl.ndata - 1 - p[n - 1]);
            EXPECT_EQ(ch.trajectory.re[0][0], first) << "placement " << pl.ndata << " round " << round;
            EXPECT_EQ(ch.trajectory.re[0][pl.ndata - 1], s[n - 1] + ((last - s[n - 1]) / len) * len)
                << "placement " << pl.ndata << " round " << round;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 100);
}

TEST(CirExtrapolation, HandsOverToInterpolationWhenBothEndsAreCovered)
{
    Channel ch;
    setUpReal(ch, SNAPSHOTS_3, 100, {0, 50, 99});
    EXPECT_EQ(run(extrapolateCir, ch), " hpoints=   0    50    99  \n"
                                       " Wrong for Extrapolation doing Interpolation.\n");
    expectTrajectory(ch, {0, 50, 99}, false);

    // The interpolation checks again, may place automatically, and does not
    // hand back.
    Channel unordered;
    setUpReal(unordered, {1.0, 2.0, 4.0, -3.0}, 100, {0, 50, 40, 99});
    EXPECT_EQ(run(extrapolateCir, unordered), " hpoints=   0    50    40    99  \n"
                                              " Wrong for Extrapolation doing Interpolation.\n"
                                              "    Error in h-points   =   0    50    40    99  \n"
                                              " -> automatic placement =   0    32    65    99  \n"
                                              "\n");
    expectTrajectory(unordered, {0, 32, 65, 99}, false);
}

TEST(CirExtrapolation, ErrorInHPointsPrintsAndPlacesAutomatically)
{
    // The documented console text, literally (the message ends in six
    // blanks; no empty line after the anchors).
    Channel ch;
    setUpReal(ch, SNAPSHOTS_3, 100, {0, 50, 98});
    EXPECT_EQ(run(extrapolateCir, ch), "    Error in h-points   =         0    50    98  \n"
                                       " -> automatic placement =   0    17    50    83    99  \n");
    expectTrajectory(ch, {0, 17, 50, 83, 99}, true);

    const Positions bad[] = {
        {0, 50, 98},  // first on sample 0
        {1, 50, 99},  // last on sample ndata-1
        {1, 50, 150}, // last beyond the block
        {10, 10, 90}, // equal entries
        {10, 50, 49}, // out of order at the last pair
        {-3, 50, 90}, // negative
    };
    for (const Positions &hp : bad) {
        Channel c;
        setUpReal(c, SNAPSHOTS_3, 100, hp);
        EXPECT_EQ(run(extrapolateCir, c), "    Error in h-points   =      " + positionList(hp) +
                                              " -> automatic placement =" + positionList({0, 17, 50, 83, 99}));
        expectTrajectory(c, {0, 17, 50, 83, 99}, true);
    }
}

TEST(CirExtrapolation, ZeroHalfGapContinuesAlongTheChord)
{
    // Neighbouring snapshots at both edges: H1 = H2 = 0, so g0 = g1 and
    // g3 = g2.
    const Values s = {1.0, 2.0, 4.0, -3.0, 0.5};
    Channel ch;
    setUpReal(ch, s, 100, {10, 11, 50, 89, 90});
    EXPECT_EQ(run(extrapolateCir, ch), "");
    const double g1 = (s[2] - s[0]) / 40.0;
    const double g2 = (s[4] - s[2]) / 40.0;
    const double first = s[0] - 10.0 * g1;
    const double last = 9.0 * g2 + s[4];
    EXPECT_EQ(ch.trajectory.re[0][0], first);
    EXPECT_EQ(ch.trajectory.re[0][99], s[4] + ((last - s[4]) / 9.0) * 9.0);
    expectTrajectory(ch, {0, 10, 11, 50, 89, 90, 99}, true);
    for (int32_t j = 0; j < 100; ++j) {
        EXPECT_TRUE(std::isfinite(ch.trajectory.re[0][j])) << j;
    }

    // The automatic placement with q = 1 has half-gaps of 0 as well.
    Channel small;
    setUpReal(small, SNAPSHOTS_3, 5, {});
    run(extrapolateCir, small);
    expectTrajectory(small, {0, 1, 2, 3, 4}, true);
    EXPECT_EQ(small.trajectory.re[0][0], 1.0 - 1.0 * ((4.0 - 1.0) / 2.0));
}

TEST(CirExtrapolation, ZeroLengthLastSegmentPinsTheEndValue)
{
    // ndata = 2 ncol and 3 ncol put the last snapshot on sample ndata-1;
    // q = 1 with ndata = ncol+1 as well.
    struct ZeroCase {
        int32_t ndata;
        Positions anchors;
    };
    const ZeroCase cases[] = {
        {6, {0, 1, 3, 5, 5}},
        {9, {0, 2, 5, 8, 8}},
        {4, {0, 1, 2, 3, 3}},
    };
    for (const ZeroCase &c : cases) {
        Channel ch;
        setUpReal(ch, SNAPSHOTS_3, c.ndata, {});
        EXPECT_EQ(run(extrapolateCir, ch), "");
        expectTrajectory(ch, c.anchors, true);
        // The end value is 0 * g3 + s2 = s2.
        EXPECT_EQ(ch.trajectory.re[0][c.ndata - 1], 4.0) << c.ndata;
    }
}

TEST(CirExtrapolation, TwoSnapshotsGiveTheStraightLineThroughBoth)
{
    // No h-points: q = 50, anchors 0, 25, 75, 99. Each part on its own line.
    Channel ch;
    setUp(ch, {{1.0, 3.0}, {-2.0, 0.5}}, {{0.25, -0.75}, {4.0, 4.0}}, 100, {});
    EXPECT_EQ(run(extrapolateCir, ch), "");
    expectTrajectory(ch, {0, 25, 75, 99}, true);
    const double chord = (3.0 - 1.0) / 50.0;
    EXPECT_EQ(ch.trajectory.re[0][0], 1.0 - 25.0 * chord);
    EXPECT_EQ(ch.trajectory.re[0][25], 1.0);
    EXPECT_EQ(ch.trajectory.re[0][75], 3.0);
    for (int32_t j = 0; j < 100; ++j) {
        EXPECT_NEAR(ch.trajectory.re[0][j], 1.0 + (j - 25) * chord, 1e-12) << j;
        EXPECT_NEAR(ch.trajectory.im[0][j], 0.25 + (j - 25) * (-1.0 / 50.0), 1e-12) << j;
        EXPECT_EQ(ch.trajectory.im[1][j], 4.0) << j;
    }

    // With h-points, and by hand-over from the interpolation.
    Channel handed;
    setUpReal(handed, {1.0, 3.0}, 100, {10, 90});
    EXPECT_EQ(run(interpolateCir, handed), " hpoints=  10    90  \n"
                                           " Wrong for Interpolation doing Extrapolation.\n");
    expectTrajectory(handed, {0, 10, 90, 99}, true);
    EXPECT_NEAR(handed.trajectory.re[0][0], 1.0 - 10.0 * (2.0 / 80.0), 1e-12);
    EXPECT_NEAR(handed.trajectory.re[0][99], 3.0 + 9.0 * (2.0 / 80.0), 1e-12);
}

// --- Both -------------------------------------------------------------------

TEST(CirChannel, PartsAndTapsAreComputedIndependently)
{
    const std::vector<Values> re = {{0.5, -1.25, 3.0, 0.0}, {2.0, 2.5, -0.5, 1.0}, {-4.0, 0.125, 0.75, 9.0}};
    const std::vector<Values> im = {{1.5, 0.25, -2.0, 4.0}, {0.0, 0.0, 0.0, 0.0}, {3.0, -3.0, 3.0, -3.0}};
    const std::vector<Values> otherIm = {{-7.0, 8.0, 0.1, 2.0}, {5.0, 1.0, -1.0, 0.3}, {0.0, 0.0, 1.0, 1.0}};
    struct Mode {
        bool (*operation)(ComplexMatrix, ComplexMatrix, HPoints);
        Positions hpoints;
        Positions anchors;
        bool extrapolated;
    };
    const Mode modes[] = {
        {interpolateCir, {}, {0, 19, 39, 60}, false},
        {interpolateCir, {0, 5, 33, 60}, {0, 5, 33, 60}, false},
        {extrapolateCir, {}, {0, 8, 23, 38, 53, 60}, true},
        {extrapolateCir, {4, 12, 40, 55}, {0, 4, 12, 40, 55, 60}, true},
    };
    for (const Mode &m : modes) {
        Channel ch;
        setUp(ch, re, im, 61, m.hpoints);
        EXPECT_EQ(run(m.operation, ch), "");
        expectTrajectory(ch, m.anchors, m.extrapolated);
        // Other imaginary parts leave the real parts alone.
        Channel other;
        setUp(other, re, otherIm, 61, m.hpoints);
        run(m.operation, other);
        for (int32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(row(other.trajectory.re[k], 61), row(ch.trajectory.re[k], 61));
        }
        expectTrajectory(other, m.anchors, m.extrapolated);
        // Interior anchors hold their snapshot exactly, every tap, both parts.
        const size_t firstSnapshotAnchor = m.extrapolated ? 1 : 0;
        for (int32_t k = 0; k < 3; ++k) {
            for (size_t c = 1; c + 1 < 4; ++c) {
                const int32_t j = m.anchors[c + firstSnapshotAnchor];
                EXPECT_EQ(ch.trajectory.re[k][j], re[k][c]);
                EXPECT_EQ(ch.trajectory.im[k][j], im[k][c]);
            }
        }
    }
}

TEST(CirChannel, UnplaceableSnapshotsNeverWriteOutsideTheTrajectory)
{
    // More gaps than samples (interpolation) and more snapshots than samples
    // (extrapolation, also after a hand-over): the run refuses such calls,
    // but the operations still write only samples 0 .. ndata-1 (the
    // sanitizer build catches any write outside the rows).
    struct Unplaceable {
        bool (*operation)(ComplexMatrix, ComplexMatrix, HPoints);
        int32_t ndata;
        int32_t ncol;
        Positions hpoints;
    };
    const Unplaceable cases[] = {
        {interpolateCir, 3, 5, {}},
        {interpolateCir, 1, 3, {}},
        {interpolateCir, 0, 2, {}},
        {interpolateCir, 0, 3, {}},
        {extrapolateCir, 3, 5, {}},
        {extrapolateCir, 1, 2, {}},
        {extrapolateCir, 0, 2, {}},
        {extrapolateCir, 2, 3, {}},
        {interpolateCir, 3, 4, {1, 1, 1, 1}}, // handed over, then q = 0
        {extrapolateCir, 1, 3, {0, 0, 0}},    // handed over, then step 0
    };
    for (const Unplaceable &c : cases) {
        Channel ch;
        Values s;
        for (int32_t i = 0; i < c.ncol; ++i) {
            s.push_back(1.0 + i);
        }
        setUpReal(ch, s, c.ndata, c.hpoints);
        fakeClearOutput();
        EXPECT_TRUE(c.operation(ch.input, ch.trajectory, ch.hpoints));
        fakeTakeOutput();
    }

    // Interpolation with step 0: anchors 0, -1, -1, -1, 2. The last segment
    // runs from -1 to 2; its samples 0 .. 2 are at t = 1 .. 3.
    Channel ch;
    setUpReal(ch, {1.0, 2.0, 3.0, 4.0, 8.0}, 3, {});
    run(interpolateCir, ch);
    const double slope = (8.0 - 4.0) / 3.0;
    for (int32_t j = 0; j < 3; ++j) {
        EXPECT_EQ(ch.trajectory.re[0][j], 4.0 + slope * static_cast<double>(j + 1)) << j;
    }
}

TEST(CirChannel, ExtremeHPointsNeverIndexOutsideTheTrajectory)
{
    struct ExtremeCase {
        bool (*operation)(ComplexMatrix, ComplexMatrix, HPoints);
        int32_t ndata;
        Positions hpoints;
        std::string output;
        Positions anchors;
        bool extrapolated;
    };
    const std::string interpError = "    Error in h-points   =";
    const std::string extrapError = "    Error in h-points   =      ";
    const std::string placement = " -> automatic placement =";
    const std::string toExtrap = " Wrong for Interpolation doing Extrapolation.\n";
    const std::string toInterp = " Wrong for Extrapolation doing Interpolation.\n";
    const Positions interp3 = {0, 49, 99};
    const Positions extrap3 = {0, 17, 50, 83, 99};
    const ExtremeCase cases[] = {
        // Interpolation: a first entry below 0 is never handed over.
        {interpolateCir, 100, {I32_MIN, 50, I32_MAX},
         interpError + positionList({I32_MIN, 50, I32_MAX}) + placement + positionList(interp3) + "\n", interp3, false},
        {interpolateCir, 100, {I32_MIN, 50, 99},
         interpError + positionList({I32_MIN, 50, 99}) + placement + positionList(interp3) + "\n", interp3, false},
        {interpolateCir, 100, {0, I32_MAX, 99},
         interpError + positionList({0, I32_MAX, 99}) + placement + positionList(interp3) + "\n", interp3, false},
        {interpolateCir, 100, {0, I32_MIN, 99},
         interpError + positionList({0, I32_MIN, 99}) + placement + positionList(interp3) + "\n", interp3, false},
        {interpolateCir, 100, {0, 50, I32_MAX}, "", {0, 50, 99}, false},
        {interpolateCir, 100, {0, 50, I32_MIN}, "", {0, 50, 99}, false},
        // First above 0, last below ndata-1: handed over, then refused there.
        {interpolateCir, 100, {I32_MAX, 50, I32_MIN},
         " hpoints=" + positionList({I32_MAX, 50, I32_MIN}) + toExtrap + extrapError +
             positionList({I32_MAX, 50, I32_MIN}) + placement + positionList(extrap3),
         extrap3, true},
        {interpolateCir, 100, {1, I32_MAX, -1},
         " hpoints=" + positionList({1, I32_MAX, -1}) + toExtrap + extrapError + positionList({1, I32_MAX, -1}) +
             placement + positionList(extrap3),
         extrap3, true},
        // Extrapolation.
        {extrapolateCir, 100, {I32_MIN, 50, I32_MAX},
         extrapError + positionList({I32_MIN, 50, I32_MAX}) + placement + positionList(extrap3), extrap3, true},
        {extrapolateCir, 100, {I32_MAX, I32_MAX, I32_MAX},
         extrapError + positionList({I32_MAX, I32_MAX, I32_MAX}) + placement + positionList(extrap3), extrap3,
         true},
        {extrapolateCir, 100, {-1, -2, -3},
         extrapError + positionList({-1, -2, -3}) + placement + positionList(extrap3), extrap3, true},
        // Handed over, then refused by the interpolation's own check.
        {extrapolateCir, 100, {0, I32_MIN, 99},
         " hpoints=" + positionList({0, I32_MIN, 99}) + toInterp + interpError + positionList({0, I32_MIN, 99}) +
             placement + positionList(interp3) + "\n",
         interp3, false},
        {extrapolateCir, 100, {0, I32_MAX, 99},
         " hpoints=" + positionList({0, I32_MAX, 99}) + toInterp + interpError + positionList({0, I32_MAX, 99}) +
             placement + positionList(interp3) + "\n",
         interp3, false},
    };
    for (const ExtremeCase &c : cases) {
        Channel ch;
        setUpReal(ch, SNAPSHOTS_3, c.ndata, c.hpoints);
        EXPECT_EQ(run(c.operation, ch), c.output) << positionList(c.hpoints);
        expectTrajectory(ch, c.anchors, c.extrapolated);
    }
}

TEST(CirChannel, HPointListsOfAnotherLengthAreUnusable)
{
    // The run sends either no h-points or one per snapshot. A list of
    // another length cannot be matched to the snapshots; it is reported and
    // the automatic placement is used, without reading past the list.
    Channel interp;
    setUpReal(interp, SNAPSHOTS_3, 100, {0, 99});
    EXPECT_EQ(run(interpolateCir, interp), "    Error in h-points   =" + positionList({0, 99}) +
                                               " -> automatic placement =" + positionList({0, 49, 99}) + "\n");
    expectTrajectory(interp, {0, 49, 99}, false);

    Channel extrap;
    setUpReal(extrap, SNAPSHOTS_3, 100, {10, 50, 60, 70});
    EXPECT_EQ(run(extrapolateCir, extrap), "    Error in h-points   =      " + positionList({10, 50, 60, 70}) +
                                               " -> automatic placement =" + positionList({0, 17, 50, 83, 99}));
    expectTrajectory(extrap, {0, 17, 50, 83, 99}, true);
}

TEST(CirChannel, WorkingStorageFailureIsReportedAndReleased)
{
    struct FailCase {
        bool (*operation)(ComplexMatrix, ComplexMatrix, HPoints);
        Positions hpoints;
        long allocations;
    };
    const FailCase cases[] = {
        {interpolateCir, {}, 1},
        {interpolateCir, {0, 50, 40}, 1},
        {extrapolateCir, {}, 3}, // anchors, values, slopes: one block each
        {interpolateCir, {10, 50, 90}, 3},
        {extrapolateCir, {0, 50, 99}, 1},
    };
    for (const FailCase &c : cases) {
        {
            Channel ch;
            setUpReal(ch, SNAPSHOTS_3, 100, c.hpoints);
            fakeFailAllocation(0);
            run(c.operation, ch);
            EXPECT_EQ(fakeAllocationCount(), c.allocations);
        }
        for (long k = 1; k <= c.allocations; ++k) {
            Channel ch;
            setUpReal(ch, SNAPSHOTS_3, 100, c.hpoints);
            const int64_t held = fakeLiveBytes();
            fakeFailAllocation(k);
            fakeClearOutput();
            EXPECT_FALSE(c.operation(ch.input, ch.trajectory, ch.hpoints)) << k;
            fakeFailAllocation(0);
            EXPECT_EQ(fakeLiveBytes(), held) << "working storage left behind";
            fakeClearOutput();
            // Nothing is written when the storage is missing.
            for (int32_t j = 0; j < 100; ++j) {
                EXPECT_EQ(ch.trajectory.re[0][j], 0.0);
            }
        }
    }
}

// --- The plan of a trajectory --------------------------------------------

struct PlanCase {
    const char *name;
    CirMethod requested;
    int32_t ncol;
    int32_t ndata;
    Values hpoints;
    CirMethod method;
    bool handedOver;
    SnapshotPlacement placement;
    bool fitsBlock;
};

// Every decision of the plan, from the placement rules as they are stated.
TEST(CirPlan, DecidesMethodPlacementAndFitAsTabled)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const CirMethod I = CIR_INTERPOLATION;
    const CirMethod E = CIR_EXTRAPOLATION;
    const PlanCase cases[] = {
        {"no h-points", I, 3, 100, {}, I, false, PLACEMENT_AUTOMATIC, true},
        {"pinned ends", I, 3, 100, {0, 30, 99}, I, false, PLACEMENT_AT_HPOINTS, true},
        {"first inside, last on the end", I, 3, 100, {10, 50, 99}, I, false, PLACEMENT_AT_HPOINTS, true},
        {"last beyond the block", I, 3, 100, {0, 50, 400}, I, false, PLACEMENT_AT_HPOINTS, true},
        {"out of order", I, 4, 100, {0, 50, 40, 99}, I, false, PLACEMENT_AFTER_ERROR, true},
        {"another count", I, 3, 100, {0, 99}, I, false, PLACEMENT_AFTER_ERROR, true},
        {"both ends inside", I, 3, 100, {10, 50, 90}, E, true, PLACEMENT_AT_HPOINTS, true},
        {"handed over, out of order", I, 3, 100, {10, 60, 40}, E, true, PLACEMENT_AFTER_ERROR, true},
        {"truncated toward zero", I, 3, 100, {-0.5, 50.7, 99.2}, I, false, PLACEMENT_AT_HPOINTS, true},
        {"not a number first", I, 3, 100, {nan, 50, 98}, I, false, PLACEMENT_AFTER_ERROR, true},
        {"inside", E, 3, 100, {10, 50, 90}, E, false, PLACEMENT_AT_HPOINTS, true},
        {"on both ends", E, 3, 100, {0, 50, 99}, I, true, PLACEMENT_AT_HPOINTS, true},
        {"handed back, out of order", E, 4, 100, {0, 50, 40, 99}, I, true, PLACEMENT_AFTER_ERROR, true},
        {"first on the end only", E, 3, 100, {0, 50, 98}, E, false, PLACEMENT_AFTER_ERROR, true},
        {"neighbours of the ends", E, 3, 100, {1, 50, 98}, E, false, PLACEMENT_AT_HPOINTS, true},
        {"first before the block", E, 3, 100, {-1, 50, 99}, E, false, PLACEMENT_AFTER_ERROR, true},
        {"last beyond the block", E, 3, 100, {0, 50, 100}, E, false, PLACEMENT_AFTER_ERROR, true},
        // A sample per gap for the interpolation, per snapshot for the
        // extrapolation, judged after the hand-over.
        {"a sample per gap", I, 3, 2, {}, I, false, PLACEMENT_AUTOMATIC, true},
        {"more gaps than samples", I, 4, 2, {}, I, false, PLACEMENT_AUTOMATIC, false},
        {"a sample per snapshot", E, 3, 3, {}, E, false, PLACEMENT_AUTOMATIC, true},
        {"more snapshots than samples", E, 3, 2, {}, E, false, PLACEMENT_AUTOMATIC, false},
        {"handed over into too few samples", I, 3, 2, {1.9, 1, 0.9}, E, true, PLACEMENT_AFTER_ERROR, false},
        {"handed back, two on sample 0", E, 3, 2, {0, 0.5, 1}, I, true, PLACEMENT_AFTER_ERROR, true},
        {"handed back into enough samples", E, 3, 3, {0, 1, 2}, I, true, PLACEMENT_AT_HPOINTS, true},
    };
    for (const PlanCase &c : cases) {
        SCOPED_TRACE(c.name);
        const HPoints hpoints{static_cast<int32_t>(c.hpoints.size()), c.hpoints.data()};
        fakeClearOutput();
        const CirPlan plan = planCirTrajectory(c.requested, c.ncol, c.ndata, hpoints);
        EXPECT_EQ(fakeTakeOutput(), "") << "the plan prints nothing";
        EXPECT_EQ(plan.requested, c.requested);
        EXPECT_EQ(plan.method, c.method);
        EXPECT_EQ(plan.handedOver, c.handedOver);
        EXPECT_EQ(plan.placement, c.placement);
        EXPECT_EQ(plan.fitsBlock, c.fitsBlock);
        EXPECT_EQ(plan.snapshots, c.ncol);
        EXPECT_EQ(plan.samples, c.ndata);
    }
}

// The refusal names the method after the hand-over and what it needs.
TEST(CirPlan, RefusalNamesTheMethodThatWouldFormTheTrajectory)
{
    const Values inner = {1.9, 1, 0.9};
    const struct {
        CirMethod requested;
        int32_t ncol;
        Values hpoints;
        std::string message;
    } cases[] = {
        {CIR_INTERPOLATION, 4, {}, "Interpolation of 4 CIR snapshots needs at least 3 samples, ndata=2  Quitting\n"},
        {CIR_EXTRAPOLATION, 3, {}, "Extrapolation of 3 CIR snapshots needs at least 3 samples, ndata=2  Quitting\n"},
        {CIR_INTERPOLATION, 3, inner, "Extrapolation of 3 CIR snapshots needs at least 3 samples, ndata=2  Quitting\n"},
    };
    for (const auto &c : cases) {
        const CirPlan plan =
            planCirTrajectory(c.requested, c.ncol, 2, HPoints{static_cast<int32_t>(c.hpoints.size()), c.hpoints.data()});
        EXPECT_FALSE(plan.fitsBlock);
        fakeClearOutput();
        printCirRefusal(plan);
        EXPECT_EQ(fakeTakeOutput(), c.message);
    }
}

// Over every short h-point list: at most one hand-over happens (the method
// the plan chose, asked for itself, keeps the call and places the snapshots
// alike), and the fill prints a hand-over and an error exactly where the
// plan has them, the error in the chosen method's wording.
TEST(CirPlan, AtMostOneHandOverAndTheFillFollowsThePlan)
{
    long plans = 0;
    long handOvers = 0;
    for (int32_t ncol = 2; ncol <= 3; ++ncol) {
        for (int32_t ndata = 1; ndata <= 7; ++ndata) {
            std::vector<Values> lists = {{}};
            const int32_t range = ndata + 3; // entries -1 .. ndata + 1
            int32_t total = 1;
            for (int32_t c = 0; c < ncol; ++c) {
                total *= range;
            }
            for (int32_t code = 0; code < total; ++code) {
                Values list;
                for (int32_t c = 0, rest = code; c < ncol; ++c, rest /= range) {
                    list.push_back(static_cast<double>(rest % range - 1));
                }
                lists.push_back(list);
            }
            lists.push_back({0.0});
            for (const Values &list : lists) {
                const HPoints hpoints{static_cast<int32_t>(list.size()), list.data()};
                for (CirMethod requested : {CIR_INTERPOLATION, CIR_EXTRAPOLATION}) {
                    SCOPED_TRACE(testing::Message() << "ncol " << ncol << ", ndata " << ndata << ", method "
                                                    << requested << ", list of " << list.size());
                    const CirPlan plan = planCirTrajectory(requested, ncol, ndata, hpoints);
                    // The hand-over rule, literally: the interpolation hands
                    // over h-points inside the block at both ends, the
                    // extrapolation h-points exactly on both ends.
                    const bool given = !list.empty();
                    const double first = given ? list.front() : 0.0;
                    const double last = given ? list.back() : 0.0;
                    const bool handOver =
                        given && (requested == CIR_INTERPOLATION ? first > 0 && last < ndata - 1
                                                                 : first == 0 && last == ndata - 1);
                    EXPECT_EQ(plan.handedOver, handOver);
                    const CirPlan again = planCirTrajectory(plan.method, ncol, ndata, hpoints);
                    EXPECT_FALSE(again.handedOver);
                    EXPECT_EQ(again.method, plan.method);
                    EXPECT_EQ(again.placement, plan.placement);
                    EXPECT_EQ(again.fitsBlock, plan.fitsBlock);

                    Channel ch;
                    setUp(ch, {Values(static_cast<size_t>(ncol), 1.0)}, {Values(static_cast<size_t>(ncol), 0.0)},
                          ndata, {});
                    fakeClearOutput();
                    ASSERT_TRUE(formCirTrajectory(plan, ch.input, ch.trajectory, hpoints));
                    const std::string text = fakeTakeOutput();
                    EXPECT_EQ(text.find(" Wrong for ") != std::string::npos, plan.handedOver) << text;
                    const Positions positions(list.begin(), list.end());
                    const std::string error = (plan.method == CIR_INTERPOLATION ? "    Error in h-points   ="
                                                                                : "    Error in h-points   =      ") +
                                              positionList(positions) + " -> automatic placement =";
                    EXPECT_EQ(text.find("Error in h-points") != std::string::npos,
                              plan.placement == PLACEMENT_AFTER_ERROR)
                        << text;
                    if (plan.placement == PLACEMENT_AFTER_ERROR) {
                        EXPECT_NE(text.find(error), std::string::npos) << text;
                    }
                    // A constant channel stays constant wherever the
                    // snapshots are placed, as long as they fit.
                    if (plan.fitsBlock) {
                        for (int32_t j = 0; j < ndata; ++j) {
                            EXPECT_EQ(ch.trajectory.re[0][j], 1.0) << "sample " << j << "\n" << text;
                        }
                    }
                    ++plans;
                    handOvers += plan.handedOver ? 1 : 0;
                }
            }
        }
    }
    EXPECT_GT(handOvers, 0);
    RecordProperty("plans", static_cast<int>(plans));
}

} // namespace
