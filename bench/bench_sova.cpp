// Soft-output Viterbi detector at 16 states: the whole detector, the
// hard-decision forward pass alone, and the reliability walk stated
// literally (one competitor per sample walked down to sample 0).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "channel/reference_outputs.h"
#include "detectors/forward_pass.h"
#include "detectors/sova.h"
#include "detectors/trellis.h"
#include "detectors/viterbi.h"
#include "tests/unit/sova_oracles.h"

namespace {

constexpr int32_t TAPS = 5; // 16 states

struct BenchBlock {
    ComplexMatrix cir{};
    ComplexMatrix ref0{};
    ComplexMatrix ref1{};
    ComplexVector received{};
    IntMatrix mask{};
    IntVector bits{};
    RealVector soft{};
};

bool makeBenchBlock(int32_t ndata, BenchBlock &block)
{
    const int32_t states = 1 << (TAPS - 1);
    if (!allocComplexMatrix(TAPS, ndata, block.cir) || !allocComplexMatrix(states, ndata, block.ref0) ||
        !allocComplexMatrix(states, ndata, block.ref1) || !allocComplexVector(ndata, block.received) ||
        !allocIntMatrix(3, ndata, block.mask) || !allocIntVector(ndata, block.bits) ||
        !allocRealVector(ndata, block.soft)) {
        return false;
    }
    std::mt19937 rng(1234);
    std::normal_distribution<double> gauss(0.0, 1.0);
    double tapRe[TAPS];
    double tapIm[TAPS];
    for (int32_t t = 0; t < TAPS; ++t) {
        tapRe[t] = gauss(rng);
        tapIm[t] = gauss(rng);
    }
    for (int32_t i = 0; i < ndata; ++i) {
        for (int32_t t = 0; t < TAPS; ++t) {
            block.cir.re[t][i] = tapRe[t];
            block.cir.im[t][i] = tapIm[t];
        }
    }
    computeReferenceOutputs(block.cir, block.ref0, block.ref1, SymbolAlphabet{{-1.0, 1.0}});
    int32_t state = 0;
    for (int32_t i = 0; i < ndata; ++i) {
        const int32_t bit = static_cast<int32_t>(rng() % 2);
        const ComplexMatrix &ref = bit == 0 ? block.ref0 : block.ref1;
        block.received.re[i] = ref.re[state][i] + 0.7 * gauss(rng);
        block.received.im[i] = ref.im[state][i] + 0.7 * gauss(rng);
        state = (2 * state + bit) % states;
    }
    buildKnownSymbolMask(block.mask, nullptr, 0, nullptr, 0);
    return true;
}

void releaseBenchBlock(BenchBlock &block)
{
    freeComplexMatrix(block.cir);
    freeComplexMatrix(block.ref0);
    freeComplexMatrix(block.ref1);
    freeComplexVector(block.received);
    freeMatrix(block.mask);
    freeVector(block.bits);
    freeVector(block.soft);
}

void reportPerSample(benchmark::State &state, int32_t ndata)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * ndata);
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(ndata) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
}

void BM_SovaDetector(benchmark::State &state)
{
    const auto ndata = static_cast<int32_t>(state.range(0));
    BenchBlock block;
    if (!makeBenchBlock(ndata, block)) {
        state.SkipWithError("no storage");
        releaseBenchBlock(block);
        return;
    }
    for (auto _ : state) {
        const bool done =
            detectSova(block.ref0, block.ref1, block.received, block.bits, block.mask, block.soft, 1.0);
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(block.soft.data[0]);
    }
    reportPerSample(state, ndata);
    releaseBenchBlock(block);
}
BENCHMARK(BM_SovaDetector)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The forward pass alone, for the share of the detector's time it takes.
void BM_SovaForwardPassOnly(benchmark::State &state)
{
    const auto ndata = static_cast<int32_t>(state.range(0));
    BenchBlock block;
    if (!makeBenchBlock(ndata, block)) {
        state.SkipWithError("no storage");
        releaseBenchBlock(block);
        return;
    }
    for (auto _ : state) {
        const bool done = detectViterbi(block.ref0, block.ref1, block.received, block.bits, block.mask);
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(block.bits.data[0]);
    }
    reportPerSample(state, ndata);
    releaseBenchBlock(block);
}
BENCHMARK(BM_SovaForwardPassOnly)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Reliabilities from recorded metric differences: the detector's pass
// against the literal walk, both without the forward pass.
struct RecordedBlock {
    BenchBlock block;
    OracleDifferenceRecorder recorder;
    int32_t best = 0;
};

bool recordBlock(int32_t ndata, RecordedBlock &recorded)
{
    return makeBenchBlock(ndata, recorded.block) &&
           allocRealMatrix(1 << (TAPS - 1), ndata, recorded.recorder.differences) &&
           runForwardPass(recorded.block.ref0, recorded.block.ref1, recorded.block.received, recorded.block.mask,
                          recorded.block.bits, recorded.recorder, recorded.best);
}

void releaseRecordedBlock(RecordedBlock &recorded)
{
    freeMatrix(recorded.recorder.differences);
    releaseBenchBlock(recorded.block);
}

void BM_SovaReliabilityPass(benchmark::State &state)
{
    const auto ndata = static_cast<int32_t>(state.range(0));
    RecordedBlock recorded;
    if (!recordBlock(ndata, recorded)) {
        state.SkipWithError("no storage");
        releaseRecordedBlock(recorded);
        return;
    }
    for (auto _ : state) {
        const bool done = computeReliabilities(recorded.recorder.differences, recorded.block.bits, recorded.best,
                                               1.0, recorded.block.soft);
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(recorded.block.soft.data[0]);
    }
    reportPerSample(state, ndata);
    releaseRecordedBlock(recorded);
}
BENCHMARK(BM_SovaReliabilityPass)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_SovaLiteralWalk(benchmark::State &state)
{
    const auto ndata = static_cast<int32_t>(state.range(0));
    RecordedBlock recorded;
    if (!recordBlock(ndata, recorded)) {
        state.SkipWithError("no storage");
        releaseRecordedBlock(recorded);
        return;
    }
    for (auto _ : state) {
        std::vector<double> soft =
            literalReliabilityWalk(recorded.recorder.differences, recorded.block.bits, recorded.best, 1.0);
        benchmark::DoNotOptimize(soft.data());
    }
    reportPerSample(state, ndata);
    releaseRecordedBlock(recorded);
}
BENCHMARK(BM_SovaLiteralWalk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
