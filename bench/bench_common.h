// What the benchmarks share: random detector inputs (the table rows of the
// unit tests, InputRecipe), the inputs of a soft-output walk from the
// pointers, and the per-sample and per-(state x sample) time counters.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "detectors/kernels/acs_kernels.h"
#include "tests/unit/detector_inputs.h"

using namespace qarsim;

// The inputs of a soft-output walk from the pointers over ndata samples at
// `states` states: random differences (sample-major, from seed), their
// pointer bits placed as pointerPosition says, the survivor path the signs
// trace from state 0 and the differences along it, and random decided bits.
struct WalkInputs {
    std::vector<uint16_t> pointers;
    std::vector<uint16_t> path;
    std::vector<double> values;
    std::vector<int32_t> decided;
};

inline WalkInputs walkInputs(int32_t states, int32_t ndata, unsigned seed)
{
    const size_t chunks = qarsim::pointerChunksPerSample(states);
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss;
    std::vector<double> differences(static_cast<size_t>(states) * static_cast<size_t>(ndata));
    for (double &d : differences) {
        d = gauss(rng);
    }
    WalkInputs in;
    in.pointers.assign(chunks * static_cast<size_t>(ndata), 0);
    for (size_t k = 0; k < static_cast<size_t>(ndata); ++k) {
        for (int32_t n = 0; n < states; ++n) {
            const int32_t at = qarsim::pointerPosition(n);
            const bool up = differences[k * static_cast<size_t>(states) + static_cast<size_t>(n)] > 0;
            in.pointers[k * chunks + static_cast<size_t>(at / 16)] |= static_cast<uint16_t>(uint32_t{up} << (at % 16));
        }
    }
    in.path.assign(static_cast<size_t>(ndata), 0);
    in.values.assign(static_cast<size_t>(ndata), 0.0);
    for (int32_t k = ndata - 1, s = 0; k >= 0; --k) {
        const double m = differences[static_cast<size_t>(k) * static_cast<size_t>(states) + static_cast<size_t>(s)];
        in.path[static_cast<size_t>(k)] = static_cast<uint16_t>(s);
        in.values[static_cast<size_t>(k)] = m;
        s = m > 0 ? s / 2 + states / 2 : s / 2;
    }
    in.decided.assign(static_cast<size_t>(ndata), 0);
    for (int32_t &b : in.decided) {
        b = static_cast<int32_t>(rng() & 1u);
    }
    return in;
}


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
