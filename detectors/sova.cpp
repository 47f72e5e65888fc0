#include "detectors/sova.h"

#include <cmath>
#include <limits>

#include "detectors/forward_pass.h"
#include "detectors/trellis.h"

namespace qarsim {

namespace {

// Stores the metric difference of every decision step that reaches a state.
// The sign tells the survivor: above 0 it came from the second predecessor.
struct DifferenceRecorder {
    double *const *rows;

    void branchMetric(int32_t, int32_t, int32_t, double) {}

    void decision(int32_t sample, int32_t state, double c1, double c2)
    {
        double difference = c1 - c2;
        // Rare and so well predicted: a candidate from an unreached state.
        // The sign of the difference itself is as good as random.
        if (c1 == METRIC_INFINITY || c2 == METRIC_INFINITY) {
            if (difference > 0 && c1 == METRIC_INFINITY) {
                difference = DIFFERENCE_INFINITY;
            } else if (difference <= 0 && c2 == METRIC_INFINITY) {
                difference = -DIFFERENCE_INFINITY;
            }
        }
        rows[state][sample] = difference;
    }
};

// Marks a state that no competitor walk reaches. A walk of value +inf can
// never lower a reliability either, so the two need not be told apart.
constexpr double NO_WALK = std::numeric_limits<double>::infinity();

// Joins the walk values that meet at a state, or that reach a sample with
// the other bit: the smallest value counts. Equal values have equal bits
// (every zero reliability of a call has the sign of scale, as value =
// scale * |m|), so the order in which values arrive does not matter. A value
// that is not a number (an infinite scale times a zero difference, or a zero
// scale times an infinite one) has no place in that order: it wins every
// join, so that it shows in every reliability its walk reaches.
inline void lowerTo(double &target, double value)
{
    // Both tests are always made, so that the choice compiles to a
    // conditional move rather than a branch on the data.
    const bool take = (value < target) | (value != value);
    target = take ? value : target;
}

} // namespace

// The Hagenauer update traces the best final state's survivor back and, at
// every sample k, follows the competitor that lost there down to sample 0,
// lowering the reliability of every bit it decides the other way to the
// scaled metric difference at k. A competitor walk is a fixed path back
// through the trellis (each state's survivor pointer), so all walks that
// reach the same state at the same sample go on together. This pass carries,
// for every state of the current sample, the smallest value of the walks
// arriving there: the result equals walking every competitor separately, at
// a cost of S steps per sample instead of one step per sample and walk.
bool computeReliabilities(RealMatrix differences, IntVector bits, int32_t bestFinalState, double scale,
                          RealVector soft)
{
    const int32_t states = differences.rows;
    const int32_t half = states / 2;
    const int32_t ndata = differences.cols;

    RealVector walks[2] = {};
    if (!allocRealVector(states, walks[0]) || !allocRealVector(states, walks[1])) {
        freeVector(walks[0]);
        freeVector(walks[1]);
        return false;
    }
    double *const *entry = differences.data;
    const int32_t *decided = bits.data;
    // atSample: the walks at sample k; below: the same walks one sample
    // earlier, at k-1, joined by the competitor that starts at k.
    double *atSample = walks[0].data;
    double *below = walks[1].data;
    for (int32_t n = 0; n < states; ++n) {
        atSample[n] = NO_WALK;
    }

    if (ndata > 0) {
        soft.data[ndata - 1] = INITIAL_RELIABILITY;
    }
    int32_t survivor = bestFinalState;
    for (int32_t k = ndata - 1; k >= 1; --k) {
        for (int32_t n = 0; n < states; ++n) {
            below[n] = NO_WALK;
        }
        // Every walk moves on along its state's survivor pointer at k.
        for (int32_t c = 0; c < states; ++c) {
            const int32_t predecessor = entry[c][k] > 0 ? (c >> 1) + half : c >> 1;
            lowerTo(below[predecessor], atSample[c]);
        }
        // The competitor of the survivor path at k, unless it came from an
        // unreached state.
        const double m = entry[survivor][k];
        const int32_t first = survivor >> 1;
        if (std::fabs(m) != DIFFERENCE_INFINITY) {
            const int32_t competitor = m > 0 ? first : first + half;
            lowerTo(below[competitor], scale * std::fabs(m));
        }
        survivor = m > 0 ? first + half : first;

        // Bit 0 of a state is its bit at sample k-1: only the walks that
        // decide that bit the other way lower its reliability.
        const int32_t other = decided[k - 1] == 0 ? 1 : 0;
        double reliability = INITIAL_RELIABILITY;
        for (int32_t p = 0; p < half; ++p) {
            lowerTo(reliability, below[2 * p + other]);
        }
        soft.data[k - 1] = reliability;

        double *const swap = atSample;
        atSample = below;
        below = swap;
    }

    // The last S/4 samples get the fixed value 1.0; a block shorter than
    // that has all its values set.
    const int32_t settled = half / 2;
    const int32_t start = ndata - settled > 0 ? ndata - settled : 0;
    for (int32_t j = start; j < ndata; ++j) {
        soft.data[j] = 1.0;
    }

    freeVector(walks[0]);
    freeVector(walks[1]);
    return true;
}

bool detectSova(ComplexMatrix refBit0, ComplexMatrix refBit1, ComplexVector received, IntVector bits,
                IntMatrix mask, RealVector soft, double scale)
{
    const int32_t states = refBit0.rows;
    const int32_t ndata = received.count;
    RealMatrix differences{};
    if (!allocRealMatrix(states, ndata, differences)) {
        return false;
    }
    DifferenceRecorder recorder{differences.data};
    int32_t bestFinalState = 0;
    const bool done = runForwardPass(refBit0, refBit1, received, mask, bits, recorder, bestFinalState) &&
                      computeReliabilities(differences, bits, bestFinalState, scale, soft);
    freeMatrix(differences);
    return done;
}

} // namespace qarsim
