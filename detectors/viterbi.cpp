#include "detectors/viterbi.h"

#include "detectors/forward_pass.h"

namespace qarsim {

bool detectViterbi(ComplexMatrix refBit0, ComplexMatrix refBit1, ComplexVector received, IntVector bits,
                   IntMatrix mask)
{
    NoRecorder recorder;
    int32_t bestFinalState = 0;
    return runForwardPass(refBit0, refBit1, received, mask, bits, recorder, bestFinalState);
}

} // namespace qarsim
