// Each detector's statement of its working storage, held against the bytes
// the test host's allocator actually saw it hold at its peak.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "detector_inputs.h"
#include "detectors/max_log_map.h"
#include "detectors/sova.h"
#include "detectors/viterbi.h"
#include "mex.h"
#include "kernel_variants.h"

namespace {

struct DetectorStorage {
    const char *name;
    uint64_t (*estimate)(int32_t states, int32_t ndata);
    std::function<bool(DetectorInputs &)> detect;
};

const DetectorStorage DETECTORS[] = {
    {"viterbi", viterbiWorkingBytes,
     [](DetectorInputs &in) { return detectViterbi(in.refBit0, in.refBit1, in.received, in.bits, in.mask,
                                                   environmentKernel()); }},
    {"sova", [](int32_t states, int32_t ndata) { return sovaWorkingBytes(states, ndata, environmentKernel()); },
     [](DetectorInputs &in) {
         return detectSova(in.refBit0, in.refBit1, in.received, in.bits, in.mask, in.soft, 1.0, environmentKernel());
     }},
    {"max-log-map", maxLogMapWorkingBytes,
     [](DetectorInputs &in) {
         return detectMaxLogMap(in.refBit0, in.refBit1, in.received, in.bits, in.mask, 2, 2, in.soft,
                                environmentKernel());
     }},
};

struct Measured {
    int64_t peak;  // most bytes the call held at once beyond its inputs
    int64_t after; // bytes it still held when it returned
};

Measured measureCall(const DetectorStorage &detector, DetectorInputs &in)
{
    fakeResetPeakBytes();
    const int64_t before = fakeLiveBytes();
    EXPECT_TRUE(detector.detect(in));
    fakeClearOutput();
    return {fakePeakBytes() - before, fakeLiveBytes() - before};
}

} // namespace

// The physical-memory check of a call adds these estimates up, so an
// estimate must never fall below what the detector holds. It may lie above
// by a little: at most 10% plus 4 KiB, room for small scratch a pass may add
// without its estimate following every byte, while a forgotten buffer of the
// forward pass (its gathered reference outputs, 256 bytes per state), a
// missing or doubled matrix or a count in the wrong unit still shows in the
// table's large-state or long-block rows. Today the estimates are exact.
TEST(WorkingStorage, EstimatesBoundThePeakTheAllocatorSees)
{
    struct Size {
        int32_t taps;
        int32_t ndata;
    };
    const Size sizes[] = {
        {2, 1}, {2, 32}, {2, 33}, {3, 1000}, {3, 40000}, {5, 64}, {5, 4097}, {5, 9000}, {7, 300}, {7, 2500},
        {9, 40}, {9, 700}, {10, 1}, {10, 100}, {5, 600}, {6, 200}, {7, 96},
    };
    std::mt19937 rng(77);
    for (const Size &size : sizes) {
        const int32_t states = 1 << (size.taps - 1);
        DetectorInputs in = randomInputs(rng, size.taps, size.ndata, 0.4);
        for (const DetectorStorage &detector : DETECTORS) {
            SCOPED_TRACE(testing::Message() << detector.name << ", S " << states << ", ndata " << size.ndata);
            const Measured measured = measureCall(detector, in);
            const uint64_t estimate = detector.estimate(states, size.ndata);
            const uint64_t peak = static_cast<uint64_t>(measured.peak);
            EXPECT_EQ(measured.after, 0);
            EXPECT_GE(estimate, peak);
            EXPECT_LE(estimate, peak + peak / 10 + 4096);
            RecordProperty(std::string(detector.name) + "_S" + std::to_string(states) + "_n" +
                               std::to_string(size.ndata),
                           std::to_string(estimate) + "/" + std::to_string(peak));
        }
    }
}

// Each estimate counts at least the matrices of S x ndata doubles its
// detector keeps (none for the hard decisions and the soft-output detector,
// which keeps 12 bytes per state for every block of 32 samples, and one
// pointer bit per state and a state and a difference per sample; four
// metric matrices for Max-Log-MAP with its dump), also for the largest
// call, whose byte counts pass 2^32.
TEST(WorkingStorage, EstimatesCoverTheLargestCall)
{
    const int32_t ndata = 2147483647;
    const uint64_t matrix = 512ull * static_cast<uint64_t>(ndata) * sizeof(double);
    EXPECT_GT(viterbiWorkingBytes(512, ndata), static_cast<uint64_t>(ndata) / 8);
    EXPECT_LT(viterbiWorkingBytes(512, ndata), matrix / 64);
    EXPECT_GT(sovaWorkingBytes(512, ndata, environmentKernel()), matrix / 8 * 12 / 32);
    EXPECT_LT(sovaWorkingBytes(512, ndata, environmentKernel()),
              matrix / 16 + matrix / 64 + 16ull * static_cast<uint64_t>(ndata));
    EXPECT_GT(maxLogMapWorkingBytes(512, ndata), 4 * matrix);
    EXPECT_LT(maxLogMapWorkingBytes(512, ndata), 5 * matrix);
}
