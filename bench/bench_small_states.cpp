// Whole calls at the small trellises of 3 and 4 taps (S = 4 and 8) through
// the test host's mexFunction per kernel variant: hard decisions,
// soft-output Viterbi and Max-Log-MAP without its dump, over a
// time-invariant channel and over three snapshots interpolated over the
// block, time per (state x sample). Arguments: states, samples (1e5, or
// 1000 where the call's fixed costs show), variant (0 generic, 1 AVX2, 2
// AVX-512); a variant the CPU lacks is skipped.
#include "bench_common.h"

#include <cstdlib>
#include <random>

#include "detectors/kernels/kernel_table.h"
#include "mex.h"

using namespace qarsim;

namespace {

const char *const SMALL_VARIANT_NAMES[] = {"generic", "avx2", "avx512"};

// A complex rows x cols host array of independent Gaussian values, drawn
// real part then imaginary part for each element in order.
mxArray *smallGaussianArray(size_t rows, size_t cols, std::mt19937 &rng, std::normal_distribution<double> &gauss)
{
    mxArray *array = fakeCreateArray(rows, cols, true);
    for (size_t k = 0; k < rows * cols; ++k) {
        mxGetPr(array)[k] = gauss(rng);
        mxGetPi(array)[k] = gauss(rng);
    }
    return array;
}

// [paths, soft] = qarsim(y, h, [], [], [0 detector 1 0 0]) on noisy random
// data, h a vector (time-invariant) or three snapshots interpolated over the
// block (time-variant); Max-Log-MAP with QARSIM_DUMP=0.
void smallCall(benchmark::State &state, int detector, bool timeVariant)
{
    const auto variant = static_cast<KernelVariant>(state.range(2));
    if (!kernelSupported(variant)) {
        state.SkipWithError("variant not supported by this CPU");
        return;
    }
    state.SetLabel(SMALL_VARIANT_NAMES[state.range(2)]);
    setenv("QARSIM_KERNEL", SMALL_VARIANT_NAMES[state.range(2)], 1);
    if (detector == 2) {
        setenv("QARSIM_DUMP", "0", 1);
    }
    const int32_t taps = tapsForStates(state.range(0));
    const auto ndata = static_cast<size_t>(state.range(1));
    std::mt19937 rng(77);
    std::normal_distribution<double> gauss;
    mxArray *y = smallGaussianArray(1, ndata, rng, gauss);
    mxArray *h = timeVariant ? smallGaussianArray(static_cast<size_t>(taps), 3, rng, gauss)
                             : smallGaussianArray(1, static_cast<size_t>(taps), rng, gauss);
    mxArray *empty = fakeCreateArray(0, 0, false);
    mxArray *flags = fakeCreateArray(1, 5, false);
    const double flagValues[] = {0, static_cast<double>(detector), 1, 0, 0};
    for (size_t k = 0; k < 5; ++k) {
        mxGetPr(flags)[k] = flagValues[k];
    }
    const mxArray *prhs[] = {y, h, empty, empty, flags};
    for (auto _ : state) {
        mxArray *plhs[2] = {nullptr, nullptr};
        mexFunction(2, plhs, 5, prhs);
        benchmark::DoNotOptimize(plhs[0]);
        for (mxArray *result : plhs) {
            if (result != nullptr) {
                mxDestroyArray(result);
            }
        }
        fakeClearOutput();
    }
    unsetenv("QARSIM_KERNEL");
    unsetenv("QARSIM_DUMP");
    reportTimePer(state, "per_state_sample", static_cast<double>(state.range(0)) * static_cast<double>(ndata));
    for (mxArray *array : {y, h, empty, flags}) {
        mxDestroyArray(array);
    }
}

void BM_SmallHard(benchmark::State &state)
{
    smallCall(state, 0, false);
}
void BM_SmallHardTimeVariant(benchmark::State &state)
{
    smallCall(state, 0, true);
}
void BM_SmallSova(benchmark::State &state)
{
    smallCall(state, 1, false);
}
void BM_SmallSovaTimeVariant(benchmark::State &state)
{
    smallCall(state, 1, true);
}
void BM_SmallMaxLogMapNoDump(benchmark::State &state)
{
    smallCall(state, 2, false);
}
void BM_SmallMaxLogMapNoDumpTimeVariant(benchmark::State &state)
{
    smallCall(state, 2, true);
}

void smallVariants(benchmark::internal::Benchmark *b)
{
    for (int64_t samples : {100000, 1000}) {
        for (int64_t states : {4, 8}) {
            for (int64_t variant : {0, 1, 2}) {
                b->Args({states, samples, variant});
            }
        }
    }
    b->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(BM_SmallHard)->Apply(smallVariants);
BENCHMARK(BM_SmallHardTimeVariant)->Apply(smallVariants);
BENCHMARK(BM_SmallSova)->Apply(smallVariants);
BENCHMARK(BM_SmallSovaTimeVariant)->Apply(smallVariants);
BENCHMARK(BM_SmallMaxLogMapNoDump)->Apply(smallVariants);
BENCHMARK(BM_SmallMaxLogMapNoDumpTimeVariant)->Apply(smallVariants);
