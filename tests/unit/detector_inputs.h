// Random and hand-made detector inputs for the unit tests: a CIR trajectory,
// the reference outputs, received samples and the known-symbol mask, all
// owned by one structure and released together.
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
    ComplexMatrix cir;
    ComplexMatrix refBit0;
    ComplexMatrix refBit1;
    ComplexVector received;
    IntMatrix mask;
    IntVector bits;
    RealVector soft;
    std::vector<int> sentBits;
};

inline void releaseInputs(DetectorInputs &in)
{
    freeComplexMatrix(in.cir);
    freeComplexMatrix(in.refBit0);
    freeComplexMatrix(in.refBit1);
    freeComplexVector(in.received);
    freeMatrix(in.mask);
    freeVector(in.bits);
    freeVector(in.soft);
    in = DetectorInputs{};
}

// Allocates everything for taps x ndata with a zero CIR and no tails.
inline DetectorInputs allocateInputs(int32_t taps, int32_t ndata)
{
    DetectorInputs in{};
    in.taps = taps;
    in.ndata = ndata;
    const int32_t states = 1 << (taps - 1);
    allocComplexMatrix(taps, ndata, in.cir);
    allocComplexMatrix(states, ndata, in.refBit0);
    allocComplexMatrix(states, ndata, in.refBit1);
    allocComplexVector(ndata, in.received);
    allocIntMatrix(3, ndata, in.mask);
    allocIntVector(ndata, in.bits);
    allocRealVector(ndata, in.soft);
    buildKnownSymbolMask(in.mask, nullptr, 0, nullptr, 0);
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
    computeReferenceOutputs(in.cir, in.refBit0, in.refBit1, alphabet);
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
