// Hard-decision Viterbi detector.
#pragma once

#include "channel/reference_outputs.h"
#include <cstdint>

#include "containers/containers.h"
#include "detectors/kernels/acs_kernels.h"
#include "detectors/trellis.h"

namespace qarsim {

// Writes one decided bit per sample into bits (ndata = received.count,
// caller's) from the reference outputs of source (received.count samples),
// the received samples and the known symbols (trellis.h), all read only,
// with the given kernel variant. False when working storage is not
// available.
bool detectViterbi(const ReferenceSource &source, ConstComplexVector received, IntVector bits, const KnownSymbols &mask,
                   KernelVariant kernel);

// The same decisions written as values: paths[t] (received.count doubles,
// caller's, written) is a copy of alphabet.value[decided bit t]; no array
// of bits is formed.
bool detectViterbiPaths(const ReferenceSource &source, ConstComplexVector received, const KnownSymbols &mask,
                        SymbolAlphabet alphabet, double *paths, KernelVariant kernel);

// Bytes of working storage detectViterbi obtains at most for S states
// (2 .. MAX_STATES) and ndata samples (>= 1).
uint64_t viterbiWorkingBytes(int32_t states, int32_t ndata);

// The same from whole reference matrices (S x ndata each, newest bit 0 and
// 1), with the given kernel variant (one the CPU runs).
//   refBit0, refBit1: S x ndata reference outputs for newest bit 0 and 1
//   (read); received: ndata samples (read); bits: ndata, written;
//   mask: 3 x ndata known-symbol mask (read).
bool detectViterbi(ConstComplexMatrix refBit0, ConstComplexMatrix refBit1, ConstComplexVector received,
                   IntVector bits, ConstIntMatrix mask, KernelVariant kernel);

} // namespace qarsim
