// Max-Log-MAP detector on long blocks: the whole call (forward pass,
// recursions, soft values and the dump of its four matrices, which the test
// host collects and throws away), the shared forward pass alone, and the
// text of the dump alone. Every figure is also given per trellis state and
// sample (per number for the dump).
#include "bench_common.h"

#include <vector>

#include "channel/reference_outputs.h"
#include "detectors/kernels/acs_kernels.h"
#include "detectors/kernels/kernel_table.h"
#include "detectors/kernels/map_kernels.h"
#include "detectors/max_log_map.h"
#include "detectors/viterbi.h"
#include "mex.h"
#include "tests/unit/kernel_variants.h"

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
        const bool done = detectMaxLogMap(in.refBit0, in.refBit1, in.received, in.bits, in.mask, tail, tail, in.soft,
                                          environmentKernel());
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(in.soft.data[0]);
    }
    fakeClearOutput();
    reportTimePer(state, "per_state_sample", static_cast<double>(1 << (taps - 1)) * BLOCK_LENGTH);
}

// The forward pass the detector shares with the other two, without
// recording.
void BM_MaxLogMapSharedForwardPass(benchmark::State &state)
{
    const auto taps = static_cast<int32_t>(state.range(0));
    DetectorInputs in = mapInputs(taps);
    for (auto _ : state) {
        const bool done = detectViterbi(in.refBit0, in.refBit1, in.received, in.bits, in.mask, environmentKernel());
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(in.bits.data[0]);
    }
    reportTimePer(state, "per_state_sample", static_cast<double>(1 << (taps - 1)) * BLOCK_LENGTH);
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
    applyMapBoundaryConditions(taps - 1, bm0, bm1);
    for (auto _ : state) {
        runMapRecursions(bm0, bm1, forward, backward);
        computeMapSoftValues(bm0, bm1, forward, backward, in.soft);
        benchmark::DoNotOptimize(in.soft.data[0]);
    }
    reportTimePer(state, "per_state_sample", static_cast<double>(states) * BLOCK_LENGTH);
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

const char *const VARIANT_NAMES[] = {"generic", "avx2", "avx512"};

// The detector without its dump (as with QARSIM_DUMP=0) over a
// time-invariant channel, per kernel variant, beside the hard-decision
// detector on the same source and variant. Arguments: taps, variant (0
// generic, 1 AVX2, 2 AVX-512); a variant the CPU lacks is skipped. tails:
// taps - 1 known zeros at both ends, passed as the tail lengths too.
void mapWithoutDump(benchmark::State &state, bool hard, bool tails = false)
{
    const auto taps = static_cast<int32_t>(state.range(0));
    const auto variant = static_cast<KernelVariant>(state.range(1));
    if (!kernelSupported(variant)) {
        state.SkipWithError("variant not supported by this CPU");
        return;
    }
    state.SetLabel(VARIANT_NAMES[state.range(1)]);
    InputRecipe recipe = benchRecipe(taps, BLOCK_LENGTH);
    if (tails) {
        recipe.ninit = taps - 1;
        recipe.nout = taps - 1;
        recipe.tails = TailValues::ZEROS;
    }
    DetectorInputs in = buildInputs(recipe);
    std::vector<double> hRe(static_cast<size_t>(taps)), hIm(static_cast<size_t>(taps));
    for (int32_t k = 0; k < taps; ++k) {
        hRe[static_cast<size_t>(k)] = in.cir.re[k][0];
        hIm[static_cast<size_t>(k)] = in.cir.im[k][0];
    }
    const SymbolAlphabet alphabet{{-1.0, 1.0}};
    const ReferenceSource source = timeInvariantReferences(hRe.data(), hIm.data(), taps, BLOCK_LENGTH, alphabet);
    for (auto _ : state) {
        const bool done = hard ? detectViterbi(source, in.received, in.bits, in.mask, variant)
                               : detectMaxLogMap(source, in.received, in.bits, in.mask, recipe.ninit, recipe.nout,
                                                 in.soft, variant, false);
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(in.soft.data[0]);
    }
    reportTimePer(state, "per_state_sample", static_cast<double>(1 << (taps - 1)) * BLOCK_LENGTH);
}

void BM_MaxLogMapWithoutDump(benchmark::State &state)
{
    mapWithoutDump(state, false);
}

void BM_MaxLogMapWithoutDumpHardBeside(benchmark::State &state)
{
    mapWithoutDump(state, true);
}

// The same with tails of taps - 1 known zeros at both ends (the boundary
// conditions then apply).
void BM_MaxLogMapWithoutDumpTails(benchmark::State &state)
{
    mapWithoutDump(state, false, true);
}

void BM_MaxLogMapWithoutDumpTailsHardBeside(benchmark::State &state)
{
    mapWithoutDump(state, true, true);
}

// The vector block recursions alone (forward over a block of 32 samples,
// then backward with the soft values), on random branch metrics held in
// cache. Arguments: taps, variant (1 AVX2, 2 AVX-512).
void BM_MaxLogMapBlockRecursions(benchmark::State &state)
{
    const int32_t states = 1 << (state.range(0) - 1);
    const auto variant = static_cast<KernelVariant>(state.range(1));
    if (!kernelSupported(variant)) {
        state.SkipWithError("variant not supported by this CPU");
        return;
    }
    state.SetLabel(VARIANT_NAMES[state.range(1)]);
    const size_t s = static_cast<size_t>(states);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> metric(0.0, 8.0);
    std::vector<double> branch(32 * 2 * s);
    for (double &b : branch) {
        b = metric(rng);
    }
    std::vector<double> forward(33 * s, 0.0);
    std::vector<double> backward(s, 0.0);
    std::vector<double> soft(32);
    const KernelTable &kernels = kernelTable(variant);
    if (kernels.mapForwardBlock == nullptr) {
        state.SkipWithError("the variant has no block recursions");
        return;
    }
    for (auto _ : state) {
        const bool done =
            kernels.mapForwardBlock(branch.data(), 32, states, true, forward.data()) &&
            kernels.mapBackwardBlock(branch.data(), forward.data(), 32, states, backward.data(), soft.data());
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(soft[0]);
    }
    reportTimePer(state, "per_state_sample", static_cast<double>(states) * 32);
}

// The forward recursion of a plain block (32 samples) with its branch
// metrics formed from one sample's reference outputs on the way, as the
// backward sweep runs it for a time-invariant channel; beside the block
// recursions over stored branch metrics (BM_MaxLogMapBlockRecursions).
// Arguments: taps, variant (1 AVX2, 2 AVX-512), keep (1: the branch
// metrics stored as the backward sweep keeps them, 0: not kept, as the
// forward sweep runs it).
void BM_MaxLogMapPlainForwardBlock(benchmark::State &state)
{
    const int32_t states = 1 << (state.range(0) - 1);
    const auto variant = static_cast<KernelVariant>(state.range(1));
    if (!kernelSupported(variant)) {
        state.SkipWithError("variant not supported by this CPU");
        return;
    }
    state.SetLabel(VARIANT_NAMES[state.range(1)]);
    const size_t s = static_cast<size_t>(states);
    std::mt19937 rng(6);
    std::normal_distribution<double> value(0.0, 1.0);
    std::vector<double> references(4 * s);
    for (double &r : references) {
        r = value(rng);
    }
    std::vector<double> re(32), im(32);
    for (size_t i = 0; i < 32; ++i) {
        re[i] = value(rng);
        im[i] = value(rng);
    }
    std::vector<double> branch(32 * 2 * s);
    std::vector<double> forward(33 * s, 0.0);
    const bool keep = state.range(2) != 0;
    const KernelTable &kernels = kernelTable(variant);
    if (kernels.mapPlainForwardBlock == nullptr) {
        state.SkipWithError("the variant has no block recursions");
        return;
    }
    for (auto _ : state) {
        const bool done = kernels.mapPlainForwardBlock(references.data(), 0, re.data(), im.data(), 32, states,
                                                       forward.data(), keep ? branch.data() : nullptr);
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(forward[32 * s]);
    }
    reportTimePer(state, "per_state_sample", static_cast<double>(states) * 32);
}

void tapsVariants(benchmark::internal::Benchmark *b, std::initializer_list<int64_t> variants)
{
    for (int64_t taps : {5, 7, 9}) {
        for (int64_t variant : variants) {
            b->Args({taps, variant});
        }
    }
}

} // namespace

