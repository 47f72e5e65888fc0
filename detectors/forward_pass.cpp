#include "detectors/forward_pass.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/byte_counts.h"
#include "containers/allocation.h"
#include "detectors/kernels/kernel_table.h"

namespace qarsim {

namespace {

using forward_pass_detail::branchDistance;
using forward_pass_detail::PassSide;
using forward_pass_detail::REACHED;
using forward_pass_detail::UNREACHED;

// Where the parts of the working block lie, in bytes from its start.
struct WorkingLayout {
    size_t metric;
    size_t registers;
    size_t reached;
    size_t words;
    size_t references;
    size_t total;
    int32_t blockSamples;
};

WorkingLayout workingLayout(int32_t states, int32_t ndata, bool timeInvariant)
{
    const size_t s = static_cast<size_t>(states);
    const size_t nb = (static_cast<size_t>(ndata) + 31) / 32;
    WorkingLayout layout{};
    layout.blockSamples = timeInvariant ? 1 : referenceBlockSamples(states);
    layout.metric = 0;
    layout.registers = layout.metric + roundUpToLine(2 * s * sizeof(double));
    layout.reached = layout.registers + roundUpToLine(2 * s * sizeof(PathRegister));
    layout.words = layout.reached + roundUpToLine(2 * s * sizeof(int32_t));
    layout.references = layout.words + roundUpToLine((nb + 2) * sizeof(uint32_t));
    layout.total = layout.references + roundUpToLine(static_cast<size_t>(layout.blockSamples) *
                                               referenceDoublesPerSample(states) * sizeof(double));
    return layout;
}

// The block-start shift of every register: older word = current word,
// current word = 0. registers: states entries (an even count), rewritten.
void shiftRegisters(PathRegister *registers, int32_t states)
{
#if defined(__SSE2__)
    // Two registers per vector: on this little-endian machine the older
    // word is the low half of each 64 bits, so the shift is one right
    // shift of 32 bits per 64.
    static_assert(sizeof(PathRegister) == 8 && offsetof(PathRegister, current) == 4, "register layout");
    for (int32_t n = 0; n < states; n += 2) {
        auto *pair = reinterpret_cast<__m128i *>(registers + n);
        _mm_storeu_si128(pair, _mm_srli_epi64(_mm_loadu_si128(pair), 32));
    }
#else
    for (int32_t n = 0; n < states; ++n) {
        registers[n].older = registers[n].current;
        registers[n].current = 0;
    }
#endif
}

// One sample by the exact rules of every state: unreached predecessors form
// no distance, a bit that is not allowed reaches no state, an unreached
// state keeps the metric and register the receiving side held. Returns
// whether every state is reached afterwards.
bool decideSample(const double *refs, int32_t states, double rRe, double rIm, int32_t allowed, uint32_t bitMask,
                  const PassSide &current, const PassSide &receiving, double *differences, double *branch)
{
    const int32_t half = states / 2;
    bool all = true;
    for (int32_t b = 0; b < 2; ++b) {
        const double *refRe = refs + static_cast<size_t>(2 * b) * static_cast<size_t>(states);
        const double *refIm = refRe + states;
        double *branchOfBit = branch != nullptr ? branch + static_cast<size_t>(b) * static_cast<size_t>(states)
                                                : nullptr;
        const bool bitAllowed = (allowed >> b) & 1;
        for (int32_t p = 0; p < half; ++p) {
            const int32_t n = 2 * p + b;
            const int32_t p2 = p + half;
            double c1 = METRIC_INFINITY;
            double c2 = METRIC_INFINITY;
            double d1 = METRIC_INFINITY;
            double d2 = METRIC_INFINITY;
            if (bitAllowed && current.reached[p] == REACHED) {
                d1 = branchDistance(refRe[p], refIm[p], rRe, rIm);
                c1 = current.metric[p] + d1;
            }
            if (bitAllowed && current.reached[p2] == REACHED) {
                d2 = branchDistance(refRe[p2], refIm[p2], rRe, rIm);
                c2 = current.metric[p2] + d2;
            }
            if (branchOfBit != nullptr) {
                branchOfBit[p] = d1;
                branchOfBit[p2] = d2;
            }
            double recorded = 0.0;
            if (bitAllowed && (c1 < METRIC_INFINITY || c2 < METRIC_INFINITY)) {
                const double difference = c1 - c2;
                const bool fromSecond = difference > 0;
                receiving.metric[n] = fromSecond ? c2 : c1;
                PathRegister survivor = fromSecond ? current.registers[p2] : current.registers[p];
                if (b == 1) {
                    survivor.current |= bitMask;
                }
                receiving.registers[n] = survivor;
                receiving.reached[n] = REACHED;
                recorded = recordedDifference(c1, c2, difference);
            } else {
                receiving.reached[n] = UNREACHED;
                all = false;
            }
            if (differences != nullptr) {
                differences[n] = recorded;
            }
        }
    }
    return all;
}

// The reached flags after a kernel sample that left some state unreached:
// the candidates formed again, by the same operations, from the side the
// sample read (every state reached there, both bits allowed).
void markReached(const double *refs, int32_t states, double rRe, double rIm, const PassSide &current,
                 const PassSide &receiving)
{
    const int32_t half = states / 2;
    for (int32_t b = 0; b < 2; ++b) {
        const double *refRe = refs + static_cast<size_t>(2 * b) * static_cast<size_t>(states);
        const double *refIm = refRe + states;
        for (int32_t p = 0; p < half; ++p) {
            const int32_t p2 = p + half;
            const double c1 = current.metric[p] + branchDistance(refRe[p], refIm[p], rRe, rIm);
            const double c2 = current.metric[p2] + branchDistance(refRe[p2], refIm[p2], rRe, rIm);
            receiving.reached[2 * p + b] = c1 < METRIC_INFINITY || c2 < METRIC_INFINITY ? REACHED : UNREACHED;
        }
    }
}

} // namespace

namespace {

// What one pass (or the replay of one block) works with.
struct PassState {
    const ReferenceSource *source;
    ConstComplexVector received;
    KnownSymbols known;
    KernelVariant kernel;
    int32_t states;
    bool timeInvariant;
    int32_t blockSamples;
    size_t perSample;
    PassSide sides[2];
    double *references;
    AcsRun run;
    int32_t cur;        // the side in force
    bool currentAll;    // every state of that side reached (its flags then not kept)
};

PassState passState(const ReferenceSource &source, ConstComplexVector received, const KnownSymbols &mask,
                    KernelVariant kernel, unsigned char *block, const WorkingLayout &layout)
{
    PassState st{};
    st.source = &source;
    st.received = received;
    st.known = mask;
    st.kernel = kernel;
    st.states = source.states;
    st.timeInvariant = referencesTimeInvariant(source);
    st.blockSamples = layout.blockSamples;
    st.perSample = referenceDoublesPerSample(st.states);
    auto *metrics = reinterpret_cast<double *>(block + layout.metric);
    auto *registers = reinterpret_cast<PathRegister *>(block + layout.registers);
    auto *reached = reinterpret_cast<int32_t *>(block + layout.reached);
    st.sides[0] = PassSide{metrics, reached, registers};
    st.sides[1] = PassSide{metrics + st.states, reached + st.states, registers + st.states};
    st.references = reinterpret_cast<double *>(block + layout.references);
    if (st.timeInvariant) {
        fillReferenceBlock(source, 0, 1, st.references);
        st.run.referencesSmall = partsSmall(st.references, st.perSample);
    }
    st.run.states = st.states;
    st.run.metric[0] = st.sides[0].metric;
    st.run.metric[1] = st.sides[1].metric;
    st.run.registers[0] = st.sides[0].registers;
    st.run.registers[1] = st.sides[1].registers;
    st.run.referenceStride = st.timeInvariant ? 0 : st.perSample;
    // passSamples takes every sample of its span in order: what a kernel
    // run writes ahead of the samples it did is written again.
    st.run.writeAhead = true;
    st.cur = 0;
    st.currentAll = true;
    return st;
}

// The reference block of samples first .. first+count-1 of a source that
// varies per sample, with the kernel variant's vectors where they serve.
void formReferences(PassState &st, int32_t first, int32_t count)
{
    formReferenceBlock(*st.source, st.kernel, first, count, st.references);
}

// The samples first .. last-1 of the register block that starts at first;
// differences and branch (either null) receive the recordings of these
// samples from their start, and pointers (null, or set with differences)
// their pointer bits.
void passSamples(PassState &st, int32_t first, int32_t last, double *differences, double *branch,
                 uint16_t *pointers)
{
    const int32_t states = st.states;
    int32_t i = first;
    while (i < last) {
        const int32_t q = i - first;
        int32_t chunkEnd = last;
        const double *refs = st.references;
        if (!st.timeInvariant) {
            const int32_t chunkFirst = first + q / st.blockSamples * st.blockSamples;
            chunkEnd = chunkFirst + st.blockSamples < last ? chunkFirst + st.blockSamples : last;
            if (i == chunkFirst) {
                formReferences(st, chunkFirst, chunkEnd - chunkFirst);
            }
            refs = st.references + static_cast<size_t>(i - chunkFirst) * st.perSample;
        }
        const size_t offset = static_cast<size_t>(i - first);
        double *sampleDifferences =
            differences != nullptr ? differences + offset * static_cast<size_t>(states) : nullptr;
        double *sampleBranch = branch != nullptr ? branch + offset * 2 * static_cast<size_t>(states) : nullptr;
        uint16_t *samplePointers = pointers != nullptr ? pointers + offset * pointerChunksPerSample(states) : nullptr;
        const uint32_t bitMask = static_cast<uint32_t>(1) << q;
        const PassSide &current = st.sides[st.cur];
        if (st.currentAll && !symbolKnown(st.known, i)) {
            const int32_t end = nextKnown(st.known, i + 1, chunkEnd);
            AcsRun &run = st.run;
            run.current = st.cur;
            run.references = refs;
            run.receivedRe = st.received.re + i;
            run.receivedIm = st.received.im + i;
            run.count = end - i;
            run.newestMask = bitMask;
            run.differences = sampleDifferences;
            run.branch = sampleBranch;
            run.pointers = samplePointers;
            bool reachedAll = true;
            const int32_t done = runAcsKernel(st.kernel, run, reachedAll);
            st.cur ^= done & 1;
            i += done;
            if (!reachedAll) {
                const int32_t s = i - 1;
                const double *refsOfLast = refs + run.referenceStride * static_cast<size_t>(done - 1);
                markReached(refsOfLast, states, st.received.re[s], st.received.im[s], st.sides[st.cur ^ 1],
                            st.sides[st.cur]);
                st.currentAll = false;
            }
            continue;
        }
        if (st.currentAll) {
            for (int32_t n = 0; n < states; ++n) {
                current.reached[n] = REACHED;
            }
        }
        const bool known = symbolKnown(st.known, i);
        const int32_t bitOfSample = known ? knownBit(st.known, i) : 0;
        const int32_t allowed = !known ? 3 : (bitOfSample == 1 ? 2 : (bitOfSample == 0 ? 1 : 0));
        st.currentAll = decideSample(refs, states, st.received.re[i], st.received.im[i], allowed, bitMask, current,
                                     st.sides[st.cur ^ 1], sampleDifferences, sampleBranch);
        if (samplePointers != nullptr) {
            formPointerBits(st.kernel, sampleDifferences, states, 1, samplePointers);
            if (st.run.pointerOrder) {
                toPointerOrder(sampleDifferences, states, 1);
            }
        }
        st.cur ^= 1;
        ++i;
    }
}

// Where the parts of the checkpoints lie: per block the metrics of the side
// in force at its start, whether every state was reached there and, where
// not, the reached flags.
struct CheckpointLayout {
    size_t metrics;
    size_t reached;
    size_t all;
    size_t total;
};

CheckpointLayout checkpointLayout(int32_t states, int32_t ndata)
{
    const size_t s = static_cast<size_t>(states);
    const size_t nb = (static_cast<size_t>(ndata) + 31) / 32;
    CheckpointLayout layout{};
    layout.metrics = 0;
    layout.reached = roundUpToLine(nb * s * sizeof(double));
    layout.all = layout.reached + roundUpToLine(nb * s * sizeof(int32_t));
    layout.total = layout.all + roundUpToLine(nb);
    return layout;
}

void keepCheckpoint(const PassState &st, unsigned char *checkpoints, int32_t block)
{
    const CheckpointLayout layout = checkpointLayout(st.states, st.received.count);
    const size_t s = static_cast<size_t>(st.states);
    const size_t at = static_cast<size_t>(block) * s;
    auto *metrics = reinterpret_cast<double *>(checkpoints + layout.metrics) + at;
    auto *reached = reinterpret_cast<int32_t *>(checkpoints + layout.reached) + at;
    const PassSide &side = st.sides[st.cur];
    for (size_t n = 0; n < s; ++n) {
        metrics[n] = side.metric[n];
    }
    // With every state reached the flags are not kept (nor read by a
    // replay), so that their pages are never touched.
    if (!st.currentAll) {
        for (size_t n = 0; n < s; ++n) {
            reached[n] = side.reached[n];
        }
    }
    checkpoints[layout.all + static_cast<size_t>(block)] = st.currentAll ? 1 : 0;
}

// Most whole blocks a soft-output pass, or the block-by-block pass
// Max-Log-MAP runs, over a channel given per sample
// hands to the kernel at once with their taps (two rows of MAX_TAPS * 32 of
// them per block on the stack).
constexpr int32_t TAP_RUN_BLOCKS = 4;

// Most taps (of both parts each) a hard-decision pass over a channel given
// per sample hands to the kernel at once: the whole blocks whose taps fit
// in two rows of this many doubles on the stack, 16 blocks of 7 taps (64
// states), 22 of 5 (16 states), 11 of MAX_TAPS; long enough for a run that
// traces decisions back.
constexpr int32_t TAP_HARD_RUN_DOUBLES = 7 * 32 * 16;

// A checkpoint of block `block` whose side had every state reached: its
// mark (the metrics are the kernel's; with every state reached no flags are
// kept).
void markCheckpointReached(int32_t states, int32_t ndata, unsigned char *checkpoints, int32_t block)
{
    const CheckpointLayout layout = checkpointLayout(states, ndata);
    checkpoints[layout.all + static_cast<size_t>(block)] = 1;
}

// Bytes of the one working block runKernelPass takes for a call of S states
// and ndata samples from a source that is or is not time invariant.
size_t kernelPassWorkingBytes(int32_t states, int32_t ndata, bool timeInvariant)
{
    return workingLayout(states, ndata, timeInvariant).total;
}

} // namespace

const double *checkpointMetrics(const unsigned char *checkpoints, int32_t states, int32_t ndata, int32_t block)
{
    const CheckpointLayout layout = checkpointLayout(states, ndata);
    return reinterpret_cast<const double *>(checkpoints + layout.metrics) +
           static_cast<size_t>(block) * static_cast<size_t>(states);
}

double *checkpointMetrics(unsigned char *checkpoints, int32_t states, int32_t ndata, int32_t block)
{
    const CheckpointLayout layout = checkpointLayout(states, ndata);
    return reinterpret_cast<double *>(checkpoints + layout.metrics) +
           static_cast<size_t>(block) * static_cast<size_t>(states);
}

bool checkpointAllReached(const unsigned char *checkpoints, int32_t states, int32_t ndata, int32_t block)
{
    return checkpoints[checkpointLayout(states, ndata).all + static_cast<size_t>(block)] != 0;
}

uint64_t forwardPassWorkingBytes(int32_t states, int32_t ndata)
{
    // A source that varies per sample holds the larger reference block.
    return kernelPassWorkingBytes(states, ndata, false);
}

size_t passCheckpointBytes(int32_t states, int32_t ndata)
{
    return checkpointLayout(states, ndata).total;
}

size_t replayWorkingBytes(int32_t states, bool timeInvariant)
{
    return workingLayout(states, 32, timeInvariant).total;
}

namespace {

// What runKernelPass works with beside the pass's state: the recording, the
// kernel table, the decision words, and the routes by which whole blocks
// of free samples go to the kernel.
struct KernelPass {
    PassState st;
    const ReferenceSource *source;
    PassRecording recording;
    const KernelTable *kernels;
    uint32_t *words;
    int32_t ndata;
    int32_t nb;
    // Whole blocks of free samples over a time-invariant channel go to the
    // kernel with their block-start steps, where it has such a run for a
    // call that records neither differences nor branch metrics; one block
    // at a time (blockByBlock) for a call that keeps checkpoints or is told
    // of each block.
    bool wholeBlocks;
    bool blockByBlock;
    // Whole blocks of free samples over a channel given per sample go to
    // the kernel a few at a time with their taps, from which it forms their
    // reference outputs itself, where it has such a run, for a call that
    // records nothing and is told of no block.
    bool tapBlocks;
    // Whole blocks of free samples of a soft-output pass over a
    // time-invariant channel, recorded to a ring with their pointer bits
    // and checkpoints, go to the kernel a few at a time where it has such a
    // run: as many as the ring holds beside the block before them, which
    // blockDone still reads.
    bool recordedBlocks;
    // The same over a channel given per sample, a few blocks with their
    // taps at a time, from which the kernel forms their reference outputs
    // itself.
    bool recordedTapBlocks;
    // The next known sample at or after the latest block asked (kept, so
    // that a pass block by block does not search the mask again for each
    // block).
    int32_t known;
    // Whole blocks of free samples over a channel given per sample go to
    // the kernel one at a time with their taps, for a call that keeps
    // checkpoints or is told of each block but records nothing per sample,
    // where the kernel has such a run.
    bool tapBlocksEach;
    // Such blocks go to the kernel as many at a time as tapBlocks takes,
    // where it has the run that writes each block's checkpoint metrics
    // itself (hardTapCheckpointBlocks).
    bool tapCheckpointBlocks;
};

KernelPass kernelPass(const ReferenceSource &source, ConstComplexVector received, const KnownSymbols &mask,
                      KernelVariant kernel, const PassRecording &recording, unsigned char *block,
                      const WorkingLayout &layout)
{
    KernelPass pass{};
    // Start: every state reached with metric 0.0 and register {0, 0}, as
    // allocated.
    pass.st = passState(source, received, mask, kernel, block, layout);
    pass.st.run.pointerOrder = recording.pointers != nullptr && recording.pointerOrder;
    pass.source = &source;
    pass.recording = recording;
    pass.kernels = &kernelTable(kernel);
    pass.words = reinterpret_cast<uint32_t *>(block + layout.words);
    pass.ndata = received.count;
    pass.nb = (received.count + 31) / 32;
    const int32_t states = source.states;
    const bool recordsNothing = recording.differences == nullptr && recording.branch == nullptr;
    pass.wholeBlocks = pass.st.timeInvariant && recordsNothing && serves(pass.kernels->hardBlockStates, states);
    pass.blockByBlock = recording.checkpoints != nullptr || recording.blockDone != nullptr;
    pass.tapBlocks = referencesFromTaps(source) && recordsNothing && !pass.blockByBlock &&
                     recording.plainBlocks == nullptr &&
                     (serves(pass.kernels->hardTapBlockStates, states) ||
                      serves(pass.kernels->hardSmallTapBlockStates, states));
    // Found once per call from the pieces, where a kernel would otherwise
    // look at the taps of every run it is handed.
    pass.st.run.tapsFinite = pass.tapBlocks && source.kind == REFERENCE_PIECES && cirPiecesFinite(source.pieces);
    const bool recordsBlocks = recording.differences != nullptr && recording.differenceBlocks > 1 &&
                               recording.pointers != nullptr && recording.checkpoints != nullptr &&
                               recording.stateZeroWords != nullptr && recording.branch == nullptr;
    pass.recordedBlocks = pass.st.timeInvariant && recordsBlocks && serves(pass.kernels->recordBlockStates, states);
    pass.recordedTapBlocks =
        referencesFromTaps(source) && recordsBlocks && serves(pass.kernels->recordTapBlockStates, states);
    pass.known = -1;
    pass.tapBlocksEach = referencesFromTaps(source) && recordsNothing && pass.blockByBlock &&
                         (serves(pass.kernels->hardTapBlockStates, states) ||
                          serves(pass.kernels->hardSmallTapBlockStates, states));
    pass.tapCheckpointBlocks = pass.tapBlocksEach && pass.kernels->hardTapCheckpointBlocks != nullptr &&
                               serves(pass.kernels->hardTapCheckpointBlockStates, states);
    return pass;
}

// Whole blocks of free samples from block b on: before the next known
// sample and the partial last block.
int32_t freeBlocksFrom(KernelPass &pass, int32_t b)
{
    const int32_t first = 32 * b;
    if (pass.known < first) {
        pass.known = nextKnown(pass.st.known, first, pass.ndata);
    }
    return (pass.known - first) / 32;
}

// The pass's run for count samples from block b on over the time-invariant
// reference outputs, with nothing recorded per sample.
AcsRun &timeInvariantRun(KernelPass &pass, int32_t b, int32_t count)
{
    const int32_t first = 32 * b;
    AcsRun &run = pass.st.run;
    run.current = pass.st.cur;
    run.references = pass.st.references;
    run.receivedRe = pass.st.received.re + first;
    run.receivedIm = pass.st.received.im + first;
    run.count = count;
    run.newestMask = 1;
    run.differences = nullptr;
    run.pointers = nullptr;
    run.branch = nullptr;
    return run;
}

// What the caller is told of block b once the pass is through it.
void blockFinished(const KernelPass &pass, int32_t b, bool plain)
{
    const PassRecording &recording = pass.recording;
    if (recording.plainBlocks != nullptr) {
        recording.plainBlocks[b] = plain ? 1 : 0;
    }
    if (recording.stateZeroWords != nullptr) {
        recording.stateZeroWords[b] = pass.st.sides[pass.st.cur].registers[0].older;
    }
    if (recording.blockDone != nullptr) {
        recording.blockDone(recording.context, b);
    }
}

// Most whole blocks a pass block by block hands to the kernel's run with
// their checkpoints at once, before the caller is told of them: long runs
// (the AVX2 run keeps decision bits from eight blocks on, and its last two
// blocks keep registers), few enough that the checkpoints and received
// samples the caller reads of them are still in the second-level cache
// (64 KB of checkpoints at 64 states). Longer runs measured no faster.
constexpr int32_t CHECKPOINT_RUN_BLOCKS = 128;

// What the caller is told of the blocks b .. b + done - 1 that a run
// writing their checkpoint metrics took, in order, as after a block alone:
// its checkpoint marked with every state reached, the block taken whole,
// state 0's older word after it (the word of the next block's start step,
// or after the last one the register in force). With forward set (a pass
// with the forward recursion beside it), the forward metrics after each
// block, S doubles each from forward's start, go to the caller's
// forward[32 S ..] first.
void checkpointBlocksFinished(const KernelPass &pass, int32_t b, int32_t done, const double *forward)
{
    const PassRecording &recording = pass.recording;
    const int32_t states = pass.st.states;
    for (int32_t k = 0; k < done; ++k) {
        if (forward != nullptr) {
            std::memcpy(recording.forward + 32 * static_cast<size_t>(states),
                        forward + static_cast<size_t>(k) * static_cast<size_t>(states),
                        static_cast<size_t>(states) * sizeof(double));
        }
        if (recording.checkpoints != nullptr) {
            markCheckpointReached(states, pass.ndata, recording.checkpoints, b + k);
        }
        if (recording.plainBlocks != nullptr) {
            recording.plainBlocks[b + k] = 1;
        }
        if (recording.stateZeroWords != nullptr) {
            recording.stateZeroWords[b + k] =
                k + 1 < done ? pass.words[b + k + 1] : pass.st.sides[pass.st.cur].registers[0].older;
        }
        if (recording.blockDone != nullptr) {
            recording.blockDone(recording.context, b + k);
        }
    }
}

// Up to CHECKPOINT_RUN_BLOCKS of the blocks free from block b on (blocks
// of them) to the kernel's run that writes each one's checkpoint metrics
// itself; then the caller is told of each block it took.
int32_t checkpointBlocks(KernelPass &pass, int32_t b, int32_t blocks, bool &again)
{
    blocks = blocks < CHECKPOINT_RUN_BLOCKS ? blocks : CHECKPOINT_RUN_BLOCKS;
    const PassRecording &recording = pass.recording;
    double *metrics = recording.checkpoints != nullptr
                          ? checkpointMetrics(recording.checkpoints, pass.st.states, pass.ndata, 0)
                          : nullptr;
    const int32_t done =
        pass.kernels->hardCheckpointBlocks(timeInvariantRun(pass, b, 32 * blocks), b, blocks, pass.words, metrics);
    checkpointBlocksFinished(pass, b, done, nullptr);
    again = done == blocks;
    return done;
}

// Doubles of the forward metrics a run of whole blocks with the forward
// recursion beside it and their checkpoints writes at once (on the stack):
// the run's start and the end of each block, up to 63 blocks of 64 states
// and CHECKPOINT_RUN_BLOCKS of 16.
constexpr int32_t FORWARD_RUN_DOUBLES = 64 * 64;

// checkpointBlocks for a pass with the forward recursion beside it
// (recording.forward): from the forward metrics at forward[0 ..], those
// after each block the run takes, the caller's forward[32 S ..] written
// with them before it is told of that block. Block 0 goes alone: the
// caller may begin the next block from other forward metrics than those
// after it (a start tail rewrites its columns). Not inlined: with its
// forward metrics on the stack in the frame of the pass, Max-Log-MAP calls
// of every kind measured far slower.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
int32_t forwardCheckpointBlocks(KernelPass &pass, int32_t b, int32_t blocks, bool &again)
{
    const PassRecording &recording = pass.recording;
    const int32_t states = pass.st.states;
    const int32_t most = b == 0 ? 1 : FORWARD_RUN_DOUBLES / states - 1;
    blocks = blocks < most ? blocks : most;
    blocks = blocks < CHECKPOINT_RUN_BLOCKS ? blocks : CHECKPOINT_RUN_BLOCKS;
    double forward[FORWARD_RUN_DOUBLES];
    std::memcpy(forward, recording.forward, static_cast<size_t>(states) * sizeof(double));
    double *metrics =
        recording.checkpoints != nullptr ? checkpointMetrics(recording.checkpoints, states, pass.ndata, 0) : nullptr;
    const int32_t done = pass.kernels->hardForwardCheckpointBlocks(timeInvariantRun(pass, b, 32 * blocks), b, blocks,
                                                                   pass.words, forward, metrics);
    checkpointBlocksFinished(pass, b, done, forward + states);
    again = done == blocks;
    return done;
}

// The routes below take whole blocks of free samples from block b on to the
// kernel. Each returns how many blocks it took, and sets again where the
// route may take more from there; otherwise the block after those it took
// goes by the per-state rules (blockByRules).

// Over a time-invariant channel with the hard-decision run.
int32_t hardBlocks(KernelPass &pass, int32_t b, bool &again)
{
    const int32_t blocks = freeBlocksFrom(pass, b);
    if (blocks == 0) {
        return 0;
    }
    if (!pass.blockByBlock) {
        return pass.kernels->hardBlocks(timeInvariantRun(pass, b, 32 * blocks), b, blocks, pass.words);
    }
    // With the caller's forward recursion beside the block where asked.
    const bool withForward = pass.recording.forward != nullptr && pass.kernels->hardForwardBlocks != nullptr &&
                             serves(pass.kernels->hardForwardBlockStates, pass.st.states);
    if (!withForward && pass.kernels->hardCheckpointBlocks != nullptr &&
        serves(pass.kernels->hardCheckpointBlockStates, pass.st.states)) {
        return checkpointBlocks(pass, b, blocks, again);
    }
    if (withForward && pass.kernels->hardForwardCheckpointBlocks != nullptr) {
        return forwardCheckpointBlocks(pass, b, blocks, again);
    }
    if (pass.recording.checkpoints != nullptr) {
        keepCheckpoint(pass.st, pass.recording.checkpoints, b);
    }
    const int32_t done =
        withForward
            ? pass.kernels->hardForwardBlocks(timeInvariantRun(pass, b, 32), b, 1, pass.words, pass.recording.forward)
            : pass.kernels->hardBlocks(timeInvariantRun(pass, b, 32), b, 1, pass.words);
    if (done != 1) {
        return 0;
    }
    blockFinished(pass, b, true);
    again = true;
    return 1;
}

// Over a channel given per sample, block by block: the taps of a few
// blocks at a time, each block to the kernel with its checkpoint before it
// and the caller told of it after it.
int32_t tapBlocksEach(KernelPass &pass, int32_t b, bool &again)
{
    int32_t blocks = freeBlocksFrom(pass, b);
    blocks = blocks < TAP_RUN_BLOCKS ? blocks : TAP_RUN_BLOCKS;
    if (blocks == 0) {
        return 0;
    }
    const ReferenceSource &source = *pass.source;
    double tapRe[MAX_TAPS * 32 * TAP_RUN_BLOCKS];
    double tapIm[MAX_TAPS * 32 * TAP_RUN_BLOCKS];
    const int32_t count = 32 * blocks;
    referenceTaps(source, 32 * b, count, tapRe, tapIm, pass.st.kernel);
    // The small trellises' run where the table has one for the trellis.
    const auto tapRun = serves(pass.kernels->hardSmallTapBlockStates, pass.st.states)
                            ? pass.kernels->hardSmallTapBlocks
                            : pass.kernels->hardTapBlocks;
    for (int32_t k = 0; k < blocks; ++k) {
        if (pass.recording.checkpoints != nullptr) {
            keepCheckpoint(pass.st, pass.recording.checkpoints, b + k);
        }
        const size_t first = 32 * static_cast<size_t>(b + k);
        AcsRun &run = pass.st.run;
        run.current = pass.st.cur;
        run.receivedRe = pass.st.received.re + first;
        run.receivedIm = pass.st.received.im + first;
        if (tapRun(run, tapRe + 32 * k, tapIm + 32 * k, static_cast<size_t>(count), source.taps,
                   source.alphabet.value, b + k, 1, pass.words) != 1) {
            return k;
        }
        blockFinished(pass, b + k, true);
    }
    again = true;
    return blocks;
}

// Over a channel given per sample, with their taps as many blocks at a time
// as TAP_HARD_RUN_DOUBLES holds; for a pass block by block (where the
// kernel has the run that writes each block's checkpoint metrics,
// tapCheckpointBlocks), then the caller told of each block it took as
// after a run with checkpoints over a time-invariant channel. (What the
// caller reads of a block then is its own: Max-Log-MAP's forward sweep
// forms a plain block's reference outputs from the taps again itself.)
int32_t tapBlocks(KernelPass &pass, int32_t b, bool &again)
{
    const ReferenceSource &source = *pass.source;
    const int32_t most = TAP_HARD_RUN_DOUBLES / (32 * source.taps);
    int32_t blocks = freeBlocksFrom(pass, b);
    blocks = blocks < most ? blocks : most;
    if (blocks == 0) {
        return 0;
    }
    const int32_t first = 32 * b;
    double tapRe[TAP_HARD_RUN_DOUBLES];
    double tapIm[TAP_HARD_RUN_DOUBLES];
    const int32_t count = 32 * blocks;
    referenceTaps(source, first, count, tapRe, tapIm, pass.st.kernel);
    AcsRun &run = pass.st.run;
    run.current = pass.st.cur;
    run.receivedRe = pass.st.received.re + first;
    run.receivedIm = pass.st.received.im + first;
    if (pass.tapCheckpointBlocks) {
        const PassRecording &recording = pass.recording;
        double *metrics = recording.checkpoints != nullptr
                              ? checkpointMetrics(recording.checkpoints, pass.st.states, pass.ndata, 0)
                              : nullptr;
        const int32_t done =
            pass.kernels->hardTapCheckpointBlocks(run, tapRe, tapIm, static_cast<size_t>(count), source.taps,
                                                  source.alphabet.value, b, blocks, pass.words, metrics);
        checkpointBlocksFinished(pass, b, done, nullptr);
        again = done == blocks;
        return done;
    }
    // The small trellises' run where the table has one for the trellis.
    const auto tapRun = serves(pass.kernels->hardSmallTapBlockStates, pass.st.states)
                            ? pass.kernels->hardSmallTapBlocks
                            : pass.kernels->hardTapBlocks;
    const int32_t done = tapRun(run, tapRe, tapIm, static_cast<size_t>(count), source.taps, source.alphabet.value, b,
                                blocks, pass.words);
    again = done == blocks;
    return done;
}

// What the caller is told of the blocks b .. b + done - 1 that a recording
// run of whole blocks took: their checkpoints hold the kernel's metrics of
// a side with every state reached.
void recordedBlocksFinished(const KernelPass &pass, int32_t b, int32_t done)
{
    const PassRecording &recording = pass.recording;
    for (int32_t k = 0; k < done; ++k) {
        markCheckpointReached(pass.st.states, pass.ndata, recording.checkpoints, b + k);
        if (recording.plainBlocks != nullptr) {
            recording.plainBlocks[b + k] = 0;
        }
        if (recording.blockDone != nullptr) {
            recording.blockDone(recording.context, b + k);
        }
    }
}

// Recorded blocks of the soft-output pass over a time-invariant channel.
int32_t recordedBlocks(KernelPass &pass, int32_t b, bool &again)
{
    const PassRecording &recording = pass.recording;
    int32_t blocks = freeBlocksFrom(pass, b);
    blocks = blocks < recording.differenceBlocks - 1 ? blocks : recording.differenceBlocks - 1;
    if (blocks == 0) {
        return 0;
    }
    const int32_t states = pass.st.states;
    const RecordedBlocks to{recording.differences, recording.differenceBlocks, recording.pointers,
                            checkpointMetrics(recording.checkpoints, states, pass.ndata, 0),
                            recording.stateZeroWords, recording.pathStates, recording.pathValues,
                            recording.pathBlocks};
    const int32_t done = pass.kernels->recordBlocks(timeInvariantRun(pass, b, 32 * blocks), b, blocks, pass.words, to);
    recordedBlocksFinished(pass, b, done);
    again = done == blocks;
    return done;
}

// Recorded blocks of the soft-output pass over a channel given per sample,
// with their taps as many blocks at a time as the ring holds beside the
// block before them and two rows of RUN_DOUBLES taps hold on the stack.
int32_t recordedTapBlocks(KernelPass &pass, int32_t b, bool &again)
{
    // Most taps (of both parts each) at once: 22 blocks of 5 taps (16
    // states), 18 of 6 (32 states), 16 of 7 (64 states, whose ring takes
    // one at a time), 11 of MAX_TAPS; 56 KiB of stack, long enough for the
    // runs that trace their words back through the pointer bits.
    constexpr int32_t RUN_DOUBLES = 7 * 32 * 16;
    const PassRecording &recording = pass.recording;
    const ReferenceSource &source = *pass.source;
    const int32_t most = RUN_DOUBLES / (32 * source.taps);
    int32_t blocks = freeBlocksFrom(pass, b);
    blocks = blocks < recording.differenceBlocks - 1 ? blocks : recording.differenceBlocks - 1;
    blocks = blocks < most ? blocks : most;
    if (blocks == 0) {
        return 0;
    }
    const int32_t states = pass.st.states;
    const int32_t first = 32 * b;
    double tapRe[RUN_DOUBLES];
    double tapIm[RUN_DOUBLES];
    const int32_t count = 32 * blocks;
    referenceTaps(source, first, count, tapRe, tapIm, pass.st.kernel);
    const RecordedBlocks to{recording.differences, recording.differenceBlocks, recording.pointers,
                            checkpointMetrics(recording.checkpoints, states, pass.ndata, 0),
                            recording.stateZeroWords, recording.pathStates, recording.pathValues,
                            recording.pathBlocks};
    AcsRun &run = pass.st.run;
    run.current = pass.st.cur;
    run.receivedRe = pass.st.received.re + first;
    run.receivedIm = pass.st.received.im + first;
    const int32_t done = pass.kernels->recordTapBlocks(run, tapRe, tapIm, static_cast<size_t>(count), source.taps,
                                                       source.alphabet.value, b, blocks, pass.words, to);
    recordedBlocksFinished(pass, b, done);
    again = done == blocks;
    return done;
}

// Whole blocks from block b on by the pass's route, while every state of
// the side in force is reached (see the routes above).
int32_t routeBlocks(KernelPass &pass, int32_t b, bool &again)
{
    if (!pass.st.currentAll) {
        return 0;
    }
    if (pass.wholeBlocks) {
        return hardBlocks(pass, b, again);
    }
    if (pass.tapBlocksEach) {
        return pass.tapCheckpointBlocks ? tapBlocks(pass, b, again) : tapBlocksEach(pass, b, again);
    }
    if (pass.tapBlocks) {
        return tapBlocks(pass, b, again);
    }
    if (pass.recordedBlocks) {
        return recordedBlocks(pass, b, again);
    }
    if (pass.recordedTapBlocks) {
        return recordedTapBlocks(pass, b, again);
    }
    return 0;
}

// Block b by the per-state rules: its checkpoint, its block-start step and
// its samples, recorded as the call asks.
void blockByRules(KernelPass &pass, int32_t b)
{
    PassState &st = pass.st;
    const PassRecording &recording = pass.recording;
    const int32_t states = st.states;
    if (recording.checkpoints != nullptr) {
        keepCheckpoint(st, recording.checkpoints, b);
    }
    PathRegister *current = st.sides[st.cur].registers;
    pass.words[b] = current[0].older;
    shiftRegisters(current, states);
    const int32_t first = 32 * b;
    const int32_t last = pass.ndata - first < 32 ? pass.ndata : first + 32;
    const size_t at = static_cast<size_t>(first);
    const size_t branchAt = recording.blockDone != nullptr ? 0 : at;
    const size_t differencesAt =
        recording.differenceBlocks > 0 ? static_cast<size_t>(b % recording.differenceBlocks) * 32 : at;
    passSamples(st, first, last,
                recording.differences != nullptr ? recording.differences + differencesAt * static_cast<size_t>(states)
                                                 : nullptr,
                recording.branch != nullptr ? recording.branch + branchAt * 2 * static_cast<size_t>(states) : nullptr,
                recording.pointers != nullptr ? recording.pointers + at * pointerChunksPerSample(states) : nullptr);
    blockFinished(pass, b, false);
}

// The end of the pass: the best final state, the lowest-numbered reached
// state of smallest metric (when no state is reached at the end, distances
// that reach METRIC_INFINITY or are not numbers, state 0, so that every
// output stays defined), and the decisions along its survivor.
int32_t finishPass(KernelPass &pass, IntVector bits)
{
    const PassState &st = pass.st;
    const PassSide &final = st.sides[st.cur];
    int32_t best = 0;
    double bestMetric = METRIC_INFINITY;
    for (int32_t n = 0; n < st.states; ++n) {
        if ((st.currentAll || final.reached[n] == REACHED) && final.metric[n] < bestMetric) {
            best = n;
            bestMetric = final.metric[n];
        }
    }
    const int32_t nb = pass.nb;
    pass.words[nb] = final.registers[best].older;
    pass.words[nb + 1] = final.registers[best].current;
    const PassRecording &recording = pass.recording;
    if (recording.paths == nullptr || bits.count != 0) {
        unpackDecisions(pass.words, nb, pass.ndata, bits);
    }
    if (recording.paths != nullptr) {
        decisionValues(pass.words, nb, pass.ndata, recording.pathValue, recording.paths);
    }
    return best;
}

} // namespace

bool runKernelPass(const ReferenceSource &source, ConstComplexVector received, const KnownSymbols &mask, IntVector bits,
                   KernelVariant kernel, PassRecording recording, int32_t &bestFinalState)
{
    const WorkingLayout layout = workingLayout(source.states, received.count, referencesTimeInvariant(source));
    // One zeroed block, aligned for the vector kernels: from the heap, or a
    // mapping of its own when it is large.
    OwnedBlock storage;
    if (!allocateBlock(layout.total, 1, storage.block)) {
        return false;
    }
    KernelPass pass =
        kernelPass(source, received, mask, kernel, recording, static_cast<unsigned char *>(storage.block.data), layout);
    int32_t b = 0;
    while (b < pass.nb) {
        bool again = false;
        b += routeBlocks(pass, b, again);
        if (b == pass.nb || again) {
            continue;
        }
        blockByRules(pass, b);
        ++b;
    }
    bestFinalState = finishPass(pass, bits);
    return true;
}

void replayBlock(const ReferenceSource &source, ConstComplexVector received, const KnownSymbols &mask,
                 KernelVariant kernel,
                 const unsigned char *checkpoints, int32_t block, unsigned char *working, double *differences,
                 double *branch)
{
    const int32_t states = source.states;
    const WorkingLayout layout = workingLayout(states, 32, referencesTimeInvariant(source));
    PassState st = passState(source, received, mask, kernel, working, layout);
    const CheckpointLayout saved = checkpointLayout(states, received.count);
    const size_t s = static_cast<size_t>(states);
    const size_t at = static_cast<size_t>(block) * s;
    const auto *metrics = reinterpret_cast<const double *>(checkpoints + saved.metrics) + at;
    const auto *reached = reinterpret_cast<const int32_t *>(checkpoints + saved.reached) + at;
    st.cur = 0;
    st.currentAll = checkpoints[saved.all + static_cast<size_t>(block)] != 0;
    for (size_t n = 0; n < s; ++n) {
        st.sides[0].metric[n] = metrics[n];
    }
    // The flags were kept only where some state was unreached.
    if (!st.currentAll) {
        for (size_t n = 0; n < s; ++n) {
            st.sides[0].reached[n] = reached[n];
        }
    }
    const int32_t first = 32 * block;
    const int32_t last = received.count - first < 32 ? received.count : first + 32;
    // The registers enter neither the differences nor the branch metrics:
    // the kernels keep none.
    st.run.registers[0] = nullptr;
    st.run.registers[1] = nullptr;
    passSamples(st, first, last, differences, branch, nullptr);
}

} // namespace qarsim
