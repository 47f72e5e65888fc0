#include "detectors/sova.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/byte_counts.h"
#include "containers/allocation.h"
#include "detectors/kernels/acs_kernels.h"
#include "detectors/kernels/kernel_table.h"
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
    const KernelTable &kernels = kernelTable(kernel);
    if (kernels.walkSegment != nullptr &&
        kernels.walkSegment(differences, states, first, last, decided, scale, walk, soft)) {
        return;
    }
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

// How a call comes by the differences its walk reads.
//   RECORD_ALL: the forward pass keeps every one (8 bytes per state and
//     sample), up to 8 states or while they stay within the caches (see
//     differenceSource for the sizes and variants that trace instead).
//   TENTATIVE: the pass keeps a few blocks of 32 samples of differences in
//     a ring (ringBlocks), and of each block the pointer bits (one per
//     state and sample) and the difference at the state of a tentative
//     survivor path: the survivor path into state 0 at the end of the
//     next block, read off the bits of state 0's survivor register there
//     (or written by the recording run that traced it). Survivor paths
//     merge, so it is mostly the survivor of the best final state; the
//     walk checks it block by block, and where it is not, forms that
//     block's differences once more from a checkpoint of the pass.
enum class DifferenceSource { RECORD_ALL, TENTATIVE };

constexpr size_t RECORDED_IN_CACHE_BYTES = size_t{1} << 20;
// Blocks of 32 samples the ring holds: the block whose tentative path is
// recorded and the one at whose end it is read; at 16 and 32 states (256
// KiB at most, within the second-level cache), room for the pass to record
// 31 blocks in one run before their paths are read, so that the runs that
// keep no survivor registers but in their last two blocks serve most of
// the call. A shorter call's ring holds its blocks and one more (at least
// two), so that a short call does not take and give back a block larger
// than it uses.
int32_t ringBlocks(int32_t states, int32_t ndata)
{
    const int32_t most = states <= 32 ? 32 : 2;
    const int64_t call = (static_cast<int64_t>(ndata) + 31) / 32 + 1;
    return call < most ? (call < 2 ? 2 : static_cast<int32_t>(call)) : most;
}

size_t recordingBytes(int32_t states, int32_t ndata)
{
    return static_cast<size_t>(ndata) * static_cast<size_t>(states) * sizeof(double);
}

// The form of a call with the given kernel variant. Keeping every
// difference costs memory traffic and fresh pages, which the tracing costs
// less than from 16 states on once the differences outgrow the caches
// (RECORDED_IN_CACHE_BYTES), whatever the variant. Within the caches the
// variant decides, by whole calls measured (time-invariant and
// time-variant alike): the generic tracing walk is slow, and the generic
// variant keeps every difference there (1.7x faster at 500 to 8000
// samples), as do 8 states and less and more than 64 states (not
// measured). At 16 to 64 states the AVX2 and AVX-512 variants' tracing
// costs less per sample than writing out and walking every difference
// (0.6x to 0.8x at 1000 to 8000 samples), and its ring and checkpoints a
// fixed amount: they trace from the size where the two cost the same,
// 96 samples (three blocks), except AVX-512 at 16 and 32 states, from 512
// (at 256 samples the two cost the same there). The working bytes of a
// call follow its form, and so its variant.
DifferenceSource differenceSource(int32_t states, int32_t ndata, KernelVariant kernel)
{
    if (states <= 8) {
        return DifferenceSource::RECORD_ALL;
    }
    if (recordingBytes(states, ndata) > RECORDED_IN_CACHE_BYTES) {
        return DifferenceSource::TENTATIVE;
    }
    int32_t tracedFrom = std::numeric_limits<int32_t>::max();
    if (states <= 64) {
        switch (builtVariant(kernel)) {
        case KERNEL_AVX2:
            tracedFrom = 96;
            break;
        case KERNEL_AVX512:
            tracedFrom = states <= 32 ? 512 : 96;
            break;
        default:
            break;
        }
    }
    return ndata >= tracedFrom ? DifferenceSource::TENTATIVE : DifferenceSource::RECORD_ALL;
}

