// What the benchmarks share: random detector inputs (those of the unit
// tests) and the per-sample and per-(state x sample) time counters.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "tests/unit/detector_inputs.h"

using namespace qarsim;

// A block of random bits over a random time-invariant channel with noise,
// symbols -1 and +1.
inline DetectorInputs benchInputs(int32_t taps, int32_t ndata)
{
    std::mt19937 rng(1234);
    return randomInputs(rng, taps, ndata, 0.7, SymbolAlphabet{{-1.0, 1.0}});
}

// Taps of a trellis of the given number of states.
inline int32_t tapsForStates(int64_t states)
{
    int32_t taps = 1;
    while ((int64_t{1} << (taps - 1)) < states) {
        ++taps;
    }
    return taps;
}

// Time per unit of work, shown in seconds with an SI prefix (ns).
inline void reportTimePer(benchmark::State &state, const char *name, double unitsPerIteration)
{
    state.counters[name] = benchmark::Counter(unitsPerIteration, benchmark::Counter::kIsIterationInvariantRate |
                                                                     benchmark::Counter::kInvert);
}
