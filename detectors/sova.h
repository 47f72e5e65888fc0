// Soft-output Viterbi detector with the Hagenauer reliability update.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/instruction_sets.h"
#include "channel/reference_outputs.h"
#include "containers/containers.h"
#include "detectors/trellis.h"

namespace qarsim {

// What a call of detectSova did on its way, for the tests (notes may be
// null): whether the walk followed a tentative survivor path (long calls
// of 16 states and more), and how many of its blocks of 32 samples it
// formed again from a checkpoint because the path was not the survivor of
// the best final state there.
struct SovaNotes {
    bool tentativePath;
    int32_t replayedBlocks;
};

// Decides the bits as detectViterbi does (same arguments) and writes one
// reliability per sample into soft (ndata values, caller's), scaled by
// scale. False when working storage is not available.
bool detectSova(const ReferenceSource &source, ConstComplexVector received, IntVector bits, const KnownSymbols &mask,
                RealVector soft, double scale, KernelVariant kernel, SovaNotes *notes = nullptr);

// The same from whole reference matrices (S x ndata each, newest bit 0 and
// 1), with the given kernel variant (one the CPU runs).
//   refBit0, refBit1: S x ndata reference outputs (read); received: ndata
//   samples (read); bits: ndata, written; mask: 3 x ndata (read);
//   soft: ndata, written; notes: null, or written.
bool detectSova(ConstComplexMatrix refBit0, ConstComplexMatrix refBit1, ConstComplexVector received, IntVector bits,
                ConstIntMatrix mask, RealVector soft, double scale, KernelVariant kernel,
                SovaNotes *notes = nullptr);

// Bytes of working storage detectSova obtains at most for S states
// (2 .. MAX_STATES) and ndata samples (>= 1): the forward pass's block, and
// beside it either every metric difference of the pass (while they take at
// most 1 MiB, and up to 8 states) or one block's differences, the pass's
// checkpoints, one block's replay, a ring of a few blocks' differences, a
// pointer bit per state and sample, a state and difference per sample and
// a register word per block; the walks. Which of the two, at 16 to 64
// states within the 1 MiB, depends on the kernel variant (one the CPU
// runs, as detectSova is given).
uint64_t sovaWorkingBytes(int32_t states, int32_t ndata, KernelVariant kernel);

// The reliability pass of detectSova on its own: from the metric differences
// of the forward pass (S rows by ndata columns; entry (n, i) > 0 when state n
// took its survivor from its second predecessor at sample i, +-
// DIFFERENCE_INFINITY when the losing candidate came from an unreached
// state), the decided bits and the best final state, writes all ndata values
// of soft, including the final 1.0 values of the last max(S/4, taps-1)
// samples (all of them in a shorter block). False when
// working storage is not available (soft is then not written).
bool computeReliabilities(ConstRealMatrix differences, ConstIntVector bits, int32_t bestFinalState, double scale,
                          RealVector soft);

} // namespace qarsim