// Where the parts of detectSova's block lie, in bytes from its start.
struct SovaLayout {
    size_t differences; // RECORD_ALL: every difference; TENTATIVE: one block's, for the walk
    size_t walks;       // 2 S doubles
    size_t checkpoints; // TENTATIVE from here on
    size_t replay;
    size_t ring;        // ringBlocks(S, ndata) * 32 * S doubles
    size_t pointers;    // ndata * pointerChunksPerSample(S) chunks, and 8 bytes that the tracing may read beyond
    size_t pathStates;  // ndata uint16_t
    size_t pathValues;  // ndata doubles
    size_t words;       // ceil(ndata / 32) uint32_t: state 0's older register word after each block
    size_t pathBlocks;  // ceil(ndata / 32) bytes: 1 where the pass's run wrote the block's tentative path
    size_t total;
};

SovaLayout sovaLayout(int32_t states, int32_t ndata, bool timeInvariant, DifferenceSource form)
{
    const size_t s = static_cast<size_t>(states);
    const size_t n = static_cast<size_t>(ndata);
    SovaLayout layout{};
    const bool all = form == DifferenceSource::RECORD_ALL;
    layout.differences = 0;
    layout.walks = roundUpToLine((all ? n : 32) * s * sizeof(double));
    layout.total = layout.walks + roundUpToLine(2 * s * sizeof(double));
    if (all) {
        return layout;
    }
    layout.checkpoints = layout.total;
    layout.replay = layout.checkpoints + roundUpToLine(passCheckpointBytes(states, ndata));
    layout.ring = layout.replay + roundUpToLine(replayWorkingBytes(states, timeInvariant));
    layout.pointers =
        layout.ring + roundUpToLine(static_cast<size_t>(ringBlocks(states, ndata)) * 32 * s * sizeof(double));
    layout.pathStates = layout.pointers + roundUpToLine(n * pointerChunksPerSample(states) * sizeof(uint16_t) + 8);
    layout.pathValues = layout.pathStates + roundUpToLine(n * sizeof(uint16_t));
    layout.words = layout.pathValues + roundUpToLine(n * sizeof(double));
    layout.pathBlocks = layout.words + roundUpToLine((n + 31) / 32 * sizeof(uint32_t));
    layout.total = layout.pathBlocks + roundUpToLine((n + 31) / 32);
    return layout;
}

// The differences as the generic walk reads them along a survivor path:
// the path's own difference at its state of sample k, elsewhere a value of
// the sign of the state's pointer (the walk reads only the sign there).
struct PointerEntries {
    const uint16_t *pointers; // from sample first
    const double *values;     // from sample first
    const uint16_t *states;   // the path's state per sample, from sample first
    size_t chunks;
    int32_t first;
    double operator()(int32_t k, int32_t n) const
    {
        const size_t q = static_cast<size_t>(k - first);
        if (n == states[q]) {
            return values[q];
        }
        const int32_t at = pointerPosition(n);
        return ((pointers[q * chunks + static_cast<size_t>(at / 16)] >> (at & 15)) & 1u) != 0 ? 1.0 : -1.0;
    }
};

// The walk over one segment along a survivor path checked against the
// pointers, with the kernel variant's walk where it serves.
void walkPointersWith(KernelVariant kernel, const PointerEntries &entries, int32_t states, int32_t first,
                      int32_t last, const int32_t *decided, double scale, WalkState &walk, double *soft)
{
    const KernelTable &kernels = kernelTable(kernel);
    if (kernels.walkPath != nullptr && kernels.walkPath(entries.pointers, entries.values, entries.states, states,
                                                        first, last, decided, scale, walk, soft)) {
        return;
    }
    if (kernels.walkPointers != nullptr &&
        kernels.walkPointers(entries.pointers, entries.values, states, first, last, decided, scale, walk, soft)) {
        return;
    }
    walkSegment(entries, states, first, last, decided, scale, walk, soft);
}

