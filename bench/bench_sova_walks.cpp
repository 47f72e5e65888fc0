// The soft-output detector's walk from the pointers, per kernel variant
// (state.range(2): 0 generic, 1 avx2, 2 avx512), over random pointers and
// the differences along the survivor path they give: the walk alone, as the
// detector takes it over a long stretch where the tentative path holds.
#include "bench_common.h"

#include <random>
#include <vector>

#include "detectors/kernels/acs_kernels.h"
#include "detectors/kernels/kernel_table.h"

using namespace qarsim;

namespace {

void BM_WalkPointersOfVariant(benchmark::State &state)
{
    const auto variant = static_cast<KernelVariant>(state.range(2));
    const KernelTable &kernels = kernelTable(variant);
    if (!kernelSupported(variant) || kernels.walkPointers == nullptr) {
        state.SkipWithError("variant not supported by this CPU");
        return;
    }
    const auto states = static_cast<int32_t>(state.range(0));
    const auto ndata = static_cast<int32_t>(state.range(1));
    const WalkInputs in = walkInputs(states, ndata, 21);
    std::vector<double> soft(static_cast<size_t>(ndata));
    std::vector<double> walks(2 * static_cast<size_t>(states));
    for (auto _ : state) {
        for (double &w : walks) {
            w = __builtin_inf();
        }
        WalkState walk{walks.data(), walks.data() + states, 0};
        const bool done = kernels.walkPointers(in.pointers.data(), in.values.data(), states, 0, ndata,
                                               in.decided.data(), 1.0, walk, soft.data());
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(soft.data());
    }
    state.SetLabel(kernelName(variant));
    reportTimePer(state, "per_sample", ndata);
}

} // namespace

BENCHMARK(BM_WalkPointersOfVariant)
    ->Args({16, 100000, 1})
    ->Args({32, 100000, 1})
    ->Args({64, 100000, 1})
    ->Args({16, 100000, 2})
    ->Args({64, 100000, 2})
    ->Unit(benchmark::kMicrosecond);
