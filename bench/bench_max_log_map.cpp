// Max-Log-MAP detector on long blocks: the whole call (forward pass,
// recursions, soft values and the dump of its four matrices, which the test
// host collects and throws away), the shared forward pass alone, and the
// text of the dump alone. Every figure is also given per trellis state and
// sample (per number for the dump).
#include "bench_common.h"

#include <vector>

#include "detectors/max_log_map.h"
#include "detectors/viterbi.h"
#include "mex.h"

using namespace qarsim;

namespace {

constexpr int32_t BLOCK_LENGTH = 100000;

// Random bits with tails of taps - 1 known zeros at both ends.
DetectorInputs mapInputs(int32_t taps)
{
    InputRecipe recipe = benchRecipe(taps, BLOCK_LENGTH);
    recipe.ninit = taps - 1;
    recipe.nout = taps - 1;
    recipe.tails = TailValues::ZEROS;
    return buildInputs(recipe);
}

void BM_MaxLogMapDetector(benchmark::State &state)
{
    const auto taps = static_cast<int32_t>(state.range(0));
    DetectorInputs in = mapInputs(taps);
    const int32_t tail = taps - 1;
    for (auto _ : state) {
        fakeClearOutput();
        const bool done = detectMaxLogMap(in.refBit0, in.refBit1, in.received, in.bits, in.mask, tail, tail, in.soft);
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(in.soft.data[0]);
    }
    fakeClearOutput();
    reportTimePer(state, "per_state_sample", static_cast<double>(1 << (taps - 1)) * BLOCK_LENGTH);
    releaseInputs(in);
}

// The forward pass the detector shares with the other two, without
// recording.
void BM_MaxLogMapSharedForwardPass(benchmark::State &state)
{
    const auto taps = static_cast<int32_t>(state.range(0));
    DetectorInputs in = mapInputs(taps);
    for (auto _ : state) {
        const bool done = detectViterbi(in.refBit0, in.refBit1, in.received, in.bits, in.mask);
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(in.bits.data[0]);
    }
    reportTimePer(state, "per_state_sample", static_cast<double>(1 << (taps - 1)) * BLOCK_LENGTH);
    releaseInputs(in);
}

// The forward and backward recursions and the soft values on their own, on
// branch metrics of a recorded forward pass with tails: what the detector
// costs besides its shared forward pass and its dump.
void BM_MaxLogMapRecursions(benchmark::State &state)
{
    const auto taps = static_cast<int32_t>(state.range(0));
    const int32_t states = 1 << (taps - 1);
    DetectorInputs in = mapInputs(taps);
    OwnedRealMatrix bm0, bm1, forward, backward;
    if (!createRealMatrix(states, BLOCK_LENGTH, bm0) || !createRealMatrix(states, BLOCK_LENGTH, bm1) ||
        !createRealMatrix(states, BLOCK_LENGTH, forward) || !createRealMatrix(states, BLOCK_LENGTH, backward)) {
        state.SkipWithError("no storage");
        return;
    }
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> metric(0.0, 8.0);
    for (int32_t p = 0; p < states; ++p) {
        for (int32_t t = 0; t < BLOCK_LENGTH; ++t) {
            bm0.data[p][t] = metric(rng);
            bm1.data[p][t] = metric(rng);
        }
    }
    applyMapBoundaryConditions(taps - 1, taps - 1, bm0, bm1);
    for (auto _ : state) {
        runMapRecursions(bm0, bm1, forward, backward);
        computeMapSoftValues(bm0, bm1, forward, backward, in.soft);
        benchmark::DoNotOptimize(in.soft.data[0]);
    }
    reportTimePer(state, "per_state_sample", static_cast<double>(states) * BLOCK_LENGTH);
    releaseInputs(in);
}

// One of the four matrices of the dump: path metrics of a few hundred
// thousand, some entries at METRIC_INFINITY, as the detector prints them.
void BM_MaxLogMapDumpOneMatrix(benchmark::State &state)
{
    const int32_t states = 1 << (state.range(0) - 1);
    OwnedRealMatrix matrix;
    if (!createRealMatrix(states, BLOCK_LENGTH, matrix)) {
        state.SkipWithError("no storage");
        return;
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> metric(0.0, 4.0e5);
    for (int32_t p = 0; p < states; ++p) {
        for (int32_t t = 0; t < BLOCK_LENGTH; ++t) {
            matrix.data[p][t] = (rng() % 16 == 0) ? METRIC_INFINITY : metric(rng);
        }
    }
    for (auto _ : state) {
        fakeClearOutput();
        printRealMatrix(matrix);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(fakeTakeOutput().size()));
    reportTimePer(state, "per_state_sample", static_cast<double>(states) * BLOCK_LENGTH);
}

} // namespace

BENCHMARK(BM_MaxLogMapDetector)->Arg(5)->Arg(7)->ArgName("taps")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaxLogMapSharedForwardPass)->Arg(5)->Arg(7)->ArgName("taps")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaxLogMapRecursions)->Arg(5)->Arg(7)->ArgName("taps")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaxLogMapDumpOneMatrix)->Arg(5)->Arg(7)->ArgName("taps")->Unit(benchmark::kMillisecond);
