// Straightforward statements of the soft-output detector's rules, for the
// unit tests and the benchmark to hold the detector against.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "containers/containers.h"
#include "detectors/sova.h"
#include "detectors/trellis.h"

using namespace qarsim;

// Forward-pass recorder: entry (n, i) is c1 - c2, replaced by
// +DIFFERENCE_INFINITY when the survivor came from the second predecessor
// because the first was unreached, by -DIFFERENCE_INFINITY when it came from
// the first because the second was unreached. Also counts what it saw.
struct OracleDifferenceRecorder {
    RealMatrix differences;
    long ties = 0;
    long unreachedLosers = 0;

    void branchMetric(int32_t, int32_t, int32_t, double) {}

    void decision(int32_t sample, int32_t state, double c1, double c2)
    {
        double entry = c1 - c2;
        if (c1 - c2 > 0 && c1 == METRIC_INFINITY) {
            entry = DIFFERENCE_INFINITY;
        }
        if (c1 - c2 <= 0 && c2 == METRIC_INFINITY) {
            entry = -DIFFERENCE_INFINITY;
        }
        if (entry == 0.0) {
            ++ties;
        }
        if (std::fabs(entry) == DIFFERENCE_INFINITY) {
            ++unreachedLosers;
        }
        differences.data[state][sample] = entry;
    }
};

// The samples at the end of a block whose reliability is the fixed 1.0: the
// last S/4, and at least the last taps-1 (= log2 S), where no competitor can
// differ from the survivor.
inline int32_t settledSamples(int32_t states)
{
    int32_t olderTaps = 0;
    while ((1 << olderTaps) < states) {
        ++olderTaps;
    }
    return states / 4 > olderTaps ? states / 4 : olderTaps;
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
