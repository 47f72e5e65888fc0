// The add-compare-select pass with register exchange that all three
// detectors share (runKernelPass): it reads the reference outputs from a
// ReferenceSource a sample (or a small block of samples) at a time, hands
// runs of samples at which every state is reached and both bits are
// allowed to an add-compare-select kernel (kernels/acs_kernels.h) through
// the kernel table of the call's variant, whole blocks of free samples to
// its block runs where the table has them, and takes the other samples
// state by state by the exact rules. It can record the metric differences
// and the branch metrics sample-major, and replay a block from its
// checkpoints. The unit tests hold it to a statement of their own
// (tests/unit/forward_pass_statement.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "channel/reference_outputs.h"
#include "containers/containers.h"
#include "detectors/kernels/acs_kernels.h"
#include "detectors/trellis.h"

namespace qarsim {

// What runKernelPass records besides the decided bits; either may be null.
struct PassRecording {
    // ndata * S doubles (caller's), sample-major: entry (n, i) at [i * S + n]
    // is c1 - c2 of state n at sample i, +DIFFERENCE_INFINITY when the
    // survivor came from the second predecessor because the first candidate
    // was METRIC_INFINITY, -DIFFERENCE_INFINITY in the mirrored case, 0.0
    // when n is unreached at sample i.
    double *differences;
    // 0: differences holds all ndata samples as above. Otherwise it is a
    // ring of this many blocks of 32 * S doubles, sample-major: block b
    // (samples 32b .. 32b + 31) in slot b % differenceBlocks, overwritten
    // by block b + differenceBlocks; blockDone (which must be set) sees
    // each block while it is there, together with the block before it (a
    // run of whole blocks may have recorded up to differenceBlocks - 2
    // blocks after it by then).
    int32_t differenceBlocks;
    // ndata * 2S doubles (caller's), sample-major: [i * 2S + b * S + p] is
    // the branch metric of predecessor p with newest bit b at sample i, or
    // METRIC_INFINITY when p is unreached or bit b is not allowed there.
    double *branch;
    // passCheckpointBytes(S, ndata) bytes (caller's): what a replay of each
    // block of 32 samples needs (replayBlock).
    unsigned char *checkpoints;
    // When set, called after every block of 32 samples with its number and
    // context, block after block; branch (if not null) then holds only the
    // current block's 32 * 2S doubles, from its first sample, and is reused
    // for the next. (A pass that records nothing per sample may have taken
    // a run of whole blocks after it by then, their checkpoints kept.)
    void (*blockDone)(void *context, int32_t block);
    void *context;
    // When set (16 states and more, differences recorded): ndata *
    // pointerChunksPerSample(S) chunks (caller's), written with the pointer
    // bits of every sample (formPointerBits) before blockDone sees its
    // block.
    uint16_t *pointers;
    // When set: nb = ceil(ndata / 32) bytes (caller's), entry b written
    // before blockDone(b): 1 when block b went whole to the kernel's run of
    // blocks (its table's hardBlocks or hardCheckpointBlocks, or
    // hardTapBlocks over a channel given per sample; every state reached
    // with a metric from +0.0 to below METRIC_INFINITY after each of its 32
    // samples, both bits allowed at each), else 0. That run serves only a pass that records neither
    // differences nor branch metrics.
    unsigned char *plainBlocks;
    // With pointers set: the differences of each sample written in the
    // order of the pointer bits, state n's at pointerPosition(n).
    bool pointerOrder;
    // When set: ndata doubles (caller's), written with pathValue[bit] for
    // every decided bit (decisionValues); the bits are then written only
    // when the bits vector has elements.
    double *paths;
    double pathValue[2];
    // When set, over a time-invariant channel, for a pass told of each
    // block: S doubles at forward[0] (caller's, read before each block) and
    // S at forward[32 S] (written): for each block the kernel's run takes
    // whole (plainBlocks), where the kernel table has hardForwardBlocks for
    // the trellis, the Max-Log-MAP forward recursion over its 32 samples'
    // distances from forward[0 ..] into forward[32 S ..], written before
    // blockDone sees the block (mapHardForwardBlocksAvx512,
    // mapHardForwardBlocksAvx2); elsewhere nothing is written there. (Where
    // the table has hardForwardCheckpointBlocks, forward[0 ..] is read only
    // before a run of such blocks, and each block after the first in it
    // begins from the forward metrics after the one before: those the
    // caller is to have put at forward[0 ..] by then. Block 0 is always a
    // run of its own, so that the caller may begin block 1 from others.)
    double *forward;
    // When set: nb words (caller's), entry b written before blockDone(b):
    // the older word of state 0's survivor register after block b, that is
    // the bits of block b - 1 (bit q: sample 32(b - 1) + q) along the
    // survivor path into state 0 at the block's last sample (for b = 0 the
    // register's start value).
    uint32_t *stateZeroWords;
    // With differenceBlocks > 1, pointers, checkpoints and stateZeroWords
    // set, either all null or all caller's (ndata entries, ndata entries,
    // nb bytes): what a kernel's run of recorded blocks may write of the
    // tentative paths it traces (RecordedBlocks' pathStates, pathValues and
    // pathBlocks), before blockDone sees the blocks.
    uint16_t *pathStates;
    double *pathValues;
    unsigned char *pathBlocks;
};

// The most bytes of the one working block runKernelPass takes for a call of
// S states and ndata samples, for any source (the recording is the
// caller's).
uint64_t forwardPassWorkingBytes(int32_t states, int32_t ndata);

// Bytes of the checkpoints a pass keeps for replays, and of the working
// block of one replay.
size_t passCheckpointBytes(int32_t states, int32_t ndata);
size_t replayWorkingBytes(int32_t states, bool timeInvariant);

// The forward pass over all samples with the given kernel variant (one the
// CPU runs: chooseKernel): writes all ndata decided bits (bits, caller's;
// no elements when recording.paths takes them as values instead), the best
// final state and what recording asks for. source covers
// received.count samples of S states, 2 <= S <= MAX_STATES; received
// (ndata samples) and mask (the known symbols of ndata samples) are read only. False when working
// storage is not available (nothing is then written).
bool runKernelPass(const ReferenceSource &source, ConstComplexVector received, const KnownSymbols &mask, IntVector bits,
                   KernelVariant kernel, PassRecording recording, int32_t &bestFinalState);

// What a pass with the same arguments recorded for block b (samples 32b ..
// min(32b + 32, ndata) - 1), once more, from the checkpoints it kept: the
// same values, written to differences (32 * S doubles) and branch (32 * 2S
// doubles), either null, caller's, sample-major from sample 32b. working:
// replayWorkingBytes(S, time invariance of source) bytes of the caller's.
void replayBlock(const ReferenceSource &source, ConstComplexVector received, const KnownSymbols &mask,
                 KernelVariant kernel,
                 const unsigned char *checkpoints, int32_t block, unsigned char *working, double *differences,
                 double *branch);

// What the checkpoints of a pass of S states over ndata samples
// (passCheckpointBytes(S, ndata) bytes, read only) hold for block b: the
// path metrics of the side in force before its first sample (S doubles,
// inside checkpoints), and whether every state was reached there (the
// metrics of every state are then the pass's own).
const double *checkpointMetrics(const unsigned char *checkpoints, int32_t states, int32_t ndata, int32_t block);
// The same place for the checkpoints' owner, who may put values of its own
// there once no replay of that block will follow.
double *checkpointMetrics(unsigned char *checkpoints, int32_t states, int32_t ndata, int32_t block);
bool checkpointAllReached(const unsigned char *checkpoints, int32_t states, int32_t ndata, int32_t block);

namespace forward_pass_detail {

// A state's reached flag on a side of the pass.
constexpr int32_t REACHED = 1;
constexpr int32_t UNREACHED = -1;

// One side of the pass: the metrics, reached flags and survivor registers
// of all states.
struct PassSide {
    double *metric;
    int32_t *reached;
    PathRegister *registers;
};

// The branch metric |ref - r|^2, the same operations in every form.
inline double branchDistance(double refRe, double refIm, double rRe, double rIm)
{
    const double dRe = refRe - rRe;
    const double dIm = refIm - rIm;
    return dRe * dRe + dIm * dIm;
}

} // namespace forward_pass_detail

} // namespace qarsim
