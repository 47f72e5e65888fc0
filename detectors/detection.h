// The three detectors behind one call: which detector, and the arguments
// every caller composes the same way (the soft-output Viterbi detector's
// soft values divided by alpha, Max-Log-MAP's tail lengths and dump).
#pragma once

#include <cstdint>

#include "channel/reference_outputs.h"
#include "containers/containers.h"
#include "base/instruction_sets.h"
#include "detectors/trellis.h"

namespace qarsim {

// The detector a call runs (flag [2]).
enum DetectorKind : int32_t {
    DETECTOR_VITERBI = 0,     // hard-decision Viterbi
    DETECTOR_SOVA = 1,        // soft-output Viterbi with the Hagenauer update
    DETECTOR_MAX_LOG_MAP = 2, // Max-Log-MAP
};

// What a detection needs besides the samples.
struct DetectionSettings {
    DetectorKind kind;
    double alpha;        // the soft-output Viterbi detector's soft values are divided by it (never 0)
    int32_t ninit;       // the tail lengths as the call gives them (Max-Log-MAP's boundary conditions)
    int32_t nout;
    KernelVariant kernel; // the add-compare-select variant (one the CPU runs)
    bool dumpMatrices;   // whether Max-Log-MAP prints its working matrices
};

// The soft-output detectors: the decided bits (ndata = received.count,
// written) and the soft values (ndata, written as the detector writes them:
// the soft-output Viterbi detector all of them, Max-Log-MAP all but the
// last, which stays as the caller set it) from the reference source, the
// received samples and the known symbols. The hard-decision detector: the
// bits, and soft filled with 1.0 (soft may then be a view of no elements).
// False when working storage is not available.
bool detectBits(const DetectionSettings &settings, const ReferenceSource &source, ConstComplexVector received,
                const KnownSymbols &known, IntVector bits, RealVector soft);

} // namespace qarsim