// Follows the survivor path of state s at sample last-1 back to sample
// first: visit(k, state at k) for k = last-1 down to first; returns the
// path's state at sample first-1. With up to 64 states a sample's pointers
// are read as one word (beyond the sample's own chunks, whose bits are
// never looked at), without waiting for the state.
template <typename Visit>
inline int32_t traceBack(const uint16_t *pointers, int32_t states, int32_t first, int32_t last, int32_t s,
                         Visit visit)
{
    const int32_t shift = floorLog2(states) - 1;
    const size_t chunks = pointerChunksPerSample(states);
    if (states <= 64) {
        for (int32_t k = last - 1; k >= first; --k) {
            visit(k, s);
            uint64_t word;
            std::memcpy(&word, pointers + static_cast<size_t>(k) * chunks, sizeof word);
            s = (s >> 1) | static_cast<int32_t>(((word >> pointerPosition(s)) & 1u) << shift);
        }
        return s;
    }
    for (int32_t k = last - 1; k >= first; --k) {
        visit(k, s);
        const int32_t at = pointerPosition(s);
        const uint32_t chunk = pointers[static_cast<size_t>(k) * chunks + static_cast<size_t>(at >> 4)];
        s = (s >> 1) | static_cast<int32_t>(((chunk >> (at & 15)) & 1u) << shift);
    }
    return s;
}

// What the pass leaves of each block in the TENTATIVE form.
struct TentativePath {
    KernelVariant kernel;
    int32_t states;
    int32_t ndata;
    int32_t ringBlocks;
    const double *ring;  // ringBlocks blocks of 32 * S differences (the pass's)
    uint16_t *pointers;  // ndata * pointerChunksPerSample(S) chunks
    uint16_t *pathStates; // ndata: the tentative survivor's state per sample
    double *pathValues;   // ndata: its difference there
    const uint32_t *stateZeroWords; // per block: state 0's older register word after it (the pass's)
    const unsigned char *pathBlocks; // per block: 1 where the pass's run wrote its tentative path
    bool pointerOrder;    // the ring's differences in the order of the pointer bits
};

// From s, the state at the last sample of block b, records the path's
// states and differences over the samples of block b, while it is in the
// ring; returns the path's state at the last sample of block b - 1.
int32_t recordPath(const TentativePath &path, int32_t b, int32_t s)
{
    const int32_t first = 32 * b;
    const int32_t last = path.ndata - first < 32 ? path.ndata : first + 32;
    const size_t states = static_cast<size_t>(path.states);
    const double *slot = path.ring + static_cast<size_t>(b % path.ringBlocks) * 32 * states;
    return traceBack(path.pointers, path.states, first, last, s, [&](int32_t k, int32_t state) {
        path.pathStates[k] = static_cast<uint16_t>(state);
        const int32_t at = path.pointerOrder ? pointerPosition(state) : state;
        path.pathValues[k] = slot[static_cast<size_t>(k - first) * states + static_cast<size_t>(at)];
    });
}

// The pointer bit of state s at sample k (0 or 1).
inline uint32_t pointerBit(const uint16_t *pointers, size_t chunks, int32_t k, int32_t s)
{
    const int32_t at = pointerPosition(s);
    const uint32_t chunk = pointers[static_cast<size_t>(k) * chunks + static_cast<size_t>(at >> 4)];
    return (chunk >> (at & 15)) & 1u;
}

// The states of the tentative path over the block that starts at sample
// first from its bits (word, bit q for sample first + q; before, bit q for
// sample first + q - 32) and their differences (slot: the block's in the
// ring); returns whether they form a path of the pointers from the state
// before the block on.
bool pathFromBits(const TentativePath &path, uint32_t before, uint32_t word, const double *slot, int32_t first)
{
    const KernelTable &kernels = kernelTable(path.kernel);
    if (serves(kernels.pathFromBitsStates, path.states)) {
        const size_t chunks = pointerChunksPerSample(path.states);
        return kernels.pathFromBits(before, word, slot, path.pointers + static_cast<size_t>(first) * chunks,
                                    path.states, path.pointerOrder, path.pathStates + first, path.pathValues + first);
    }
    const int32_t depth = floorLog2(path.states);
    const size_t states = static_cast<size_t>(path.states);
    const size_t chunks = pointerChunksPerSample(path.states);
    // Bit 32 + i: the path's bit of sample first + i (i from -32 on).
    const uint64_t bits = static_cast<uint64_t>(word) << 32 | before;
    // The state before the block: bit j the path's bit of sample first - 1
    // - j; each sample's state is the one before it shifted up by a bit,
    // its own bit in bit 0.
    int32_t state = 0;
    for (int32_t j = 0; j < depth; ++j) {
        state |= static_cast<int32_t>((bits >> (31 - j)) & 1u) << j;
    }
    const int32_t lowBits = path.states - 1;
    uint32_t disagree = 0;
    for (int32_t q = 0; q < 32; ++q) {
        const int32_t k = first + q;
        state = ((state << 1) & lowBits) | static_cast<int32_t>((word >> q) & 1u);
        path.pathStates[k] = static_cast<uint16_t>(state);
        const int32_t at = path.pointerOrder ? pointerPosition(state) : state;
        path.pathValues[k] = slot[static_cast<size_t>(q) * states + static_cast<size_t>(at)];
        // The pointer of the state at k names the bit of sample k - depth.
        disagree |= pointerBit(path.pointers, chunks, k, state) ^ static_cast<uint32_t>((bits >> (32 + q - depth)) & 1u);
    }
    return disagree == 0;
}

