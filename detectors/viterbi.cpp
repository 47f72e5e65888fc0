#include "detectors/viterbi.h"

#include "detectors/forward_pass_use.h"

namespace qarsim {

bool detectViterbi(ConstComplexMatrix refBit0, ConstComplexMatrix refBit1, ConstComplexVector received,
                   IntVector bits, ConstIntMatrix mask)
{
    NoRecorder recorder;
    int32_t bestFinalState = 0;
    return runForwardPassOn(refBit0, refBit1, received, mask, bits, recorder, bestFinalState);
}

uint64_t viterbiWorkingBytes(int32_t states, int32_t ndata)
{
    return forwardPassWorkingBytes(states, ndata);
}

} // namespace qarsim
