#include "channel/reference_outputs.h"

#include "detectors/trellis.h"

void computeReferenceOutputs(ComplexMatrix cir, ComplexMatrix &refBit0, ComplexMatrix &refBit1,
                             SymbolAlphabet alphabet)
{
    const int32_t olderTaps = cir.rows - 1;
    const int32_t states = refBit0.rows;
    const int32_t ndata = cir.cols;
    const double a0 = alphabet.value[0];
    const double a1 = alphabet.value[1];
    for (int32_t i = 0; i < ndata; ++i) {
        // Running binary counter: digit k is bit k of the state j.
        int32_t digits[MAX_TAPS] = {};
        for (int32_t j = 0; j < states; ++j) {
            double sumRe = 0.0;
            double sumIm = 0.0;
            for (int32_t k = 0; k < olderTaps; ++k) {
                const double symbol = alphabet.value[digits[k]];
                sumRe += symbol * cir.re[k + 1][i];
                sumIm += symbol * cir.im[k + 1][i];
            }
            // The newest tap's term is added after the older taps' sum.
            refBit0.re[j][i] = a0 * cir.re[0][i] + sumRe;
            refBit0.im[j][i] = a0 * cir.im[0][i] + sumIm;
            refBit1.re[j][i] = a1 * cir.re[0][i] + sumRe;
            refBit1.im[j][i] = a1 * cir.im[0][i] + sumIm;
            for (int32_t k = 0; k < olderTaps; ++k) {
                digits[k] ^= 1;
                if (digits[k] == 1) {
                    break;
                }
            }
        }
    }
}
