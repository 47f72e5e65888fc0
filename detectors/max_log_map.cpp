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

void setColumn(RealMatrix m, int32_t column, double value)
{
    for (int32_t p = 0; p < m.rows; ++p) {
        m.data[p][column] = value;
    }
}

inline double smaller(double a, double b)
{
    return b < a ? b : a;
}

void releaseWorkingMatrices(RealMatrix &bm0, RealMatrix &bm1, RealMatrix &forward, RealMatrix &backward)
{
    freeMatrix(bm0);
    freeMatrix(bm1);
    freeMatrix(forward);
    freeMatrix(backward);
}

} // namespace

void applyMapBoundaryConditions(int32_t ninit, int32_t nout, RealMatrix bm0, RealMatrix bm1)
{
    const int32_t states = bm0.rows;
    const int32_t ndata = bm0.cols;
    const int32_t bound = states / 2;
    ninit = reduceTailLength(ninit, bound);
    nout = reduceTailLength(nout, bound);
    if (states < 1 || ndata < 1) {
        return;
    }

    // A block shorter than the tails: only the columns that exist are
    // rewritten (start columns below ndata, end columns from 0 on).
    const int32_t startColumns = ninit < ndata ? ninit : ndata;

    // Start: leave state 0 only, then spread from it with either bit.
    for (int32_t i = 0; i < startColumns; ++i) {
        setColumn(bm0, i, METRIC_INFINITY);
        setColumn(bm1, i, METRIC_INFINITY);
    }
    bm0.data[0][0] = 0.0;
    bm1.data[0][0] = 0.0;
    for (int32_t i = 1; i < startColumns; ++i) {
        const int32_t reachable = 1 << i;
        for (int32_t p = 0; p < reachable; ++p) {
            bm0.data[p][i] = 0.0;
            bm1.data[p][i] = 0.0;
        }
    }

    // End: the last nout transitions funnel into state 0 with bit 0.
    for (int32_t c = ndata - 2; c >= ndata - 1 - nout && c >= 0; --c) {
        setColumn(bm0, c, METRIC_INFINITY);
        setColumn(bm1, c, METRIC_INFINITY);
    }
    for (int32_t k = 1; k <= nout; ++k) {
        const int32_t c = ndata - 1 - k;
        if (c < 0) {
            break;
        }
        const int32_t entries = 1 << k;
        const int32_t step = states / entries;
        for (int32_t l = 0; l < entries; ++l) {
            bm0.data[l * step][c] = 0.0;
        }
    }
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

// A matrix of doubles with its row pointers, and some room for the storage
// layer's bookkeeping.
uint64_t matrixBytes(int32_t rows, int32_t cols)
{
    const uint64_t r = static_cast<uint64_t>(rows);
    return r * static_cast<uint64_t>(cols) * sizeof(double) + r * sizeof(double *) + 256;
}

} // namespace

uint64_t maxLogMapWorkingBytes(int32_t states, int32_t ndata)
{
    const uint64_t recorded =
        2 * static_cast<uint64_t>(states) * static_cast<uint64_t>(ndata) * sizeof(double) +
        forwardPassWorkingBytes(states, ndata);
    const uint64_t recursions = 2 * matrixBytes(states, ndata);
    return 2 * matrixBytes(states, ndata) + (recorded > recursions ? recorded : recursions);
}

bool detectMaxLogMap(const ReferenceSource &source, ComplexVector received, IntVector bits, IntMatrix mask,
                     int32_t ninit, int32_t nout, RealVector soft, KernelVariant kernel, bool dumpMatrices)
{
    const int32_t states = source.states;
    const int32_t ndata = received.count;

    // The forward and backward metrics start at 0.0 as allocated: column 0
    // of the forward and column ndata-1 of the backward metrics are never
    // written by the recursions.
    RealMatrix bm0{};
    RealMatrix bm1{};
    RealMatrix forward{};
    RealMatrix backward{};
    if (!allocRealMatrix(states, ndata, bm0) || !allocRealMatrix(states, ndata, bm1)) {
        releaseWorkingMatrices(bm0, bm1, forward, backward);
        return false;
    }

    // Forward pass: the hard decisions, final once it returns, and every
    // branch metric, METRIC_INFINITY where it forms none, sample-major; then
    // laid out by state for the recursions.
    const size_t perSample = 2 * static_cast<size_t>(states);
    auto *branch = static_cast<double *>(allocateLargeZeroed(perSample * static_cast<size_t>(ndata), sizeof(double)));
    if (branch == nullptr) {
        releaseWorkingMatrices(bm0, bm1, forward, backward);
        return false;
    }
    PassRecording recording{};
    recording.branch = branch;
    int32_t bestFinalState = 0;
    if (!runKernelPass(source, received, mask, bits, kernel, recording, bestFinalState)) {
        releaseLargeStorage(branch);
        releaseWorkingMatrices(bm0, bm1, forward, backward);
        return false;
    }
    for (int32_t p = 0; p < states; ++p) {
        double *to0 = bm0.data[p];
        double *to1 = bm1.data[p];
        const double *from = branch + p;
        for (int32_t t = 0; t < ndata; ++t) {
            to0[t] = from[static_cast<size_t>(t) * perSample];
            to1[t] = from[static_cast<size_t>(t) * perSample + static_cast<size_t>(states)];
        }
    }
    releaseLargeStorage(branch);
    if (!allocRealMatrix(states, ndata, forward) || !allocRealMatrix(states, ndata, backward)) {
        releaseWorkingMatrices(bm0, bm1, forward, backward);
        return false;
    }

    if (ninit > 0 || nout > 0) {
        applyMapBoundaryConditions(ninit, nout, bm0, bm1);
    }
    if (dumpMatrices) {
        printRealMatrix(bm0);
        printRealMatrix(bm1);
    }

    runMapRecursions(bm0, bm1, forward, backward);
    if (dumpMatrices) {
        printRealMatrix(forward);
        printRealMatrix(backward);
    }

    computeMapSoftValues(bm0, bm1, forward, backward, soft);

    releaseWorkingMatrices(bm0, bm1, forward, backward);
    return true;
}

bool detectMaxLogMap(ComplexMatrix refBit0, ComplexMatrix refBit1, ComplexVector received, IntVector bits,
                     IntMatrix mask, int32_t ninit, int32_t nout, RealVector soft, bool dumpMatrices)
{
    return detectMaxLogMap(tableReferences(refBit0, refBit1), received, bits, mask, ninit, nout, soft,
                           kernelFromEnvironment(), dumpMatrices);
}

} // namespace qarsim
