// The add-compare-select pass with register exchange that all three
// detectors share. A detector passes a recorder that sees every decision
// step and every branch metric the pass forms; the hard-decision detector
// passes one whose hooks are empty, so the pass costs it nothing extra.
//
// Recorder interface:
//   void branchMetric(int32_t bit, int32_t predecessor, int32_t sample, double metric);
//       once for every reached predecessor evaluated at a sample;
//   void decision(int32_t sample, int32_t state, double c1, double c2);
//       once for every state reached at a sample (the survivor comes from the
//       second predecessor exactly when c1 - c2 > 0).
#pragma once

#include <cstdint>
#include <cstring>

#include "containers/allocation.h"
#include "containers/containers.h"
#include "detectors/trellis.h"

struct NoRecorder {
    void branchMetric(int32_t, int32_t, int32_t, double) {}
    void decision(int32_t, int32_t, double, double) {}
};

namespace forward_pass_detail {

constexpr int32_t REACHED = 1;
constexpr int32_t UNREACHED = -1;

struct PassSide {
    double *metric;
    int32_t *reached;
    PathRegister *registers;
};

// Decision steps of all states reached with newest bit b at sample i.
template <typename Recorder>
inline void decideStatesOfBit(int32_t b, const ComplexMatrix &reference, int32_t i, double rRe, double rIm,
                              int32_t half, uint32_t bitMask, const PassSide &current, const PassSide &receiving,
                              Recorder &recorder)
{
    double *const *refRe = reference.re;
    double *const *refIm = reference.im;
    for (int32_t p = 0; p < half; ++p) {
        const int32_t n = 2 * p + b;
        const int32_t p1 = p;
        const int32_t p2 = p + half;
        double c1 = METRIC_INFINITY;
        double c2 = METRIC_INFINITY;
        if (current.reached[p1] == REACHED) {
            const double dRe = refRe[p1][i] - rRe;
            const double dIm = refIm[p1][i] - rIm;
            const double d = dRe * dRe + dIm * dIm;
            recorder.branchMetric(b, p1, i, d);
            c1 = current.metric[p1] + d;
        }
        if (current.reached[p2] == REACHED) {
            const double dRe = refRe[p2][i] - rRe;
            const double dIm = refIm[p2][i] - rIm;
            const double d = dRe * dRe + dIm * dIm;
            recorder.branchMetric(b, p2, i, d);
            c2 = current.metric[p2] + d;
        }
        if (c1 < METRIC_INFINITY || c2 < METRIC_INFINITY) {
            const bool fromSecond = c1 - c2 > 0;
            receiving.reached[n] = REACHED;
            receiving.metric[n] = fromSecond ? c2 : c1;
            PathRegister survivor = current.registers[fromSecond ? p2 : p1];
            if (b == 1) {
                survivor.current |= bitMask;
            }
            receiving.registers[n] = survivor;
            recorder.decision(i, n, c1, c2);
        }
    }
}

} // namespace forward_pass_detail

// Runs the pass over all samples, writes the decided bits and the best final
// state. Requires 2 <= S <= MAX_STATES, ndata >= 1 and containers sized as
// the detectors document. False when working storage is not available
// (nothing is then written to bits).
template <typename Recorder>
bool runForwardPass(const ComplexMatrix &refBit0, const ComplexMatrix &refBit1, const ComplexVector &received,
                    const IntMatrix &mask, IntVector bits, Recorder &recorder, int32_t &bestFinalState)
{
    using namespace forward_pass_detail;
    const int32_t states = refBit0.rows;
    const int32_t half = states / 2;
    const int32_t ndata = received.count;
    const int32_t nb = (ndata + 31) / 32;

    RealVector metrics[2] = {};
    IntVector reached[2] = {};
    auto *words = static_cast<uint32_t *>(allocateZeroed(static_cast<size_t>(nb) + 2, sizeof(uint32_t)));
    const bool stored = words != nullptr && allocRealVector(states, metrics[0]) &&
                        allocRealVector(states, metrics[1]) && allocIntVector(states, reached[0]) &&
                        allocIntVector(states, reached[1]);
    if (!stored) {
        freeVector(metrics[0]);
        freeVector(metrics[1]);
        freeVector(reached[0]);
        freeVector(reached[1]);
        releaseStorage(words);
        return false;
    }

    // The two survivor tables live in the call's own storage.
    PathRegister tables[2][MAX_STATES];
    std::memset(tables, 0, sizeof(tables));

    PassSide sides[2] = {
        {metrics[0].data, reached[0].data, tables[0]},
        {metrics[1].data, reached[1].data, tables[1]},
    };
    int32_t cur = 0;
    for (int32_t n = 0; n < states; ++n) {
        sides[cur].reached[n] = REACHED;
        sides[cur].metric[n] = 0.0;
    }

    const int32_t *status = mask.data[MASK_STATUS_ROW];
    const int32_t *knownBit = mask.data[MASK_BIT_ROW];
    for (int32_t block = 0; block < nb; ++block) {
        PathRegister *registers = sides[cur].registers;
        words[block] = registers[0].older;
        for (int32_t n = 0; n < states; ++n) {
            registers[n].older = registers[n].current;
            registers[n].current = 0;
        }
        const int32_t first = 32 * block;
        const int32_t last = ndata - first < 32 ? ndata : first + 32;
        uint32_t bitMask = 1;
        for (int32_t i = first; i < last; ++i) {
            const PassSide &current = sides[cur];
            const PassSide &receiving = sides[cur ^ 1];
            for (int32_t n = 0; n < states; ++n) {
                receiving.reached[n] = UNREACHED;
            }
            const double rRe = received.re[i];
            const double rIm = received.im[i];
            const bool known = status[i] == SYMBOL_KNOWN;
            if (!known || knownBit[i] == 0) {
                decideStatesOfBit(0, refBit0, i, rRe, rIm, half, bitMask, current, receiving, recorder);
            }
            if (!known || knownBit[i] == 1) {
                decideStatesOfBit(1, refBit1, i, rRe, rIm, half, bitMask, current, receiving, recorder);
            }
            cur ^= 1;
            bitMask <<= 1;
        }
    }

    // Best final state: the lowest-numbered reached state of smallest metric.
    // When no state is reached at the end (samples that are not numbers, or
    // distances that reach METRIC_INFINITY) state 0 is taken, so that every
    // output stays defined.
    int32_t best = 0;
    double bestMetric = METRIC_INFINITY;
    for (int32_t n = 0; n < states; ++n) {
        if (sides[cur].reached[n] == REACHED && sides[cur].metric[n] < bestMetric) {
            best = n;
            bestMetric = sides[cur].metric[n];
        }
    }
    words[nb] = sides[cur].registers[best].older;
    words[nb + 1] = sides[cur].registers[best].current;
    unpackDecisions(words, nb, ndata, bits);
    bestFinalState = best;

    freeVector(metrics[0]);
    freeVector(metrics[1]);
    freeVector(reached[0]);
    freeVector(reached[1]);
    releaseStorage(words);
    return true;
}
