#include "detectors/sova.h"

#include <cmath>
#include <limits>

#include "containers/allocation.h"
#include "detectors/acs_kernels.h"
#include "detectors/forward_pass.h"
#include "detectors/trellis.h"

namespace {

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

// The Hagenauer update traces the best final state's survivor back and, at
// every sample k, follows the competitor that lost there down to sample 0,
// lowering the reliability of every bit it decides the other way to the
// scaled metric difference at k. A competitor walk is a fixed path back
// through the trellis (each state's survivor pointer), so all walks that
// reach the same state at the same sample go on together. This pass carries,
// for every state of the current sample, the smallest value of the walks
// arriving there: the result equals walking every competitor separately, at
// a cost of S steps per sample instead of one step per sample and walk.
//
// entryAt(k) gives the differences of sample k as a function of the state.
template <typename Entries>
void walkReliabilities(const Entries &entries, int32_t states, int32_t ndata, const int32_t *decided,
                       int32_t bestFinalState, double scale, double *atSample, double *below, double *soft)
{
    const int32_t half = states / 2;
    // atSample: the walks at sample k; below: the same walks one sample
    // earlier, at k-1, joined by the competitor that starts at k.
    for (int32_t n = 0; n < states; ++n) {
        atSample[n] = NO_WALK;
    }
    if (ndata > 0) {
        soft[ndata - 1] = INITIAL_RELIABILITY;
    }
    int32_t survivor = bestFinalState;
    for (int32_t k = ndata - 1; k >= 1; --k) {
        // Every walk moves on along its state's survivor pointer at k. The
        // states 2j and 2j + 1 are the only ones whose pointers lead to j
        // or j + half; they join there in this order, and a walk that goes
        // elsewhere joins as NO_WALK, which changes nothing.
        for (int32_t j = 0; j < half; ++j) {
            const double a = atSample[2 * j];
            const double b = atSample[2 * j + 1];
            const bool aUp = entries(k, 2 * j) > 0;
            const bool bUp = entries(k, 2 * j + 1) > 0;
            double low = NO_WALK;
            double high = NO_WALK;
            lowerTo(low, aUp ? NO_WALK : a);
            lowerTo(low, bUp ? NO_WALK : b);
            lowerTo(high, aUp ? a : NO_WALK);
            lowerTo(high, bUp ? b : NO_WALK);
            below[j] = low;
            below[j + half] = high;
        }
        // The competitor of the survivor path at k, unless it came from an
        // unreached state.
        const double m = entries(k, survivor);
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
        soft[k - 1] = reliability;

        double *const swap = atSample;
        atSample = below;
        below = swap;
    }
}

// The last S/4 samples get the fixed value 1.0; a block shorter than that
// has all its values set.
void settleLastValues(int32_t states, int32_t ndata, double *soft)
{
    const int32_t settled = states / 4;
    const int32_t start = ndata - settled > 0 ? ndata - settled : 0;
    for (int32_t j = start; j < ndata; ++j) {
        soft[j] = 1.0;
    }
}

struct RowEntries {
    double *const *rows;
    double operator()(int32_t k, int32_t n) const { return rows[n][k]; }
};

struct SampleMajorEntries {
    const double *differences;
    size_t states;
    double operator()(int32_t k, int32_t n) const
    {
        return differences[static_cast<size_t>(k) * states + static_cast<size_t>(n)];
    }
};

} // namespace

bool computeReliabilities(RealMatrix differences, IntVector bits, int32_t bestFinalState, double scale,
                          RealVector soft)
{
    const int32_t states = differences.rows;
    RealVector walks[2] = {};
    if (!allocRealVector(states, walks[0]) || !allocRealVector(states, walks[1])) {
        freeVector(walks[0]);
        freeVector(walks[1]);
        return false;
    }
    walkReliabilities(RowEntries{differences.data}, states, differences.cols, bits.data, bestFinalState, scale,
                      walks[0].data, walks[1].data, soft.data);
    settleLastValues(states, differences.cols, soft.data);
    freeVector(walks[0]);
    freeVector(walks[1]);
    return true;
}

void computeReliabilitiesSampleMajor(const double *differences, const uint8_t *decisions, int32_t states,
                                     int32_t ndata, IntVector bits, int32_t bestFinalState, double scale,
                                     RealVector soft, KernelVariant kernel)
{
    double walks[2][MAX_STATES];
#if defined(QARSIM_X86_KERNELS)
    const bool walked =
        (kernel == KERNEL_AVX512 &&
         walkReliabilitiesAvx512(differences, decisions, states, ndata, bits.data, bestFinalState, scale, walks[0], soft.data)) ||
        (kernel == KERNEL_AVX2 &&
         walkReliabilitiesAvx2(differences, decisions, states, ndata, bits.data, bestFinalState, scale, walks[0], soft.data));
    if (walked) {
        settleLastValues(states, ndata, soft.data);
        return;
    }
#else
    (void)kernel;
#endif
    walkReliabilities(SampleMajorEntries{differences, static_cast<size_t>(states)}, states, ndata, bits.data,
                      bestFinalState, scale, walks[0], walks[1], soft.data);
    settleLastValues(states, ndata, soft.data);
}

size_t sovaDifferenceBytes(int32_t states, int32_t ndata)
{
    return static_cast<size_t>(ndata) * (static_cast<size_t>(states) * sizeof(double) + decisionBytes(states));
}

bool detectSova(const ReferenceSource &source, ComplexVector received, IntVector bits, IntMatrix mask,
                RealVector soft, double scale, KernelVariant kernel)
{
    const int32_t states = source.states;
    const int32_t ndata = received.count;
    // The differences and their decision bits in one block.
    const size_t differenceBytes = static_cast<size_t>(states) * static_cast<size_t>(ndata) * sizeof(double);
    auto *block = static_cast<unsigned char *>(allocateLargeZeroed(sovaDifferenceBytes(states, ndata), 1));
    if (block == nullptr) {
        return false;
    }
    PassRecording recording{};
    recording.differences = reinterpret_cast<double *>(block);
    recording.decisions = block + differenceBytes;
    int32_t bestFinalState = 0;
    const bool done = runKernelPass(source, received, mask, bits, kernel, recording, bestFinalState);
    if (done) {
        computeReliabilitiesSampleMajor(recording.differences, recording.decisions, states, ndata, bits,
                                        bestFinalState, scale, soft, kernel);
    }
    releaseLargeStorage(block);
    return done;
}

bool detectSova(ComplexMatrix refBit0, ComplexMatrix refBit1, ComplexVector received, IntVector bits,
                IntMatrix mask, RealVector soft, double scale)
{
    return detectSova(tableReferences(refBit0, refBit1), received, bits, mask, soft, scale, kernelFromEnvironment());
}