// After block b of the pass (its pointer bits written by the pass, the
// block before it still in the ring): the tentative path over block b - 1,
// the survivor path into state 0 at the end of block b. The bits of that
// path over block b - 1 are state 0's older register word there, and the
// state of a path at sample k holds its bits of samples k, k - 1, ..., k -
// log2 S + 1 in bits 0, 1, ...: the states are read off the word, with
// the bits before the block taken from the path recorded over block b - 2
// (the decided bits there; survivor paths merge, so they are mostly this
// path's too). The register of a state is its pointer path only while
// every state on the way is reached: where the pointer of a state read off
// the bits disagrees with them, the path over the block is traced back
// from the block's last state instead, so that it is a path of pointers
// either way. A run of recorded blocks that traced that path as it went
// has written it already (the same path: every state reached there, the
// register of state 0 is its pointer path).
void tentativeBlockDone(void *context, int32_t b)
{
    const TentativePath &path = *static_cast<const TentativePath *>(context);
    if (b == 0 || path.pathBlocks[b - 1] != 0) {
        return;
    }
    const int32_t block = b - 1;
    const int32_t first = 32 * block;
    const size_t states = static_cast<size_t>(path.states);
    const double *slot = path.ring + static_cast<size_t>(block % path.ringBlocks) * 32 * states;
    if (!pathFromBits(path, path.stateZeroWords[b - 1], path.stateZeroWords[b], slot, first)) {
        recordPath(path, block, path.pathStates[first + 31]);
    }
}

} // namespace

uint64_t sovaWorkingBytes(int32_t states, int32_t ndata, KernelVariant kernel)
{
    return sovaLayout(states, ndata, false, differenceSource(states, ndata, kernel)).total +
           forwardPassWorkingBytes(states, ndata);
}

