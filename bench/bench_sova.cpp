// Soft-output Viterbi detector at 16 states: the whole detector, the
// hard-decision forward pass alone, the reliability pass alone, and the
// reliability walk stated literally (one competitor per sample walked down
// to sample 0).
#include "bench_common.h"

#include <vector>

#include "detectors/forward_pass.h"
#include "detectors/sova.h"
#include "detectors/viterbi.h"
#include "tests/unit/sova_oracles.h"
#include "tests/unit/kernel_variants.h"

using namespace qarsim;

namespace {

constexpr int32_t TAPS = 5; // 16 states

void BM_SovaDetector(benchmark::State &state)
{
    const auto ndata = static_cast<int32_t>(state.range(0));
    DetectorInputs in = benchInputs(TAPS, ndata);
    for (auto _ : state) {
        const bool done = detectSova(in.refBit0, in.refBit1, in.received, in.bits, in.mask, in.soft, 1.0,
                                     environmentKernel());
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(in.soft.data[0]);
    }
    reportTimePer(state, "per_sample", ndata);
}

// The forward pass alone, for the share of the detector's time it takes.
void BM_SovaForwardPassOnly(benchmark::State &state)
{
    const auto ndata = static_cast<int32_t>(state.range(0));
    DetectorInputs in = benchInputs(TAPS, ndata);
    for (auto _ : state) {
        const bool done = detectViterbi(in.refBit0, in.refBit1, in.received, in.bits, in.mask, environmentKernel());
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(in.bits.data[0]);
    }
    reportTimePer(state, "per_sample", ndata);
}

// Reliabilities from metric differences formed beforehand (by the rules of
// sova_oracles.h), without the forward pass; no differences when their
// storage was not available.
struct RecordedBlock {
    DetectorInputs in;
    OwnedRealMatrix differences;
    int32_t best = 0;
};

RecordedBlock recordBlock(int32_t ndata)
{
    RecordedBlock recorded;
    recorded.in = benchInputs(TAPS, ndata);
    if (!createRealMatrix(1 << (TAPS - 1), ndata, recorded.differences)) {
        return recorded;
    }
    recorded.best = metricDifferencesByDefinition(recorded.in, recorded.differences);
    detectViterbi(recorded.in.refBit0, recorded.in.refBit1, recorded.in.received, recorded.in.bits, recorded.in.mask,
                  environmentKernel());
    return recorded;
}

void BM_SovaReliabilityPass(benchmark::State &state)
{
    const auto ndata = static_cast<int32_t>(state.range(0));
    RecordedBlock recorded = recordBlock(ndata);
    if (recorded.differences.data == nullptr) {
        state.SkipWithError("no storage");
        return;
    }
    for (auto _ : state) {
        const bool done =
            computeReliabilities(recorded.differences, recorded.in.bits, recorded.best, 1.0, recorded.in.soft);
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(recorded.in.soft.data[0]);
    }
    reportTimePer(state, "per_sample", ndata);
}

void BM_SovaLiteralWalk(benchmark::State &state)
{
    const auto ndata = static_cast<int32_t>(state.range(0));
    RecordedBlock recorded = recordBlock(ndata);
    if (recorded.differences.data == nullptr) {
        state.SkipWithError("no storage");
        return;
    }
    for (auto _ : state) {
        std::vector<double> soft =
            literalReliabilityWalk(recorded.differences, recorded.in.bits, recorded.best, 1.0);
        benchmark::DoNotOptimize(soft.data());
    }
    reportTimePer(state, "per_sample", ndata);
}

} // namespace

BENCHMARK(BM_SovaDetector)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SovaForwardPassOnly)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SovaReliabilityPass)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SovaLiteralWalk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
