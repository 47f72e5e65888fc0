#include "detectors/max_log_map.h"

#include "containers/allocation.h"
#include "detectors/acs_kernels.h"
#include "detectors/forward_pass.h"
#include "detectors/trellis.h"

namespace qarsim {

namespace {

// Largest k with 2^k <= bound; 0 for a bound below 2.
int32_t floorLog2(int32_t bound)
{
    int32_t k = 0;
    while (bound > 1) {
        bound >>= 1;
        ++k;
    }
    return k;
}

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

// The boundary conditions over branch metrics of any layout: at(b, p, t) is
// the metric of bit b out of state p at sample t.
template <typename At>
void applyBoundaryConditions(int32_t ninit, int32_t nout, int32_t states, int32_t ndata, const At &at)
{
    const int32_t bound = states / 2;
    ninit = reduceTailLength(ninit, bound);
    nout = reduceTailLength(nout, bound);
    if (states < 1 || ndata < 1) {
        return;
    }
    auto setColumn = [&](int32_t column, double value) {
        for (int32_t p = 0; p < states; ++p) {
            at(0, p, column) = value;
            at(1, p, column) = value;
        }
    };

    // A block shorter than the tails: only the columns that exist are
    // rewritten (start columns below ndata, end columns from 0 on).
    const int32_t startColumns = ninit < ndata ? ninit : ndata;

    // Start: leave state 0 only, then spread from it with either bit.
    for (int32_t i = 0; i < startColumns; ++i) {
        setColumn(i, METRIC_INFINITY);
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

    // End: the last nout transitions funnel into state 0 with bit 0.
    for (int32_t c = ndata - 2; c >= ndata - 1 - nout && c >= 0; --c) {
        setColumn(c, METRIC_INFINITY);
    }
    for (int32_t k = 1; k <= nout; ++k) {
        const int32_t c = ndata - 1 - k;
        if (c < 0) {
            break;
        }
        const int32_t entries = 1 << k;
        const int32_t step = states / entries;
        for (int32_t l = 0; l < entries; ++l) {
            at(0, l * step, c) = 0.0;
        }
    }
}

struct RowMetrics {
    double *const *rows[2];
    double &operator()(int32_t b, int32_t p, int32_t t) const { return rows[b][p][t]; }
};

// Branch metrics as the forward pass records them: [t * 2S + b * S + p].
struct SampleMajorMetrics {
    double *branch;
    size_t states;
    double &operator()(int32_t b, int32_t p, int32_t t) const
    {
        return branch[static_cast<size_t>(t) * 2 * states + static_cast<size_t>(b) * states + static_cast<size_t>(p)];
    }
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

void applyMapBoundaryConditions(int32_t ninit, int32_t nout, RealMatrix bm0, RealMatrix bm1)
{
    applyBoundaryConditions(ninit, nout, bm0.rows, bm0.cols, RowMetrics{{bm0.data, bm1.data}});
}

void runMapRecursions(RealMatrix bm0, RealMatrix bm1, RealMatrix forward, RealMatrix backward)
{
    const int32_t half = bm0.rows / 2;
    const int32_t ndata = bm0.cols;
    double *const *b0 = bm0.data;
    double *const *b1 = bm1.data;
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

void computeMapSoftValues(RealMatrix bm0, RealMatrix bm1, RealMatrix forward, RealMatrix backward, RealVector soft)
{
    const int32_t states = bm0.rows;
    const int32_t ndata = bm0.cols;
    double *const *b0 = bm0.data;
    double *const *b1 = bm1.data;
    double *const *f = forward.data;
    double *const *g = backward.data;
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
// operations as runMapRecursions and computeMapSoftValues: branch [t * 2S +
// b * S + p], forward [t * S + p]; backward the same when it keeps every
// sample (keepBackward), otherwise two samples' rows used in turn.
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

void runSampleMajorForward(const double *branch, int32_t states, int32_t ndata, double *forward)
{
    const size_t s = static_cast<size_t>(states);
    for (int32_t t = 0; t + 1 < ndata; ++t) {
        const double *b0 = branch + static_cast<size_t>(t) * 2 * s;
        forwardStep(b0, b0 + s, forward + static_cast<size_t>(t) * s, states, forward + static_cast<size_t>(t + 1) * s);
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

// The backward recursion, and the soft values as soon as the backward
// metrics of the next sample are known.
void runSampleMajorBackward(const double *branch, const double *forward, int32_t states, int32_t ndata,
                            double *backward, bool keepBackward, double *soft)
{
    const size_t s = static_cast<size_t>(states);
    auto rowOf = [&](int32_t t) {
        return keepBackward ? backward + static_cast<size_t>(t) * s : backward + static_cast<size_t>(t & 1) * s;
    };
    for (int32_t t = ndata - 2; t >= 0; --t) {
        const double *b0 = branch + static_cast<size_t>(t) * 2 * s;
        const double *b1 = b0 + s;
        const double *later = rowOf(t + 1);
        soft[t] = softValue(b0, b1, forward + static_cast<size_t>(t) * s, later, states);
        backwardStep(b0, b1, later, states, rowOf(t));
    }
}

// Prints one sample-major matrix (rows S, `stride` doubles from one sample
// to the next) as printRealMatrix prints a matrix of states by samples,
// through a row matrix laid out for it.
void printSampleMajor(const double *values, size_t stride, int32_t states, int32_t ndata, RealMatrix rows)
{
    for (int32_t p = 0; p < states; ++p) {
        double *row = rows.data[p];
        for (int32_t t = 0; t < ndata; ++t) {
            row[t] = values[static_cast<size_t>(t) * stride + static_cast<size_t>(p)];
        }
    }
    printRealMatrix(rows);
}

uint64_t sampleMajorBytes(int32_t states, int32_t ndata)
{
    return static_cast<uint64_t>(states) * static_cast<uint64_t>(ndata) * sizeof(double);
}

} // namespace

uint64_t maxLogMapWorkingBytes(int32_t states, int32_t ndata)
{
    // Branch metrics of both bits, forward and backward metrics; the dump's
    // row matrix; the forward pass's block while it runs.
    const uint64_t rowMatrix = sampleMajorBytes(states, ndata) + static_cast<uint64_t>(states) * 16 + 256;
    return 4 * sampleMajorBytes(states, ndata) + rowMatrix + forwardPassWorkingBytes(states, ndata);
}

namespace {

// Without the dump: nothing of size S x ndata is kept. The forward pass keeps
// a checkpoint per block of 32 samples and records the branch metrics of
// one block at a time; after each block a forward sweep applies the
// boundary conditions to them and carries the forward metrics on, keeping
// those of each block's first sample; the backward sweep goes back block by block, forms the
// branch metrics and the forward metrics of the block once more and runs
// the backward recursion and the soft values over it. All in cache; the
// values are those of the stored form, operation for operation.
bool maxLogMapInBlocks(const ReferenceSource &source, ComplexVector received, IntVector bits, IntMatrix mask,
                       int32_t ninit, int32_t nout, RealVector soft, KernelVariant kernel)
{
    const int32_t states = source.states;
    const int32_t ndata = received.count;
    const int32_t nb = (ndata + 31) / 32;
    const size_t s = static_cast<size_t>(states);
    const size_t checkpointBytes = passCheckpointBytes(states, ndata);
    const size_t replayBytes = replayWorkingBytes(states, referencesTimeInvariant(source));
    // Branch metrics of a block, forward metrics of a block's 33 time
    // points, forward checkpoints per block, two rows of backward metrics.
    const size_t doubles = 32 * 2 * s + 33 * s + static_cast<size_t>(nb) * s + 2 * s + 8;
    const size_t blockBytes = checkpointBytes + replayBytes + doubles * sizeof(double);
    auto *block = static_cast<unsigned char *>(obtainWorkingBlock(blockBytes));
    if (block == nullptr) {
        return false;
    }
    unsigned char *checkpoints = block;
    unsigned char *replay = block + checkpointBytes;
    auto *branch = reinterpret_cast<double *>(replay + replayBytes);
    double *forward = branch + 32 * 2 * s;
    double *forwardKept = forward + 33 * s;
    double *backward = forwardKept + static_cast<size_t>(nb) * s;
    double *spare = backward + 2 * s;

    const bool boundaries = ninit > 0 || nout > 0;
#if defined(QARSIM_X86_KERNELS)
    const bool wide = kernel == KERNEL_AVX512 && states >= 16;
#else
    const bool wide = false;
#endif
    auto stepForward = [&](const double *b0, const double *b1, const double *f, double *next) {
#if defined(QARSIM_X86_KERNELS)
        if (wide) {
            mapForwardStepAvx512(b0, b1, f, states, next);
            return;
        }
#endif
        forwardStep(b0, b1, f, states, next);
    };
    auto stepBackward = [&](const double *b0, const double *b1, const double *later, double *g) {
#if defined(QARSIM_X86_KERNELS)
        if (wide) {
            mapBackwardStepAvx512(b0, b1, later, states, g);
            return;
        }
#endif
        backwardStep(b0, b1, later, states, g);
    };
    auto soften = [&](const double *b0, const double *b1, const double *f, const double *g) {
#if defined(QARSIM_X86_KERNELS)
        if (wide) {
            return mapSoftValueAvx512(b0, b1, f, g, states);
        }
#endif
        return softValue(b0, b1, f, g, states);
    };
    // The branch metrics of block b, boundary conditions applied, and the
    // forward metrics of its time points from the kept ones of its start.
    // (In the forward sweep the pass itself has just recorded them.)
    auto formBlock = [&](int32_t b, bool keep) {
        const int32_t first = 32 * b;
        const int32_t last = ndata - first < 32 ? ndata : first + 32;
        if (!keep) {
            replayBlock(source, received, mask, kernel, checkpoints, b, replay, nullptr, branch);
        }
        if (boundaries) {
            applyBoundaryConditions(ninit, nout, states, ndata, BlockMetrics{branch, s, first, last, spare});
        }
        double *kept = forwardKept + static_cast<size_t>(b) * s;
        if (keep) {
            for (size_t p = 0; p < s; ++p) {
                kept[p] = forward[p];
            }
        } else {
            for (size_t p = 0; p < s; ++p) {
                forward[p] = kept[p];
            }
        }
        for (int32_t t = first; t < last && t + 1 < ndata; ++t) {
            const double *b0 = branch + static_cast<size_t>(t - first) * 2 * s;
            stepForward(b0, b0 + s, forward + static_cast<size_t>(t - first) * s,
                        forward + static_cast<size_t>(t - first + 1) * s);
        }
        return last;
    };
    // Forward sweep, block by block during the forward pass: the forward
    // metrics of each block's start (time point 0: 0.0, as allocated).
    auto forwardSweep = [&](int32_t b) {
        const int32_t last = formBlock(b, true);
        const int32_t steps = last - 32 * b;
        for (size_t p = 0; p < s; ++p) {
            forward[p] = forward[static_cast<size_t>(steps) * s + p];
        }
    };
    using Sweep = decltype(forwardSweep);
    PassRecording recording{};
    recording.checkpoints = checkpoints;
    recording.branch = branch;
    recording.context = &forwardSweep;
    recording.blockDone = [](void *context, int32_t b) { (*static_cast<Sweep *>(context))(b); };
    int32_t bestFinalState = 0;
    if (!runKernelPass(source, received, mask, bits, kernel, recording, bestFinalState)) {
        releaseWorkingBlock(block, blockBytes);
        return false;
    }
    // Backward sweep; the backward metrics of the last time point are 0.0.
    auto rowOf = [&](int32_t t) { return backward + static_cast<size_t>(t & 1) * s; };
    for (size_t p = 0; p < s; ++p) {
        rowOf(ndata - 1)[p] = 0.0;
    }
    for (int32_t b = nb - 1; b >= 0; --b) {
        const int32_t first = 32 * b;
        const int32_t last = formBlock(b, false);
        for (int32_t t = (last < ndata - 1 ? last : ndata - 1) - 1; t >= first; --t) {
            const double *b0 = branch + static_cast<size_t>(t - first) * 2 * s;
            const double *b1 = b0 + s;
            const double *later = rowOf(t + 1);
            soft.data[t] = soften(b0, b1, forward + static_cast<size_t>(t - first) * s, later);
            stepBackward(b0, b1, later, rowOf(t));
        }
    }
    releaseWorkingBlock(block, blockBytes);
    return true;
}

} // namespace

// The forward pass records the branch metrics sample-major; the boundary
// conditions, the recursions and the soft values work on them as they are,
// each sample's metrics side by side. Without the dump the backward metrics
// need only two samples' rows; with it, the dump lays each matrix out by
// state only to print it.
bool detectMaxLogMap(const ReferenceSource &source, ComplexVector received, IntVector bits, IntMatrix mask,
                     int32_t ninit, int32_t nout, RealVector soft, KernelVariant kernel, bool dumpMatrices)
{
    if (!dumpMatrices) {
        return maxLogMapInBlocks(source, received, bits, mask, ninit, nout, soft, kernel);
    }
    const int32_t states = source.states;
    const int32_t ndata = received.count;
    const size_t s = static_cast<size_t>(states);
    const size_t n = static_cast<size_t>(ndata);

    // Branch metrics (2S per sample), forward and backward metrics (S per
    // sample each, or two rows of backward metrics) in one block; the
    // forward and backward metrics start at 0.0 as allocated: column 0 of
    // the forward and column ndata-1 of the backward metrics are never
    // written by the recursions.
    const size_t backwardRows = dumpMatrices ? n : 2;
    const size_t blockBytes = (3 * s * n + s * backwardRows) * sizeof(double);
    auto *block = static_cast<double *>(obtainWorkingBlock(blockBytes));
    if (block == nullptr) {
        return false;
    }
    double *branch = block;
    double *forward = block + 2 * s * n;
    double *backward = block + 3 * s * n;
    RealMatrix rows{};
    if (dumpMatrices && !allocRealMatrix(states, ndata, rows)) {
        releaseWorkingBlock(block, blockBytes);
        return false;
    }

    // Forward pass: the hard decisions, final once it returns, and every
    // branch metric, METRIC_INFINITY where it forms none.
    PassRecording recording{};
    recording.branch = branch;
    int32_t bestFinalState = 0;
    if (!runKernelPass(source, received, mask, bits, kernel, recording, bestFinalState)) {
        freeMatrix(rows);
        releaseWorkingBlock(block, blockBytes);
        return false;
    }

    if (ninit > 0 || nout > 0) {
        applyBoundaryConditions(ninit, nout, states, ndata, SampleMajorMetrics{branch, s});
    }
    if (dumpMatrices) {
        printSampleMajor(branch, 2 * s, states, ndata, rows);
        printSampleMajor(branch + s, 2 * s, states, ndata, rows);
    }

    runSampleMajorForward(branch, states, ndata, forward);
    if (ndata >= 2 && !dumpMatrices) {
        // The last sample's backward metrics: 0.0, in the row it uses.
        for (size_t p = 0; p < s; ++p) {
            backward[static_cast<size_t>((ndata - 1) & 1) * s + p] = 0.0;
        }
    }
    runSampleMajorBackward(branch, forward, states, ndata, backward, dumpMatrices, soft.data);
    if (dumpMatrices) {
        printSampleMajor(forward, s, states, ndata, rows);
        printSampleMajor(backward, s, states, ndata, rows);
    }

    freeMatrix(rows);
    releaseWorkingBlock(block, blockBytes);
    return true;
}

bool detectMaxLogMap(ComplexMatrix refBit0, ComplexMatrix refBit1, ComplexVector received, IntVector bits,
                     IntMatrix mask, int32_t ninit, int32_t nout, RealVector soft, bool dumpMatrices)
{
    return detectMaxLogMap(tableReferences(refBit0, refBit1), received, bits, mask, ninit, nout, soft,
                           kernelFromEnvironment(), dumpMatrices);
}

} // namespace qarsim
