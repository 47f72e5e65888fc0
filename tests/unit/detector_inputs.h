// Random and hand-made detector inputs for the unit tests and benchmarks: a
// CIR trajectory, the reference outputs, received samples, the known-symbol
// mask and room for the outputs, all owned by one structure (moved, never
// copied) and released with it. Random blocks come from one builder,
// buildInputs, driven by a table row (InputRecipe: taps, ndata, tails and
// their values, alphabet, how values and noise are drawn, time variation,
// seed, samples that are not numbers or overflow the metrics); hand-made
// blocks start from allocateInputs.
#pragma once

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "channel/reference_outputs.h"
#include "containers/containers.h"
#include "detectors/trellis.h"
#include "reference_outputs_statement.h"

using namespace qarsim;

struct DetectorInputs {
    int32_t taps;
    int32_t ndata;
    OwnedComplexMatrix cir;
    OwnedComplexMatrix refBit0;
    OwnedComplexMatrix refBit1;
    OwnedComplexVector received;
    OwnedIntMatrix mask;
    OwnedIntVector bits;
    OwnedRealVector soft;
    std::vector<int> sentBits;
    // What buildInputs made the mask from (randomInputs: no tails, symbols 0 and 1).
    int32_t ninit = 0;
    int32_t nout = 0;
    SymbolAlphabet alphabet = {{0.0, 1.0}};
};

// Releases everything now (the destructor does the same).
inline void releaseInputs(DetectorInputs &in)
{
    in = DetectorInputs{};
}

// Creates everything for taps x ndata with a zero CIR and no tails.
inline DetectorInputs allocateInputs(int32_t taps, int32_t ndata)
{
    DetectorInputs in{};
    in.taps = taps;
    in.ndata = ndata;
    const int32_t states = 1 << (taps - 1);
    const bool created = createComplexMatrix(taps, ndata, in.cir) && createComplexMatrix(states, ndata, in.refBit0) &&
                         createComplexMatrix(states, ndata, in.refBit1) && createComplexVector(ndata, in.received) &&
                         createIntMatrix(3, ndata, in.mask) && createIntVector(ndata, in.bits) &&
                         createRealVector(ndata, in.soft);
    if (created) {
        buildKnownSymbolMask(in.mask, nullptr, 0, nullptr, 0);
    }
    return in;
}

// Sets the tails (symbol values) and rebuilds the mask.
inline void setTails(DetectorInputs &in, const std::vector<double> &init, const std::vector<double> &out)
{
    buildKnownSymbolMask(in.mask, init.data(), static_cast<int32_t>(init.size()), out.data(),
                         static_cast<int32_t>(out.size()));
}

inline void computeReferences(DetectorInputs &in, SymbolAlphabet alphabet)
{
    ComplexMatrix refBit0 = in.refBit0;
    ComplexMatrix refBit1 = in.refBit1;
    computeReferenceOutputs(in.cir, refBit0, refBit1, alphabet);
}

// ---------------------------------------------------------------------------
// Inputs from one row of a table. Every test and benchmark that needs a
// random block describes it by an InputRecipe; buildInputs makes the block
// from the recipe alone (the seed included), so a row names its block.

// How the channel taps, the noise and the received samples are drawn.
enum class DrawnValues {
    GAUSSIAN, // taps N(0, 1), noise N(0, noise) per part
    UNIFORM,  // taps U(-1, 1); received samples U(-2, 2) each, unrelated to any sent bits
    DYADIC,   // taps in quarters of [-1, 1], noise in eighths of [-noise, noise]: exact sums
    INTEGER,  // taps and noise in {-1, 0, 1}: many exact ties
};

// The values of the start and end tails.
enum class TailValues {
    SENT,     // the symbols actually sent there
    ZEROS,    // the symbol of bit 0 everywhere
    RANDOM,   // random symbols, unrelated to the sent ones
    EXPLICIT, // InputRecipe::init and ::out as given (ninit and nout follow their sizes)
};

