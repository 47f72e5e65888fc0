#include "detectors/max_log_map.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "containers/allocation.h"
#include "base/finite_values.h"
#include "detectors/kernels/acs_kernels.h"
#include "detectors/kernels/kernel_table.h"
#include "detectors/forward_pass.h"
#include "detectors/kernels/map_kernels.h"
#include "detectors/trellis.h"

namespace qarsim {

namespace {

// A tail of n symbols is cut to log2(S/2) transitions when 2^n > S/2 (a
// length with 2^n equal to S/2 stays). With one state (S/2 = 0) nothing is
// left of it.
int32_t reduceTailLength(int32_t n, int32_t bound)
{
    if (bound < 1) {
        return 0;
    }
    const int32_t limit = floorLog2(bound);
    return n > limit ? limit : n;
}

inline double smaller(double a, double b)
{
    return b < a ? b : a;
}


} // namespace

namespace {

// The start conditions over branch metrics of any layout: at(b, p, t) is
// the metric of bit b out of state p at sample t. With a start tail
// (ninit > 0) the trellis leaves state 0 only and spreads from it with
// either bit over the first ninit (reduced) columns; without one nothing
// changes. The end tail acts through the known-symbol mask alone, as in the
// forward pass: no end column is rewritten.
template <typename At>
void applyStartConditions(int32_t ninit, int32_t states, int32_t ndata, const At &at)
{
    if (ninit <= 0) {
        return;
    }
    ninit = reduceTailLength(ninit, states / 2);
    if (states < 1 || ndata < 1) {
        return;
    }
    // A block shorter than the tail: only the columns that exist are
    // rewritten.
    const int32_t startColumns = ninit < ndata ? ninit : ndata;
    for (int32_t i = 0; i < startColumns; ++i) {
        for (int32_t p = 0; p < states; ++p) {
            at(0, p, i) = METRIC_INFINITY;
            at(1, p, i) = METRIC_INFINITY;
        }
    }
    at(0, 0, 0) = 0.0;
    at(1, 0, 0) = 0.0;
    for (int32_t i = 1; i < startColumns; ++i) {
        const int32_t reachable = 1 << i;
        for (int32_t p = 0; p < reachable; ++p) {
            at(0, p, i) = 0.0;
            at(1, p, i) = 0.0;
        }
    }
}

struct RowMetrics {
    double *const *rows[2];
    double &operator()(int32_t b, int32_t p, int32_t t) const { return rows[b][p][t]; }
};

// The branch metrics of samples first .. last-1 only, sample-major from
// first; entries of other samples go to a spare place and are lost.
struct BlockMetrics {
    double *branch;
    size_t states;
    int32_t first;
    int32_t last;
    double *spare;
    double &operator()(int32_t b, int32_t p, int32_t t) const
    {
        if (t < first || t >= last) {
            return *spare;
        }
        return branch[static_cast<size_t>(t - first) * 2 * states + static_cast<size_t>(b) * states +
                      static_cast<size_t>(p)];
    }
};

} // namespace

void applyMapBoundaryConditions(int32_t ninit, RealMatrix bm0, RealMatrix bm1)
{
    applyStartConditions(ninit, bm0.rows, bm0.cols, RowMetrics{{bm0.data, bm1.data}});
}

void runMapRecursions(ConstRealMatrix bm0, ConstRealMatrix bm1, RealMatrix forward, RealMatrix backward)
{
    const int32_t half = bm0.rows / 2;
    const int32_t ndata = bm0.cols;
    const double *const *b0 = bm0.data;
    const double *const *b1 = bm1.data;
    double *const *f = forward.data;
    double *const *g = backward.data;

    // Min-sum recursions, neither renormalised nor saturated. Transition t
    // takes time point t to t+1 and uses column t of the branch metrics.
    for (int32_t t = 0; t + 1 < ndata; ++t) {
        for (int32_t j = 0; j < half; ++j) {
            const int32_t k = j + half;
            f[2 * j][t + 1] = smaller(f[j][t] + b0[j][t], f[k][t] + b0[k][t]);
            f[2 * j + 1][t + 1] = smaller(f[j][t] + b1[j][t], f[k][t] + b1[k][t]);
        }
    }
    for (int32_t t = ndata - 2; t >= 0; --t) {
        for (int32_t j = 0; j < half; ++j) {
            const int32_t k = j + half;
            g[j][t] = smaller(b0[j][t] + g[2 * j][t + 1], b1[j][t] + g[2 * j + 1][t + 1]);
            g[k][t] = smaller(b0[k][t] + g[2 * j][t + 1], b1[k][t] + g[2 * j + 1][t + 1]);
        }
    }
}

void computeMapSoftValues(ConstRealMatrix bm0, ConstRealMatrix bm1, ConstRealMatrix forward,
                          ConstRealMatrix backward, RealVector soft)
{
    const int32_t states = bm0.rows;
    const int32_t ndata = bm0.cols;
    const double *const *b0 = bm0.data;
    const double *const *b1 = bm1.data;
    const double *const *f = forward.data;
    const double *const *g = backward.data;
    // Soft values: the best path through a bit-0 transition at t against
    // the best through a bit-1 transition, each bounded by METRIC_INFINITY.
    for (int32_t t = 0; t + 1 < ndata; ++t) {
        double m0 = METRIC_INFINITY;
        double m1 = METRIC_INFINITY;
        for (int32_t p = 0; p < states; ++p) {
            const int32_t next0 = (2 * p) % states;
            const int32_t next1 = (2 * p + 1) % states;
            m0 = smaller(m0, (f[p][t] + b0[p][t]) + g[next0][t + 1]);
            m1 = smaller(m1, (f[p][t] + b1[p][t]) + g[next1][t + 1]);
        }
        soft.data[t] = m0 > m1 ? m0 - m1 : m1 - m0;
    }
}

namespace {

// The recursions and soft values over sample-major metrics, by the same
// operations as runMapRecursions and computeMapSoftValues: branch metrics
// [b * S + p] of a sample, forward and backward metrics [p] of a time point.
// One step of the forward recursion: the forward metrics next of time point
// t + 1 from those of t (f) and the branch metrics of sample t (b0, b1).
void forwardStep(const double *b0, const double *b1, const double *f, int32_t states, double *next)
{
    const int32_t half = states / 2;
    for (int32_t j = 0; j < half; ++j) {
        const int32_t k = j + half;
        next[2 * j] = smaller(f[j] + b0[j], f[k] + b0[k]);
        next[2 * j + 1] = smaller(f[j] + b1[j], f[k] + b1[k]);
    }
}

// One step of the backward recursion: the backward metrics g of time point
// t from those of t + 1 (later) and the branch metrics of sample t.
void backwardStep(const double *b0, const double *b1, const double *later, int32_t states, double *g)
{
    const int32_t half = states / 2;
    for (int32_t j = 0; j < half; ++j) {
        const int32_t k = j + half;
        g[j] = smaller(b0[j] + later[2 * j], b1[j] + later[2 * j + 1]);
        g[k] = smaller(b0[k] + later[2 * j], b1[k] + later[2 * j + 1]);
    }
}

// The soft value of sample t from its forward metrics f, branch metrics b0
// and b1 and the backward metrics g of sample t + 1. The smallest sum over
// the states is taken in four interleaved runs and then over the runs: the
// same value as state after state, since a sum that is not a number never
// wins, every other sum is +0.0 or above (no -0.0 among them: branch
// metrics are squares or 0.0), and equal sums have equal bits.
double softValue(const double *b0, const double *b1, const double *f, const double *g, int32_t states)
{
    const int32_t half = states / 2;
    double m0[4] = {METRIC_INFINITY, METRIC_INFINITY, METRIC_INFINITY, METRIC_INFINITY};
    double m1[4] = {METRIC_INFINITY, METRIC_INFINITY, METRIC_INFINITY, METRIC_INFINITY};
    // (2p) mod S and (2p + 1) mod S, for p below half and from half on.
    for (int32_t p = 0; p < half; ++p) {
        m0[p & 3] = smaller(m0[p & 3], (f[p] + b0[p]) + g[2 * p]);
        m1[p & 3] = smaller(m1[p & 3], (f[p] + b1[p]) + g[2 * p + 1]);
    }
    for (int32_t p = half; p < states; ++p) {
        m0[p & 3] = smaller(m0[p & 3], (f[p] + b0[p]) + g[2 * p - states]);
        m1[p & 3] = smaller(m1[p & 3], (f[p] + b1[p]) + g[2 * p + 1 - states]);
    }
    const double best0 = smaller(smaller(m0[0], m0[1]), smaller(m0[2], m0[3]));
    const double best1 = smaller(smaller(m1[0], m1[1]), smaller(m1[2], m1[3]));
    return best0 > best1 ? best0 - best1 : best1 - best0;
}


// The backward recursion over a block with its soft values, as
// mapBackwardBlockAvx512 states it: backward holds the backward metrics of
// time point count on entry and of time point 0 on return, spare is a
// second row of S doubles (both caller's).
void backwardBlock(const double *branch, const double *forward, int32_t count, int32_t states, double *backward,
                   double *spare, double *soft)
{
    const size_t s = static_cast<size_t>(states);
    double *later = backward;
    double *now = spare;
    for (int32_t t = count - 1; t >= 0; --t) {
        const double *b0 = branch + static_cast<size_t>(t) * 2 * s;
        const double *b1 = b0 + s;
        soft[t] = softValue(b0, b1, forward + static_cast<size_t>(t) * s, later, states);
        backwardStep(b0, b1, later, states, now);
        double *swap = later;
        later = now;
        now = swap;
    }
    if (later != backward) {
        for (size_t p = 0; p < s; ++p) {
            backward[p] = later[p];
        }
    }
}

// Samples whose reference outputs the plain blocks form at a time: those
// of a reference block (referenceBlockSamples) for a source that varies per
// sample; a time-invariant source has one sample's for the whole call.
int32_t plainReferenceSamples(int32_t states, bool timeInvariant)
{
    return timeInvariant ? 1 : referenceBlockSamples(states);
}

// Whether the backward sweep may run a block's backward recursion beside
// the forward recursion of the plain block before it, with two sets of
// block buffers: over one reference block for every sample
// (mapPlainBackwardWithPlainForward where the block is plain, at 16, 32
// and 64 states, mapBackwardWithPlainForwardAvx512 otherwise, at 16),
// or from the taps of a channel given per sample where both blocks are
// plain (mapPlainBackwardWithPlainTapForwardAvx512). The second set is held
// at those sizes for every source, so that the working bytes of a call do
// not depend on the kind of its source beyond its reference outputs.
bool besideBlocks(int32_t states, bool timeInvariant, bool fromTaps)
{
    return serves(MAP_BESIDE_STATES, states) && (timeInvariant || fromTaps);
}

// The block of the detector without the dump: the pass's checkpoints, one
// block's replay, the branch metrics of a block (up to 32 samples), the
// forward metrics of its time points, two rows of backward metrics, the
// reference outputs of plain blocks, a spare place, two marks per block and
// the forward checkpoints.
// The doubles of one set of block buffers (branch and forward metrics of up
// to samples samples), of the place of the reference outputs and of a
// second set beside it, at the sizes besideBlocks may serve. Over a
// time-invariant channel the second set lies beside the one reference
// block; over a channel that varies per sample it takes the place of the
// reference block, made large enough for either: a call that runs blocks
// beside each other there forms every plain block from the taps
// (mapPlainTapForwardBlock serves the sizes its beside run serves) and
// never uses that block.
struct BlockPlaces {
    size_t blockDoubles;
    size_t references;
    size_t second;
};

BlockPlaces blockPlaces(int32_t states, size_t samples, bool timeInvariant)
{
    const size_t s = static_cast<size_t>(states);
    BlockPlaces places{};
    places.blockDoubles = samples * 2 * s + (samples + 1) * s;
    places.references =
        static_cast<size_t>(plainReferenceSamples(states, timeInvariant)) * referenceDoublesPerSample(states);
    if (serves(MAP_BESIDE_STATES, states)) {
        if (timeInvariant) {
            places.second = places.blockDoubles;
        } else if (places.references < places.blockDoubles) {
            places.references = places.blockDoubles;
        }
    }
    return places;
}

size_t inBlocksBytes(int32_t states, int32_t ndata, bool timeInvariant)
{
    const size_t s = static_cast<size_t>(states);
    const size_t nb = (static_cast<size_t>(ndata) + 31) / 32;
    const size_t samples = ndata < 32 ? static_cast<size_t>(ndata) : 32;
    const BlockPlaces places = blockPlaces(states, samples, timeInvariant);
    const size_t doubles = places.blockDoubles + places.references + places.second + nb * s + 2 * s + 8;
    return passCheckpointBytes(states, ndata) + replayWorkingBytes(states, timeInvariant) + doubles * sizeof(double) +
           2 * ((nb + 7) / 8 * 8);
}

// Without the dump: nothing of size S x ndata is kept. The forward pass keeps
// a checkpoint per block of 32 samples and records the branch metrics of
// one block at a time; after each block a forward sweep applies the start
// conditions to them (a start tail's columns) and carries the forward
// metrics on, keeping those of each block's first sample; the backward
// sweep goes back block by block, forms the branch metrics and the forward
// metrics of the block once more and runs the backward recursion and the
// soft values over it. All in cache; the values are those of the stored form, operation for operation.
//
// A block is plain when the branch metrics the recursions use there are the
// distances of the reference outputs alone: the pass excluded no transition
// in it (mapExcludesNothing over what it recorded: no unreached
// predecessor, no bit that is not allowed; a distance among those it checks
// that is huge or not a number counts as an exclusion, and a received sample
// or a channel tap that is not a number or infinite makes every distance
// so, which keeps such inputs on the exact route; or, where the pass takes
// whole blocks, it took the block whole) and no start condition rewrites
// its columns. (A known end symbol is an exclusion of the pass: the blocks
// that hold the end tail are not plain.) The backward sweep forms a plain
// block's branch metrics from the reference outputs beside the forward
// recursion, without a replay of the pass; with 16 states that runs beside the backward recursion of the
// block after it (at 32 and 64 states where the block is plain too). With
// 16, 32 and 64 states, where the reference outputs
// and the block's received samples are finite (its distances then numbers
// from +0.0 up), the backward recursion there takes each soft value from the
// forward and backward metrics of the later time point alone
// (mapPlainBackwardBlock, mapPlainBackwardWithPlainForward). While every block so far is
// plain, the pass reached every state at the block's start and the call has
// no start tail, the forward metrics are the pass's path metrics
// (from equal metrics and equal distances, c1 - c2 > 0 selects c2 exactly
// when c2 < c1 does, NaN, infinities and equal values included): the forward
// sweep then takes them from the pass's checkpoints instead of running the
// recursion. When the pass leaves a state unreached at the end of such a
// block, the sweep runs that block's recursion after all, from its
// distances. With a start tail the forward metrics are not the pass's: over
// a time-invariant channel, where the kernel has such a run, the pass runs
// the forward recursion of each block it takes whole beside its own
// decisions, over the same distances (mapHardForwardBlocksAvx512), so that
// the sweep needs not run it again there.
//
// Over a channel given per sample (a trajectory or its pieces) the pass
// takes whole blocks from the taps where the kernel can (hardTapBlocks),
// and the plain blocks form their reference outputs from the taps inside
// the forward recursion (mapPlainTapForwardBlockAvx512), which tells whether
// their distances are numbers for the plain backward recursion, beside the
// one of the block after it where both are plain
// (mapPlainBackwardWithPlainTapForwardAvx512).
// What the detector without the dump works with: the call, its kernel
// table, and the parts of its one working block.
struct InBlocks {
    const ReferenceSource *source;
    ConstComplexVector received;
    const KnownSymbols *mask;
    int32_t ninit;
    RealVector soft;
    KernelVariant kernel;
    const KernelTable *kernels;
    int32_t states;
    size_t s;
    int32_t ndata;
    int32_t nb;
    bool timeInvariant;
    unsigned char *checkpoints;
    unsigned char *replay;
    // The branch metrics of a block and the forward metrics of its time
    // points, for blocks of up to 32 samples; two rows of backward metrics.
    double *branch;
    double *forward;
    double *backward;
    double *references;
    int32_t referenceSamples;
    // The second set of block buffers, where there is one (beside).
    bool beside;
    double *otherBranch;
    double *otherForward;
    double *spare;
    // Whether each block is plain, and whether the pass took it whole.
    unsigned char *plain;
    unsigned char *passPlain;
    // The kept forward metrics of blocks that are not plain, last: a call
    // whose blocks are all plain never touches them (nor the pages that
    // hold only them).
    double *forwardKept;
    // Only a start tail rewrites columns: 0 .. startColumns - 1 of its
    // reduced length (an end tail acts through the mask, as in the pass).
    bool boundaries;
    int32_t startColumns;
    // Whether the reference outputs of every sample are finite (over a
    // time-invariant channel); only the plain backward runs ask.
    bool referencesFinite;
    // Over a time-invariant channel, where the kernel has a run of whole
    // blocks, and over a channel given per sample, where it has such a run
    // from the taps, the pass records no branch metrics and tells which blocks it
    // took whole (every state reached with a metric from +0.0 to below
    // METRIC_INFINITY after every sample, both bits allowed): those without
    // a boundary column are the plain blocks; the forward sweep runs their
    // recursion over their distances and replays any other block. (A
    // received sample or a channel tap that is not a number or infinite
    // makes every metric so: such a block is not taken whole.)
    bool passDecides;
    // Whether the pass runs the forward recursion of each block it takes
    // whole beside that block (a start tail over a time-invariant channel,
    // where the kernel has such a run): the forward metrics of time point
    // 32 of such a block are then in forward[32 S ..] when the forward
    // sweep sees it, from those of its start in forward[0 ..].
    bool passForward;
    // Whether the branch metrics in branch (those of the block the backward
    // sweep formed last) are known to be numbers (plainForward).
    bool branchNumbers;
    // The forward sweep's state: whether every block so far is plain, and
    // whether forward[0 .. S-1] holds the forward metrics of the latest
    // block's start.
    bool plainSoFar;
    bool held;
};

InBlocks inBlocks(const ReferenceSource &source, ConstComplexVector received, const KnownSymbols &mask, int32_t ninit,
                  RealVector soft, KernelVariant kernel, unsigned char *block)
{
    InBlocks m{};
    m.source = &source;
    m.received = received;
    m.mask = &mask;
    m.ninit = ninit;
    m.soft = soft;
    m.kernel = kernel;
    m.kernels = &kernelTable(kernel);
    m.states = source.states;
    m.s = static_cast<size_t>(source.states);
    m.ndata = received.count;
    m.nb = (received.count + 31) / 32;
    m.timeInvariant = referencesTimeInvariant(source);
    const size_t s = m.s;
    m.checkpoints = block;
    m.replay = block + passCheckpointBytes(m.states, m.ndata);
    const size_t samples = m.ndata < 32 ? static_cast<size_t>(m.ndata) : 32;
    m.branch = reinterpret_cast<double *>(m.replay + replayWorkingBytes(m.states, m.timeInvariant));
    m.forward = m.branch + samples * 2 * s;
    m.backward = m.forward + (samples + 1) * s;
    m.references = m.backward + 2 * s;
    m.referenceSamples = plainReferenceSamples(m.states, m.timeInvariant);
    const BlockPlaces places = blockPlaces(m.states, samples, m.timeInvariant);
    double *afterReferences = m.references + places.references;
    // Beside each other over a channel given per sample only where the
    // kernel forms every plain block from the taps (see blockPlaces).
    m.beside = besideBlocks(m.states, m.timeInvariant, referencesFromTaps(source)) &&
               (m.timeInvariant || (m.kernels->mapPlainTapForwardBlock != nullptr &&
                                    m.kernels->mapPlainBackwardWithPlainTapForward != nullptr));
    m.otherBranch = places.second > 0 ? afterReferences : (m.beside ? m.references : nullptr);
    m.otherForward = m.otherBranch != nullptr ? m.otherBranch + samples * 2 * s : nullptr;
    m.spare = afterReferences + places.second;
    m.plain = reinterpret_cast<unsigned char *>(m.spare + 8);
    m.passPlain = m.plain + (static_cast<size_t>(m.nb) + 7) / 8 * 8;
    m.forwardKept = reinterpret_cast<double *>(m.passPlain + (static_cast<size_t>(m.nb) + 7) / 8 * 8);
    m.boundaries = ninit > 0;
    const int32_t reducedInit = reduceTailLength(ninit, m.states / 2);
    m.startColumns = reducedInit > 1 ? reducedInit : 1;
    if (m.timeInvariant) {
        fillReferenceBlock(source, 0, 1, m.references);
        m.referencesFinite = valuesFinite(m.references, referenceDoublesPerSample(m.states), kernel);
    }
    m.passDecides = (m.timeInvariant && serves(m.kernels->hardBlockStates, m.states)) ||
                    (referencesFromTaps(source) && (serves(m.kernels->hardTapBlockStates, m.states) ||
                                                    serves(m.kernels->hardSmallTapBlockStates, m.states)));
    m.passForward = m.boundaries && m.passDecides && m.timeInvariant && m.ndata >= 32 &&
                    m.kernels->hardForwardBlocks != nullptr && serves(m.kernels->hardForwardBlockStates, m.states);
    m.plainSoFar = true;
    m.held = true;
    return m;
}

// Whether the columns from first on hold none that a boundary condition
// rewrites.
bool boundaryFree(const InBlocks &m, int32_t first)
{
    return !m.boundaries || first >= m.startColumns;
}

// Samples the recursions take from block b: all of it but sample ndata-1.
int32_t stepsOf(const InBlocks &m, int32_t b)
{
    const int32_t first = 32 * b;
    const int32_t last = m.ndata - first < 32 ? m.ndata : first + 32;
    return (last < m.ndata - 1 ? last : m.ndata - 1) - first;
}

// The forward metrics of block b's start: for a plain block in the place
// of the pass's checkpoint of that block (only replays read the
// checkpoints, and a plain block is never replayed; while the forward
// metrics are the pass's own, the checkpoint holds them already), for any
// other block in forwardKept.
double *startOf(const InBlocks &m, int32_t b)
{
    if (m.plain[b] != 0) {
        return checkpointMetrics(m.checkpoints, m.states, m.ndata, b);
    }
    return m.forwardKept + static_cast<size_t>(b) * m.s;
}

// The forward metrics of the time points of plain block b from those of its
// start (forward[0 .. S-1]) into forward, and its branch metrics into to
// unless it is null. Returns whether those branch metrics are known to be
// numbers (from a kernel that formed them from the taps and said so).
bool plainForward(const InBlocks &m, int32_t b, double *to)
{
    const size_t s = m.s;
    const int32_t first = 32 * b;
    const int32_t steps = stepsOf(m, b);
    if (steps > 0 && m.kernels->mapPlainTapForwardBlock != nullptr && referencesFromTaps(*m.source)) {
        // The reference outputs formed from the block's taps inside the
        // run, where the kernel does so for this trellis.
        double tapRe[MAX_TAPS * 32];
        double tapIm[MAX_TAPS * 32];
        referenceTaps(*m.source, first, steps, tapRe, tapIm, m.kernel);
        bool numbers = false;
        if (m.kernels->mapPlainTapForwardBlock(tapRe, tapIm, static_cast<size_t>(steps), m.source->taps,
                                               m.source->alphabet.value, m.received.re + first,
                                               m.received.im + first, steps, m.states, m.forward, to, &numbers)) {
            return to != nullptr && numbers;
        }
    }
    const int32_t chunk = m.timeInvariant ? steps : m.referenceSamples;
    const size_t stride = m.timeInvariant ? 0 : referenceDoublesPerSample(m.states);
    for (int32_t at = 0; at < steps; at += chunk) {
        const int32_t count = steps - at < chunk ? steps - at : chunk;
        if (!m.timeInvariant) {
            formReferenceBlock(*m.source, m.kernel, first + at, count, m.references);
        }
        const double *re = m.received.re + first + at;
        const double *im = m.received.im + first + at;
        double *from = m.forward + static_cast<size_t>(at) * s;
        double *into = to != nullptr ? to + static_cast<size_t>(at) * 2 * s : nullptr;
        mapPlainForward(m.references, stride, re, im, count, m.states, from, into, m.kernel);
    }
    return false;
}

// The branch metrics of block b, boundary conditions applied, and the
// forward metrics of its time points from the kept ones of its start. (In
// the forward sweep, keep, the pass itself has just recorded them, unless
// it records none; that sweep needs only the block's last time point.)
void formBlock(const InBlocks &m, int32_t b, bool keep)
{
    const size_t s = m.s;
    const int32_t first = 32 * b;
    const int32_t last = m.ndata - first < 32 ? m.ndata : first + 32;
    if (!keep || m.passDecides) {
        replayBlock(*m.source, m.received, *m.mask, m.kernel, m.checkpoints, b, m.replay, nullptr, m.branch);
    }
    // (Only a block that holds a column they rewrite.)
    if (!boundaryFree(m, first)) {
        applyStartConditions(m.ninit, m.states, m.ndata, BlockMetrics{m.branch, s, first, last, m.spare});
    }
    if (!keep) {
        const double *kept = startOf(m, b);
        std::memcpy(m.forward, kept, s * sizeof(double));
    }
    const int32_t steps = stepsOf(m, b);
    if (steps > 0 && m.kernels->mapForwardBlock != nullptr &&
        m.kernels->mapForwardBlock(m.branch, steps, m.states, !keep, m.forward)) {
        return;
    }
    for (int32_t t = first; t < first + steps; ++t) {
        const double *b0 = m.branch + static_cast<size_t>(t - first) * 2 * s;
        forwardStep(b0, b0 + s, m.forward + static_cast<size_t>(t - first) * s, m.states,
                    m.forward + static_cast<size_t>(t - first + 1) * s);
    }
}

// The forward metrics of time point steps moved to time point 0.
void moveLastTimePoint(const InBlocks &m, int32_t steps)
{
    for (size_t p = 0; p < m.s; ++p) {
        m.forward[p] = m.forward[static_cast<size_t>(steps) * m.s + p];
    }
}

// The forward sweep over block b, once the forward pass is through it: the
// forward metrics of its start (time point 0 of block 0: 0.0, as
// allocated) kept, and whether it is plain.
void forwardSweep(InBlocks &m, int32_t b)
{
    const size_t s = m.s;
    const int32_t steps = stepsOf(m, b);
    const bool fromPass = !m.boundaries && m.plainSoFar && checkpointAllReached(m.checkpoints, m.states, m.ndata, b);
    if (!fromPass && !m.held) {
        // The block before is plain and was not run, and the pass left some
        // state unreached at this block's start: that block's recursion
        // from its kept start, over its distances.
        const double *kept = startOf(m, b - 1);
        std::memcpy(m.forward, kept, s * sizeof(double));
        plainForward(m, b - 1, nullptr);
        moveLastTimePoint(m, stepsOf(m, b - 1));
    }
    const bool plainBlock = steps <= 0 || (boundaryFree(m, 32 * b) &&
                                           (m.passDecides ? m.passPlain[b] != 0
                                                          : mapExcludesNothing(m.branch, steps, m.states, m.kernel)));
    m.plain[b] = plainBlock ? 1 : 0;
    m.plainSoFar = m.plainSoFar && plainBlock;
    if (fromPass) {
        const double *metrics = checkpointMetrics(m.checkpoints, m.states, m.ndata, b);
        std::memcpy(m.forward, metrics, s * sizeof(double));
    }
    double *kept = startOf(m, b);
    if (!(fromPass && plainBlock)) {
        std::memcpy(kept, m.forward, s * sizeof(double));
    }
    if (!m.boundaries && m.plainSoFar) {
        m.held = false;
        return;
    }
    if (m.passDecides && plainBlock) {
        // (A whole block with the recursion beside it in the pass holds its
        // last time point's forward metrics already.)
        if (!(m.passForward && m.passPlain[b] != 0 && steps == 32)) {
            plainForward(m, b, nullptr);
        }
    } else {
        formBlock(m, b, true);
    }
    moveLastTimePoint(m, steps > 0 ? steps : 0);
    m.held = true;
}

// The backward recursion and soft values of block b (steps > 0 samples)
// with the vectors the kernel table offers; block b - 1's forward
// recursion beside it where that block is plain over a time-invariant
// channel, or both blocks are plain over a channel given per sample (into
// the other buffers, which then serve that block). Returns whether block
// b - 1 is formed already.
bool backwardStep(InBlocks &m, int32_t b, int32_t steps)
{
    const KernelTable &kernels = *m.kernels;
    const int32_t first = 32 * b;
    double *soft = m.soft.data + first;
    if (m.beside && !m.timeInvariant && kernels.mapPlainBackwardWithPlainTapForward != nullptr && b > 0 &&
        m.plain[b - 1] != 0 && m.plain[b] != 0 && m.branchNumbers && stepsOf(m, b - 1) > 0) {
        const int32_t before = 32 * (b - 1);
        const int32_t nextCount = stepsOf(m, b - 1);
        const double *kept = startOf(m, b - 1);
        std::memcpy(m.otherForward, kept, m.s * sizeof(double));
        double tapRe[MAX_TAPS * 32];
        double tapIm[MAX_TAPS * 32];
        referenceTaps(*m.source, before, nextCount, tapRe, tapIm, m.kernel);
        bool numbers = false;
        if (kernels.mapPlainBackwardWithPlainTapForward(
                m.branch, m.forward, steps, m.states, m.backward, soft, tapRe, tapIm, static_cast<size_t>(nextCount),
                m.source->taps, m.source->alphabet.value, m.received.re + before, m.received.im + before, nextCount,
                m.otherForward, m.otherBranch, &numbers)) {
            std::swap(m.branch, m.otherBranch);
            std::swap(m.forward, m.otherForward);
            m.branchNumbers = numbers;
            return true;
        }
    }
    if (m.beside && m.timeInvariant &&
        (kernels.mapBackwardWithPlainForward != nullptr || kernels.mapPlainBackwardWithPlainForward != nullptr) &&
        b > 0 && m.plain[b - 1] != 0 && stepsOf(m, b - 1) > 0) {
        const double *kept = startOf(m, b - 1);
        std::memcpy(m.otherForward, kept, m.s * sizeof(double));
        const int32_t before = 32 * (b - 1);
        const double *re = m.received.re + before;
        const double *im = m.received.im + before;
        // This block's soft values from the later time points alone where
        // its distances are numbers from +0.0 up (see below).
        if ((m.plain[b] != 0 && m.referencesFinite && kernels.mapPlainBackwardWithPlainForward != nullptr &&
             kernels.mapPlainBackwardWithPlainForward(m.branch, m.forward, steps, m.states, m.backward, soft,
                                                      m.references, re, im, stepsOf(m, b - 1), m.otherForward,
                                                      m.otherBranch)) ||
            (kernels.mapBackwardWithPlainForward != nullptr &&
             kernels.mapBackwardWithPlainForward(m.branch, m.forward, steps, m.states, m.backward, soft,
                                                 m.references, re, im, stepsOf(m, b - 1), m.otherForward,
                                                 m.otherBranch))) {
            std::swap(m.branch, m.otherBranch);
            std::swap(m.forward, m.otherForward);
            m.branchNumbers = false;
            return true;
        }
    }
    // A plain block's distances from finite reference outputs are numbers
    // from +0.0 up, none NaN: its received samples are finite too, since a
    // received sample that is infinite or not a number makes every distance
    // of its sample infinite or not a number, which no plain block has (the
    // pass then reaches no state with a metric below METRIC_INFINITY, nor
    // records such a distance). Over a channel given per sample the kernel
    // that formed the distances from the taps tells whether they are.
    if (m.plain[b] != 0 && (m.referencesFinite || m.branchNumbers) && kernels.mapPlainBackwardBlock != nullptr &&
        kernels.mapPlainBackwardBlock(m.branch, m.forward, steps, m.states, m.backward, soft)) {
        return false;
    }
    if (kernels.mapBackwardBlock != nullptr &&
        kernels.mapBackwardBlock(m.branch, m.forward, steps, m.states, m.backward, soft)) {
        return false;
    }
    backwardBlock(m.branch, m.forward, steps, m.states, m.backward, m.backward + m.s, soft);
    return false;
}

// The backward sweep, block by block from the last; the backward metrics
// of the last time point are 0.0.
void backwardSweep(InBlocks &m)
{
    const size_t s = m.s;
    for (size_t p = 0; p < s; ++p) {
        m.backward[p] = 0.0;
    }
    // Whether the branch and forward metrics of the block are formed
    // already, beside the backward recursion of the block after it.
    bool formed = false;
    for (int32_t b = m.nb - 1; b >= 0; --b) {
        const int32_t steps = stepsOf(m, b);
        if (steps <= 0) {
            continue;
        }
        // The start of the block before was written long ago and lies far
        // from everything in cache: asked for while this block runs.
#if defined(__GNUC__)
        if (b > 0) {
            const auto *before = reinterpret_cast<const char *>(startOf(m, b - 1));
            for (size_t at = 0; at < s * sizeof(double); at += 64) {
                __builtin_prefetch(before + at);
            }
        }
#endif
        if (!formed) {
            if (m.plain[b] != 0) {
                const double *kept = startOf(m, b);
                std::memcpy(m.forward, kept, s * sizeof(double));
                m.branchNumbers = plainForward(m, b, m.branch);
            } else {
                formBlock(m, b, false);
                m.branchNumbers = false;
            }
        }
        formed = backwardStep(m, b, steps);
    }
}

bool maxLogMapInBlocks(const ReferenceSource &source, ConstComplexVector received, IntVector bits,
                       const KnownSymbols &mask, int32_t ninit, RealVector soft, KernelVariant kernel)
{
    const bool timeInvariant = referencesTimeInvariant(source);
    // One zeroed block: from the heap, or a mapping of its own when large.
    OwnedBlock storage;
    if (!allocateBlock(inBlocksBytes(source.states, received.count, timeInvariant), 1, storage.block)) {
        return false;
    }
    auto *block = static_cast<unsigned char *>(storage.block.data);
    InBlocks m = inBlocks(source, received, mask, ninit, soft, kernel, block);
    PassRecording recording{};
    recording.checkpoints = m.checkpoints;
    recording.branch = m.passDecides ? nullptr : m.branch;
    recording.plainBlocks = m.passDecides ? m.passPlain : nullptr;
    recording.forward = m.passForward ? m.forward : nullptr;
    recording.context = &m;
    recording.blockDone = [](void *context, int32_t b) { forwardSweep(*static_cast<InBlocks *>(context), b); };
    int32_t bestFinalState = 0;
    if (!runKernelPass(source, received, mask, bits, kernel, recording, bestFinalState)) {
        return false;
    }
    backwardSweep(m);
    return true;
}

// With the dump: the four matrices by state, as they are printed. The pass
// records the branch metrics of one block at a time, laid out by state into
// the two branch-metric matrices after each block.
struct BranchTransposer {
    double *branch; // 32 * 2S doubles, the block the pass records
    RealMatrix bm[2];
    int32_t ndata;
};

void transposeBlock(void *context, int32_t block)
{
    const auto &t = *static_cast<const BranchTransposer *>(context);
    const int32_t states = t.bm[0].rows;
    const size_t s = static_cast<size_t>(states);
    const int32_t first = 32 * block;
    const int32_t last = t.ndata - first < 32 ? t.ndata : first + 32;
    for (int32_t b = 0; b < 2; ++b) {
        for (int32_t p = 0; p < states; ++p) {
            double *row = t.bm[b].data[p];
            const double *from = t.branch + static_cast<size_t>(b) * s + static_cast<size_t>(p);
            for (int32_t i = first; i < last; ++i) {
                row[i] = from[static_cast<size_t>(i - first) * 2 * s];
            }
        }
    }
}

bool maxLogMapWithDump(const ReferenceSource &source, ConstComplexVector received, IntVector bits,
                       const KnownSymbols &mask,
                       int32_t ninit, RealVector soft, KernelVariant kernel)
{
    const int32_t states = source.states;
    const int32_t ndata = received.count;
    // The forward and backward metrics start at 0.0 as created: column 0
    // of the forward and column ndata-1 of the backward metrics are never
    // written by the recursions.
    OwnedRealMatrix bm0;
    OwnedRealMatrix bm1;
    OwnedRealMatrix forward;
    OwnedRealMatrix backward;
    OwnedRealVector branch;
    if (!createRealMatrix(states, ndata, bm0) || !createRealMatrix(states, ndata, bm1) ||
        !createRealMatrix(states, ndata, forward) || !createRealMatrix(states, ndata, backward) ||
        !createRealVector(32 * 2 * states, branch)) {
        return false;
    }
    BranchTransposer transposer{branch.data, {bm0, bm1}, ndata};
    PassRecording recording{};
    recording.branch = branch.data;
    recording.blockDone = transposeBlock;
    recording.context = &transposer;
    int32_t bestFinalState = 0;
    if (!runKernelPass(source, received, mask, bits, kernel, recording, bestFinalState)) {
        return false;
    }
    applyMapBoundaryConditions(ninit, bm0, bm1);
    printRealMatrix(bm0);
    printRealMatrix(bm1);
    runMapRecursions(bm0, bm1, forward, backward);
    printRealMatrix(forward);
    printRealMatrix(backward);
    computeMapSoftValues(bm0, bm1, forward, backward, soft);
    return true;
}

} // namespace

namespace {

// The forward recursion over a plain block (see mapPlainForwardBlockAvx512
// for the arguments), generic: the branch metrics of each sample formed as
// the pass forms them, then one step as forwardStep takes it.
void plainForwardBlock(const double *references, size_t referenceStride, const double *receivedRe,
                       const double *receivedIm, int32_t count, int32_t states, double *forward, double *branch)
{
    using forward_pass_detail::branchDistance;
    const size_t s = static_cast<size_t>(states);
    double own[2 * MAX_STATES];
    const double *refs = references;
    for (int32_t t = 0; t < count; ++t) {
        double *b0 = branch != nullptr ? branch + static_cast<size_t>(t) * 2 * s : own;
        for (size_t b = 0; b < 2; ++b) {
            const double *re = refs + 2 * b * s;
            const double *im = re + s;
            for (size_t p = 0; p < s; ++p) {
                b0[b * s + p] = branchDistance(re[p], im[p], receivedRe[t], receivedIm[t]);
            }
        }
        forwardStep(b0, b0 + s, forward + static_cast<size_t>(t) * s, states, forward + static_cast<size_t>(t + 1) * s);
        refs += referenceStride;
    }
}

// Whether a pass excluded no transition at count samples whose branch
// metrics (2S each) it recorded, as mapExcludesNothingAvx512 states it.
bool excludesNothing(const double *branch, int32_t count, int32_t states)
{
    const size_t s = static_cast<size_t>(states);
    bool nothing = true;
    auto plainNumber = [](double x) { return !std::signbit(x) && x < METRIC_INFINITY; };
    for (int32_t t = 0; t < count; ++t) {
        const double *b0 = branch + static_cast<size_t>(t) * 2 * s;
        for (size_t p = 0; p < s; ++p) {
            nothing = nothing && plainNumber(b0[p]);
        }
        nothing = nothing && plainNumber(b0[s]);
    }
    return nothing;
}

} // namespace

void mapPlainForward(const double *references, size_t referenceStride, const double *receivedRe,
                     const double *receivedIm, int32_t count, int32_t states, double *forward, double *branch,
                     KernelVariant kernel)
{
    const KernelTable &kernels = kernelTable(kernel);
    if (kernels.mapPlainForwardBlock != nullptr &&
        kernels.mapPlainForwardBlock(references, referenceStride, receivedRe, receivedIm, count, states, forward,
                                     branch)) {
        return;
    }
    plainForwardBlock(references, referenceStride, receivedRe, receivedIm, count, states, forward, branch);
}

bool mapExcludesNothing(const double *branch, int32_t count, int32_t states, KernelVariant kernel)
{
    const KernelTable &kernels = kernelTable(kernel);
    bool nothing = false;
    if (kernels.mapExcludesNothing != nullptr && kernels.mapExcludesNothing(branch, count, states, nothing)) {
        return nothing;
    }
    return excludesNothing(branch, count, states);
}

uint64_t maxLogMapWorkingBytes(int32_t states, int32_t ndata)
{
    // The larger of the two forms, each beside the forward pass's block.
    const uint64_t withDump = 4 * realMatrixStorageBytes(states, ndata) + realVectorStorageBytes(32 * 2 * states);
    const uint64_t anySource = inBlocksBytes(states, ndata, false);
    const uint64_t timeInvariant = inBlocksBytes(states, ndata, true);
    const uint64_t inBlocks = (anySource > timeInvariant ? anySource : timeInvariant) + 64;
    return (withDump > inBlocks ? withDump : inBlocks) + forwardPassWorkingBytes(states, ndata);
}

bool detectMaxLogMap(const ReferenceSource &source, ConstComplexVector received, IntVector bits,
                     const KnownSymbols &mask,
                     int32_t ninit, int32_t nout, RealVector soft, KernelVariant kernel, bool dumpMatrices)
{
    // The end tail (nout samples) acts through the mask alone.
    (void)nout;
    return dumpMatrices ? maxLogMapWithDump(source, received, bits, mask, ninit, soft, kernel)
                        : maxLogMapInBlocks(source, received, bits, mask, ninit, soft, kernel);
}

bool detectMaxLogMap(ConstComplexMatrix refBit0, ConstComplexMatrix refBit1, ConstComplexVector received,
                     IntVector bits, ConstIntMatrix mask, int32_t ninit, int32_t nout, RealVector soft,
                     KernelVariant kernel, bool dumpMatrices)
{
    return detectMaxLogMap(tableReferences(refBit0, refBit1), received, bits, mask, ninit, nout, soft, kernel,
                           dumpMatrices);
}

} // namespace qarsim
