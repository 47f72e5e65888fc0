#include "detectors/sova.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "containers/allocation.h"
#include "detectors/acs_kernels.h"
#include "detectors/forward_pass.h"
#include "detectors/trellis.h"

namespace qarsim {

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
// The walk state starts with no walk anywhere at the last sample, whose
// reliability no competitor lowers.
void startWalk(int32_t states, int32_t ndata, int32_t bestFinalState, double *walks, WalkState &walk, double *soft)
{
    walk.atSample = walks;
    walk.below = walks + states;
    walk.survivor = bestFinalState;
    for (int32_t n = 0; n < states; ++n) {
        walk.atSample[n] = NO_WALK;
    }
    if (ndata > 0) {
        soft[ndata - 1] = INITIAL_RELIABILITY;
    }
}

// The walk over samples k = last-1 down to max(first, 1); entries(k, n)
// gives the difference of state n at sample k.
template <typename Entries>
void walkSegment(const Entries &entries, int32_t states, int32_t first, int32_t last, const int32_t *decided,
                 double scale, WalkState &walk, double *soft)
{
    const int32_t half = states / 2;
    // atSample: the walks at sample k; below: the same walks one sample
    // earlier, at k-1, joined by the competitor that starts at k.
    double *atSample = walk.atSample;
    double *below = walk.below;
    int32_t survivor = walk.survivor;
    const int32_t stop = first > 1 ? first : 1;
    for (int32_t k = last - 1; k >= stop; --k) {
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
        const int32_t firstPredecessor = survivor >> 1;
        if (std::fabs(m) != DIFFERENCE_INFINITY) {
            const int32_t competitor = m > 0 ? firstPredecessor : firstPredecessor + half;
            lowerTo(below[competitor], scale * std::fabs(m));
        }
        survivor = m > 0 ? firstPredecessor + half : firstPredecessor;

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
    walk.atSample = atSample;
    walk.below = below;
    walk.survivor = survivor;
}

// No competitor can differ from the survivor at the last taps-1 samples
// (log2 S), so nothing is learnt about them: the last max(S/4, taps-1)
// samples get the fixed value 1.0; a block shorter than that has all its
// values set.
void settleLastValues(int32_t states, int32_t ndata, double *soft)
{
    const int32_t settled = std::max(states / 4, floorLog2(states));
    const int32_t start = ndata - settled > 0 ? ndata - settled : 0;
    for (int32_t j = start; j < ndata; ++j) {
        soft[j] = 1.0;
    }
}

struct RowEntries {
    const double *const *rows;
    double operator()(int32_t k, int32_t n) const { return rows[n][k]; }
};

// Differences of samples first onwards, sample-major.
struct SampleMajorEntries {
    const double *differences;
    size_t states;
    int32_t first;
    double operator()(int32_t k, int32_t n) const
    {
        return differences[static_cast<size_t>(k - first) * states + static_cast<size_t>(n)];
    }
};

// The walk over one segment with the kernel variant's walk where it serves.
void walkSegmentWith(KernelVariant kernel, const double *differences, int32_t states, int32_t first, int32_t last,
                     const int32_t *decided, double scale, WalkState &walk, double *soft)
{
#if defined(QARSIM_X86_KERNELS)
    if (kernel == KERNEL_AVX512 &&
        walkSegmentAvx512(differences, states, first, last, decided, scale, walk, soft)) {
        return;
    }
    if (kernel == KERNEL_AVX2 && walkSegmentAvx2(differences, states, first, last, decided, scale, walk, soft)) {
        return;
    }
#else
    (void)kernel;
#endif
    walkSegment(SampleMajorEntries{differences, static_cast<size_t>(states), first}, states, first, last, decided,
                scale, walk, soft);
}

} // namespace

bool computeReliabilities(ConstRealMatrix differences, ConstIntVector bits, int32_t bestFinalState, double scale,
                          RealVector soft)
{
    const int32_t states = differences.rows;
    const int32_t ndata = differences.cols;
    OwnedRealVector walks;
    if (!createRealVector(2 * states, walks)) {
        return false;
    }
    WalkState walk{};
    startWalk(states, ndata, bestFinalState, walks.data, walk, soft.data);
    walkSegment(RowEntries{differences.data}, states, 0, ndata, bits.data, scale, walk, soft.data);
    settleLastValues(states, ndata, soft.data);
    return true;
}

namespace {

// Whether a call keeps every metric difference the forward pass forms
// (8 bytes per state and sample) rather than forming each block's once more
// from a checkpoint. Writing them out costs memory traffic and fresh pages,
// which a second pass costs less than from 64 states on, unless the whole
// recording stays within the caches.
constexpr size_t RECORDED_IN_CACHE_BYTES = size_t{1} << 20;

size_t recordingBytes(int32_t states, int32_t ndata)
{
    return static_cast<size_t>(ndata) * static_cast<size_t>(states) * sizeof(double);
}

bool recordsDifferences(int32_t states, int32_t ndata)
{
    return states <= 32 || recordingBytes(states, ndata) <= RECORDED_IN_CACHE_BYTES;
}

// The block detectSova keeps beside the forward pass's own: every
// difference and the walks, or the pass's checkpoints, one block's replay
// and its differences, the walks.
size_t sovaBlockBytes(int32_t states, int32_t ndata, bool timeInvariant)
{
    const size_t walkBytes = 2 * static_cast<size_t>(states) * sizeof(double);
    if (recordsDifferences(states, ndata)) {
        return recordingBytes(states, ndata) + walkBytes;
    }
    return passCheckpointBytes(states, ndata) + replayWorkingBytes(states, timeInvariant) +
           32 * static_cast<size_t>(states) * sizeof(double) + walkBytes;
}

} // namespace

uint64_t sovaWorkingBytes(int32_t states, int32_t ndata)
{
    return sovaBlockBytes(states, ndata, false) + forwardPassWorkingBytes(states, ndata);
}

// Either the forward pass records every difference and the walk goes back
// over them in one run, or it keeps a checkpoint per block of 32 samples
// and the walk goes back block by block, each block's differences formed
// once more from its checkpoint into a buffer that stays in cache.
bool detectSova(const ReferenceSource &source, ConstComplexVector received, IntVector bits, const KnownSymbols &mask,
                RealVector soft, double scale, KernelVariant kernel)
{
    const int32_t states = source.states;
    const int32_t ndata = received.count;
    const bool timeInvariant = referencesTimeInvariant(source);
    const bool recordAll = recordsDifferences(states, ndata);
    const size_t blockBytes = sovaBlockBytes(states, ndata, timeInvariant);
    // One zeroed block: from the heap, or a mapping of its own when large.
    StorageBlock storage{};
    if (!allocateBlock(blockBytes, 1, storage)) {
        return false;
    }
    auto *block = static_cast<unsigned char *>(storage.data);
    PassRecording recording{};
    unsigned char *checkpoints = nullptr;
    unsigned char *replay = nullptr;
    double *differences = nullptr;
    if (recordAll) {
        differences = reinterpret_cast<double *>(block);
        recording.differences = differences;
    } else {
        checkpoints = block;
        replay = block + passCheckpointBytes(states, ndata);
        differences = reinterpret_cast<double *>(replay + replayWorkingBytes(states, timeInvariant));
        recording.checkpoints = checkpoints;
    }
    double *walks = differences + (recordAll ? static_cast<size_t>(ndata) : size_t{32}) * static_cast<size_t>(states);

    int32_t bestFinalState = 0;
    const bool done = runKernelPass(source, received, mask, bits, kernel, recording, bestFinalState);
    if (done) {
        WalkState walk{};
        startWalk(states, ndata, bestFinalState, walks, walk, soft.data);
        if (recordAll) {
            walkSegmentWith(kernel, differences, states, 0, ndata, bits.data, scale, walk, soft.data);
        } else {
            const int32_t nb = (ndata + 31) / 32;
            for (int32_t b = nb - 1; b >= 0; --b) {
                replayBlock(source, received, mask, kernel, checkpoints, b, replay, differences, nullptr);
                const int32_t first = 32 * b;
                const int32_t last = ndata - first < 32 ? ndata : first + 32;
                walkSegmentWith(kernel, differences, states, first, last, bits.data, scale, walk, soft.data);
            }
        }
        settleLastValues(states, ndata, soft.data);
    }
    releaseBlock(storage);
    return done;
}

bool detectSova(ConstComplexMatrix refBit0, ConstComplexMatrix refBit1, ConstComplexVector received, IntVector bits,
                ConstIntMatrix mask, RealVector soft, double scale)
{
    return detectSova(tableReferences(refBit0, refBit1), received, bits, mask, soft, scale, kernelFromEnvironment());
}

} // namespace qarsim
