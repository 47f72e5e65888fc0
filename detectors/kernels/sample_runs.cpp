// The generic per-sample add-compare-select run (acsRunGeneric), the
// dispatcher that runs a variant's per-sample run through its kernel table
// (runAcsKernel), and the check of the parts a 64-state recording run takes
// as small (partsSmall).
#include "detectors/kernels/acs_kernels.h"

#include <cmath>
#include <cstring>

#include "detectors/kernels/kernel_table.h"

namespace qarsim {

// Each sample reads the side in force and writes the other, then the two swap, so a run of 3
// samples from side 0 ends on side 1. It stops after the first sample that leaves a state
// unreached, and the returned count includes that sample.
int32_t acsRunGeneric(const AcsRun &run, bool &reachedAll)
{
    const int32_t states = run.states;
    const int32_t half = states / 2;
    int32_t cur = run.current;
    const double *refs = run.references;
    uint32_t newestMask = run.newestMask;
    for (int32_t s = 0; s < run.count; ++s) {
        const double *metric = run.metric[cur];
        const PathRegister *registers = run.registers[cur];
        double *newMetric = run.metric[cur ^ 1];
        PathRegister *newRegisters = run.registers[cur ^ 1];
        double *differences =
            run.differences != nullptr ? run.differences + static_cast<size_t>(s) * static_cast<size_t>(states)
                                       : nullptr;
        double *branch = run.branch != nullptr
                             ? run.branch + static_cast<size_t>(s) * 2 * static_cast<size_t>(states)
                             : nullptr;
        const double rRe = run.receivedRe[s];
        const double rIm = run.receivedIm[s];
        bool all = true;
        for (int32_t b = 0; b < 2; ++b) {
            // A reference block is four rows of states doubles: real then imaginary parts for bit
            // 0, then the same for bit 1. With 8 states, bit 1 starts at 16 and its imaginary
            // parts at 24.
            const double *refRe = refs + static_cast<size_t>(2 * b) * static_cast<size_t>(states);
            const double *refIm = refRe + states;
            const uint32_t orMask = b == 1 ? newestMask : 0u;
            for (int32_t p = 0; p < half; ++p) {
                const int32_t p2 = p + half;
                const double dRe1 = refRe[p] - rRe;
                const double dIm1 = refIm[p] - rIm;
                const double d1 = dRe1 * dRe1 + dIm1 * dIm1;
                const double dRe2 = refRe[p2] - rRe;
                const double dIm2 = refIm[p2] - rIm;
                const double d2 = dRe2 * dRe2 + dIm2 * dIm2;
                const double c1 = metric[p] + d1;
                const double c2 = metric[p2] + d2;
                const double difference = c1 - c2;
                // A tie or a NaN difference compares false and keeps the first predecessor.
                const bool fromSecond = difference > 0;
                const bool reached = c1 < METRIC_INFINITY || c2 < METRIC_INFINITY;
                // With 8 states, p = 2 and b = 1 give state 5, reached from predecessors 2 and 6.
                const int32_t n = 2 * p + b;
                if (reached) {
                    newMetric[n] = fromSecond ? c2 : c1;
                    if (registers != nullptr) {
                        PathRegister survivor = fromSecond ? registers[p2] : registers[p];
                        survivor.current |= orMask;
                        newRegisters[n] = survivor;
                    }
                } else {
                    // Nothing is stored for an unreached state, so its metric and register keep
                    // what the receiving side held.
                    all = false;
                }
                if (differences != nullptr) {
                    differences[n] = reached ? recordedDifference(c1, c2, difference) : 0.0;
                }
                if (branch != nullptr) {
                    // Branch metrics are indexed by predecessor, not by new state, and are written
                    // even when the state is unreached: with 8 states, b = 1 and p = 2 they go to
                    // 10 and 14.
                    branch[static_cast<size_t>(b) * static_cast<size_t>(states) + static_cast<size_t>(p)] = d1;
                    branch[static_cast<size_t>(b) * static_cast<size_t>(states) + static_cast<size_t>(p2)] = d2;
                }
            }
        }
        cur ^= 1;
        // A stride of 0 reuses one reference block for every sample.
        refs += run.referenceStride;
        newestMask <<= 1;
        if (!all) {
            reachedAll = false;
            return s + 1;
        }
    }
    reachedAll = true;
    return run.count;
}

int32_t runAcsKernel(KernelVariant variant, const AcsRun &run, bool &reachedAll)
{
    const KernelTable &kernels = kernelTable(variant);
    const int32_t done = kernels.acsRun(run, reachedAll);
    // Only the samples the kernel completed have differences, so done bounds both steps. The bits
    // are formed before the differences are reordered, because formPointerBits takes them in state
    // order.
    if (run.pointers != nullptr && !kernels.acsRunWritesPointers) {
        formPointerBits(variant, run.differences, run.states, done, run.pointers);
        if (run.pointerOrder) {
            toPointerOrder(run.differences, run.states, done);
        }
    }
    return done;
}

bool partsSmall(const double *values, size_t count)
{
    bool small = true;
    for (size_t k = 0; k < count; ++k) {
        // A NaN fails the comparison and makes the result false; the limit itself passes, and an
        // empty array counts as small.
        small = small && std::fabs(values[k]) <= RECORDING_PART_LIMIT;
    }
    return small;
}

} // namespace qarsim
