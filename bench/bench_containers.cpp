// Owned matrices never keep their rows a multiple of 512 bytes apart, so
// that a detector walking down a column (all states at one sample) does
// not land every row in the same few cache sets when the sample count makes
// a row a multiple of 4 KiB long. Compare per_sample across the sample
// counts of one run: 512 and 4096 samples (rows of exactly 4 and 32 KiB)
// should cost what their neighbours 500 and 4000 cost. The Viterbi rows
// show the forward pass alone at sample counts around 100000.
#include "bench_common.h"

#include "detectors/sova.h"
#include "detectors/viterbi.h"
#include "tests/unit/kernel_variants.h"

namespace {

void BM_SovaRowStride(benchmark::State &state)
{
    const auto taps = static_cast<int32_t>(state.range(0));
    const auto ndata = static_cast<int32_t>(state.range(1));
    DetectorInputs in = benchInputs(taps, ndata);
    for (auto _ : state) {
        const bool done = detectSova(in.refBit0, in.refBit1, in.received, in.bits, in.mask, in.soft, 1.0,
                                     environmentKernel());
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(in.soft.data[0]);
    }
    reportTimePer(state, "per_sample", ndata);
}

void BM_ViterbiRowStride(benchmark::State &state)
{
    const auto taps = static_cast<int32_t>(state.range(0));
    const auto ndata = static_cast<int32_t>(state.range(1));
    DetectorInputs in = benchInputs(taps, ndata);
    for (auto _ : state) {
        const bool done = detectViterbi(in.refBit0, in.refBit1, in.received, in.bits, in.mask, environmentKernel());
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(in.bits.data[0]);
    }
    reportTimePer(state, "per_sample", ndata);
}

} // namespace

BENCHMARK(BM_SovaRowStride)
    ->Args({7, 500})
    ->Args({7, 512})
    ->Args({7, 4000})
    ->Args({7, 4096})
    ->Args({9, 500})
    ->Args({9, 512})
    ->ArgNames({"taps", "ndata"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViterbiRowStride)
    ->Args({7, 100000})
    ->Args({7, 100008})
    ->Args({7, 102400})
    ->ArgNames({"taps", "ndata"})
    ->Unit(benchmark::kMillisecond);