BENCHMARK(BM_MaxLogMapWithoutDump)
    ->Apply([](benchmark::internal::Benchmark *b) { tapsVariants(b, {0, 1, 2}); })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaxLogMapWithoutDumpHardBeside)
    ->Apply([](benchmark::internal::Benchmark *b) { tapsVariants(b, {0, 1, 2}); })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaxLogMapWithoutDumpTails)
    ->Apply([](benchmark::internal::Benchmark *b) { tapsVariants(b, {0, 1, 2}); })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaxLogMapWithoutDumpTailsHardBeside)
    ->Apply([](benchmark::internal::Benchmark *b) { tapsVariants(b, {0, 1, 2}); })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaxLogMapBlockRecursions)->Apply([](benchmark::internal::Benchmark *b) { tapsVariants(b, {1, 2}); });
BENCHMARK(BM_MaxLogMapPlainForwardBlock)->Apply([](benchmark::internal::Benchmark *b) {
    for (int64_t taps : {5, 7, 9}) {
        for (int64_t variant : {1, 2}) {
            for (int64_t keep : {1, 0}) {
                b->Args({taps, variant, keep});
            }
        }
    }
});
BENCHMARK(BM_MaxLogMapDetector)->Arg(5)->Arg(7)->ArgName("taps")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaxLogMapSharedForwardPass)->Arg(5)->Arg(7)->ArgName("taps")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaxLogMapRecursions)->Arg(5)->Arg(7)->ArgName("taps")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaxLogMapDumpOneMatrix)->Arg(5)->Arg(7)->ArgName("taps")->Unit(benchmark::kMillisecond);
