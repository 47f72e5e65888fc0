// Forward pass (hard-decision Viterbi) and reference outputs on random data.
#include <benchmark/benchmark.h>

#include <random>

#include "channel/reference_outputs.h"
#include "containers/containers.h"
#include "detectors/trellis.h"
#include "detectors/viterbi.h"

namespace {

struct BenchInputs {
    ComplexMatrix cir, ref0, ref1;
    ComplexVector received;
    IntMatrix mask;
    IntVector bits;
};

BenchInputs makeBenchInputs(int taps, int ndata)
{
    BenchInputs in{};
    const int states = 1 << (taps - 1);
    allocComplexMatrix(taps, ndata, in.cir);
    allocComplexMatrix(states, ndata, in.ref0);
    allocComplexMatrix(states, ndata, in.ref1);
    allocComplexVector(ndata, in.received);
    allocIntMatrix(3, ndata, in.mask);
    allocIntVector(ndata, in.bits);
    std::mt19937 rng(1);
    std::normal_distribution<double> gauss;
    for (int k = 0; k < taps; ++k) {
        const double re = gauss(rng), im = gauss(rng);
        for (int i = 0; i < ndata; ++i) {
            in.cir.re[k][i] = re;
            in.cir.im[k][i] = im;
        }
    }
    for (int i = 0; i < ndata; ++i) {
        in.received.re[i] = gauss(rng);
        in.received.im[i] = gauss(rng);
    }
    buildKnownSymbolMask(in.mask, nullptr, 0, nullptr, 0);
    computeReferenceOutputs(in.cir, in.ref0, in.ref1, {{-1.0, 1.0}});
    return in;
}

void releaseBenchInputs(BenchInputs &in)
{
    freeComplexMatrix(in.cir);
    freeComplexMatrix(in.ref0);
    freeComplexMatrix(in.ref1);
    freeComplexVector(in.received);
    freeMatrix(in.mask);
    freeVector(in.bits);
}

int tapsForStates(int64_t states)
{
    int taps = 1;
    while ((int64_t{1} << (taps - 1)) < states) {
        ++taps;
    }
    return taps;
}

void BM_Viterbi(benchmark::State &state)
{
    const int taps = tapsForStates(state.range(0));
    const int ndata = static_cast<int>(state.range(1));
    BenchInputs in = makeBenchInputs(taps, ndata);
    for (auto _ : state) {
        detectViterbi(in.ref0, in.ref1, in.received, in.bits, in.mask);
        benchmark::DoNotOptimize(in.bits.data[0]);
    }
    const double steps = static_cast<double>(state.range(0)) * ndata;
    state.counters["ns_per_state_sample"] =
        benchmark::Counter(steps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    releaseBenchInputs(in);
}

void BM_ReferenceOutputs(benchmark::State &state)
{
    const int taps = tapsForStates(state.range(0));
    const int ndata = static_cast<int>(state.range(1));
    BenchInputs in = makeBenchInputs(taps, ndata);
    for (auto _ : state) {
        computeReferenceOutputs(in.cir, in.ref0, in.ref1, {{-1.0, 1.0}});
        benchmark::DoNotOptimize(in.ref0.re[0][0]);
    }
    const double steps = static_cast<double>(state.range(0)) * ndata;
    state.counters["ns_per_state_sample"] =
        benchmark::Counter(steps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    releaseBenchInputs(in);
}

} // namespace

BENCHMARK(BM_Viterbi)->Args({4, 100000})->Args({16, 100000})->Args({64, 100000})->Args({256, 100000})
    ->Unit(benchmark::kMillisecond);
// Small blocks whose reference outputs stay in cache: the cost of the
// add-compare-select itself, without the memory traffic.
BENCHMARK(BM_Viterbi)->Args({4, 2000})->Args({16, 2000})->Args({64, 500})->Args({256, 100})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReferenceOutputs)->Args({4, 100000})->Args({16, 100000})->Args({64, 100000})->Args({256, 100000})
    ->Unit(benchmark::kMillisecond);
