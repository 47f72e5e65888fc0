// The forward pass per kernel variant, and whole calls through the test
// host's mexFunction per variant: time per (state x sample) at S = 16, 64 and
// 256, time-invariant and time-variant, hard decisions, soft-output Viterbi
// and Max-Log-MAP. Arguments: states, samples, variant (0 generic, 1 AVX2,
// 2 AVX-512); a variant the CPU lacks is skipped. The hard and soft-output
// calls also at mid sizes (S = 16, 32, 64; 40 to 8000 samples).
#include "bench_common.h"

#include <cstdlib>
#include <random>
#include <vector>

#include "channel/cir_interpolation.h"
#include "channel/reference_outputs.h"
#include "detectors/kernels/acs_kernels.h"
#include "detectors/kernels/kernel_table.h"
#include "detectors/forward_pass.h"
#include "mex.h"

using namespace qarsim;

namespace {

const char *const VARIANT_NAMES[] = {"generic", "avx2", "avx512"};

bool variantOrSkip(benchmark::State &state, KernelVariant &variant)
{
    variant = static_cast<KernelVariant>(state.range(2));
    if (!kernelSupported(variant)) {
        state.SkipWithError("variant not supported by this CPU");
        return false;
    }
    state.SetLabel(VARIANT_NAMES[state.range(2)]);
    return true;
}

// Times the hard-decision pass over the given reference source, reported
// per state and sample (state.range(0) states, the inputs' samples).
void timeHardPass(benchmark::State &state, const ReferenceSource &source, DetectorInputs &in, KernelVariant variant)
{
    int32_t best = 0;
    for (auto _ : state) {
        const bool done = runKernelPass(source, in.received, in.mask, in.bits, variant, PassRecording{}, best);
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(in.bits.data[0]);
    }
    reportTimePer(state, "per_state_sample", static_cast<double>(state.range(0)) * in.ndata);
}

// The hard-decision pass over a time-invariant channel (its taps) or the
// same channel given per sample (a trajectory: reference outputs formed per
// block of samples).
void passBenchmark(benchmark::State &state, bool timeVariant)
{
    KernelVariant variant;
    if (!variantOrSkip(state, variant)) {
        return;
    }
    const int32_t taps = tapsForStates(state.range(0));
    const auto ndata = static_cast<int32_t>(state.range(1));
    DetectorInputs in = benchInputs(taps, ndata);
    std::vector<double> hRe(static_cast<size_t>(taps)), hIm(static_cast<size_t>(taps));
    for (int32_t k = 0; k < taps; ++k) {
        hRe[static_cast<size_t>(k)] = in.cir.re[k][0];
        hIm[static_cast<size_t>(k)] = in.cir.im[k][0];
    }
    const SymbolAlphabet alphabet{{-1.0, 1.0}};
    const ReferenceSource source = timeVariant ? trajectoryReferences(in.cir, alphabet)
                                               : timeInvariantReferences(hRe.data(), hIm.data(), taps, ndata, alphabet);
    timeHardPass(state, source, in, variant);
}

// The hard-decision pass over three snapshots interpolated over the block,
// the trajectory held as its straight pieces and formed block by block
// where the reference outputs are (as a call without the cir result does).
void BM_PassTimeVariantPieces(benchmark::State &state)
{
    KernelVariant variant;
    if (!variantOrSkip(state, variant)) {
        return;
    }
    const int32_t taps = tapsForStates(state.range(0));
    const auto ndata = static_cast<int32_t>(state.range(1));
    DetectorInputs in = benchInputs(taps, ndata);
    OwnedComplexMatrix snapshots;
    if (!createComplexMatrix(taps, 3, snapshots)) {
        state.SkipWithError("no storage");
        return;
    }
    for (int32_t k = 0; k < taps; ++k) {
        for (int32_t c = 0; c < 3; ++c) {
            snapshots.re[k][c] = in.cir.re[k][0] * (1.0 + 0.1 * c);
            snapshots.im[k][c] = in.cir.im[k][0] - 0.05 * c;
        }
    }
    const HPoints none{0, nullptr};
    const CirPlan plan = planCirTrajectory(CIR_INTERPOLATION, 3, ndata, none);
    CirPieceStorage pieces;
    if (formCirPieces(plan, snapshots, none, pieces) != PIECES_FORMED) {
        state.SkipWithError("pieces not formed");
        return;
    }
    const ReferenceSource source = pieceReferences(pieces.pieces, SymbolAlphabet{{-1.0, 1.0}});
    timeHardPass(state, source, in, variant);
}

void BM_PassTimeInvariant(benchmark::State &state)
{
    passBenchmark(state, false);
}

void BM_PassTimeVariant(benchmark::State &state)
{
    passBenchmark(state, true);
}

// A whole call [paths, soft] = qarsim(y, h, [], [], [0 detector 1 0 0]) on
// noisy random data; h a vector (time-invariant) or three snapshots
// interpolated over the block (time-variant).
// A complex rows x cols host array of independent Gaussian values, drawn
// real part then imaginary part for each element in order.
mxArray *gaussianArray(size_t rows, size_t cols, std::mt19937 &rng, std::normal_distribution<double> &gauss)
{
    mxArray *array = fakeCreateArray(rows, cols, true);
    for (size_t k = 0; k < rows * cols; ++k) {
        mxGetPr(array)[k] = gauss(rng);
        mxGetPi(array)[k] = gauss(rng);
    }
    return array;
}

// tails: that many known symbols at each end of the block; dump false
// sets QARSIM_DUMP=0 for the call (Max-Log-MAP without its dump).
void callBenchmark(benchmark::State &state, int detector, bool timeVariant, size_t tails = 0, bool dump = true)
{
    KernelVariant variant;
    if (!variantOrSkip(state, variant)) {
        return;
    }
    setenv("QARSIM_KERNEL", VARIANT_NAMES[state.range(2)], 1);
    const int32_t taps = tapsForStates(state.range(0));
    const auto ndata = static_cast<size_t>(state.range(1));
    std::mt19937 rng(77);
    std::normal_distribution<double> gauss;
    mxArray *y = gaussianArray(1, ndata, rng, gauss);
    const size_t snapshots = timeVariant ? 3 : 1;
    mxArray *h = gaussianArray(timeVariant ? static_cast<size_t>(taps) : 1,
                               timeVariant ? snapshots : static_cast<size_t>(taps), rng, gauss);
    mxArray *empty = fakeCreateArray(0, 0, false);
    mxArray *tail = tails == 0 ? fakeCreateArray(0, 0, false) : fakeCreateArray(1, tails, false);
    for (size_t k = 0; k < tails; ++k) {
        mxGetPr(tail)[k] = 1.0;
    }
    mxArray *flags = fakeCreateArray(1, 5, false);
    const double flagValues[] = {0, static_cast<double>(detector), 1, 0, 0};
    for (size_t k = 0; k < 5; ++k) {
        mxGetPr(flags)[k] = flagValues[k];
    }
    if (!dump) {
        setenv("QARSIM_DUMP", "0", 1);
    }
    const mxArray *prhs[] = {y, h, tail, tail, flags};
    for (auto _ : state) {
        mxArray *plhs[2] = {nullptr, nullptr};
        mexFunction(2, plhs, 5, prhs);
        benchmark::DoNotOptimize(plhs[0]);
        state.PauseTiming();
        for (mxArray *result : plhs) {
            if (result != nullptr) {
                mxDestroyArray(result);
            }
        }
        fakeClearOutput();
        state.ResumeTiming();
    }
    unsetenv("QARSIM_KERNEL");
    unsetenv("QARSIM_DUMP");
    reportTimePer(state, "per_state_sample", static_cast<double>(state.range(0)) * static_cast<double>(ndata));
    for (mxArray *array : {y, h, empty, tail, flags}) {
        mxDestroyArray(array);
    }
}

// A 148-sample burst over 5 taps, [paths, soft] = qarsim(y, h, [], [],
// [-1 detector]) as a BER campaign calls it thousands of times: the call's
// fixed costs (settings, plan, storage, results) against its pass. The
// results are destroyed inside the timed loop, as the host does after each
// call: pausing the clock would cost more than the call.
void burstBenchmark(benchmark::State &state, int detector)
{
    KernelVariant variant;
    if (!variantOrSkip(state, variant)) {
        return;
    }
    setenv("QARSIM_KERNEL", VARIANT_NAMES[state.range(2)], 1);
    const int32_t taps = tapsForStates(state.range(0));
    const auto ndata = static_cast<size_t>(state.range(1));
    std::mt19937 rng(148);
    std::normal_distribution<double> gauss;
    mxArray *y = gaussianArray(1, ndata, rng, gauss);
    mxArray *h = gaussianArray(1, static_cast<size_t>(taps), rng, gauss);
    mxArray *empty = fakeCreateArray(0, 0, false);
    mxArray *flags = fakeCreateArray(1, 2, false);
    mxGetPr(flags)[0] = -1;
    mxGetPr(flags)[1] = detector;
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
    reportTimePer(state, "per_sample", static_cast<double>(ndata));
    for (mxArray *array : {y, h, empty, flags}) {
        mxDestroyArray(array);
    }
}

void BM_CallBurstHard(benchmark::State &state)
{
    burstBenchmark(state, 0);
}
void BM_CallBurstSova(benchmark::State &state)
{
    burstBenchmark(state, 1);
}

void burstVariants(benchmark::internal::Benchmark *b)
{
    for (int64_t variant : {0, 1, 2}) {
        b->Args({16, 148, variant});
    }
    b->Unit(benchmark::kMicrosecond);
}

void BM_CallHard(benchmark::State &state)
{
    callBenchmark(state, 0, false);
}
void BM_CallHardTimeVariant(benchmark::State &state)
{
    callBenchmark(state, 0, true);
}
void BM_CallSova(benchmark::State &state)
{
    callBenchmark(state, 1, false);
}
void BM_CallMaxLogMap(benchmark::State &state)
{
    callBenchmark(state, 2, false);
}
void BM_CallSovaTimeVariant(benchmark::State &state)
{
    callBenchmark(state, 1, true);
}
void BM_CallMaxLogMapNoDump(benchmark::State &state)
{
    callBenchmark(state, 2, false, 0, false);
}
void BM_CallMaxLogMapNoDumpTimeVariant(benchmark::State &state)
{
    callBenchmark(state, 2, true, 0, false);
}
// Four known symbols at each end: the boundary conditions apply.
void BM_CallMaxLogMapNoDumpTails(benchmark::State &state)
{
    callBenchmark(state, 2, false, 4, false);
}

// The AVX-512 reliability walk of the soft-output detector over one segment
// of state.range(1) samples at state.range(0) states, from the pointer bits
// and the survivor's differences: state.range(2) 0 as walkPointersAvx512
// takes it, 1 along the survivor path's known states (walkPathAvx512).
// Random differences and decided bits; per sample.
void BM_WalkFromPointers(benchmark::State &state)
{
    const KernelTable &kernels = kernelTable(KERNEL_AVX512);
    if (!kernelSupported(KERNEL_AVX512) || kernels.walkPath == nullptr) {
        state.SkipWithError("variant not supported by this CPU");
        return;
    }
    const auto states = static_cast<int32_t>(state.range(0));
    const auto ndata = static_cast<int32_t>(state.range(1));
    const bool along = state.range(2) == 1;
    const WalkInputs in = walkInputs(states, ndata, 12);
    std::vector<double> soft(static_cast<size_t>(ndata));
    std::vector<double> walks(2 * static_cast<size_t>(states));
    for (auto _ : state) {
        for (double &w : walks) {
            w = __builtin_inf();
        }
        WalkState walk{walks.data(), walks.data() + states, 0};
        const bool done = along ? kernels.walkPath(in.pointers.data(), in.values.data(), in.path.data(), states, 0,
                                                   ndata, in.decided.data(), 1.0, walk, soft.data())
                                : kernels.walkPointers(in.pointers.data(), in.values.data(), states, 0, ndata,
                                                       in.decided.data(), 1.0, walk, soft.data());
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(soft.data());
    }
    reportTimePer(state, "per_sample", ndata);
}

void stateSampleVariants(benchmark::internal::Benchmark *b)
{
    for (int64_t states : {16, 64, 256}) {
        for (int64_t variant : {0, 1, 2}) {
            b->Args({states, 100000, variant});
        }
    }
    b->Unit(benchmark::kMillisecond);
}

// S = 32 runs in vector registers as S = 16 does: the hard pass and call
// at that size too, over a time-invariant channel and over the pieces of a
// time-variant one; and the small trellises of 3 and 4 taps (S = 4, 8).
void hardSizeVariants(benchmark::internal::Benchmark *b)
{
    stateSampleVariants(b);
    for (int64_t states : {32, 4, 8}) {
        for (int64_t variant : {0, 1, 2}) {
            b->Args({states, 100000, variant});
        }
    }
}

} // namespace