struct InputRecipe {
    int32_t taps = 3;  // 1 .. MAX_TAPS
    int32_t ndata = 8; // samples, >= 1
    int32_t ninit = 0; // start-tail length, at most ndata (ignored with EXPLICIT tails)
    int32_t nout = 0;  // end-tail length, at most ndata (ignored with EXPLICIT tails)
    SymbolAlphabet alphabet = {{0.0, 1.0}};
    DrawnValues values = DrawnValues::GAUSSIAN;
    double noise = 0.5;       // scale of the noise (see DrawnValues)
    bool timeVariant = false; // one CIR drawn per sample instead of one for the block
    uint32_t seed = 1;
    TailValues tails = TailValues::SENT;
    std::vector<double> init; // EXPLICIT tails only
    std::vector<double> out;
    int32_t notANumberEvery = 0; // > 0: the real part of samples 0, k, 2k ... is NaN
    int32_t hugeEvery = 0;       // > 0: the real part of samples 0, k, 2k ... is 1e200 (metrics overflow)
};

namespace detector_inputs_detail {

inline double drawTap(DrawnValues values, std::mt19937 &rng)
{
    switch (values) {
    case DrawnValues::GAUSSIAN:
        break;
    case DrawnValues::UNIFORM:
        return std::uniform_real_distribution<double>(-1.0, 1.0)(rng);
    case DrawnValues::DYADIC:
        return static_cast<double>(static_cast<int32_t>(rng() % 9) - 4) / 4.0;
    case DrawnValues::INTEGER:
        return static_cast<double>(static_cast<int32_t>(rng() % 3) - 1);
    }
    return std::normal_distribution<double>(0.0, 1.0)(rng);
}

inline double drawNoise(DrawnValues values, double noise, std::mt19937 &rng)
{
    switch (values) {
    case DrawnValues::GAUSSIAN:
        break;
    case DrawnValues::UNIFORM:
        return std::uniform_real_distribution<double>(-2.0, 2.0)(rng);
    case DrawnValues::DYADIC:
        return noise * static_cast<double>(static_cast<int32_t>(rng() % 17) - 8) / 8.0;
    case DrawnValues::INTEGER:
        return static_cast<double>(static_cast<int32_t>(rng() % 3) - 1);
    }
    return noise * std::normal_distribution<double>(0.0, 1.0)(rng);
}

} // namespace detector_inputs_detail

