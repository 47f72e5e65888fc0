// Random and hand-made detector inputs for the unit tests and benchmarks: a
// CIR trajectory, the reference outputs, received samples, the known-symbol
// mask and room for the outputs, all owned by one structure (moved, never
// copied) and released with it.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "channel/reference_outputs.h"
#include "containers/containers.h"
#include "detectors/trellis.h"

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

// A random time-invariant complex channel, random bits sent through it
// (the bits before sample 0 are random too) and complex Gaussian noise.
inline DetectorInputs randomInputs(std::mt19937 &rng, int32_t taps, int32_t ndata, double noise,
                                   SymbolAlphabet alphabet = {{0.0, 1.0}})
{
    DetectorInputs in = allocateInputs(taps, ndata);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<double> hRe(taps), hIm(taps);
    for (int32_t k = 0; k < taps; ++k) {
        hRe[k] = gauss(rng);
        hIm[k] = gauss(rng);
    }
    for (int32_t i = 0; i < ndata; ++i) {
        for (int32_t k = 0; k < taps; ++k) {
            in.cir.re[k][i] = hRe[k];
            in.cir.im[k][i] = hIm[k];
        }
    }
    std::vector<int> bits(static_cast<size_t>(ndata + taps - 1));
    for (int &b : bits) {
        b = static_cast<int>(rng() & 1u);
    }
    in.sentBits.assign(bits.begin() + (taps - 1), bits.end());
    for (int32_t i = 0; i < ndata; ++i) {
        double re = 0.0, im = 0.0;
        for (int32_t k = 0; k < taps; ++k) {
            const double symbol = alphabet.value[bits[static_cast<size_t>(i + taps - 1 - k)]];
            re += symbol * hRe[k];
            im += symbol * hIm[k];
        }
        in.received.re[i] = re + noise * gauss(rng);
        in.received.im[i] = im + noise * gauss(rng);
    }
    computeReferences(in, alphabet);
    return in;
}
