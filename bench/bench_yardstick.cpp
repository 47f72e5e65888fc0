// The yardstick beside the module's hard-decision Viterbi on the same data,
// in the same binary: a plain AVX2 Viterbi for a time-invariant channel with
// its metrics in registers (bench/yardstick_avx2.cpp), at n = 1e5 and
// S = 4, 8, 16, 64 and 256, in ns per (state x sample). The yardstick's bits are
// checked against the module's before it is timed.
#include "bench_common.h"

#include <vector>

#include "detectors/viterbi.h"
#include "yardstick.h"
#include "tests/unit/kernel_variants.h"

bool yardstickAvailable()
{
#if defined(__GNUC__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool yardstickSupportsStates(int32_t states)
{
    return states == 4 || states == 8 || states == 16 || states == 64 || states == 256;
}

int64_t yardstickDecisionWords(int32_t states, int32_t ndata)
{
    return states <= 16 ? (static_cast<int64_t>(ndata) + 3) / 4
                        : static_cast<int64_t>(ndata) * (states >= 64 ? states / 64 : 1);
}

namespace {

constexpr int32_t YARDSTICK_SAMPLES = 100000;

// Column 0 of the reference matrices: a time-invariant channel has the same
// reference outputs at every sample.
struct YardstickData {
    std::vector<double> ref0Re, ref0Im, ref1Re, ref1Im;
};

YardstickData yardstickData(const DetectorInputs &in)
{
    YardstickData d;
    for (int32_t p = 0; p < in.refBit0.rows; ++p) {
        d.ref0Re.push_back(in.refBit0.re[p][0]);
        d.ref0Im.push_back(in.refBit0.im[p][0]);
        d.ref1Re.push_back(in.refBit1.re[p][0]);
        d.ref1Im.push_back(in.refBit1.im[p][0]);
    }
    return d;
}

void BM_YardstickAvx2Viterbi(benchmark::State &state)
{
    const auto states = static_cast<int32_t>(state.range(0));
    if (!yardstickAvailable() || !yardstickSupportsStates(states)) {
        state.SkipWithError("no AVX2 on this CPU");
        return;
    }
    DetectorInputs in = benchInputs(tapsForStates(states), YARDSTICK_SAMPLES);
    const YardstickData d = yardstickData(in);
    std::vector<uint64_t> decisions(static_cast<size_t>(yardstickDecisionWords(states, YARDSTICK_SAMPLES)));
    std::vector<int32_t> bits(YARDSTICK_SAMPLES);
    auto run = [&]() {
        yardstickViterbi(states, d.ref0Re.data(), d.ref0Im.data(), d.ref1Re.data(), d.ref1Im.data(), in.received.re,
                         in.received.im, YARDSTICK_SAMPLES, decisions.data(), bits.data());
    };
    run();
    detectViterbi(in.refBit0, in.refBit1, in.received, in.bits, in.mask, environmentKernel());
    for (int32_t t = 0; t < YARDSTICK_SAMPLES; ++t) {
        if (bits[static_cast<size_t>(t)] != in.bits.data[t]) {
            state.SkipWithError("the yardstick's bits differ from the module's");
            return;
        }
    }
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(bits.data());
        benchmark::ClobberMemory();
    }
    reportTimePer(state, "per_state_sample", static_cast<double>(states) * YARDSTICK_SAMPLES);
}

// The module's detector on the same inputs.
void BM_YardstickModuleViterbi(benchmark::State &state)
{
    const auto states = static_cast<int32_t>(state.range(0));
    DetectorInputs in = benchInputs(tapsForStates(states), YARDSTICK_SAMPLES);
    for (auto _ : state) {
        detectViterbi(in.refBit0, in.refBit1, in.received, in.bits, in.mask, environmentKernel());
        benchmark::DoNotOptimize(in.bits.data[0]);
    }
    reportTimePer(state, "per_state_sample", static_cast<double>(states) * YARDSTICK_SAMPLES);
}

} // namespace

BENCHMARK(BM_YardstickAvx2Viterbi)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Arg(64)
    ->Arg(256)
    ->ArgName("states")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YardstickModuleViterbi)->Arg(16)->Arg(64)->ArgName("states")->Unit(benchmark::kMillisecond);
