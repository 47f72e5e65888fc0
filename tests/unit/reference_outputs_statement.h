// The reference outputs of a channel as whole matrices (computeReferenceOutputs):
// the unit tests' and the benchmarks' statement of the outputs that the
// module's reference sources (channel/reference_outputs.h) are held to.
// refBit0 and refBit1 are preallocated with 2^(taps-1) rows and as many
// columns as the trajectory (the columns of cir); every entry is written.
#pragma once

#include <cstdint>

#include "containers/containers.h"
#include "base/trellis_conventions.h"

namespace qarsim {

// Samples handled together: one state's symbols serve a run of samples, so
// that every row of the outputs is written in order and the compiler can
// work on several samples at once. Each entry is still formed by the same
// operations in the same order as one state at a time would form it.
constexpr int32_t SAMPLE_RUN = 128;

inline void computeReferenceOutputs(ComplexMatrix cir, ComplexMatrix &refBit0, ComplexMatrix &refBit1,
                             SymbolAlphabet alphabet)
{
    const int32_t olderTaps = cir.rows - 1;
    const int32_t states = refBit0.rows;
    const int32_t ndata = cir.cols;
    const double a0 = alphabet.value[0];
    const double a1 = alphabet.value[1];
    double sumRe[SAMPLE_RUN];
    double sumIm[SAMPLE_RUN];
    for (int32_t first = 0; first < ndata; first += SAMPLE_RUN) {
        const int32_t count = ndata - first < SAMPLE_RUN ? ndata - first : SAMPLE_RUN;
        // Running binary counter: digit k is bit k of the state j.
        int32_t digits[MAX_TAPS] = {};
        for (int32_t j = 0; j < states; ++j) {
            for (int32_t q = 0; q < count; ++q) {
                sumRe[q] = 0.0;
                sumIm[q] = 0.0;
            }
            for (int32_t k = 0; k < olderTaps; ++k) {
                const double symbol = alphabet.value[digits[k]];
                const double *tapRe = cir.re[k + 1] + first;
                const double *tapIm = cir.im[k + 1] + first;
                for (int32_t q = 0; q < count; ++q) {
                    sumRe[q] += symbol * tapRe[q];
                    sumIm[q] += symbol * tapIm[q];
                }
            }
            // The newest tap's term is added after the older taps' sum.
            const double *newestRe = cir.re[0] + first;
            const double *newestIm = cir.im[0] + first;
            double *re0 = refBit0.re[j] + first;
            double *im0 = refBit0.im[j] + first;
            double *re1 = refBit1.re[j] + first;
            double *im1 = refBit1.im[j] + first;
            for (int32_t q = 0; q < count; ++q) {
                re0[q] = a0 * newestRe[q] + sumRe[q];
                im0[q] = a0 * newestIm[q] + sumIm[q];
                re1[q] = a1 * newestRe[q] + sumRe[q];
                im1[q] = a1 * newestIm[q] + sumIm[q];
            }
            for (int32_t k = 0; k < olderTaps; ++k) {
                digits[k] ^= 1;
                if (digits[k] == 1) {
                    break;
                }
            }
        }
    }
}

} // namespace qarsim
