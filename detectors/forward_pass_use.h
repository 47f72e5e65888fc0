// How the detectors use the forward pass: called from const views of their
// inputs, and the working storage it takes.
#pragma once

#include <cstdint>

#include "containers/containers.h"
#include "detectors/forward_pass.h"

namespace qarsim {

// Runs the forward pass (forward_pass.h) over read-only inputs. The pass
// only reads refBit0, refBit1, received and mask; its signature still takes
// the writable handles, so the views are handed over as such.
//   refBit0, refBit1: S x ndata reference outputs; received: ndata samples;
//   mask: 3 x ndata known-symbol mask (all read only);
//   bits: ndata decided bits, written; recorder: sees every step;
//   bestFinalState: written.
template <typename Recorder>
bool runForwardPassOn(ConstComplexMatrix refBit0, ConstComplexMatrix refBit1, ConstComplexVector received,
                      ConstIntMatrix mask, IntVector bits, Recorder &recorder, int32_t &bestFinalState)
{
    const ComplexMatrix ref0{refBit0.rows, refBit0.cols, const_cast<double **>(refBit0.re),
                             const_cast<double **>(refBit0.im)};
    const ComplexMatrix ref1{refBit1.rows, refBit1.cols, const_cast<double **>(refBit1.re),
                             const_cast<double **>(refBit1.im)};
    const ComplexVector samples{received.count, const_cast<double *>(received.re),
                                const_cast<double *>(received.im)};
    const IntMatrix known{mask.rows, mask.cols, const_cast<int32_t **>(mask.data)};
    return runForwardPass(ref0, ref1, samples, known, bits, recorder, bestFinalState);
}

} // namespace qarsim
