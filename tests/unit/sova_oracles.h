// Straightforward statements of the soft-output detector's rules, for the
// unit tests and the benchmark to hold the detector against.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "containers/containers.h"
#include "detector_inputs.h"
#include "detectors/sova.h"
#include "detectors/trellis.h"

using namespace qarsim;

// The metric differences of the soft-output detector's decisions, from the
// rules rather than from its forward pass: path metrics recursed value by
// value, each reached state pushing its metric plus the branch metric to
// both successors it may reach ((2p + b) mod S, for every bit b the mask
// allows at the sample), each successor keeping what arrives from its lower
// predecessor (p < S/2) as c1 and from its upper one as c2, METRIC_INFINITY
// for what does not arrive. A state is reached when c1 or c2 is below
// METRIC_INFINITY; its entry is then c1 - c2, +DIFFERENCE_INFINITY when it
// took c2 (c1 - c2 > 0) because c1 is METRIC_INFINITY, -DIFFERENCE_INFINITY
// when it took c1 because c2 is; unreached states keep 0.0; the metric kept
// is c2 when c1 - c2 > 0, else c1. differences: S x ndata, zero-filled by
// the caller, written here. Returns the best final state: the lowest-
// numbered reached state of smallest metric (state 0 when none is reached).
// in: the detector's inputs, read only.
inline int32_t metricDifferencesByDefinition(const DetectorInputs &in, RealMatrix differences)
{
    const int32_t states = in.refBit0.rows;
    const int32_t half = states / 2;
    std::vector<double> metric(static_cast<size_t>(states), 0.0);
    std::vector<char> reached(static_cast<size_t>(states), 1);
    std::vector<double> arriving(2 * static_cast<size_t>(states));
    for (int32_t i = 0; i < in.ndata; ++i) {
        std::fill(arriving.begin(), arriving.end(), METRIC_INFINITY);
        const bool known = in.mask.data[MASK_STATUS_ROW][i] == SYMBOL_KNOWN;
        for (int32_t p = 0; p < states; ++p) {
            if (!reached[static_cast<size_t>(p)]) {
                continue;
            }
            for (int32_t b = 0; b < 2; ++b) {
                if (known && in.mask.data[MASK_BIT_ROW][i] != b) {
                    continue;
                }
                const ComplexMatrix &reference = b == 0 ? in.refBit0 : in.refBit1;
                const double dRe = reference.re[p][i] - in.received.re[i];
                const double dIm = reference.im[p][i] - in.received.im[i];
                const int32_t n = (2 * p + b) % states;
                arriving[2 * static_cast<size_t>(n) + (p < half ? 0 : 1)] = metric[static_cast<size_t>(p)] +
                                                                             (dRe * dRe + dIm * dIm);
            }
        }
        for (int32_t n = 0; n < states; ++n) {
            const double c1 = arriving[2 * static_cast<size_t>(n)];
            const double c2 = arriving[2 * static_cast<size_t>(n) + 1];
            reached[static_cast<size_t>(n)] = c1 < METRIC_INFINITY || c2 < METRIC_INFINITY;
            if (!reached[static_cast<size_t>(n)]) {
                continue;
            }
            const bool second = c1 - c2 > 0;
            double entry = c1 - c2;
            if (second && c1 == METRIC_INFINITY) {
                entry = DIFFERENCE_INFINITY;
            } else if (!second && c2 == METRIC_INFINITY) {
                entry = -DIFFERENCE_INFINITY;
            }
            differences.data[n][i] = entry;
            metric[static_cast<size_t>(n)] = second ? c2 : c1;
        }
    }
    int32_t best = 0;
    double bestMetric = METRIC_INFINITY;
    for (int32_t n = 0; n < states; ++n) {
        if (reached[static_cast<size_t>(n)] && metric[static_cast<size_t>(n)] < bestMetric) {
            best = n;
            bestMetric = metric[static_cast<size_t>(n)];
        }
    }
    return best;
}

// The samples at the end of a block whose reliability is the fixed 1.0: the
// last S/4, and at least the last taps-1 (= log2 S), where no competitor can
// differ from the survivor.
inline int32_t settledSamples(int32_t states)
{
    const int32_t olderTaps = floorLog2(states);
    return states / 4 > olderTaps ? states / 4 : olderTaps;
}

// Sets the settled values of soft (ndata values, S states) to 1.0, as the
// detector does after its walk; all of them in a block shorter than that.
inline void settleLastValues(int32_t states, int32_t ndata, std::vector<double> &soft)
{
    const int32_t settled = settledSamples(states);
    for (int32_t j = ndata - settled > 0 ? ndata - settled : 0; j < ndata; ++j) {
        soft[static_cast<size_t>(j)] = 1.0;
    }
}

// The reliability walk as the rules state it: the best final state's
// survivor traced back, and at every sample k > 0 the competitor that lost
// there walked down to sample 0 on its own; then the last settledSamples
// values set to 1.0 (all of them when the block is shorter). When notANumberSeen is given,
// it tells per sample whether a value that is not a number was applied there.
inline std::vector<double> literalReliabilityWalk(RealMatrix differences, IntVector bits, int32_t best, double scale,
                                                  std::vector<bool> *notANumberSeen = nullptr)
{
    const int32_t half = differences.rows / 2;
    const int32_t ndata = differences.cols;
    double *const *entry = differences.data;
    std::vector<double> soft(static_cast<size_t>(ndata), INITIAL_RELIABILITY);
    if (notANumberSeen != nullptr) {
        notANumberSeen->assign(static_cast<size_t>(ndata), false);
    }
    int32_t s = best;
    for (int32_t k = ndata - 1; k >= 0; --k) {
        const double m = entry[s][k];
        if (std::fabs(m) != DIFFERENCE_INFINITY && k != 0) {
            int32_t c = m > 0 ? s >> 1 : (s >> 1) + half;
            const double v = scale * std::fabs(m);
            for (int32_t j = k - 1; j >= 0; --j) {
                if ((c & 1) != bits.data[j]) {
                    if (!(v > soft[j])) {
                        soft[j] = v;
                    }
                    if (notANumberSeen != nullptr && std::isnan(v)) {
                        (*notANumberSeen)[static_cast<size_t>(j)] = true;
                    }
                }
                c = entry[c][j] > 0 ? (c >> 1) + half : c >> 1;
            }
        }
        s = m > 0 ? (s >> 1) + half : s >> 1;
    }
    for (int32_t j = ndata - settledSamples(differences.rows); j < ndata; ++j) {
        if (j >= 0) {
            soft[static_cast<size_t>(j)] = 1.0;
        }
    }
    return soft;
}
