// Max-Log-MAP detector on long blocks: the whole call (forward pass,
// recursions, soft values and the dump of its four matrices), the shared
// forward pass alone, and the text of the dump alone. Every figure is also
// given per trellis state and sample (per number for the dump).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "channel/reference_outputs.h"
#include "containers/containers.h"
#include "detectors/max_log_map.h"
#include "detectors/trellis.h"
#include "detectors/viterbi.h"
#include "mex.h"

namespace {

constexpr int32_t BLOCK_LENGTH = 100000;

struct BenchBlock {
    int32_t states;
    ComplexMatrix cir;
    ComplexMatrix ref0;
    ComplexMatrix ref1;
    ComplexVector received;
    IntMatrix mask;
    IntVector bits;
    RealVector soft;
};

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

// A time-invariant channel of the given taps, random symbols sent through
// it plus noise, tails of taps - 1 zeros at both ends.
bool makeBenchBlock(int32_t taps, int32_t ndata, BenchBlock &block)
{
    block = BenchBlock{};
    block.states = 1 << (taps - 1);
    if (!allocComplexMatrix(taps, ndata, block.cir) || !allocComplexMatrix(block.states, ndata, block.ref0) ||
        !allocComplexMatrix(block.states, ndata, block.ref1) || !allocComplexVector(ndata, block.received) ||
        !allocIntMatrix(3, ndata, block.mask) || !allocIntVector(ndata, block.bits) ||
        !allocRealVector(ndata, block.soft)) {
        releaseBenchBlock(block);
        return false;
    }
    std::mt19937 rng(12345);
    std::normal_distribution<double> gauss(0.0, 1.0);
    double hRe[MAX_TAPS];
    double hIm[MAX_TAPS];
    for (int32_t k = 0; k < taps; ++k) {
        hRe[k] = gauss(rng) / taps;
        hIm[k] = gauss(rng) / taps;
    }
    for (int32_t k = 0; k < taps; ++k) {
        for (int32_t i = 0; i < ndata; ++i) {
            block.cir.re[k][i] = hRe[k];
            block.cir.im[k][i] = hIm[k];
        }
    }
    const SymbolAlphabet alphabet = {{-1.0, 1.0}};
    int32_t history = 0;
    for (int32_t i = 0; i < ndata; ++i) {
        const bool tail = i < taps - 1 || i >= ndata - (taps - 1);
        history = ((history << 1) | (tail ? 0 : static_cast<int32_t>(rng() & 1u))) & ((1 << taps) - 1);
        double re = 0.0;
        double im = 0.0;
        for (int32_t k = 0; k < taps; ++k) {
            const double symbol = alphabet.value[(history >> k) & 1];
            re += symbol * hRe[k];
            im += symbol * hIm[k];
        }
        block.received.re[i] = re + 0.3 * gauss(rng);
        block.received.im[i] = im + 0.3 * gauss(rng);
    }
    const double zeros[MAX_TAPS] = {-1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0};
    buildKnownSymbolMask(block.mask, zeros, taps - 1, zeros, taps - 1);
    computeReferenceOutputs(block.cir, block.ref0, block.ref1, alphabet);
    return true;
}

void perStateAndSample(benchmark::State &state, int32_t states)
{
    state.counters["per_state_sample"] = benchmark::Counter(
        static_cast<double>(states) * BLOCK_LENGTH, benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_MaxLogMapDetector(benchmark::State &state)
{
    const int32_t taps = static_cast<int32_t>(state.range(0));
    BenchBlock block{};
    if (!makeBenchBlock(taps, BLOCK_LENGTH, block)) {
        state.SkipWithError("no storage");
        return;
    }
    const int32_t tail = taps - 1;
    for (auto _ : state) {
        fakeClearOutput();
        const bool done = detectMaxLogMap(block.ref0, block.ref1, block.received, block.bits, block.mask, tail, tail,
                                          block.soft);
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(block.soft.data[0]);
    }
    fakeClearOutput();
    perStateAndSample(state, block.states);
    releaseBenchBlock(block);
}

// The forward pass the detector shares with the other two, without
// recording: the detector's figure minus this one and minus four dumps is
// the cost of recording, boundary conditions, recursions and soft values.
void BM_MaxLogMapSharedForwardPass(benchmark::State &state)
{
    const int32_t taps = static_cast<int32_t>(state.range(0));
    BenchBlock block{};
    if (!makeBenchBlock(taps, BLOCK_LENGTH, block)) {
        state.SkipWithError("no storage");
        return;
    }
    for (auto _ : state) {
        const bool done = detectViterbi(block.ref0, block.ref1, block.received, block.bits, block.mask);
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(block.bits.data[0]);
    }
    perStateAndSample(state, block.states);
    releaseBenchBlock(block);
}

// One of the four matrices of the dump: path metrics of a few hundred
// thousand, some entries at METRIC_INFINITY, as the detector prints them.
void BM_MaxLogMapDumpOneMatrix(benchmark::State &state)
{
    const int32_t states = 1 << (state.range(0) - 1);
    RealMatrix matrix{};
    if (!allocRealMatrix(states, BLOCK_LENGTH, matrix)) {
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
    perStateAndSample(state, states);
    freeMatrix(matrix);
}

} // namespace

BENCHMARK(BM_MaxLogMapDetector)->Arg(5)->Arg(7)->ArgName("taps")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaxLogMapSharedForwardPass)->Arg(5)->Arg(7)->ArgName("taps")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaxLogMapDumpOneMatrix)->Arg(5)->Arg(7)->ArgName("taps")->Unit(benchmark::kMillisecond);
