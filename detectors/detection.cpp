// The three detectors behind one call (detection.h).
#include "detectors/detection.h"

#include "detectors/max_log_map.h"
#include "detectors/sova.h"
#include "detectors/viterbi.h"

namespace qarsim {

// Hands one detection to the detector that settings.kind selects and passes its success or failure
// back; only the hard-decision case writes soft here.
bool detectBits(const DetectionSettings &settings, const ReferenceSource &source, ConstComplexVector received,
                const KnownSymbols &known, IntVector bits, RealVector soft)
{
    switch (settings.kind) {
    case DETECTOR_VITERBI:
        if (!detectViterbi(source, received, bits, known, settings.kernel)) {
            return false;
        }
        // Reached only after the bits are decided, so a failed run leaves soft untouched.
        fillRealVector(soft, 1.0);
        return true;
    case DETECTOR_SOVA:
        // The detector takes a factor, not a divisor: alpha 4 is passed as 0.25.
        return detectSova(source, received, bits, known, soft, 1.0 / settings.alpha, settings.kernel);
    case DETECTOR_MAX_LOG_MAP:
        return detectMaxLogMap(source, received, bits, known, settings.ninit, settings.nout, soft, settings.kernel,
                               settings.dumpMatrices);
    }
    // A kind outside the three enumerators ends here with bits and soft unwritten; the caller
    // cannot tell this from a detector's own failure.
    return false;
}

} // namespace qarsim
