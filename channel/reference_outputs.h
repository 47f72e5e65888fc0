// Noiseless channel output of every trellis state and sample, for either
// value of the newest bit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/instruction_sets.h"
#include "channel/cir_interpolation.h"
#include "containers/containers.h"
#include "base/trellis_conventions.h"

namespace qarsim {

enum ReferenceKind : int32_t {
    REFERENCE_TIME_INVARIANT, // one CIR for every sample: tapRe/tapIm
    REFERENCE_TRAJECTORY,     // one CIR per sample: the columns of cir
    REFERENCE_TABLES,         // reference outputs given whole: table[0], table[1]
    REFERENCE_PIECES,         // one CIR per sample, held as straight pieces: pieces
};

// Where the detectors take the reference outputs of a sample from. A plain
// view: it owns nothing, and the storage it points to must outlive its use.
struct ReferenceSource {
    ReferenceKind kind;
    int32_t taps;   // CIR taps; the trellis has 2^(taps-1) states
    int32_t states; // 2^(taps-1)
    int32_t ndata;  // samples the source covers
    // REFERENCE_TIME_INVARIANT: tap k of the channel, k < taps (held by value).
    double tapRe[MAX_TAPS];
    double tapIm[MAX_TAPS];
    // REFERENCE_TRAJECTORY: taps rows by ndata columns, read only, caller's.
    ConstComplexMatrix cir;
    // REFERENCE_TABLES: states rows by ndata columns for newest bit 0 and 1,
    // read only, caller's.
    ConstComplexMatrix table[2];
    // REFERENCE_PIECES: the trajectory's pieces, read only, caller's.
    CirPieces pieces;
    SymbolAlphabet alphabet;
};

// A time-invariant channel: taps values (2 <= taps <= MAX_TAPS) of
// re[k] and im[k], tap 0 weighting the newest symbol, copied into the source.
ReferenceSource timeInvariantReferences(const double *re, const double *im, int32_t taps, int32_t ndata,
                                        SymbolAlphabet alphabet);
// One CIR per sample: cir is taps x ndata (2 <= taps <= MAX_TAPS),
// viewed, not copied.
ReferenceSource trajectoryReferences(ConstComplexMatrix cir, SymbolAlphabet alphabet);
// One CIR per sample as the straight pieces of a time-variant trajectory
// (2 <= taps <= MAX_TAPS), viewed, not copied: the CIR of a few
// samples is formed where their reference outputs are.
ReferenceSource pieceReferences(const CirPieces &pieces, SymbolAlphabet alphabet);
// Reference outputs already formed: two states x ndata matrices, viewed.
ReferenceSource tableReferences(ConstComplexMatrix refBit0, ConstComplexMatrix refBit1);

// Doubles one sample takes in a reference block: the real parts of the
// outputs of all states for newest bit 0, their imaginary parts, then the
// same two for newest bit 1 (row p: the state the transition leaves).
inline size_t referenceDoublesPerSample(int32_t states)
{
    return 4 * static_cast<size_t>(states);
}

// Samples whose reference outputs a source that varies per sample forms at
// a time into a reference block: about 32 KiB of them, a power of two that
// divides the 32 samples of a register block.
inline int32_t referenceBlockSamples(int32_t states)
{
    const int32_t samples = 1024 / states;
    return samples < 1 ? 1 : (samples > 32 ? 32 : samples);
}

// True when every sample has the same reference outputs: one sample's block
// then serves the whole call.
inline bool referencesTimeInvariant(const ReferenceSource &source)
{
    return source.kind == REFERENCE_TIME_INVARIANT;
}

// Samples whose CIR a reference block is formed from at a time.
constexpr int32_t REFERENCE_TAP_SAMPLES = 32;

// True when the source holds a CIR per sample (a trajectory or its pieces):
// referenceTaps then gives the CIR of any samples.
inline bool referencesFromTaps(const ReferenceSource &source)
{
    return source.kind == REFERENCE_TRAJECTORY || source.kind == REFERENCE_PIECES;
}

// The CIR of samples first .. first+count-1 (count >= 1) of a source that
// holds one per sample (referencesFromTaps): tap k of the q-th sample into
// tapRe[k * count + q] and tapIm[k * count + q] (taps * count doubles
// each, caller's); a trajectory's pieces are evaluated with the vectors
// of the given kernel variant (one the CPU runs), every variant alike.
void referenceTaps(const ReferenceSource &source, int32_t first, int32_t count, double *tapRe, double *tapIm,
                   KernelVariant kernel);

// Writes the reference outputs of samples first .. first+count-1 into block
// (count * referenceDoublesPerSample(states) doubles, caller's), sample after
// sample. Each entry is the older taps' sum 0.0 + a[bit 0] * tap 1 + ... +
// a[bit taps-2] * tap taps-1 in this order, then a[newest bit] * tap 0
// added to it (the unit tests' computeReferenceOutputs states the same).
// For a time-invariant source the sample index does not matter.
void fillReferenceBlock(const ReferenceSource &source, int32_t first, int32_t count, double *block);

// The reference outputs of samples first .. first+count-1 (count <= 32)
// of source as a pass with the given kernel variant (one the CPU runs)
// forms them: the values of fillReferenceBlock, written to block (count *
// referenceDoublesPerSample(S) doubles, caller's), with the variant's
// vectors (formReferencesAvx2 ...) where the source holds a CIR per sample.
void formReferenceBlock(const ReferenceSource &source, KernelVariant kernel, int32_t first, int32_t count,
                        double *block);

// The reference outputs of count samples of a channel given per sample, in
// the layout of a reference block (referenceDoublesPerSample(states) doubles
// per sample, written to block, caller's): tapRe[k * count + q] and
// tapIm[k * count + q] are tap k at the q-th sample (taps rows, read only),
// alphabet[0] and alphabet[1] the symbols of bit 0 and 1. The same
// operations in the same order as fillReferenceBlock. False, with nothing
// written, where the variant has no vectors to gain (the generic form
// serves). Each in a file of its own (reference_formation_avx2.cpp,
// reference_formation_avx512.cpp), the only one compiled for its
// instruction set.
bool formReferencesAvx2(const double *tapRe, const double *tapIm, int32_t taps, int32_t count,
                        const double *alphabet, int32_t states, double *block);
bool formReferencesAvx512(const double *tapRe, const double *tapIm, int32_t taps, int32_t count,
                          const double *alphabet, int32_t states, double *block);

} // namespace qarsim
