// Hard-decision Viterbi detector.
#pragma once

#include "channel/reference_outputs.h"
#include <cstdint>

#include "containers/containers.h"
#include "detectors/acs_kernels.h"

namespace qarsim {

// Writes one decided bit per sample into bits (ndata = received.count,
// caller's) from the reference outputs of source (received.count samples),
// the received samples and the known-symbol mask (3 x ndata), all read only,
// with the given kernel variant. False when working storage is not
// available.
bool detectViterbi(const ReferenceSource &source, ComplexVector received, IntVector bits, IntMatrix mask,
                   KernelVariant kernel);

// Bytes of working storage detectViterbi obtains at most for S states
// (2 .. MAX_STATES) and ndata samples (>= 1).
uint64_t viterbiWorkingBytes(int32_t states, int32_t ndata);

// The same from whole reference matrices (S x ndata each, newest bit 0 and
// 1), with the variant QARSIM_KERNEL asks for.
bool detectViterbi(ComplexMatrix refBit0, ComplexMatrix refBit1, ComplexVector received, IntVector bits,
                   IntMatrix mask);

} // namespace qarsim