BENCHMARK(BM_PassTimeInvariant)->Apply(hardSizeVariants);
BENCHMARK(BM_PassTimeVariant)->Apply(stateSampleVariants);
BENCHMARK(BM_PassTimeVariantPieces)->Apply(hardSizeVariants);
BENCHMARK(BM_CallHard)->Apply(hardSizeVariants);
BENCHMARK(BM_CallHardTimeVariant)->Apply(hardSizeVariants);
BENCHMARK(BM_CallSova)->Apply(stateSampleVariants);
BENCHMARK(BM_CallSovaTimeVariant)->Apply(stateSampleVariants);
BENCHMARK(BM_CallMaxLogMapNoDump)->Apply(stateSampleVariants);
BENCHMARK(BM_CallMaxLogMapNoDumpTimeVariant)->Apply(stateSampleVariants);
BENCHMARK(BM_CallMaxLogMapNoDumpTails)->Apply(stateSampleVariants);
BENCHMARK(BM_CallBurstHard)->Apply(burstVariants);
BENCHMARK(BM_CallBurstSova)->Apply(burstVariants);
BENCHMARK(BM_WalkFromPointers)
    ->Args({16, 100000, 0})
    ->Args({16, 100000, 1})
    ->Args({32, 100000, 0})
    ->Args({32, 100000, 1})
    ->Unit(benchmark::kMicrosecond);
