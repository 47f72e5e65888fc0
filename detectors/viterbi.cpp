#include "detectors/viterbi.h"

#include "detectors/forward_pass.h"

namespace qarsim {

bool detectViterbi(const ReferenceSource &source, ComplexVector received, IntVector bits, IntMatrix mask,
                   KernelVariant kernel)
{
    int32_t bestFinalState = 0;
    return runKernelPass(source, received, mask, bits, kernel, PassRecording{}, bestFinalState);
}

uint64_t viterbiWorkingBytes(int32_t states, int32_t ndata)
{
    return forwardPassWorkingBytes(states, ndata);
}

bool detectViterbi(ComplexMatrix refBit0, ComplexMatrix refBit1, ComplexVector received, IntVector bits,
                   IntMatrix mask)
{
    return detectViterbi(tableReferences(refBit0, refBit1), received, bits, mask, kernelFromEnvironment());
}

} // namespace qarsim