bool detectSova(const ReferenceSource &source, ConstComplexVector received, IntVector bits, const KnownSymbols &mask,
                RealVector soft, double scale, KernelVariant kernel, SovaNotes *notes)
{
    const int32_t states = source.states;
    const int32_t ndata = received.count;
    const bool timeInvariant = referencesTimeInvariant(source);
    const DifferenceSource form = differenceSource(states, ndata, kernel);
    const bool recordAll = form == DifferenceSource::RECORD_ALL;
    const SovaLayout layout = sovaLayout(states, ndata, timeInvariant, form);
    // One block: from the heap, or a mapping of its own when large; zeroed
    // where every difference of the pass is kept. The tentative form writes
    // every part of it before it reads it (the tracing's reads beyond a
    // sample's pointers take no bit from there; a replay's side keeps
    // values of unreached states it never reads), so that it is not zeroed
    // first.
    OwnedBlock storage;
    if (!(recordAll ? allocateBlock(layout.total, 1, storage.block)
                    : allocateBlockUnfilled(layout.total, 1, storage.block))) {
        return false;
    }
    auto *block = static_cast<unsigned char *>(storage.block.data);
    auto *differences = reinterpret_cast<double *>(block + layout.differences);
    auto *walks = reinterpret_cast<double *>(block + layout.walks);
    PassRecording recording{};
    TentativePath path{};
    if (recordAll) {
        recording.differences = differences;
    } else {
        path.kernel = kernel;
        path.states = states;
        path.ndata = ndata;
        path.ringBlocks = ringBlocks(states, ndata);
        path.ring = reinterpret_cast<double *>(block + layout.ring);
        path.pointers = reinterpret_cast<uint16_t *>(block + layout.pointers);
        path.pathStates = reinterpret_cast<uint16_t *>(block + layout.pathStates);
        path.pathValues = reinterpret_cast<double *>(block + layout.pathValues);
        path.stateZeroWords = reinterpret_cast<uint32_t *>(block + layout.words);
        auto *pathBlocks = block + layout.pathBlocks;
        std::memset(pathBlocks, 0, static_cast<size_t>((ndata + 31) / 32));
        path.pathBlocks = pathBlocks;
        recording.checkpoints = block + layout.checkpoints;
        recording.differences = reinterpret_cast<double *>(block + layout.ring);
        recording.differenceBlocks = path.ringBlocks;
        recording.stateZeroWords = reinterpret_cast<uint32_t *>(block + layout.words);
        recording.pointers = path.pointers;
        recording.blockDone = tentativeBlockDone;
        recording.context = &path;
        recording.pathStates = path.pathStates;
        recording.pathValues = path.pathValues;
        recording.pathBlocks = pathBlocks;
        // The ring's differences in the order of the pointer bits at the
        // sizes the variant's table names: at 64 states for every variant,
        // and at 16 and 32 with AVX2 and AVX-512, whose runs form them so
        // (the whole recorded blocks at 16 and 32).
        path.pointerOrder = serves(kernelTable(kernel).pointerOrderStates, states);
        recording.pointerOrder = path.pointerOrder;
    }
    int32_t replayed = 0;

    int32_t bestFinalState = 0;
    const bool done = runKernelPass(source, received, mask, bits, kernel, recording, bestFinalState);
    if (done) {
        WalkState walk{};
        startWalk(states, ndata, bestFinalState, walks, walk, soft.data);
        if (recordAll) {
            walkSegmentWith(kernel, differences, states, 0, ndata, bits.data, scale, walk, soft.data);
        } else {
            const int32_t nb = (ndata + 31) / 32;
            // The last two blocks are still in the ring: their path from
            // the best final state is the survivor itself (the path read
            // off state 0's register after the last block may be stale
            // where the last samples leave state 0 unreached).
            const int32_t s = recordPath(path, nb - 1, bestFinalState);
            if (nb > 1) {
                recordPath(path, nb - 2, s);
            }
            const size_t chunks = pointerChunksPerSample(states);
            // The path's state at the sample before sample k, one pointer
            // back from its state at k.
            const auto before = [&path, states](int32_t k) {
                return traceBack(path.pointers, states, k, k + 1, path.pathStates[k], [](int32_t, int32_t) {});
            };
            int32_t survivor = bestFinalState;
            for (int32_t b = nb - 1; b >= 0;) {
                const int32_t first = 32 * b;
                const int32_t last = ndata - first < 32 ? ndata : first + 32;
                // Both are paths of survivor pointers: where they meet at the
                // block's last sample they are the same throughout.
                if (path.pathStates[last - 1] == survivor) {
                    // So are the blocks before it whose path goes on from
                    // where the path of the block after it leads: one walk
                    // over all of them, reading the pointers and the
                    // survivor's difference.
                    int32_t start = first;
                    while (start > 0 && path.pathStates[start - 1] == before(start)) {
                        start -= 32;
                    }
                    walkPointersWith(kernel,
                                     PointerEntries{path.pointers + static_cast<size_t>(start) * chunks,
                                                    path.pathValues + start, path.pathStates + start, chunks, start},
                                     states, start, last, bits.data, scale, walk, soft.data);
                    survivor = before(start);
                    b = start / 32 - 1;
                } else {
                    replayBlock(source, received, mask, kernel, block + layout.checkpoints, b,
                                block + layout.replay, differences, nullptr);
                    ++replayed;
                    walkSegmentWith(kernel, differences, states, first, last, bits.data, scale, walk, soft.data);
                    survivor = traceBack(path.pointers, states, first, last, survivor, [](int32_t, int32_t) {});
                    --b;
                }
            }
        }
        settleLastValues(states, ndata, soft.data);
    }
    if (notes != nullptr) {
        notes->tentativePath = !recordAll;
        notes->replayedBlocks = replayed;
    }
    return done;
}

bool detectSova(ConstComplexMatrix refBit0, ConstComplexMatrix refBit1, ConstComplexVector received, IntVector bits,
                ConstIntMatrix mask, RealVector soft, double scale, KernelVariant kernel, SovaNotes *notes)
{
    return detectSova(tableReferences(refBit0, refBit1), received, bits, mask, soft, scale, kernel, notes);
}

} // namespace qarsim
