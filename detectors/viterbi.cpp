/*
 * Detects by passing the arguments on to runKernelPass, whose result becomes the success flag. The
 * overloads differ in what they have it write: bits with an empty PassRecording, or copies of the
 * two alphabet values through recording.paths. The matrix overload wraps its tables as a source
 * and joins the first.
 */
#include "detectors/viterbi.h"

#include "detectors/forward_pass.h"

namespace qarsim {

bool detectViterbi(const ReferenceSource &source, ConstComplexVector received, IntVector bits, const KnownSymbols &mask,
                   KernelVariant kernel)
{
    int32_t bestFinalState = 0;
    return runKernelPass(source, received, mask, bits, kernel, PassRecording{}, bestFinalState);
}

bool detectViterbiPaths(const ReferenceSource &source, ConstComplexVector received, const KnownSymbols &mask,
                        SymbolAlphabet alphabet, double *paths, KernelVariant kernel)
{
    PassRecording recording{};
    recording.paths = paths;
    recording.pathValue[0] = alphabet.value[0];
    recording.pathValue[1] = alphabet.value[1];
    int32_t bestFinalState = 0;
    // Zero bits are asked for; the decisions go to paths.
    return runKernelPass(source, received, mask, IntVector{0, nullptr}, kernel, recording, bestFinalState);
}

uint64_t viterbiWorkingBytes(int32_t states, int32_t ndata)
{
    return forwardPassWorkingBytes(states, ndata);
}

bool detectViterbi(ConstComplexMatrix refBit0, ConstComplexMatrix refBit1, ConstComplexVector received,
                   IntVector bits, ConstIntMatrix mask, KernelVariant kernel)
{
    return detectViterbi(tableReferences(refBit0, refBit1), received, bits, mask, kernel);
}

} // namespace qarsim
