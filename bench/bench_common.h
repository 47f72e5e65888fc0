// What the benchmarks share: random detector inputs (the table rows of the
// unit tests, InputRecipe) and the per-sample and per-(state x sample) time counters.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "tests/unit/detector_inputs.h"

using namespace qarsim;

// The inputs every benchmark times: a block of random bits over a random
// time-invariant channel with noise, symbols -1 and +1, no tails.
inline InputRecipe benchRecipe(int32_t taps, int32_t ndata)
{
    InputRecipe recipe;
    recipe.taps = taps;
    recipe.ndata = ndata;
    recipe.alphabet = SymbolAlphabet{{-1.0, 1.0}};
    recipe.values = DrawnValues::GAUSSIAN;
    recipe.noise = 0.7;
    recipe.seed = 1234;
    return recipe;
}

inline DetectorInputs benchInputs(int32_t taps, int32_t ndata)
{
    return buildInputs(benchRecipe(taps, ndata));
}

// Taps of a trellis of the given number of states.
inline int32_t tapsForStates(int64_t states)
{
    return floorLog2(static_cast<int32_t>(states)) + 1;
}

// Time per unit of work, shown in seconds with an SI prefix (ns).
inline void reportTimePer(benchmark::State &state, const char *name, double unitsPerIteration)
{
    state.counters[name] = benchmark::Counter(unitsPerIteration, benchmark::Counter::kIsIterationInvariantRate |
                                                                     benchmark::Counter::kInvert);
}