// The dump of four S x ndata matrices dominates this call: smaller blocks.
BENCHMARK(BM_CallMaxLogMap)->Args({16, 10000, 2})->Args({64, 10000, 2})->Unit(benchmark::kMillisecond);

namespace {

// The mid-size calls BER campaigns make most (blocks of 1000 to 10000
// symbols), soft-output and hard at each size for their ratio, over a
// time-invariant and a time-variant channel, and short calls (one partial
// block, three blocks): S = 16, 32 and 64 per variant.
void midSizeVariants(benchmark::internal::Benchmark *b)
{
    for (int64_t states : {16, 32, 64}) {
        for (int64_t ndata : {40, 96, 500, 1000, 2000, 4000, 8000}) {
            for (int64_t variant : {0, 1, 2}) {
                b->Args({states, ndata, variant});
            }
        }
    }
    b->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(BM_CallHard)->Apply(midSizeVariants);
BENCHMARK(BM_CallSova)->Apply(midSizeVariants);
BENCHMARK(BM_CallHardTimeVariant)->Apply(midSizeVariants);
BENCHMARK(BM_CallSovaTimeVariant)->Apply(midSizeVariants);

namespace {

// The small trellises of 3 and 4 taps (S = 4 and 8): soft-output and
// Max-Log-MAP without its dump beside the hard call, over a time-invariant
// and a time-variant channel, at 1e5 samples and at 1000, where the call's
// fixed costs show, per variant. (The hard call at S = 4 and 8 and 1e5
// samples is in hardSizeVariants.)
void smallStateVariants(benchmark::internal::Benchmark *b, bool withLong)
{
    for (int64_t ndata : {100000, 1000}) {
        if (ndata == 100000 && !withLong) {
            continue;
        }
        for (int64_t states : {4, 8}) {
            for (int64_t variant : {0, 1, 2}) {
                b->Args({states, ndata, variant});
            }
        }
    }
    b->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(BM_CallHard)->Apply([](benchmark::internal::Benchmark *b) { smallStateVariants(b, false); });
BENCHMARK(BM_CallHardTimeVariant)->Apply([](benchmark::internal::Benchmark *b) { smallStateVariants(b, false); });
BENCHMARK(BM_CallSova)->Apply([](benchmark::internal::Benchmark *b) { smallStateVariants(b, true); });
BENCHMARK(BM_CallSovaTimeVariant)->Apply([](benchmark::internal::Benchmark *b) { smallStateVariants(b, true); });
BENCHMARK(BM_CallMaxLogMapNoDump)->Apply([](benchmark::internal::Benchmark *b) { smallStateVariants(b, true); });
BENCHMARK(BM_CallMaxLogMapNoDumpTimeVariant)->Apply([](benchmark::internal::Benchmark *b) {
    smallStateVariants(b, true);
});