// The block of a recipe: a CIR (one for the block, or one per sample), the
// bits sent (the taps-1 bits before sample 0 random too), the received
// samples (the noiseless channel output plus noise; UNIFORM draws them on
// their own), the tails and the mask, the reference outputs, and outputs
// zero-filled.
inline DetectorInputs buildInputs(const InputRecipe &recipe)
{
    using namespace detector_inputs_detail;
    std::mt19937 rng(recipe.seed);
    const int32_t taps = recipe.taps;
    const int32_t ndata = recipe.ndata;
    DetectorInputs in = allocateInputs(taps, ndata);
    in.alphabet = recipe.alphabet;
    for (int32_t i = 0; i < ndata; ++i) {
        for (int32_t k = 0; k < taps; ++k) {
            if (i == 0 || recipe.timeVariant) {
                in.cir.re[k][i] = drawTap(recipe.values, rng);
                in.cir.im[k][i] = drawTap(recipe.values, rng);
            } else {
                in.cir.re[k][i] = in.cir.re[k][0];
                in.cir.im[k][i] = in.cir.im[k][0];
            }
        }
    }
    const int32_t older = taps - 1;
    std::vector<int> bits(static_cast<size_t>(ndata + older));
    for (int &b : bits) {
        b = static_cast<int>(rng() & 1u);
    }
    in.sentBits.assign(bits.begin() + older, bits.end());
    for (int32_t i = 0; i < ndata; ++i) {
        double re = 0.0;
        double im = 0.0;
        for (int32_t k = 0; k < taps; ++k) {
            const double symbol = recipe.alphabet.value[bits[static_cast<size_t>(i + older - k)]];
            re += symbol * in.cir.re[k][i];
            im += symbol * in.cir.im[k][i];
        }
        if (recipe.values == DrawnValues::UNIFORM) {
            re = 0.0;
            im = 0.0;
        }
        in.received.re[i] = re + drawNoise(recipe.values, recipe.noise, rng);
        in.received.im[i] = im + drawNoise(recipe.values, recipe.noise, rng);
        if (recipe.notANumberEvery > 0 && i % recipe.notANumberEvery == 0) {
            in.received.re[i] = std::numeric_limits<double>::quiet_NaN();
        }
        if (recipe.hugeEvery > 0 && i % recipe.hugeEvery == 0) {
            in.received.re[i] = 1e200;
        }
    }

    std::vector<double> init = recipe.init;
    std::vector<double> out = recipe.out;
    if (recipe.tails != TailValues::EXPLICIT) {
        const int32_t ninit = recipe.ninit < ndata ? recipe.ninit : ndata;
        const int32_t nout = recipe.nout < ndata ? recipe.nout : ndata;
        init.assign(static_cast<size_t>(ninit), recipe.alphabet.value[0]);
        out.assign(static_cast<size_t>(nout), recipe.alphabet.value[0]);
        for (int32_t i = 0; i < ninit; ++i) {
            const int sent = in.sentBits[static_cast<size_t>(i)];
            const int bit = recipe.tails == TailValues::SENT ? sent
                            : recipe.tails == TailValues::RANDOM ? static_cast<int>(rng() & 1u)
                                                                 : 0;
            init[static_cast<size_t>(i)] = recipe.alphabet.value[bit];
        }
        for (int32_t i = 0; i < nout; ++i) {
            const int sent = in.sentBits[static_cast<size_t>(ndata - nout + i)];
            const int bit = recipe.tails == TailValues::SENT ? sent
                            : recipe.tails == TailValues::RANDOM ? static_cast<int>(rng() & 1u)
                                                                 : 0;
            out[static_cast<size_t>(i)] = recipe.alphabet.value[bit];
        }
    }
    in.ninit = static_cast<int32_t>(init.size());
    in.nout = static_cast<int32_t>(out.size());
    setTails(in, init, out);
    computeReferences(in, recipe.alphabet);
    return in;
}

// The recipe's seed replaced: the same kind of block, drawn anew.
inline InputRecipe withSeed(InputRecipe recipe, uint32_t seed)
{
    recipe.seed = seed;
    return recipe;
}

// A readable name of a recipe for test failure messages.
inline std::string describe(const InputRecipe &r)
{
    static const char *const valueNames[] = {"gaussian", "uniform", "dyadic", "integer"};
    return "taps " + std::to_string(r.taps) + ", ndata " + std::to_string(r.ndata) + ", tails " +
           std::to_string(r.tails == TailValues::EXPLICIT ? r.init.size() : static_cast<size_t>(r.ninit)) + "/" +
           std::to_string(r.tails == TailValues::EXPLICIT ? r.out.size() : static_cast<size_t>(r.nout)) +
           ", alphabet " + std::to_string(r.alphabet.value[0]) + ", " + valueNames[static_cast<int>(r.values)] +
           (r.timeVariant ? ", time-variant" : "") + ", seed " + std::to_string(r.seed);
}

// A random time-invariant Gaussian channel, random bits sent through it (the
// bits before sample 0 random too), Gaussian noise of the given scale and no
// tails: the recipe of that row, seeded from rng.
inline DetectorInputs randomInputs(std::mt19937 &rng, int32_t taps, int32_t ndata, double noise,
                                   SymbolAlphabet alphabet = {{0.0, 1.0}})
{
    InputRecipe recipe;
    recipe.taps = taps;
    recipe.ndata = ndata;
    recipe.alphabet = alphabet;
    recipe.values = DrawnValues::GAUSSIAN;
    recipe.noise = noise;
    recipe.seed = static_cast<uint32_t>(rng());
    return buildInputs(recipe);
}
