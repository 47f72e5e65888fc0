// Forward pass (hard-decision Viterbi) and reference outputs on random data.
#include "bench_common.h"

#include "channel/reference_outputs.h"
#include "detectors/viterbi.h"
#include "tests/unit/kernel_variants.h"

using namespace qarsim;

namespace {

// The inputs are built once before the loop, so only detection is timed; the environmentKernel()
// call sits inside the loop and is counted with it.
void BM_Viterbi(benchmark::State &state)
{
    // S states need log2(S) + 1 taps, for example 5 taps for 16 states.
    const int32_t taps = tapsForStates(state.range(0));
    const auto ndata = static_cast<int32_t>(state.range(1));
    DetectorInputs in = benchInputs(taps, ndata);
    for (auto _ : state) {
        detectViterbi(in.refBit0, in.refBit1, in.received, in.bits, in.mask, environmentKernel());
        benchmark::DoNotOptimize(in.bits.data[0]);
    }
    // Dividing by states times samples, 16 * 100000 = 1.6 million for the second case, makes runs
    // of different trellis sizes comparable.
    reportTimePer(state, "per_state_sample", static_cast<double>(state.range(0)) * ndata);
}

void BM_ReferenceOutputs(benchmark::State &state)
{
    const int32_t taps = tapsForStates(state.range(0));
    const auto ndata = static_cast<int32_t>(state.range(1));
    DetectorInputs in = benchInputs(taps, ndata);
    for (auto _ : state) {
        // Each iteration overwrites the same two matrices, so no allocation of theirs is timed
        // here.
        computeReferenceOutputs(in.cir, in.refBit0, in.refBit1, {{-1.0, 1.0}});
        benchmark::DoNotOptimize(in.refBit0.re[0][0]);
    }
    reportTimePer(state, "per_state_sample", static_cast<double>(state.range(0)) * ndata);
}

} // namespace

// With one row per state and one column per sample, 256 states give 25.6 million entries per
// reference matrix, so memory traffic counts here.
BENCHMARK(BM_Viterbi)->Args({4, 100000})->Args({16, 100000})->Args({64, 100000})->Args({256, 100000})
    ->Unit(benchmark::kMillisecond);
// Small blocks whose reference outputs stay in cache: the cost of the
// add-compare-select itself, without the memory traffic.
BENCHMARK(BM_Viterbi)->Args({4, 2000})->Args({16, 2000})->Args({64, 500})->Args({256, 100})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReferenceOutputs)->Args({4, 100000})->Args({16, 100000})->Args({64, 100000})->Args({256, 100000})
    ->Unit(benchmark::kMillisecond);
