#include "detectors/viterbi.h"

#include "detectors/forward_pass.h"

namespace qarsim {

uint64_t viterbiWorkingBytes(int32_t states, int32_t ndata)
{
    const uint64_t samples = ndata > 0 ? static_cast<uint64_t>(ndata) : 0;
    const uint64_t stateCount = states > 0 ? static_cast<uint64_t>(states) : 0;
    return samples / 8 + stateCount * 64; // decision words, metrics
}

bool detectViterbi(ComplexMatrix refBit0, ComplexMatrix refBit1, ComplexVector received, IntVector bits,
                   IntMatrix mask)
{
    NoRecorder recorder;
    int32_t bestFinalState = 0;
    return runForwardPass(refBit0, refBit1, received, mask, bits, recorder, bestFinalState);
}

} // namespace qarsim
